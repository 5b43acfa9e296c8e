// The lifecycle against running requests: a host may unload the plugin while
// a background thread is still inside a request (the file manager closed
// during a long listing), and a repeated set-up may come while others ask.
// Each round loads the module afresh, so that the teardown meets threads
// that are inside, waiting, or about to ask; ASan and TSan see every round.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/fields.h"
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
    std::atomic<long> wrong_now{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < kAskers; ++t) {
      askers.emplace_back([&, t] {
        for (long request = 0; !stop.load(); ++request) {
          if (!(Ask(round.plugin(), FileOf(t, request), Round::kRequest) ==
                round.Reference(t, request))) {
            ++wrong_now;
          }
        }
      });
    }
    for (int s = 0; s < 10; ++s) {
      round.plugin().SetDefaultParams();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    for (std::thread& asker : askers) asker.join();
    wrong += wrong_now;
    FakeLibrary fake(LibraryIn(u"fake"));
    EXPECT_EQ(fake.Count("New") - fake.Count("Delete"), 1) << "round " << rounds;
    round.plugin().Unloading();
  }
  EXPECT_EQ(wrong, 0);
  Figure("set-up while threads request", std::to_string(rounds) + " rounds");
}

// Two set-ups at once leave exactly one analyser, and the teardown then
// releases the library: nothing leaked, nothing freed twice.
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
    EXPECT_EQ(ReadWholeFile(log), "unload\n") << "the library was not released";
  }
  std::remove(log.c_str());
}

}  // namespace
}  // namespace avf::test
