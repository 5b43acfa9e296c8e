// The lifecycle against running requests: a host may unload the plugin while
// a background thread is still inside a request (the file manager closed
// during a long listing), and a repeated set-up may come while others ask.
// Each round loads the module afresh, so that the teardown meets threads
// that are inside, waiting, or about to ask; ASan and TSan see every round.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/fields.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

constexpr int kAskers = 8;
constexpr int kFiles = 4;

std::u16string FileOf(int t, long request) {
  return u"/race/file" + Widen(std::to_string((t + request) % kFiles)) + u".mp4";
}

// One round's plugin, set up against the test double whose answers follow
// from the file and the query, with the answers a lone thread gets. The
// round keeps the double loaded, so that its mode and counts outlive the
// plugin's own loads and releases of it.
class Round {
 public:
  Round() {
    if (!plugin_.Loaded()) return;
    plugin_.SetDefaultParams();
    fake_ = std::make_unique<FakeLibrary>(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
    if (!fake_->Loaded()) return;
    fake_->SetDerivedAnswers(true);
    for (int f = 0; f < kFiles; ++f) references_.push_back(Ask(plugin_, FileOf(f, 0), kRequest));
    ready_ = true;
  }

  bool Ready() const { return ready_; }
  Plugin& plugin() { return plugin_; }
  const Answer& Reference(int t, long request) const {
    return references_[static_cast<std::size_t>((t + request) % kFiles)];
  }
  // A text that differs for every file.
  static constexpr FieldUnit kRequest{kGeneralFormat, 0, kFieldWideString};

 private:
  Plugin plugin_{PluginIn(u"fake")};
  std::unique_ptr<FakeLibrary> fake_;
  std::vector<Answer> references_;
  bool ready_ = false;
};

long Rounds() { return FromEnvironment("AVF_LIFECYCLE_ROUNDS", 40); }

// kAskers threads asking through the round's plugin until `stop`; `wrong`
// counts the answers unlike a lone thread's, `asked` all of them.
std::vector<std::thread> StartAskers(Round& round, const std::atomic<bool>& stop,
                                     std::atomic<long>& wrong, std::atomic<long>& asked) {
  std::vector<std::thread> askers;
  for (int t = 0; t < kAskers; ++t) {
    askers.emplace_back([&, t] {
      for (long request = 0; !stop.load(); ++request) {
        if (!(Ask(round.plugin(), FileOf(t, request), Round::kRequest) ==
              round.Reference(t, request))) {
          ++wrong;
        }
        ++asked;
      }
    });
  }
  return askers;
}

// Every request answers as a lone thread would until the teardown has begun;
// every request that starts after it has returned answers -2, and nothing
// touches the freed analyser, the emptied path or the library in between.
TEST(Lifecycle, UnloadingWhileThreadsRequest) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  long rounds = 0, wrong = 0, late_answers = 0, after = 0;
  std::string first_wrong;
  for (; rounds < Rounds() && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Round round;
    ASSERT_TRUE(round.Ready());
    std::atomic<bool> unloaded{false};
    std::atomic<int> started{0};
    std::atomic<long> wrong_now{0}, late_now{0}, after_now{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < kAskers; ++t) {
      askers.emplace_back([&, t] {
        ++started;
        long afterwards = 0;
        for (long request = 0; afterwards < 20; ++request) {
          const bool began_after = unloaded.load();
          const Answer answer = Ask(round.plugin(), FileOf(t, request), Round::kRequest);
          if (began_after) {
            ++afterwards;
            ++after_now;
            if (answer.code != kFileError) ++late_now;
          } else if (answer.code != kFileError && !(answer == round.Reference(t, request))) {
            ++wrong_now;
          }
        }
      });
    }
    while (started.load() < kAskers) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (rounds % 7)));
    round.plugin().Unloading();
    unloaded = true;
    for (std::thread& asker : askers) asker.join();
    wrong += wrong_now;
    late_answers += late_now;
    after += after_now;
    if (wrong_now != 0 && first_wrong.empty()) first_wrong = "round " + std::to_string(rounds);
  }
  EXPECT_EQ(wrong, 0) << "answers unlike a lone thread's; first in " << first_wrong;
  EXPECT_EQ(late_answers, 0) << "requests after the teardown that did not answer -2";
  EXPECT_GT(after, 0);
  Figure("unloading while threads request",
         std::to_string(rounds) + " rounds, " + std::to_string(kAskers) + " threads");
}

// Set-ups while others ask: each replaces the analyser under the lock, so
// every answer is still a lone thread's, and one analyser is left.
TEST(Lifecycle, RepeatedSetUpWhileThreadsRequest) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  long rounds = 0, wrong = 0;
  for (; rounds < Rounds() / 4 + 1 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Round round;
    ASSERT_TRUE(round.Ready());
    std::atomic<bool> stop{false};
    std::atomic<long> wrong_now{0}, asked_now{0};
    std::vector<std::thread> askers = StartAskers(round, stop, wrong_now, asked_now);
    for (int s = 0; s < 10; ++s) {
      round.plugin().SetDefaultParams();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    for (std::thread& asker : askers) asker.join();
    wrong += wrong_now;
    FakeLibrary fake(LibraryIn(u"fake"));
    EXPECT_EQ(fake.Count("New") - fake.Count("Delete"), 1) << "round " << rounds;
    // One unloading for each set-up, the round's own included.
    for (int s = 0; s < 11; ++s) round.plugin().Unloading();
    EXPECT_EQ(fake.Count("New") - fake.Count("Delete"), 0) << "round " << rounds;
  }
  EXPECT_EQ(wrong, 0);
  Figure("set-up while threads request", std::to_string(rounds) + " rounds");
}

// Two set-ups at once leave exactly one analyser, and the second unloading
// then releases the library: nothing leaked, nothing freed twice.
TEST(Lifecycle, TwoSetUpsAtOnceLeaveOneAnalyser) {
  const std::string log = testing::TempDir() + "avfields-two-setups.log";
  for (long round = 0; round < Rounds(); ++round) {
    SCOPED_TRACE(round);
    Plugin plugin(PluginIn(u"fake"));
    ASSERT_TRUE(plugin.Loaded());
    std::atomic<int> ready{0};
    auto set_up = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      plugin.SetDefaultParams();
    };
    std::thread first(set_up);
    std::thread second(set_up);
    first.join();
    second.join();
    FakeLibrary fake(LibraryIn(u"fake"));
    ASSERT_EQ(fake.Count("New") - fake.Count("Delete"), 1);
    std::remove(log.c_str());
    fake.SetLogFile(log);
    plugin.Unloading();
    EXPECT_EQ(ReadWholeFile(log), "") << "released while a set-up is unmatched";
    plugin.Unloading();
    EXPECT_EQ(ReadWholeFile(log), "unload\n") << "the library was not released";
  }
  std::remove(log.c_str());
}


// Double Commander's options dialog: a second object loads the module again
// and sets it up, and the first one is unloaded and lets go of its load,
// while the host's background thread asks through the other. Its requests
// go on answering as a lone thread's; the last unloading releases the
// library.
TEST(Lifecycle, AnotherObjectsUnloadingWhileThreadsRequest) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  long rounds = 0, wrong = 0, asked = 0;
  for (; rounds < Rounds() / 4 + 1 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Round round;
    ASSERT_TRUE(round.Ready());
    std::atomic<bool> stop{false};
    std::atomic<long> wrong_now{0}, asked_now{0};
    std::vector<std::thread> askers = StartAskers(round, stop, wrong_now, asked_now);
    // Dialog sessions: each a new load and set-up, then an unloading and
    // release of the object before it.
    auto older = std::make_unique<Plugin>(PluginIn(u"fake"));
    older->SetDefaultParams();
    for (int session = 0; session < 5; ++session) {
      auto newer = std::make_unique<Plugin>(PluginIn(u"fake"));
      newer->SetDefaultParams();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      older->Unloading();
      older.reset();
      older = std::move(newer);
    }
    older->Unloading();
    while (asked_now.load() < 100 * kAskers) std::this_thread::yield();
    stop = true;
    for (std::thread& asker : askers) asker.join();
    wrong += wrong_now;
    asked += asked_now;
    round.plugin().Unloading();
    // The round's own load of the double keeps it: its count tells instead.
    FakeLibrary fake(LibraryIn(u"fake"));
    EXPECT_EQ(fake.Count("New") - fake.Count("Delete"), 0) << "round " << rounds;
  }
  EXPECT_EQ(wrong, 0) << "requests of the remaining object not answered as a lone thread's";
  Figure("another object's unloading while threads request",
         std::to_string(rounds) + " rounds, " + std::to_string(asked) + " requests");
}

// Threads that ask without a pause, as a host listing a large folder: an
// unloading or a set-up gets the lock after the request inside, not after
// all that follow, so it returns while the threads still ask. Through the
// real library, two samples in turn, each given a new write time before
// every request: the store of answers cannot give them, so every request
// opens its file under the lock, as in a folder whose files keep changing.
// No check counts time: a call starved by the threads shows as a call that
// returned only once they had stopped on their own, a safety net a minute
// away (a request takes milliseconds). How long the calls waited, and how
// many requests were answered meanwhile, are the figures of the run.
class WithoutPause : public ::testing::TestWithParam<int> {
 protected:
  // However the plugin behaves, the askers stop after this.
  static constexpr std::chrono::seconds kAskersStop{60};

  struct Measure {
    std::vector<double> waits_ms;
    // Values answered to requests that began and ended while the call
    // waited: the requests it let pass before it.
    long answered_after_call = 0;
    long late = 0;                 // requests begun after an unloading that got a value
    long refused = 0;              // requests refused while a set-up ran
    long stopped_on_their_own = 0;  // askers that stopped before the call returned
  };

  // Runs `rounds` rounds: threads ask, `call` is made, its time measured.
  // `unloading` tells how the requests begun during and after it must answer.
  Measure Run(Plugin& plugin, bool unloading, int rounds) {
    Measure measure;
    const ScratchFolder scratch;
    std::vector<std::u16string> files;
    std::vector<std::filesystem::path> paths;
    for (const char16_t* name : {u"audio.mp3", u"image.png"}) {
      paths.push_back(scratch.Path(name));
      std::filesystem::copy_file(std::filesystem::path(MediaFile(name)), paths.back());
      files.push_back(scratch.Host(name));
    }
    const auto written = std::filesystem::last_write_time(paths[0]);
    std::atomic<long> touches{0};
    for (int r = 0; r < rounds; ++r) {
      std::atomic<int> phase{0};  // 0 before the call, 1 during, 2 after
      std::atomic<long> warm{0}, during{0}, late{0}, refused{0}, on_their_own{0};
      const auto stop_at = std::chrono::steady_clock::now() + kAskersStop;
      std::vector<std::thread> askers;
      for (int t = 0; t < GetParam(); ++t) {
        askers.emplace_back([&, t] {
          for (long request = t;; ++request) {
            if (std::chrono::steady_clock::now() >= stop_at) {
              ++on_their_own;
              break;
            }
            const int began = phase.load();
            if (began == 2 && (unloading || request % 8 == 0)) break;
            std::error_code ignored;
            std::filesystem::last_write_time(
                paths[request % 2], written + std::chrono::nanoseconds(++touches), ignored);
            const Answer answer = Ask(plugin, files[request % 2], {kGeneralFormat, 0, 11});
            if (began == 0) ++warm;
            // Begun and answered with a value while the call still waited.
            if (began == 1 && phase.load() == 1 && answer.code != kFileError) ++during;
            if (began == 2 && answer.code != kFileError) ++late;
            if (began != 2 && !unloading && answer.code == kFileError) ++refused;
          }
        });
      }
      while (warm.load() < 10L * GetParam()) std::this_thread::yield();
      const auto start = std::chrono::steady_clock::now();
      phase = 1;
      if (unloading) plugin.Unloading(); else plugin.SetDefaultParams();
      const auto end = std::chrono::steady_clock::now();
      phase = 2;
      for (std::thread& asker : askers) asker.join();
      measure.waits_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      measure.answered_after_call += during;
      measure.late += unloading ? late.load() : 0;
      measure.refused += refused;
      measure.stopped_on_their_own += on_their_own;
      // Set up again for the next round: a plugin that gave up would not serve.
      if (unloading) {
        plugin.SetDefaultParams();
        EXPECT_NE(Ask(plugin, files[0], {kGeneralFormat, 0, 11}).code, kFileError)
            << "the unloading gave the analyser up instead of tearing down";
      }
    }
    return measure;
  }

  void ExpectNotStarved(const Measure& m) {
    EXPECT_EQ(m.stopped_on_their_own, 0)
        << "the call returned only after the asking threads had stopped on their own";
  }

  static std::string Describe(const Measure& m, const char* what) {
    std::vector<double> w = m.waits_ms;
    std::sort(w.begin(), w.end());
    char text[200];
    std::snprintf(text, sizeof text, "%s: median %.1f ms, worst %.1f ms over %zu rounds; %ld requests begun and answered while a call waited",
                  what, w[w.size() / 2], w.back(), w.size(), m.answered_after_call);
    return text;
  }
};

TEST_P(WithoutPause, UnloadingWaitsForTheRequestInsideOnly) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const Measure m = Run(plugin, true, 5);
  plugin.Unloading();
  ExpectNotStarved(m);
  EXPECT_EQ(m.late, 0) << "requests begun after the unloading returned that got a value";
  Figure("unloading, " + std::to_string(GetParam()) + " threads asking without pause",
         Describe(m, "wait"));
}

TEST_P(WithoutPause, SetUpWaitsForTheRequestInsideOnly) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const Measure m = Run(plugin, false, 5);
  for (int i = 0; i < 6; ++i) plugin.Unloading();
  ExpectNotStarved(m);
  EXPECT_EQ(m.refused, 0) << "requests refused instead of waiting behind the set-up";
  Figure("set-up, " + std::to_string(GetParam()) + " threads asking without pause",
         Describe(m, "wait"));
}

INSTANTIATE_TEST_SUITE_P(Threads, WithoutPause, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace avf::test
