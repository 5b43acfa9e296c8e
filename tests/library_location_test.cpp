// Where a real module finds its library: the folder it was loaded from, up to
// the longest directory the library path has room for.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

std::size_t DriveLength(const std::u16string& name) {
  return name.size() > 1 && name[1] == u':' ? 2 : 0;
}

// A fresh folder whose directory part (after any drive, final separator
// included) is `length` units long, holding copies of the plugin and the
// fake library.
fs::path StageIn(std::size_t length) {
  fs::path folder = fs::path(testing::TempDir()) / ("avf-long-" + std::to_string(length));
  std::error_code ignored;  // mingw's remove_all fails beyond 260 units
  fs::remove_all(folder, ignored);
  std::u16string name = folder.u16string();
  const std::size_t total = DriveLength(name) + length;
  // Components of at most 200 units, the last one padded to the exact length.
  while (name.size() + 1 < total) {
    const std::size_t part = std::min<std::size_t>(200, total - name.size() - 2);
    name += fs::path::preferred_separator;
    name += std::u16string(std::max<std::size_t>(part, 1), u'd');
  }
  folder = fs::path(name);
  fs::create_directories(folder);
  const auto overwrite = fs::copy_options::overwrite_existing;
  fs::copy_file(fs::path(PluginIn(u"fake")), folder / "avfields.wdx", overwrite);
  fs::copy_file(fs::path(LibraryIn(u"fake")),
                folder / fs::path(std::u16string(medialib::kLibraryFileName)), overwrite);
  return folder;
}

TEST(LibraryLocation, TheFolderOfTheLoadedModuleIsUsedUpTo259Units) {
  for (std::size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    const fs::path folder = StageIn(length);
    const std::u16string directory = folder.u16string() + char16_t(fs::path::preferred_separator);
    ASSERT_EQ(directory.size() - DriveLength(directory), length);
    Plugin plugin((folder / "avfields.wdx").u16string());
    ASSERT_TRUE(plugin.Loaded());
    plugin.SetDefaultParams();
    FakeLibrary fake((folder / fs::path(std::u16string(medialib::kLibraryFileName))).u16string());
    // Within room the library beside the plugin is the one in use; beyond it
    // the plugin asks for the bare name, which the loader resolves elsewhere.
    EXPECT_EQ(fake.Count("New"), length == 259u ? 1 : 0);
    plugin.Unloading();
    plugin.ReleaseModule();
    std::error_code ignored;
    fs::remove_all(fs::path(testing::TempDir()) / ("avf-long-" + std::to_string(length)), ignored);
  }
}

}  // namespace
}  // namespace avf::test
