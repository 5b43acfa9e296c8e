// The plugin's life as the host drives it: set-up, the simple exports, the
// library binding and the teardown, seen through the exports and through the
// fake library's record of its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/module.h"
#include "tests/support/fields.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {


// A plugin staged beside the fake library, with the fake's unload recorded
// in a file that outlives the module.
class WithFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised names
    log_ = testing::TempDir() + "avfields-" + name + ".log";
    std::remove(log_.c_str());
  }
  void SetUpPlugin() {
    plugin_.SetDefaultParams();
    fake_.SetLogFile(log_);
  }
  // The fake logs its unload, which comes with the plugin's release after
  // the test: it is told to log nothing more before the file goes.
  void TearDown() override {
    fake_.SetLogFile("");
    std::remove(log_.c_str());
  }
  bool FakeUnloaded() { return ReadWholeFile(log_) == "unload\n"; }

  Plugin plugin_{PluginIn(u"fake")};
  FakeLibrary fake_{LibraryIn(u"fake")};
  std::string log_;
  const std::u16string file_ = u"/media/a.mp4";
};

TEST_F(WithFake, SetUpLoadsTheLibraryBesideThePluginAndMakesOneAnalyser) {
  SetUpPlugin();
  EXPECT_EQ(fake_.Events(), kNewAnalyserEvents);
  plugin_.Unloading();
}

TEST_F(WithFake, UnloadingWithoutRequestsDeletesTheAnalyserAndReleasesTheLibrary) {
  SetUpPlugin();
  fake_.ClearEvents();
  plugin_.Unloading();
  // The last event the fake can report is the one before its unload.
  EXPECT_TRUE(FakeUnloaded());
}

// The current path names the file last tried, so the teardown closes it
// whether its open succeeded or failed, then deletes the analyser.
struct LastFile {
  const char* what;
  const char16_t* path;
  int code;
};

void PrintTo(const LastFile& last, std::ostream* out) { *out << last.what; }

class UnloadingAfterRequests : public WithFake, public ::testing::WithParamInterface<LastFile> {};

TEST_P(UnloadingAfterRequests, ClosesTheLastFileTriedThenDeletes) {
  SetUpPlugin();
  ASSERT_EQ(plugin_.Text(GetParam().path, kGeneralFormat).first, GetParam().code);
  fake_.ClearEvents();
  // Keep a second load so that the events survive the plugin's release.
  platform::ModuleHandle keep = platform::LoadModule(LibraryIn(u"fake").c_str());
  plugin_.Unloading();
  EXPECT_EQ(fake_.Events(), "Close;Delete;");
  platform::ReleaseModule(keep);
  EXPECT_TRUE(FakeUnloaded());
}

INSTANTIATE_TEST_SUITE_P(LastOpen, UnloadingAfterRequests,
                         ::testing::Values(LastFile{"opened", u"/media/a.mp4", 11},
                                           LastFile{"failed", u"/media/missing.mp4", -2}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(WithFake, ValueRequestsAnswerFileErrorBeforeSetUpAndAfterUnloading) {
  GuardedBuffer buffer(64);
  EXPECT_EQ(plugin_.Value(file_, kGeneralFormat, 0, buffer.data(), buffer.size()), -2);
  SetUpPlugin();
  plugin_.Unloading();
  EXPECT_EQ(plugin_.Value(file_, kGeneralFormat, 0, buffer.data(), buffer.size()), -2);
  EXPECT_EQ(plugin_.Value(file_, kGeneralFormat, 0, buffer.data(), buffer.size(), 1), 0);
  EXPECT_TRUE(buffer.Untouched());
}

TEST_F(WithFake, UnloadingWithoutSetUpChangesNothing) {
  plugin_.Unloading();
  plugin_.Unloading();
  GuardedBuffer buffer(64);
  EXPECT_EQ(plugin_.Value(file_, kGeneralFormat, 0, buffer.data(), buffer.size()), -2);
}

TEST_F(WithFake, RepeatedSetUpDisposesOfTheFirstAnalyser) {
  SetUpPlugin();
  ASSERT_EQ(plugin_.Text(file_, kGeneralFormat).first, 11);
  plugin_.SetDefaultParams();
  // The first analyser closed its file and was deleted, which released the
  // library; the second set-up loaded it afresh.
  EXPECT_TRUE(FakeUnloaded());
  EXPECT_EQ(fake_.Events(), kNewAnalyserEvents);
  ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat), std::make_pair(11, std::u16string(u"MPEG-4")));
  std::remove(log_.c_str());
  fake_.SetLogFile(log_);
  plugin_.Unloading();
  EXPECT_TRUE(FakeUnloaded());
}

TEST_F(WithFake, TheStopRequestChangesNothing) {
  char name[] = "/media/a.mp4";
  char16_t wide[] = u"/media/a.mp4";
  plugin_.Exports().stop_get_value(name);
  plugin_.Exports().stop_get_value_w(wide);
  SetUpPlugin();
  ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
  plugin_.Exports().stop_get_value_w(wide);
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat).second, u"MPEG-4");
  EXPECT_EQ(fake_.Events(),
            std::string(kNewAnalyserEvents) + "Open(/media/a.mp4);Get(0,0,Format,1,0);");
  plugin_.Unloading();
  plugin_.Exports().stop_get_value(nullptr);
  plugin_.Exports().stop_get_value_w(nullptr);
}

TEST_F(WithFake, StopNamesAreOneFunction) {
  EXPECT_EQ(reinterpret_cast<void*>(plugin_.Exports().stop_get_value),
            reinterpret_cast<void*>(plugin_.Exports().stop_get_value_w));
}

TEST(SimpleExports, DetectStringIsEmpty) {
  Plugin plugin(PluginIn(u"fake"));
  ASSERT_TRUE(plugin.Loaded());
  for (int maxlen : {1, 100}) {
    SCOPED_TRACE(maxlen);
    std::string buffer(static_cast<std::size_t>(maxlen) + 8, 'Z');
    EXPECT_EQ(plugin.Exports().get_detect_string(buffer.data(), maxlen), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer.substr(1), std::string(buffer.size() - 1, 'Z'));
  }
  std::string buffer(8, 'Z');
  EXPECT_EQ(plugin.Exports().get_detect_string(buffer.data(), 0), 0);
  EXPECT_EQ(buffer, std::string(8, 'Z'));
}

TEST(SimpleExports, EightBitValueRequestsAlwaysAnswerFileError) {
  Plugin plugin(PluginIn(u"fake"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  FakeLibrary fake(LibraryIn(u"fake"));
  fake.ClearEvents();
  char name[] = "/media/a.mp4";
  for (int flags : {0, 1, 3}) {
    for (int field : {0, 19, 23, -1}) {
      GuardedBuffer buffer(64);
      EXPECT_EQ(plugin.Exports().get_value(name, field, 0, buffer.data(), buffer.size(), flags),
                -2);
      EXPECT_TRUE(buffer.Untouched());
    }
  }
  EXPECT_EQ(plugin.Exports().get_value(nullptr, 0, 0, nullptr, 0, 0), -2);
  EXPECT_EQ(fake.Events(), "");
  plugin.Unloading();
}

// A library file that is not there in full leaves the analyser without a
// handle: the first request for a file is a file error, the next ones show
// the library's absence in text fields.
class WithoutLibraryHandle : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(WithoutLibraryHandle, AnswersAsWithoutLibrary) {
  Plugin plugin(PluginIn(GetParam()));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const std::u16string file = u"/media/a.mp4";
  const std::u16string missing(medialib::kLibraryMissingText);
  EXPECT_EQ(plugin.Text(file, kGeneralFormat).first, -2);
  EXPECT_EQ(plugin.Text(file, kGeneralFormat), std::make_pair(11, missing));
  GuardedBuffer number(4);
  EXPECT_EQ(plugin.Value(file, kWidth, 0, number.data(), number.size()), -3);
  EXPECT_TRUE(number.Untouched());
  EXPECT_EQ(plugin.Text(file, kFrameSize), std::make_pair(11, missing + u"x" + missing));
  EXPECT_EQ(plugin.Text(u"/media/b.mp4", kGeneralFormat).first, -2);
  plugin.Unloading();
  EXPECT_EQ(plugin.Text(file, kGeneralFormat).first, -2);
}

INSTANTIATE_TEST_SUITE_P(Library, WithoutLibraryHandle,
                         ::testing::Values(u"incomplete", u"unloadable"),
                         [](const auto& info) { return Narrow(info.param); });

}  // namespace
}  // namespace avf::test
