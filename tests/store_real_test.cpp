// Files changed behind the plugin's back, with the real library: after each
// change the host must get what a file of the new content gets, never the
// answers remembered from before, including changes that keep the size and
// the second of the last write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

std::string Sample(const char16_t* name) { return ReadWholeFile(Narrow(MediaFile(name))); }

// The MP4 with its title changed, byte for byte the same size.
std::string RetitledMp4() {
  std::string bytes = Sample(u"h264_aac.mp4");
  const std::size_t at = bytes.find("Sample video");
  if (at != std::string::npos) bytes.replace(at, 12, "Sample vidoe");
  return bytes;
}

// The same second, another fraction of it.
fs::file_time_type SameSecondOtherFraction(fs::file_time_type time) {
  const auto second = std::chrono::floor<std::chrono::seconds>(time);
  auto other = second + std::chrono::milliseconds(123) + std::chrono::microseconds(457);
  if (other == time) other += std::chrono::microseconds(1);
  return other;
}

struct Change {
  const char* what;
  // The content the file has after the change; empty: none (deleted).
  std::function<std::string()> content;
  std::function<void(const ScratchFolder&, const fs::path&)> make;
  // Needs write times set to a fraction of a second, and a change time that
  // no program can set: checked where the tests run on Linux.
  bool linux_only = false;
};

class ChangedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    scratch_.Write(u"other.mp3", Sample(u"audio.mp3"));
  }
  void TearDown() override {
    if (plugin_.Loaded()) plugin_.Unloading();
  }
  std::vector<Answer> AskAll(const std::u16string& path) {
    plugin_.Text(scratch_.Host(u"other.mp3"), kGeneralFormat);  // a run of its own
    std::vector<Answer> answers;
    for (const FieldUnit& request : EveryFieldAndUnit(plugin_)) {
      answers.push_back(Ask(plugin_, path, request));
    }
    return answers;
  }

  Plugin plugin_{PluginIn(u"real")};
  ScratchFolder scratch_;
};

TEST_F(ChangedFiles, AreReadAnewAfterEachKindOfChange) {
  const std::string mp4 = Sample(u"h264_aac.mp4");
  ASSERT_NE(mp4.find("Sample video"), std::string::npos);
  const Change changes[] = {
      {"rewritten in place with another film", [] { return Sample(u"vp9_opus.mkv"); },
       [](const ScratchFolder& s, const fs::path&) { s.Write(u"film.mp4", Sample(u"vp9_opus.mkv")); }},
      {"replaced by the rename of another file", [] { return Sample(u"mpeg4_mp3.avi"); },
       [](const ScratchFolder& s, const fs::path& p) {
         s.Write(u"new.tmp", Sample(u"mpeg4_mp3.avi"));
         fs::rename(s.Path(u"new.tmp"), p);
       }},
      {"truncated", [mp4] { return mp4.substr(0, 3000); },
       [](const ScratchFolder&, const fs::path& p) { fs::resize_file(p, 3000); }},
      {"deleted", [] { return std::string(); },
       [](const ScratchFolder&, const fs::path& p) { fs::remove(p); }},
      {"touched, its content the same", [mp4] { return mp4; },
       [](const ScratchFolder&, const fs::path& p) {
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3));
       }},
      {"rewritten in place, same size, in the same second", RetitledMp4,
       [](const ScratchFolder& s, const fs::path& p) {
         const fs::file_time_type before = fs::last_write_time(p);
         s.Write(u"film.mp4", RetitledMp4());
         fs::last_write_time(p, SameSecondOtherFraction(before));
       },
       true},
      {"replaced by the rename of a file of the same size and write time", RetitledMp4,
       [](const ScratchFolder& s, const fs::path& p) {
         s.Write(u"new.tmp", RetitledMp4());
         fs::last_write_time(s.Path(u"new.tmp"), fs::last_write_time(p));
         fs::rename(s.Path(u"new.tmp"), p);
       },
       true},
      {"rewritten in place, same size, its write time put back", RetitledMp4,
       [](const ScratchFolder& s, const fs::path& p) {
         const fs::file_time_type before = fs::last_write_time(p);
         s.Write(u"film.mp4", RetitledMp4());
         fs::last_write_time(p, before);
       },
       true},
  };
  const std::u16string film = scratch_.Host(u"film.mp4");
  scratch_.Write(u"pristine.mp4", mp4);
  const std::vector<Answer> original = AskAll(scratch_.Host(u"pristine.mp4"));
  int n = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    if (change.linux_only && !AVF_TEST_PLATFORM_LINUX) continue;
    scratch_.Write(u"film.mp4", mp4);
    EXPECT_EQ(AskAll(film), original);
    EXPECT_EQ(AskAll(film), original);  // now from what the plugin remembers
    change.make(scratch_, scratch_.Path(u"film.mp4"));
    // What a file that has the new content, asked for the first time, gets.
    const std::string content = change.content();
    const std::u16string fresh = scratch_.Host(u"fresh" + Widen(std::to_string(++n)) + u".mp4");
    if (!content.empty()) scratch_.Write(fs::path(fresh).filename().u16string(), content);
    const std::vector<Answer> expected = AskAll(fresh);
    EXPECT_EQ(AskAll(film), expected);
    EXPECT_EQ(AskAll(film), expected);
  }
  // The retitled film tells itself apart from the original: the change
  // above would have shown.
  scratch_.Write(u"retitled.mp4", RetitledMp4());
  EXPECT_EQ(plugin_.Text(scratch_.Host(u"retitled.mp4"), kVideoTitle),
            std::make_pair(11, std::u16string(u"Sample vidoe")));
}

}  // namespace
}  // namespace avf::test
