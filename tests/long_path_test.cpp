// The long form of Windows file names, which the library gets for names
// beyond the ordinary limit. The table is checked on every platform: the
// conversion is plain text work.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"
#include "tests/support/plugin_host.h"

namespace avf {
namespace {

// Feeds UTF-16 names to platform::LongPathForm and compares what comes back with literal
// expectations. The first test walks a table in which full drive and share names gain a prefix and
// have their segments resolved, while other forms must return unchanged. The second builds one
// very long name with nothing to resolve, so only the prefix may be added.
TEST(LongPathForm, ResolvesNamesAsWindowsDoesForOrdinaryNames) {
  // Dots resolve by position: in C:\a.\b..\clip each inner segment loses one final dot, giving a
  // and b., whereas a last segment such as "clip.mp4. . " loses its whole tail of dots and spaces.
  const struct {
    const char* what;
    std::u16string path;
    std::u16string expected;
  } cases[] = {
      {"drive", u"C:\\media\\clip.mp4", u"\\\\?\\C:\\media\\clip.mp4"},
      {"drive root", u"d:\\", u"\\\\?\\d:\\"},
      {"forward slashes", u"C:/media/sub/clip.mp4", u"\\\\?\\C:\\media\\sub\\clip.mp4"},
      {"repeated separators", u"C:\\\\media\\/\\clip.mp4", u"\\\\?\\C:\\media\\clip.mp4"},
      {"dot segments", u"C:\\media\\.\\sub\\.\\clip.mp4", u"\\\\?\\C:\\media\\sub\\clip.mp4"},
      {"dot-dot", u"C:\\media\\sub\\..\\clip.mp4", u"\\\\?\\C:\\media\\clip.mp4"},
      {"dot-dot twice", u"C:\\a\\b\\c\\..\\..\\clip.mp4", u"\\\\?\\C:\\a\\clip.mp4"},
      {"dot-dot above the root", u"C:\\..\\..\\clip.mp4", u"\\\\?\\C:\\clip.mp4"},
      {"ends on dot-dot", u"C:\\a\\b\\..", u"\\\\?\\C:\\a"},
      {"ends on dot", u"C:\\a\\.", u"\\\\?\\C:\\a"},
      {"dot-dot to the root", u"C:\\a\\..", u"\\\\?\\C:\\"},
      {"trailing separator kept", u"C:\\a\\b\\", u"\\\\?\\C:\\a\\b\\"},
      {"last segment's dots and spaces", u"C:\\a\\clip.mp4. . ", u"\\\\?\\C:\\a\\clip.mp4"},
      {"inner segment's last dot", u"C:\\a.\\b..\\clip", u"\\\\?\\C:\\a\\b.\\clip"},
      {"inner segment's space stays", u"C:\\a \\clip", u"\\\\?\\C:\\a \\clip"},
      {"three periods are a name", u"C:\\...\\clip", u"\\\\?\\C:\\...\\clip"},
      {"dots in names stay", u"C:\\a.b\\.hidden\\..x", u"\\\\?\\C:\\a.b\\.hidden\\..x"},
      {"UNC", u"\\\\server\\share\\media\\clip.mp4", u"\\\\?\\UNC\\server\\share\\media\\clip.mp4"},
      {"UNC with slashes", u"//server/share/media/clip.mp4", u"\\\\?\\UNC\\server\\share\\media\\clip.mp4"},
      {"UNC share only", u"\\\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {"UNC dot-dot stops at the share", u"\\\\server\\share\\a\\..\\..\\clip", u"\\\\?\\UNC\\server\\share\\clip"},
      {"already long", u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
      {"already long UNC", u"\\\\?\\UNC\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {"device", u"\\\\.\\pipe\\name", u"\\\\.\\pipe\\name"},
      {"relative", u"media\\..\\clip.mp4", u"media\\..\\clip.mp4"},
      {"rooted, no drive", u"\\media\\clip.mp4", u"\\media\\clip.mp4"},
      {"drive-relative", u"C:media\\clip.mp4", u"C:media\\clip.mp4"},
      {"server without share", u"\\\\server\\", u"\\\\server\\"},
      {"empty", u"", u""},
      {"non-BMP kept", u"C:\\vid\u00e9o\\\U0001F600.mp4", u"\\\\?\\C:\\vid\u00e9o\\\U0001F600.mp4"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ does not stop the loop, so the trace tells which row a failure belongs to.
    SCOPED_TRACE(testing::Message() << c.what << ": " << test::Narrow(c.path));
    EXPECT_EQ(test::Narrow(platform::LongPathForm(c.path)), test::Narrow(c.expected));
  }
}

TEST(LongPathForm, KeepsEveryUnitOfALongName) {
  std::u16string path = u"C:";
  // Each pass adds 28 units: a backslash, "folder-" and 20 equal letters. The letter changes with
  // i, wrapping to 'a' at 26, so neighbouring folders differ and a lost or swapped one would show.
  for (int i = 0; i < 40; ++i) path += u"\\folder-" + std::u16string(20, static_cast<char16_t>(u'a' + i % 26));
  path += u"\\clip.mp4";
  // 2 + 40 * 28 + 9 gives 1131 units; the assertion keeps the name long if the loop is edited.
  ASSERT_GT(path.size(), 1000u);
  EXPECT_EQ(platform::LongPathForm(path), u"\\\\?\\" + path);
}

}  // namespace
}  // namespace avf
