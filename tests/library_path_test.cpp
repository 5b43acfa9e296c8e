// Where the plugin looks for the analysis library, from its own file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "host/plugin_state.h"
#include "medialib/analyser.h"
#include "medialib/library_name.h"

namespace avf {
namespace {

// The path built into a buffer full of '#', so that a unit not written, or a
// missing terminator, shows in the result; "(unterminated)" for the latter.
std::u16string Build(std::u16string_view module_name) {
  char16_t path[kLibraryPathRoom];
  std::fill(std::begin(path), std::end(path), u'#');
  BuildLibraryPath(module_name, u"MediaInfo.dll", path);
  char16_t* const end = std::find(std::begin(path), std::end(path), u'\0');
  if (end == std::end(path)) return u"(unterminated)";
  return std::u16string(std::begin(path), end);
}

// A directory part (after the drive, final separator included) of `length`.
std::u16string Directory(std::size_t length) {
  std::u16string directory(length, u'd');
  directory.front() = u'\\';
  directory.back() = u'\\';
  return directory;
}

TEST(LibraryPath, FollowsTheModulesFolder) {
  const struct {
    const char* what;
    std::u16string module;
    std::u16string expected;
  } cases[] = {
      {"drive and folders", u"X:\\plugins\\media\\avfields.wdx", u"X:\\plugins\\media\\MediaInfo.dll"},
      {"forward slashes", u"/usr/lib/avfields/avfields.wdx", u"/usr/lib/avfields/MediaInfo.dll"},
      {"last separator is a slash", u"C:\\a\\b/avfields.wdx", u"C:\\a\\b/MediaInfo.dll"},
      {"network share", u"\\\\server\\share\\avfields.wdx", u"\\\\server\\share\\MediaInfo.dll"},
      {"drive, no folder", u"C:avfields.wdx", u"C:MediaInfo.dll"},
      {"second character no colon", u"ab:c\\x.wdx", u"ab:c\\MediaInfo.dll"},
      {"bare name", u"avfields.wdx", u"MediaInfo.dll"},
      {"root", u"/avfields.wdx", u"/MediaInfo.dll"},
      {"259 after the drive", u"C:" + Directory(259) + u"m.wdx", u"C:" + Directory(259) + u"MediaInfo.dll"},
      {"259 without drive", Directory(259) + u"m.wdx", Directory(259) + u"MediaInfo.dll"},
      // A long folder still holds the plugin's own library: looking for it
      // elsewhere would take any MediaInfo.dll the loader finds.
      {"260 after the drive", u"C:" + Directory(260) + u"m.wdx", u"C:" + Directory(260) + u"MediaInfo.dll"},
      {"265 after the drive", u"C:" + Directory(265) + u"m.wdx", u"C:" + Directory(265) + u"MediaInfo.dll"},
      {"longest folder of a name that fits", Directory(kModuleNameRoom - 2) + u"m",
       Directory(kModuleNameRoom - 2) + u"MediaInfo.dll"},
      {"long form", u"\\\\?\\C:" + Directory(300) + u"m.wdx", u"\\\\?\\C:" + Directory(300) + u"MediaInfo.dll"},
      {"no room for the file name", Directory(kLibraryPathRoom - 13) + u"m.wdx", u"MediaInfo.dll"},
      {"no name at all", u"", u"MediaInfo.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.module), c.expected);
  }
  EXPECT_EQ(Build(u"C:" + Directory(259) + u"m.wdx").size(), 274u);
}

// An empty name would make the loader hand back the host program itself,
// whose symbols may well include a library it links: an empty path loads
// nothing, and the analyser answers as without the library.
TEST(LibraryPath, AnEmptyPathLoadsNoLibrary) {
  medialib::MediaLibrary library{};
  EXPECT_FALSE(library.Load(u""));
  EXPECT_FALSE(library.IsLoaded());
  medialib::Analyser* analyser = medialib::Analyser::Create(u"");
  ASSERT_NE(analyser, nullptr);
  EXPECT_FALSE(analyser->HasHandle());
  std::u16string text;
  analyser->Get(medialib::StreamKind::General, L"Format", text);
  EXPECT_EQ(text, medialib::kLibraryMissingText);
  medialib::Analyser::Destroy(analyser);
}

}  // namespace
}  // namespace avf
