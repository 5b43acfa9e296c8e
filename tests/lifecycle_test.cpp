// The plugin's life as the host drives it: set-up, the simple exports, the
// library binding and the teardown, seen through the exports and through the
// fake library's record of its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "extract/current_file.h"

#include "platform/module.h"
#include "platform/process.h"
#include "tests/support/fields.h"
#include "testkit/scratch.h"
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

// The analyser owns its load of the library whether or not the library gave
// it a handle: a library that gives none is released at the teardown all
// the same, and meanwhile every open fails.
TEST_F(WithFake, ALibraryThatGivesNoHandleIsStillReleasedAtTheTeardown) {
  {
    // Held across the set-up so that the switch is there when the plugin
    // asks for its handle; the plugin's own load keeps it afterwards.
    FakeLibrary held(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
    ASSERT_TRUE(held.SetNoHandle(true));
    SetUpPlugin();
    EXPECT_EQ(held.Events(), "New;") << "no option, nor any other call, without a handle";
  }
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat).first, kFileError);
  EXPECT_EQ(fake_.Count("Open"), 0);
  plugin_.Unloading();
  EXPECT_TRUE(FakeUnloaded());
}

// A null answer from the library is an empty one: texts are empty, numbers
// and dates have no value, and nothing is read through the pointer.
TEST_F(WithFake, NullAnswersFromTheLibraryAreEmpty) {
  SetUpPlugin();
  ASSERT_TRUE(fake_.SetNullAnswers(true));
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat), std::make_pair(std::int32_t{11}, std::u16string()));
  for (const std::int32_t field : {kWidth, kDuration, kEncodedDate, kOverallBitrate}) {
    GuardedBuffer buffer(16);
    EXPECT_EQ(plugin_.Value(file_, field, 0, buffer.data(), buffer.size()), kFieldEmpty) << field;
    EXPECT_TRUE(buffer.Untouched()) << field;
  }
  plugin_.Unloading();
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
  platform::ModuleHandle keep = platform::LoadModuleAt(LibraryIn(u"fake"));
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

// A second set-up replaces the analyser as the first one made it; it is a
// second host object's, so the first unloading after it leaves the plugin
// serving, and only the second tears down.
TEST_F(WithFake, RepeatedSetUpReplacesTheAnalyserAndWaitsForItsOwnUnloading) {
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
  EXPECT_EQ(ReadWholeFile(log_), "");
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat), std::make_pair(11, std::u16string(u"MPEG-4")));
  plugin_.Unloading();
  EXPECT_TRUE(FakeUnloaded());
}

// Set-ups and unloadings in the orders hosts make them: the plugin serves
// while any set-up is not yet matched by an unloading, the last unloading
// releases the library, and an unloading with nothing to match is harmless.
struct CallOrder {
  const char* calls;  // S: set-up, U: unloading, R: a request
  bool serving;       // whether a request answers at the end
  bool released;      // whether the library was released after the last set-up
  const char* why;
};

void PrintTo(const CallOrder& order, std::ostream* out) { *out << order.calls; }

class CallOrders : public WithFake, public ::testing::WithParamInterface<CallOrder> {};

TEST_P(CallOrders, ServeWhileASetUpIsUnmatched) {
  const CallOrder& order = GetParam();
  SCOPED_TRACE(order.why);
  for (const char* call = order.calls; *call != '\0'; ++call) {
    if (*call == 'S') plugin_.SetDefaultParams();
    if (*call == 'U') plugin_.Unloading();
    if (*call == 'R') (void)plugin_.Text(file_, kGeneralFormat);
    // Each load of the library is a fresh fake: give it the answer again,
    // and watch for a release from the last set-up on.
    if (*call == 'S') {
      std::remove(log_.c_str());
      ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
      fake_.SetLogFile(log_);
    }
  }
  const auto answer = plugin_.Text(file_, kGeneralFormat);
  if (order.serving) {
    EXPECT_EQ(answer, std::make_pair(11, std::u16string(u"MPEG-4")));
  } else {
    EXPECT_EQ(answer.first, -2);
  }
  EXPECT_EQ(ReadWholeFile(log_).find("unload") != std::string::npos, order.released);
  // Whatever is left set up is unloaded, so that the library goes with the
  // module.
  for (int i = 0; i < 4; ++i) plugin_.Unloading();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, CallOrders,
    ::testing::Values(
        CallOrder{"SRU", false, true, "Total Commander: the unloading releases the library"},
        CallOrder{"SRSUR", true, false,
                  "Double Commander's options dialog: the old object's unloading"},
        CallOrder{"SRSURU", false, true, "the dialog's object unloaded too"},
        CallOrder{"SSUUU", false, true, "an unloading more than the set-ups does nothing"},
        CallOrder{"USR", true, false, "an unloading before any set-up does nothing"},
        CallOrder{"SUUSR", true, false, "set up again after the teardown"},
        CallOrder{"SSSUUR", true, false, "three objects, two unloaded"}),
    [](const auto& info) { return std::string(info.param.calls); });

// Double Commander loads the module once for each object of its plugin list
// (the loader counts, the plugin is the same) and works on both: the old
// object's unloading and the release of its load leave the new object's
// requests answered, and the new object's unloading releases the library.
TEST_F(WithFake, TwoLoadsOfTheModuleShareOnePluginUntilBothUnload) {
  Plugin second(PluginIn(u"fake"));
  ASSERT_TRUE(second.Loaded());
  ASSERT_EQ(second.Exports().get_value_w, plugin_.Exports().get_value_w) << "not one module";
  const auto mpeg4 = std::make_pair(11, std::u16string(u"MPEG-4"));
  SetUpPlugin();
  ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
  ASSERT_EQ(plugin_.Text(file_, kGeneralFormat), mpeg4);
  second.SetDefaultParams();
  // The replaced analyser took the library's first load with it.
  std::remove(log_.c_str());
  ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
  fake_.SetLogFile(log_);
  EXPECT_EQ(second.Text(file_, kGeneralFormat), mpeg4);
  EXPECT_EQ(plugin_.Text(u"/media/b.mp4", kGeneralFormat), mpeg4);
  plugin_.Unloading();
  EXPECT_EQ(second.Text(file_, kGeneralFormat), mpeg4);
  plugin_.ReleaseModule();
  EXPECT_EQ(second.Text(u"/media/b.mp4", kGeneralFormat), mpeg4);
  EXPECT_EQ(ReadWholeFile(log_), "") << "the library was released under the second object";
  second.Unloading();
  EXPECT_TRUE(FakeUnloaded());
  EXPECT_EQ(second.Text(file_, kGeneralFormat).first, -2);
}

// A request whose open does not come back, for the tests of the bounded
// waits: the test double holds the open of one path until it is told to let
// it go.
class WithEndlessOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    ASSERT_TRUE(fake_.Loaded());
    ASSERT_TRUE(fake_.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
    ASSERT_TRUE(fake_.MakeEndless(Wide(endless_)));
    fake_.ClearEvents();
    stuck_ = std::async(std::launch::async, [this] { return plugin_.Text(endless_, kGeneralFormat); });
    ASSERT_EQ(fake_.AwaitEndlessOpens(1), 1) << "the request never reached the open";
  }
  void TearDown() override {
    fake_.EndEndlessOpens();
    if (stuck_.valid()) stuck_.wait();
  }
  static std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }
  // How long `call` took.
  template <class Call>
  static std::chrono::milliseconds Timed(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }

  Plugin plugin_{PluginIn(u"fake")};
  // Held for the whole test, so that its answers and record outlive the
  // plugin's releases.
  FakeLibrary fake_{LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive};
  const std::u16string endless_ = u"/media/endless.mp4";
  const std::u16string file_ = u"/media/a.mp4";
  const std::pair<std::int32_t, std::u16string> mpeg4_{11, u"MPEG-4"};
  std::future<std::pair<std::int32_t, std::u16string>> stuck_;
};

// The host closes while a request is inside an open that does not come
// back: the unloading gives up after its limit instead of hanging the host.
// It frees nothing the stuck request may touch, and keeps the module loaded
// after the host's release, so the request can still return into it and
// finish on its analyser, which nothing uses afterwards; every other request
// answers -2 from then on, and a new set-up does not bring the plugin back.
TEST_F(WithEndlessOpen, UnloadingGivesUpAfterItsLimitAndLeavesTheStuckRequestItsState) {
  // A request that comes as the unloading begins: it waits for the lock
  // behind the stuck one, or meets the closing gate; a file error either way.
  auto waiting = std::async(std::launch::async,
                            [this] { return plugin_.Text(u"/media/a.mp4", kGeneralFormat); });
  const auto took = Timed([this] { plugin_.Unloading(); });
  // It waited its limit (a lower bound, which no machine is too slow for),
  // and gave up: the stuck request is still inside.
  EXPECT_GE(took, kLockWaitLimit);
  EXPECT_EQ(fake_.EndlessOpensInside(), 1) << "the unloading waited for the stuck request";
  EXPECT_EQ(stuck_.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const auto get_value = plugin_.Exports().get_value_w;
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat).first, -2);
  plugin_.SetDefaultParams();
  EXPECT_EQ(plugin_.Text(file_, kGeneralFormat).first, -2) << "set up again after giving up";
  plugin_.Unloading();
  // The host lets go of the module, as it does after the unloading.
  plugin_.ReleaseModule();
  fake_.EndEndlessOpens();
  EXPECT_EQ(stuck_.get(), mpeg4_) << "the late request did not finish on its analyser";
  EXPECT_EQ(waiting.get().first, -2);
  // The module is still there: its code answers, and the analyser is not used.
  GuardedBuffer buffer(64);
  char16_t path[] = u"/media/a.mp4";
  EXPECT_EQ(get_value(path, kGeneralFormat, 0, buffer.data(), buffer.size(), 0), -2);
  EXPECT_EQ(fake_.Events(), "Open(/media/endless.mp4);Get(0,0,Format,1,0);")
      << "the analyser was closed, deleted or used after the late request";
}

// A set-up that comes while a request does not come back waits as long as
// an unloading would, then leaves the installed analyser to that request:
// once it returns, the plugin serves as before and its unloading releases
// the library.
TEST_F(WithEndlessOpen, SetUpGivesUpAfterItsLimitAndKeepsTheAnalyser) {
  const auto took = Timed([this] { plugin_.SetDefaultParams(); });
  EXPECT_GE(took, kLockWaitLimit);  // a lower bound, as above
  EXPECT_EQ(fake_.EndlessOpensInside(), 1) << "the set-up waited for the stuck request";
  fake_.EndEndlessOpens();
  EXPECT_EQ(stuck_.get(), mpeg4_);
  EXPECT_EQ(plugin_.Text(endless_, kGeneralFormat), mpeg4_);
  EXPECT_EQ(fake_.Count("New"), 0) << "the set-up made an analyser after all";
  plugin_.Unloading();
  EXPECT_EQ(fake_.Count("Delete"), 0) << "one set-up is still unmatched";
  plugin_.Unloading();
  EXPECT_EQ(fake_.Count("Close"), 1);
  EXPECT_EQ(fake_.Count("Delete"), 1);
}

// A set-up that gives up, as above, replaced nothing: the answers the store
// holds still come from it, without the lock the stuck request holds.
TEST(SetUpBehindAnEndlessOpen, KeepsTheStoredAnswers) {
  ScratchFolder folder;
  folder.Write(u"a.mp4", "stored");
  folder.Settle();
  const std::u16string stored = folder.Host(u"a.mp4");
  const std::u16string endless = u"/media/endless.mp4";
  Plugin plugin(PluginIn(u"fake"));
  FakeLibrary fake(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  ASSERT_TRUE(fake.SetAnswer(L"*", 0, L"Format", L"MPEG-4"));
  ASSERT_TRUE(fake.MakeEndless(L"/media/endless.mp4"));
  const std::pair<std::int32_t, std::u16string> mpeg4{kFieldWideString, u"MPEG-4"};
  EXPECT_EQ(plugin.Text(stored, kGeneralFormat), mpeg4);
  auto stuck = std::async(std::launch::async, [&] { return plugin.Text(endless, kGeneralFormat); });
  ASSERT_EQ(fake.AwaitEndlessOpens(1), 1) << "the request never reached the open";
  plugin.SetDefaultParams();
  fake.ClearEvents();
  EXPECT_EQ(plugin.Text(stored, kGeneralFormat), mpeg4);
  fake.EndEndlessOpens();
  EXPECT_EQ(stuck.get(), mpeg4);
  // The stuck request's own query, and nothing of the stored file.
  EXPECT_EQ(fake.Events(), "Get(0,0,Format,1,0);") << "the stored file was opened again";
  plugin.Unloading();
  plugin.Unloading();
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
// handle: the first request of a run for a file is a file error, the next
// ones show the library's absence in text fields; a field asked again
// begins a run, whose first request tries the file again.
class WithoutLibraryHandle : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(WithoutLibraryHandle, AnswersAsWithoutLibrary) {
  Plugin plugin(PluginIn(GetParam()));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const std::u16string file = u"/media/a.mp4";
  const std::u16string missing(medialib::kLibraryMissingText);
  EXPECT_EQ(plugin.Text(file, kGeneralFormat).first, -2);
  EXPECT_EQ(plugin.Text(file, kVideoCodec), std::make_pair(11, missing));
  EXPECT_EQ(plugin.Text(file, kGeneralFormat).first, -2);
  EXPECT_EQ(plugin.Text(file, kVideoCodec), std::make_pair(11, missing));
  EXPECT_EQ(plugin.Text(file, kAudioCodec), std::make_pair(11, missing));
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
