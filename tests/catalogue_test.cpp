// The field catalogue as the host reads it through ContentGetSupportedField.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/support/stage.h"

namespace avf::test {
namespace {

// What one index must answer: `type` is compared with the call's return value, the two texts with
// what it writes into the host's buffers.
struct Row {
  int index;
  const char* name;
  int type;
  const char* units;
};

constexpr const char* kBitrate = "bps|kbps|Mbps";
constexpr const char* kVideoDetails =
    "name|info|version|profile|bvop|qpel|gmc|matrix|matrix data|cabac|refframes|pulldown";
constexpr const char* kAudioDetails =
    "name|info|version|profile|sbr|ps|floor|firm|endianness|sign|law|itu";

// Looked up by position, so the rows must stay in index order without gaps; the row count is also
// the index at which the plugin must first answer 0.
const Row kCatalogue[] = {
    {0, "duration", 5, ""},
    {1, "audio codec", 11, ""},
    {2, "video codec", 11, ""},
    {3, "overall bitrate", 1, kBitrate},
    {4, "video bitrate", 1, kBitrate},
    {5, "audio bitrate", 1, kBitrate},
    {6, "audio bitrate mode", 11, ""},
    {7, "audio channels", 11, ""},
    {8, "audio sampling rate", 1, "Hz|kHz"},
    {9, "width", 1, ""},
    {10, "height", 1, ""},
    {11, "frame size", 11, ""},
    {12, "depth", 1, ""},
    {13, "aspect ratio", 11, ""},
    {14, "frame rate", 11, ""},
    {15, "video format", 11, kVideoDetails},
    {16, "audio format", 11, kAudioDetails},
    {17, "video encoded library", 11, ""},
    {18, "video encoded library settings", 11, ""},
    {19, "general format", 11, ""},
    {20, "video title", 11, ""},
    {21, "encoded date", 10, ""},
    {22, "recorded date", 10, ""},
};

// Not zero, so a terminator stands out against it, and a character that no name or unit above
// contains.
constexpr char kGuard = '\x5A';

// Two host buffers of `maxlen` bytes with guard bytes after them.
struct Buffers {
  // The 16 extra bytes let a write slightly past `maxlen` land in memory the test owns, where the
  // guard check sees it.
  explicit Buffers(std::size_t size) : name(size + 16, kGuard), units(size + 16, kGuard) {}
  std::vector<char> name;
  std::vector<char> units;
};

// `expected` and a zero byte at the start of `buffer`, guard bytes after.
void ExpectWritten(const std::vector<char>& buffer, const std::string& expected) {
  // A mismatch leaves this helper only; the calling test goes on with its next check.
  ASSERT_EQ(std::string(buffer.data(), expected.size()), expected);
  EXPECT_EQ(buffer[expected.size()], '\0');
  // Starts right after the terminator, not at `maxlen`, so filling the rest of the host's buffer
  // with zeros fails too.
  for (std::size_t i = expected.size() + 1; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kGuard) << "byte " << i << " written after the terminator";
  }
}

bool Untouched(const std::vector<char>& buffer) {
  return std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == kGuard; });
}

// What Double Commander does right after loading: every index from 0 until
// the plugin says there is none, with 256-byte buffers.
void ExpectWholeCatalogue(Plugin& plugin) {
  std::vector<Row> seen;
  // The loop has no bound of its own: it ends at the first type 0, or at the assertion below when
  // the plugin offers more fields than the table has rows.
  for (int index = 0;; ++index) {
    Buffers buffers(256);
    const int type = plugin.Exports().get_supported_field(index, buffers.name.data(),
                                                          buffers.units.data(), 256);
    if (type == 0) {
      // The answer that ends the listing must leave both buffers alone.
      EXPECT_TRUE(Untouched(buffers.name) && Untouched(buffers.units));
      break;
    }
    SCOPED_TRACE(index);
    // Has to come before the lookup, which would otherwise read past the table.
    ASSERT_LT(static_cast<std::size_t>(index), std::size(kCatalogue));
    const Row& row = kCatalogue[index];
    EXPECT_EQ(type, row.type);
    ExpectWritten(buffers.name, row.name);
    ExpectWritten(buffers.units, row.units);
    seen.push_back(row);
  }
  // Catches a listing that ends early: a 0 at index 10 leaves only 10 rows seen, and no check
  // inside the loop would have failed.
  EXPECT_EQ(seen.size(), std::size(kCatalogue));
}

class Catalogue : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can call the exports
  // without checking again.
  void SetUp() override { ASSERT_TRUE(plugin_.Loaded()); }
  // GoogleTest builds a new fixture for each test, so every test starts with a plugin object that
  // has not been set up.
  Plugin plugin_{PluginIn(u"fake")};
};

// The same plugin object is asked at all three points, so the order of the calls is the test
// itself. The braces end each trace before the next stage begins.
TEST_F(Catalogue, IsTheSameBeforeSetUpAfterItAndAfterUnloading) {
  {
    SCOPED_TRACE("before set-up");
    ExpectWholeCatalogue(plugin_);
  }
  plugin_.SetDefaultParams();
  {
    SCOPED_TRACE("after set-up");
    ExpectWholeCatalogue(plugin_);
  }
  plugin_.Unloading();
  SCOPED_TRACE("after unloading");
  ExpectWholeCatalogue(plugin_);
}

TEST_F(Catalogue, IsTheSameWithoutALibrary) {
  // A second plugin beside the fixture's own, which this test leaves without set-up.
  Plugin alone(PluginIn(u"unloadable"));
  ASSERT_TRUE(alone.Loaded());
  alone.SetDefaultParams();
  ExpectWholeCatalogue(alone);
  alone.Unloading();
}

TEST_F(Catalogue, CutsNamesAndUnitsToTheBuffer) {
  // `maxlen` counts the terminator. The video units have 83 characters, so 84 bytes hold them
  // whole and 83 bytes hold 82 of them; a cut may fall inside a word or just after a bar. With
  // `maxlen` 1 only the terminator fits. Name and units are cut separately, as index 15 with 84
  // and 83 shows.
  const struct {
    int index;
    int maxlen;
    std::string name;
    std::string units;
    int type;
  } cases[] = {
      {3, 5, "over", "bps|", 1},
      {15, 84, "video format", kVideoDetails, 11},
      {15, 83, "video format", std::string(kVideoDetails).substr(0, 82), 11},
      {15, 10, "video for", "name|info", 11},
      {0, 9, "duration", "", 5},
      {0, 8, "duratio", "", 5},
      {18, 31, "video encoded library settings", "", 11},
      {18, 30, "video encoded library setting", "", 11},
      {22, 1, "", "", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << ", maxlen " << c.maxlen);
    Buffers buffers(static_cast<std::size_t>(c.maxlen));
    // The type stays the same however much of the texts is cut.
    EXPECT_EQ(plugin_.Exports().get_supported_field(c.index, buffers.name.data(),
                                                    buffers.units.data(), c.maxlen),
              c.type);
    ExpectWritten(buffers.name, c.name);
    ExpectWritten(buffers.units, c.units);
  }
}

// The type is still answered, here 5 for the duration, though neither text can be written.
TEST_F(Catalogue, WritesNothingWithoutRoomForTheTerminator) {
  for (int maxlen : {0, -1, INT_MIN}) {
    SCOPED_TRACE(maxlen);
    // A fixed size, because a negative `maxlen` converted to an unsigned size would ask for a huge
    // buffer.
    Buffers buffers(8);
    EXPECT_EQ(plugin_.Exports().get_supported_field(0, buffers.name.data(),
                                                    buffers.units.data(), maxlen),
              5);
    EXPECT_TRUE(Untouched(buffers.name) && Untouched(buffers.units));
  }
}

TEST_F(Catalogue, HasNoFieldOutsideItsIndices) {
  // 23 is the first index after the last row; the extreme values catch a check that tests only one
  // end or overflows on the way.
  for (int index : {23, 24, 1000, INT_MAX, -1, -23, INT_MIN}) {
    SCOPED_TRACE(index);
    Buffers buffers(256);
    EXPECT_EQ(plugin_.Exports().get_supported_field(index, buffers.name.data(),
                                                    buffers.units.data(), 256),
              0);
    EXPECT_TRUE(Untouched(buffers.name) && Untouched(buffers.units));
  }
}

}  // namespace
}  // namespace avf::test
