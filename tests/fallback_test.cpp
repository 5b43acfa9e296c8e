// On Linux the library is normally the system's, installed by the package
// manager: with no library file beside the plugin, the loader's search finds
// it (here, the fake on the search path).
#include <gtest/gtest.h>

#include "tests/support/fields.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

TEST(SystemLibrary, IsLoadedByItsBareNameWhenNoneIsBesideThePlugin) {
  Plugin plugin(PluginIn(u"alone"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  FakeLibrary fake(LibraryIn(u"fakelib"));
  EXPECT_EQ(fake.Events(), kNewAnalyserEvents);
  fake.SetAnswer(L"*", 0, L"Format", L"from the system");
  EXPECT_EQ(plugin.Text(u"/a.mp4", kGeneralFormat), std::make_pair(11, std::u16string(u"from the system")));
  plugin.Unloading();
}

}  // namespace
}  // namespace avf::test
