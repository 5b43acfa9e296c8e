// What the real library reads of a file that is not media, and of a media
// file under a name that does not tell its format, as the host sees it:
// the bytes this process reads (the kernel's count in /proc/self/io) while
// every field and unit of the file is asked, and the values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "medialib/head_pass.h"
#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

// Bytes read by this process so far.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

class ReadBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    folder_ = fs::path(testing::TempDir()) / ("avf-read-bounds-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
    // The library's tables are loaded once; their reading is no file's.
    Ask(plugin_, MediaFile(u"h264_aac.mp4"), {kGeneralFormat, 0});
  }
  void TearDown() override {
    if (plugin_.Loaded()) plugin_.Unloading();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Every field and unit of `path`, and the bytes read meanwhile.
  std::pair<std::vector<Answer>, std::uint64_t> List(const fs::path& path) {
    std::vector<Answer> answers;
    const std::uint64_t before = BytesRead();
    for (const FieldUnit& request : EveryFieldAndUnit(plugin_)) {
      answers.push_back(Ask(plugin_, path.u16string(), request));
    }
    return {answers, BytesRead() - before};
  }
  Plugin plugin_{PluginIn(u"real")};
  fs::path folder_;
};

// The library's own reader tries each of its parsers in turn on a file that
// none takes, each reading it afresh: 47 MB of a 1 GiB file of random bytes.
TEST_F(ReadBounds, AFileNoParserClaimsIsReadNoFurtherThanTheLimit) {
  const fs::path random = folder_ / "random.bin";
  {
    std::ofstream out(random, std::ios::binary);
    std::mt19937_64 bytes(17);
    for (int i = 0; i < (8 << 20) / 8; ++i) {
      const std::uint64_t word = bytes();
      out.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  const auto [answers, read] = List(random);
  EXPECT_LE(read, medialib::kHeadPassReadLimit + 64 * 1024);
  EXPECT_EQ(plugin_.Text(random.u16string(), kGeneralFormat), std::make_pair(11, std::u16string()));
}

// A program is claimed by the library's ELF parser, the last but a few it
// tries: before, each of the others read the file first (131 MB of a 9 MB
// program); its general format stays the library's.
TEST_F(ReadBounds, AProgramIsReadAtMostOnceAndKeepsItsFormat) {
  const fs::path program = folder_ / "program";
  fs::copy_file("/proc/self/exe", program);
  const auto [answers, read] = List(program);
  EXPECT_LE(read, fs::file_size(program));
  EXPECT_EQ(plugin_.Text(program.u16string(), kGeneralFormat), std::make_pair(11, std::u16string(u"ELF")));
}

// Media under a name whose extension names another format, or none: every
// value as under its own name, without the reading of every parser.
TEST_F(ReadBounds, MediaUnderAWrongNameKeepsEveryValueAndIsNotReadOverAndOver) {
  for (const char16_t* sample : {u"h264_aac.mp4", u"hevc10_ac3.mkv", u"audio.mp3", u"image.png"}) {
    SCOPED_TRACE(testing::Message() << Narrow(sample));
    // A copy under the sample's own name: the sample itself may be the file held.
    const fs::path original = folder_ / fs::path(MediaFile(sample)).filename();
    fs::copy_file(fs::path(MediaFile(sample)), original);
    const auto [expected, read_under_own_name] = List(original);
    for (const char* name : {"copy.bin", "copy"}) {
      const fs::path copy = folder_ / name;
      fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
      const auto [answers, read] = List(copy);
      EXPECT_EQ(answers, expected) << name;
      // No more than under its own name (a little for the name's own text).
      EXPECT_LE(read, read_under_own_name + 4096) << name;
    }
  }
}

}  // namespace
}  // namespace avf::test
