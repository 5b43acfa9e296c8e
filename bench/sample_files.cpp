/*
 * Builds the folders of files that the measurements list and manages the write times of those
 * files. SampleFiles picks the originals, the Fill functions copy or link them under serial names,
 * and NameOf turns each resulting path into the forms the callers pass on. Renew then changes a
 * file's write time, and AwaitSettled blocks until the stamps can be told apart from later ones.
 * File system failures surface as exceptions from std::filesystem.
 */
#include "bench/sample_files.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/unicode.h"
#include "platform/file_stamp.h"

namespace avf::bench {

namespace fs = std::filesystem;

FileName NameOf(const fs::path& path) {
  // File names are taken to be UTF-8, whatever the locale, as the host does.
  FileName name{path, unicode::Utf8ToUtf16(path.native()), {}};
  // Decoding by code point makes U+1F600 one element of `library` but two units of `host`, so the
  // two lengths can differ.
  unicode::DecodeUtf16(name.host,
                       [&name](char32_t cp) { name.library.push_back(static_cast<wchar_t>(cp)); });
  return name;
}

std::vector<fs::path> SampleFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path extension = entry.path().extension();
    if (entry.is_regular_file() && extension != ".md" && extension != ".sh") {
      files.push_back(entry.path());
    }
  }
  // directory_iterator gives no order of its own; sorting fixes which sample gets which serial
  // number from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Copies `samples` round-robin into the new `folder`, each copy named by
// `name_of` (its serial number, its sample).
template <class NameOf_>
std::vector<FileName> Fill(const fs::path& folder, const std::vector<fs::path>& samples,
                           std::size_t count, NameOf_ name_of) {
  fs::create_directories(folder);
  std::vector<FileName> copies;
  copies.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // With three samples, copy 4 takes sample 1. `samples` must not be empty unless `count` is
    // zero.
    const fs::path& sample = samples[i % samples.size()];
    const fs::path copy = folder / name_of(i, sample);
    fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
    copies.push_back(NameOf(copy));
  }
  return copies;
}

}  // namespace

std::vector<FileName> FillFolder(const fs::path& folder, const std::vector<fs::path>& samples,
                                 std::size_t count) {
  return Fill(folder, samples, count, [](std::size_t i, const fs::path& sample) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "%05zu_", i);
    return serial + sample.filename().native();
  });
}

void Renew(const FileName& file) {
  // The counter lasts across calls, so two renewals that read the same clock value still differ by
  // a nanosecond.
  static std::chrono::nanoseconds step{0};
  step += std::chrono::nanoseconds(1);
  const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file.path, base + step);
}

void AwaitSettled(const std::vector<FileName>& files) {
  for (const FileName& file : files) {
    // The stamp is read once while the clock is read anew on each pass, so the loop ends as time
    // moves on. A file without a stamp is not waited for.
    const std::optional<platform::FileStamp> stamp = platform::ReadFileStamp(file.host);
    while (stamp && platform::MayRepeat(*stamp, platform::ReadFileClock())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::vector<FileName> FillLinkedFolder(const fs::path& folder, const std::vector<fs::path>& samples,
                                       std::size_t count) {
  fs::create_directories(folder);
  std::vector<FileName> links;
  links.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path& sample = samples[i % samples.size()];
    char serial[32];
    std::snprintf(serial, sizeof serial, "%06zu_", i);
    const fs::path link = folder / (serial + sample.filename().native());
    // Links share one inode with their sample: a new write time on one shows on all of them. The
    // link must not exist yet and must be on the sample's file system.
    fs::create_hard_link(sample, link);
    links.push_back(NameOf(link));
  }
  return links;
}

std::vector<FileName> FillLargeFolder(const fs::path& folder, const fs::path& sample,
                                      std::size_t count, std::uintmax_t size) {
  std::vector<FileName> copies = FillFolder(folder, {sample}, count);
  // Growing a file pads it with zeros; a `size` below the sample's would cut it short.
  for (const FileName& copy : copies) fs::resize_file(copy.path, size);
  return copies;
}

std::vector<FileName> FillNumberedFolder(const fs::path& folder,
                                         const std::vector<fs::path>& pictures,
                                         std::size_t count) {
  return Fill(folder, pictures, count, [](std::size_t i, const fs::path&) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05zu.png", i + 1);
    return std::string(name);
  });
}

}  // namespace avf::bench
