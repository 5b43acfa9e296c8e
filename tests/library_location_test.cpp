// Where a real module finds its library: the folder it was loaded from,
// however long its name, and never a folder it only seems to be in.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/plugin_state.h"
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

fs::path LibraryBeside(const fs::path& folder) {
  return folder / fs::path(std::u16string(medialib::kLibraryFileName));
}

void RemoveStage(std::size_t length) {
  std::error_code ignored;
  fs::remove_all(fs::path(testing::TempDir()) / ("avf-long-" + std::to_string(length)), ignored);
}

TEST(LibraryLocation, TheLibraryBesideTheModuleIsUsedWhateverTheFolderLength) {
  // 260 and beyond once made the plugin ask the loader for the bare name,
  // which could bring in a library from the folder the user was browsing.
  for (std::size_t length : {259u, 260u, 265u, 900u}) {
    SCOPED_TRACE(length);
    const fs::path folder = StageIn(length);
    const std::u16string directory = folder.u16string() + char16_t(fs::path::preferred_separator);
    ASSERT_EQ(directory.size() - DriveLength(directory), length);
    Plugin plugin((folder / "avfields.wdx").u16string());
    ASSERT_TRUE(plugin.Loaded());
    plugin.SetDefaultParams();
    EXPECT_EQ(FakeLibrary(LibraryBeside(folder).u16string()).Count("New"), 1);
    plugin.Unloading();
    plugin.ReleaseModule();
    RemoveStage(length);
  }
}

TEST(LibraryLocation, ANameTooLongToHaveWholeTakesNoLibraryFromAFolderItNames) {
  const std::size_t length = kModuleNameRoom + 100;
  const fs::path folder = StageIn(length);
  const std::u16string module = (folder / "avfields.wdx").u16string();
  // The folder that the cut name would point at is one of the module's
  // ancestors: a library there is not the plugin's.
  const std::u16string cut = module.substr(0, kModuleNameRoom - 1);
  const fs::path ancestor(cut.substr(0, cut.find_last_of(u"\\/") + 1));
  fs::copy_file(fs::path(LibraryIn(u"fake")), LibraryBeside(ancestor),
                fs::copy_options::overwrite_existing);
  Plugin plugin(module);
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  EXPECT_EQ(FakeLibrary(LibraryBeside(ancestor).u16string()).Count("New"), 0);
  EXPECT_EQ(FakeLibrary(LibraryBeside(folder).u16string()).Count("New"), 0);
  plugin.Unloading();
  plugin.ReleaseModule();
  RemoveStage(length);
}

// Another module of the library's kind, under a name of its own: the loader
// must not find it by chance elsewhere.
std::u16string ProbeName() {
  const std::u16string_view library = medialib::kLibraryFileName;
  return u"avf-probe-" + Widen(std::to_string(std::random_device{}())) +
         std::u16string(library.substr(library.find(u'.')));
}

// The host's current folder is whatever the user browses. With no library
// beside the plugin (on Linux the system's is then asked for by its bare
// name) a library of the right name there must not become the plugin's.
TEST(LibraryLocation, ALibraryInTheCurrentFolderIsNeverThePlugins) {
  const fs::path current = fs::path(testing::TempDir()) / fs::path(u"avf-current-" + ProbeName());
  fs::create_directories(current);
  const fs::path library = LibraryBeside(current);
  fs::copy_file(fs::path(LibraryIn(u"fake")), library, fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(current);
  Plugin plugin(PluginIn(u"alone"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  fs::current_path(before);
  EXPECT_EQ(FakeLibrary(library.u16string()).Count("New"), 0);
  plugin.Unloading();
  plugin.ReleaseModule();
  std::error_code ignored;
  fs::remove_all(current, ignored);
}

// The same for the plugin's own loading of a bare name (what it asks for
// when its own file name cannot be had) on Windows, whose loader would look
// in the current folder unless told not to.
TEST(LibraryLocation, ABareNameIsNeverLookedForInTheCurrentFolder) {
  if (AVF_TEST_PLATFORM_LINUX) {
    GTEST_SKIP() << "the Linux loader never looks in the current folder for a bare name: "
                    "nothing of the plugin's would be judged";
  }
  const fs::path current = fs::path(testing::TempDir()) / fs::path(u"avf-current-" + ProbeName());
  fs::create_directories(current);
  const std::u16string name = ProbeName();
  fs::copy_file(fs::path(LibraryIn(u"fake")), current / fs::path(name));
  const fs::path before = fs::current_path();
  fs::current_path(current);
  const platform::ModuleHandle module = platform::LoadModule(name.c_str());
  fs::current_path(before);
  if (module != nullptr) platform::ReleaseModule(module);
  EXPECT_EQ(module, nullptr);
  std::error_code ignored;
  fs::remove_all(current, ignored);
}

TEST(LibraryLocation, OnWindowsABareNameIsLookedForInTheProgramsFolder) {
  if (AVF_TEST_PLATFORM_LINUX) GTEST_SKIP() << "the loader's own search: its paths and cache";
  const std::u16string name = ProbeName();
  const fs::path copy = fs::path(Join(ProgramFolder(), name));
  fs::copy_file(fs::path(LibraryIn(u"fake")), copy);
  const platform::ModuleHandle module = platform::LoadModule(name.c_str());
  EXPECT_NE(module, nullptr);
  if (module != nullptr) platform::ReleaseModule(module);
  std::error_code ignored;
  fs::remove(copy, ignored);
}

}  // namespace
}  // namespace avf::test
