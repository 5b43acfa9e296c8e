// Everything a file manager may show the plugin besides good media, through
// the real analysis library: cut and damaged copies of every sample, random
// bytes, empty files, folders, pipes, devices, broken links, names that no
// file can have. Each request must answer one of the host's codes without
// hanging, writing nothing outside its value; the next good file must answer as it
// always does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <atomic>

#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a request may take is no check of its own: how fast a machine
// runs is not the plugin's behaviour. Only a request that does not come
// back fails, when the watchdog sees it still running after kHangLimit, 150
// times the slowest request measured (0.2 s, a damaged sample). The
// sanitizer, valgrind and qemu runs scale it in AVF_REQUEST_BOUND_MS (a
// sixth of the limit): their allocators make the library's large buffers
// costly, and valgrind runs everything some fifty times slower. The slowest
// request is a figure of the run.
const std::chrono::milliseconds kRequestBound{FromEnvironment("AVF_REQUEST_BOUND_MS", 5000)};
const std::chrono::milliseconds kHangLimit = 6 * kRequestBound;

// Samples whose answers the test compares after each bad input.
constexpr const char16_t* kGoodFiles[] = {u"h264_aac.mp4", u"mpeg4_mp3.avi", u"vp9_opus.mkv",
                                          u"audio.mp3", u"image.png"};

struct BadInput {
  std::string what;
  std::u16string path;
};

void Spit(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Where to cut a file of `size` bytes: every small length (headers), powers
// of two, 32 even steps, and one byte short of whole.
std::vector<std::size_t> CutPoints(std::size_t size) {
  std::vector<std::size_t> points;
  for (std::size_t n = 1; n <= 16; ++n) points.push_back(n);
  for (std::size_t n = 32; n < size; n *= 2) points.push_back(n);
  for (std::size_t step = 1; step < 32; ++step) points.push_back(size * step / 32);
  points.push_back(size - 1);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::erase_if(points, [size](std::size_t n) { return n == 0 || n >= size; });
  return points;
}

class BadMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    requests_ = EveryFieldAndUnit(plugin_);
    ASSERT_FALSE(requests_.empty());
    std::string pattern = testing::TempDir() + "avfields-bad-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    for (const char16_t* name : kGoodFiles) {
      std::vector<Answer>& answers = references_.emplace_back();
      for (const FieldUnit& request : requests_) {
        answers.push_back(Ask(plugin_, MediaFile(name), request));
      }
      ASSERT_NE(answers[0].code, kFileError) << "the sample " << Narrow(name) << " opens";
    }
  }

  void TearDown() override {
    plugin_.Unloading();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::u16string Path(const std::string& name) const { return Widen((folder_ / name).string()); }

  // Asks every field and unit of `input`, checking codes, then
  // every field and unit of the next good sample against its first answers.
  void TryThenGood(const BadInput& input) {
    SCOPED_TRACE(input.what);
    bool failed_open = false;
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      const FieldUnit& request = requests_[i];
      watchdog_.Arm(input.what + " (" + Narrow(input.path.substr(0, 200)) + ") field " +
                    std::to_string(request.field));
      const Clock::time_point start = Clock::now();
      const Answer answer = Ask(plugin_, input.path, request);
      const Clock::duration took = Clock::now() - start;
      watchdog_.Disarm();
      ++requests_made_;
      if (took > slowest_) {
        slowest_ = took;
        slowest_input_ = input.what;
      }
      if (i == 0 && answer.code == kFileError) {
        failed_open = true;
        continue;
      }
      if (failed_open) {
        // A file that failed to open is a file error on every field.
        EXPECT_EQ(answer.code, kFileError)
            << "field " << request.field << " unit " << request.unit << ": "
            << Describe(answer);
      } else {
        EXPECT_TRUE(answer.code == request.type || answer.code == kFieldEmpty)
            << "field " << request.field << " unit " << request.unit << ": "
            << Describe(answer);
      }
    }
    ++inputs_tried_;
    const std::size_t good = next_good_++ % std::size(kGoodFiles);
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      const Answer answer = Ask(plugin_, MediaFile(kGoodFiles[good]), requests_[i]);
      EXPECT_EQ(answer, references_[good][i])
          << Narrow(kGoodFiles[good]) << " field " << requests_[i].field << " unit "
          << requests_[i].unit << " after " << input.what << ": " << Describe(answer);
    }
  }

  void ReportFigures(const std::string& prefix) {
    Figure(prefix + " inputs", std::to_string(inputs_tried_));
    Figure(prefix + " requests", std::to_string(requests_made_));
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.1f",
                  std::chrono::duration<double, std::milli>(slowest_).count());
    Figure(prefix + " slowest request ms", milliseconds + (" (" + slowest_input_ + ")"));
  }

  Plugin plugin_{PluginIn(u"real")};
  std::vector<FieldUnit> requests_;
  std::vector<std::vector<Answer>> references_;
  fs::path folder_;
  Watchdog watchdog_{kHangLimit};
  std::size_t next_good_ = 0;
  std::size_t inputs_tried_ = 0;
  std::size_t requests_made_ = 0;
  Clock::duration slowest_{};
  std::string slowest_input_;
};

// Every sample cut short at many lengths, damaged in place, and with its
// header followed by noise.
TEST_F(BadMedia, CutAndDamagedSamples) {
  std::uint32_t seed = 1;
  for (const fs::directory_entry& entry : fs::directory_iterator(Narrow(StageFolder(u"media")))) {
    const fs::path sample = entry.path();
    // Folders (the numbered pictures) hold PNGs, which image.png stands for here.
    if (!entry.is_regular_file()) continue;
    if (sample.extension() == ".md" || sample.extension() == ".sh") continue;
    const std::string bytes = ReadWholeFile(sample);
    const std::string stem = sample.stem().string();
    const std::string extension = sample.extension().string();
    for (std::size_t length : CutPoints(bytes.size())) {
      const std::string name = stem + "-cut" + std::to_string(length) + extension;
      Spit(folder_ / name, std::string_view(bytes).substr(0, length));
      TryThenGood({sample.filename().string() + " cut to " + std::to_string(length), Path(name)});
    }
    for (int copy = 0; copy < 4; ++copy, ++seed) {
      std::string damaged = bytes;
      std::mt19937 random(seed);
      // One byte in a hundred overwritten, at least one.
      for (std::size_t n = 0; n < damaged.size() / 100 + 1; ++n) {
        damaged[random() % damaged.size()] = static_cast<char>(random());
      }
      const std::string name = stem + "-damaged" + std::to_string(copy) + extension;
      Spit(folder_ / name, damaged);
      TryThenGood({sample.filename().string() + " damaged, seed " + std::to_string(seed),
                   Path(name)});
    }
    const std::string name = stem + "-noise" + extension;
    Spit(folder_ / name, bytes.substr(0, 256) + RandomBytes(65536, seed++));
    TryThenGood({sample.filename().string() + " header then noise", Path(name)});
  }
  ReportFigures("bad media, cut and damaged samples:");
}

// Files that are no media at all, and names that lead to no file.
TEST_F(BadMedia, NoMediaAndNoFile) {
  std::vector<BadInput> inputs;
  std::uint32_t seed = 1000;
  for (std::size_t size : {1u, 64u, 4096u, 1u << 20}) {
    for (const char* extension : {"", ".mp4", ".mkv"}) {
      const std::string name = "random" + std::to_string(size) + extension;
      Spit(folder_ / name, RandomBytes(size, seed++));
      inputs.push_back({std::to_string(size) + " random bytes" + extension, Path(name)});
    }
  }
  Spit(folder_ / "empty", "");
  Spit(folder_ / "empty.mp4", "");
  inputs.push_back({"zero length", Path("empty")});
  inputs.push_back({"zero length .mp4", Path("empty.mp4")});
  {
    // A file of four gibibytes of nothing, sparse, so it costs no disk.
    const int fd = ::open((folder_ / "sparse.mp4").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
    inputs.push_back({"4 GiB sparse file", Path("sparse.mp4")});
  }
  fs::create_directory(folder_ / "folder.mp4");
  inputs.push_back({"a directory", Path("folder.mp4")});
  inputs.push_back({"a directory with its separator", Path("folder.mp4/")});
  ASSERT_EQ(mkfifo((folder_ / "pipe.mp4").c_str(), 0644), 0);
  inputs.push_back({"a FIFO without writer", Path("pipe.mp4")});
  inputs.push_back({"/dev/zero", u"/dev/zero"});
  inputs.push_back({"/dev/urandom", u"/dev/urandom"});
  inputs.push_back({"/dev/null", u"/dev/null"});
  fs::create_symlink("/dev/zero", folder_ / "zero.mp4");
  inputs.push_back({"a link to /dev/zero", Path("zero.mp4")});
  inputs.push_back({"a regular file that says it is empty", u"/proc/self/status"});
  fs::create_symlink(folder_ / "nowhere.mp4", folder_ / "dangling.mp4");
  inputs.push_back({"a dangling link", Path("dangling.mp4")});
  fs::create_symlink(folder_ / "loop-b.mp4", folder_ / "loop-a.mp4");
  fs::create_symlink(folder_ / "loop-a.mp4", folder_ / "loop-b.mp4");
  inputs.push_back({"a link loop", Path("loop-a.mp4")});
  inputs.push_back({"a nonexistent path", Path("no such file.mp4")});
  inputs.push_back({"a file in a nonexistent folder", Path("no such folder/a.mp4")});
  inputs.push_back({"a lone surrogate", Path("lone") + u"\xD800" + u".mp4"});
  inputs.push_back({"a reversed surrogate pair", Path("pair") + u"\xDE00\xD83D" + u".mp4"});
  inputs.push_back({"the empty path", u""});
  inputs.push_back({"the root folder", u"/"});
  {
    // 5,000 characters in one name, and in folders of 200 that exist.
    inputs.push_back({"a name of 5,000 characters", Path(std::string(5000, 'n'))});
    const std::size_t below_folder = 5000 - folder_.string().size();
    std::string deep;
    int parent = ::open(folder_.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(parent, 0);
    while (deep.size() + 201 + 100 < below_folder) {
      const std::string part(200, static_cast<char>('a' + deep.size() / 201 % 26));
      ASSERT_EQ(mkdirat(parent, part.c_str(), 0755), 0);
      const int child = openat(parent, part.c_str(), O_DIRECTORY | O_RDONLY);
      ::close(parent);
      ASSERT_GE(child, 0);
      parent = child;
      deep += "/" + part;
    }
    const std::string sample = ReadWholeFile(Narrow(MediaFile(u"h264_aac.mp4")));
    const std::string leaf(below_folder - deep.size() - 1 - 4, 'f');
    const int fd = openat(parent, (leaf + ".mp4").c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(parent);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
    ::close(fd);
    const std::u16string path = Widen(folder_.string() + deep + "/" + leaf + ".mp4");
    ASSERT_EQ(path.size(), 5000u);
    inputs.push_back({"a media file at a path of 5,000 characters", path});
  }
  for (const BadInput& input : inputs) TryThenGood(input);
  ReportFigures("bad media, no media and no file:");
}

// The library reads what it needs at the open, and the plugin looks at a
// file's stamp again only when a run of requests for it begins or has
// lasted a while: a file that goes away keeps its answers until the plugin
// looks again (when that is depends on the machine's speed), then the
// request that notices answers a file error and so do the rest of the run,
// as after any open that failed; never a stale value after that.
// Once the plugin has moved on and comes back, it is a file error.
TEST_F(BadMedia, AFileRemovedBetweenTwoRequests) {
  const fs::path copy = folder_ / "going.mp4";
  fs::copy_file(Narrow(MediaFile(u"h264_aac.mp4")), copy);
  const std::u16string path = Widen(copy.string());
  ASSERT_EQ(Ask(plugin_, path, requests_[0]), references_[0][0]);
  fs::remove(copy);
  bool noticed = false;
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "field " << requests_[i].field << " unit "
                                    << requests_[i].unit);
    const Answer answer = Ask(plugin_, path, requests_[i]);
    if (!noticed && answer == references_[0][i]) continue;
    if (!noticed) {
      EXPECT_EQ(answer.code, kFileError) << "the first answer that is not the file's";
      noticed = true;
      continue;
    }
    EXPECT_EQ(answer.code, kFileError) << "after the removal was noticed";
  }
  TryThenGood({"the removed file, asked again", path});
}

// Files that exist but that the user may not read: a private file of another
// user, a copy of a sample with no permissions, a process's memory. As root
// every one of them would open, so the requests are made by a child process
// that has given its privileges up after loading the plugin, as an ordinary
// user's file manager would. Each is a file error on every field (a handle
// whose open failed crashes the library on some queries), and the samples
// after it answer as always.
TEST_F(BadMedia, FilesTheUserMayNotRead) {
  const fs::path locked = folder_ / "locked.mp3";
  fs::copy_file(Narrow(MediaFile(u"audio.mp3")), locked);
  fs::permissions(locked, fs::perms::none);
  // The folder must be open to the user, or the file would not even be seen.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  std::vector<BadInput> inputs = {{"a sample with mode 000", Widen(locked.string())},
                                  {"another process's memory", u"/proc/1/mem"}};
  if (fs::exists("/etc/shadow")) inputs.push_back({"/etc/shadow", u"/etc/shadow"});
  RunUnprivileged([&] {
    for (const BadInput& input : inputs) {
      // What the test is about: a file that is there and cannot be read.
      const std::string name = Narrow(input.path);
      ASSERT_EQ(access(name.c_str(), F_OK), 0) << name;
      ASSERT_NE(access(name.c_str(), R_OK), 0) << name;
      TryThenGood(input);
      EXPECT_EQ(Ask(plugin_, input.path, requests_[0]).code, kFileError) << "asked again";
    }
  });
}

// A file replaced by unlink and create while a host lists it: each request
// sees the old file, the new one, or none, and answers one of the host's
// codes without crashing; once the file stays put, its answers are the
// sample's.
TEST_F(BadMedia, AFileReplacedWhileItIsListed) {
  const std::string bytes = ReadWholeFile(Narrow(MediaFile(u"h264_aac.mp4")));
  const fs::path file = folder_ / "replaced.mp4";
  Spit(file, bytes);
  const std::u16string path = Widen(file.string());
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    while (!stop.load()) {
      fs::remove(file);
      Spit(file, bytes);
    }
  });
  for (int pass = 0; pass < 300; ++pass) {
    for (const FieldUnit& request : requests_) {
      const Answer answer = Ask(plugin_, path, request);
      EXPECT_TRUE(answer.code == request.type || answer.code == kFieldEmpty ||
                  answer.code == kFileError)
          << "field " << request.field << ": " << Describe(answer);
    }
    Ask(plugin_, MediaFile(kGoodFiles[pass % std::size(kGoodFiles)]), requests_[0]);
  }
  stop = true;
  replacer.join();
  TryThenGood({"the replaced file, left alone", path});
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    EXPECT_EQ(Ask(plugin_, path, requests_[i]), references_[0][i]) << "field " << requests_[i].field;
  }
}

// A lone surrogate can be no part of a file name on a system whose names are
// bytes: the request is a file error. Replacing it, as text conversions do,
// would name another file, and the host would show that file's values.
TEST_F(BadMedia, ALoneSurrogateNamesNoFileNotItsReplacement) {
  for (const char16_t* lone : {u"\xD800", u"\xDFFF", u"\xDE00\xD83D"}) {
    SCOPED_TRACE(testing::Message() << "first unit " << std::hex << +lone[0]);
    std::u16string replaced;
    for (std::size_t i = 0; lone[i] != 0; ++i) replaced += u"\uFFFD";
    fs::copy_file(Narrow(MediaFile(u"h264_aac.mp4")),
                  Narrow(Path("decoy") + replaced + u".mp4"), fs::copy_options::overwrite_existing);
    const std::u16string path = Path("decoy") + lone + u".mp4";
    EXPECT_EQ(Ask(plugin_, path, requests_[0]).code, kFileError);
    EXPECT_EQ(Ask(plugin_, MediaFile(u"h264_aac.mp4"), requests_[0]), references_[0][0]);
  }
}

}  // namespace
}  // namespace avf::test
