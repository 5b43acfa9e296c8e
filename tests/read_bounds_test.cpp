// How often the real library and the plugin open a file, and how many of its
// bytes they read, while a host asks every field and unit of it: counted
// inside this process by the counting library (support/file_opens.h), for
// files that are not media, media under a name that does not tell their
// format, and media under their own names; with the values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "medialib/head_pass.h"
#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "tests/support/file_opens.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

// The library's own open of a file its first parser takes: its size, its
// read, its dates.
constexpr std::uint64_t kLibraryOpens = 3;
// At most for a file that is not media: before, the library's reader went
// through each of its parsers, opening the file for each (90 to 124 opens).
constexpr std::uint64_t kOtherFileOpens = 3;

struct Counted {
  std::vector<Answer> answers;
  std::uint64_t opens = 0;
  std::uint64_t bytes = 0;
};

class ReadBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    folder_ = fs::path(testing::TempDir()) /
              ("avf-read-bounds-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    avf_count_file(nullptr);
    if (plugin_.Loaded()) plugin_.Unloading();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Every field and unit of `path`, and the opens and reads of it meanwhile.
  Counted List(const fs::path& path) {
    Counted counted;
    avf_count_file(path.c_str());
    for (const FieldUnit& request : EveryFieldAndUnit(plugin_)) {
      counted.answers.push_back(Ask(plugin_, path.u16string(), request));
    }
    counted.opens = avf_counted_opens();
    counted.bytes = avf_counted_bytes();
    avf_count_file(nullptr);
    return counted;
  }
  fs::path Write(const char* name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The general format the plugin answers for `path`, as text.
  std::u16string GeneralFormat(const fs::path& path) {
    return plugin_.Text(path.u16string(), kGeneralFormat).second;
  }
  Plugin plugin_{PluginIn(u"real")};
  fs::path folder_;
};

std::string RandomBytes(std::size_t size) {
  std::mt19937_64 generator(17);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::string ThisProgram() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files that are not media: few opens, no byte read twice, and the general
// format the library named them by before.
TEST_F(ReadBounds, AFileThatIsNotMediaIsOpenedFewTimesAndReadAtMostOnce) {
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::u16string format;
    std::uint64_t byte_limit;  // beside the file's size; 0 for none
    const char* why;
  };
  const Case cases[] = {
      {"program", ThisProgram, u"ELF", 0,
       "the ELF parser is among the last the library's reader tries (111 opens of a program)"},
      {"random.bin", [] { return RandomBytes(8 << 20); }, u"", medialib::kHeadPassReadLimit,
       "no parser claims it: each read it afresh (47 MB of a 1 GiB file), now a bounded head"},
      {"changelog.gz", [] { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20); },
       u"GZip", 0, "the GZip parser names a format the table has no extension for (112 opens)"},
      {"notes.txt",
       [] { return std::string("Notes of the week.\nNothing here is media.\n"); }, u"", 0,
       "the table gives .txt to a captions parser, which refuses a plain text (124 opens)"},
      {"page.html", [] { return std::string("<!DOCTYPE html>\n<html><body><p>x</p></body></html>\n"); },
       u"", 0, "no parser for .html (123 opens)"},
      {"doc.pdf",
       [] {
         return std::string(
             "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
             "<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
       },
       u"PDF", 0, "the reader's PDF parser refuses it; another names it PDF after all others (90 opens)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    const fs::path path = Write(c.name, c.bytes());
    const Counted counted = List(path);
    EXPECT_GE(counted.opens, 1u);
    EXPECT_LE(counted.opens, kOtherFileOpens);
    EXPECT_LE(counted.bytes, fs::file_size(path));
    if (c.byte_limit != 0) {
      EXPECT_LE(counted.bytes, c.byte_limit);
    }
    EXPECT_EQ(GeneralFormat(path), c.format);
  }
}

// Files the plugin's look at the head leaves unfinished in the library
// (no parser took them, none gave up), each followed by a media file under
// its own name: the library's own open of that file must work as ever (on
// the handle the look used, it crashes).
TEST_F(ReadBounds, AFileNoParserFinishedLeavesTheLibraryFitForTheNextFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "no byte to hand over"},
      {"zeros.img", std::string(4 << 20, '\0'), "no parser takes or refuses zeros within the limit"},
      {"random.dat", RandomBytes(2 << 20),
       "random bytes, which no parser takes or refuses within the limit, under the extension "
       "the table gives a video CD's MPEG and most files are data under"},
  };
  const fs::path sample = folder_ / "audio.mp3";
  fs::copy_file(fs::path(MediaFile(u"audio.mp3")), sample);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    const fs::path path = Write(c.name, c.bytes);
    const Counted counted = List(path);
    EXPECT_LE(counted.opens, kOtherFileOpens);
    EXPECT_LE(counted.bytes, fs::file_size(path));
    EXPECT_EQ(GeneralFormat(path), u"");
    EXPECT_EQ(GeneralFormat(sample), u"MPEG Audio");
  }
}

// Media under their own names are opened by the library as before: three
// opens, no look of the plugin's own first.
TEST_F(ReadBounds, MediaUnderTheirOwnNamesAreOpenedAsTheLibraryOpensThem) {
  for (const char16_t* sample : {u"h264_aac.mp4", u"hevc10_ac3.mkv", u"audio.mp3", u"image.png",
                                 u"vp8_vorbis.webm", u"audio.wav"}) {
    SCOPED_TRACE(testing::Message() << Narrow(sample));
    const fs::path copy = folder_ / fs::path(MediaFile(sample)).filename();
    fs::copy_file(fs::path(MediaFile(sample)), copy);
    const Counted counted = List(copy);
    EXPECT_GE(counted.opens, 1u);
    EXPECT_LE(counted.opens, kLibraryOpens);
  }
}

// Media under a name whose extension names no media format, or none: every
// value as under its own name, the file opened by the plugin's look at its
// head and then by the library's own open, no more; no byte read more often
// than under its own name and once by the look.
TEST_F(ReadBounds, MediaUnderAWrongNameKeepsEveryValueAndIsNotOpenedOverAndOver) {
  for (const char16_t* sample : {u"h264_aac.mp4", u"hevc10_ac3.mkv", u"audio.mp3", u"image.png",
                                 u"mpeg2_mp2.ts"}) {
    SCOPED_TRACE(testing::Message() << Narrow(sample));
    const fs::path original = folder_ / fs::path(MediaFile(sample)).filename();
    fs::copy_file(fs::path(MediaFile(sample)), original);
    const Counted expected = List(original);
    for (const char* name : {"copy.bin", "copy"}) {
      const fs::path copy = folder_ / name;
      fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
      const Counted counted = List(copy);
      EXPECT_EQ(counted.answers, expected.answers) << name;
      EXPECT_LE(counted.opens, 1 + kLibraryOpens) << name;
      EXPECT_LE(counted.bytes, expected.bytes + fs::file_size(copy)) << name;
    }
  }
}

}  // namespace
}  // namespace avf::test
