// The idle end of the lanes (extract/current_file.cpp) by a clock the test
// moves, since the idle limit is half a minute: a lane other than the first
// that no request has chosen for the limit lets go of what it holds (its
// worker) at the end of the next request of any thread, and not before; the
// first lane never does; a lane let go is free for the next thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/current_file.h"

namespace avf {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// The time the lanes are told; moved by the cases only.
Clock::time_point g_now = Clock::time_point() + std::chrono::hours(1);
Clock::time_point Now() { return g_now; }

// What each lane's analysis was asked, by lane in order of making.
struct Calls {
  int rests = 0;
  int opens = 0;
};
std::vector<Calls> g_calls;

// An analysis that opens every file and serves two lanes, as a worker
// analysis does on a machine of two cores.
class CountingAnalysis final : public medialib::FileAnalysis {
 public:
  CountingAnalysis() : index_(g_calls.size()) { g_calls.emplace_back(); }
  bool HasHandle() const override { return true; }
  medialib::OpenOutcome Open(const char16_t*) override {
    ++g_calls[index_].opens;
    return medialib::OpenOutcome::kOpened;
  }
  void Close() override {}
  void Get(medialib::StreamKind, const wchar_t*, std::u16string& out) override { out.clear(); }
  std::size_t Lanes() const override { return 2; }
  medialib::FileAnalysis* NewLane() override { return new CountingAnalysis; }
  void Rest() override { ++g_calls[index_].rests; }

 private:
  std::size_t index_;
};

medialib::FileAnalysis* MakeCounting() { return new CountingAnalysis; }

// One request for `path` on this thread, as a value request makes it.
void Request(const char16_t* path) {
  const HeldFile held(path, std::nullopt, true);
  EXPECT_TRUE(held);
}

// One thread besides the test's, the same for the whole case (a lane is
// kept for its thread), that makes a request when told and waits again.
class OtherThread {
 public:
  OtherThread() : thread_([this] { Serve(); }) {}
  ~OtherThread() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Makes the other thread request `path`; returns once it has.
  void Request(const char16_t* path) {
    std::unique_lock lock(mutex_);
    path_ = path;
    changed_.notify_all();
    changed_.wait(lock, [this] { return path_ == nullptr; });
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || path_ != nullptr; });
      if (path_ == nullptr) return;
      avf::Request(path_);
      path_ = nullptr;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  const char16_t* path_ = nullptr;
  bool ending_ = false;
  std::thread thread_;
};

class LaneIdleEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    SetLaneClock(&Now);
    ASSERT_TRUE(ReplaceAnalyser(&MakeCounting, [] {}));
    ASSERT_EQ(g_calls.size(), 2u) << "the analysis and one more lane";
    // The first lane is this thread's; the other thread's file goes to the
    // second, which it then keeps.
    Request(u"/first");
    other_.Request(u"/second");
    ASSERT_EQ(g_calls[1].opens, 1) << "the other thread's file was not in the second lane";
  }
  void TearDown() override {
    RemoveAnalyser([] {});
    SetLaneClock(nullptr);
  }
  OtherThread other_;
};

TEST_F(LaneIdleEnd, AnUnusedLaneRestsOnlyOnceTheLimitHasPassed) {
  struct Step {
    seconds after;     // since the second lane's last use
    int rests;         // of the second lane, after a request of this thread
    const char* why;
  };
  const Step steps[] = {
      {seconds(29), 0, "within the limit: kept"},
      {seconds(30), 1, "at the limit: let go"},
      {seconds(300), 1, "let go once: nothing more to let go of"},
  };
  const Clock::time_point used = g_now;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    g_now = used + step.after;
    Request(u"/first");
    EXPECT_EQ(g_calls[1].rests, step.rests);
    EXPECT_EQ(g_calls[0].rests, 0) << "the first lane rested";
  }
}

TEST_F(LaneIdleEnd, ALaneInUseWithinTheLimitIsKept) {
  const Clock::time_point start = g_now;
  // The other thread keeps coming back, each time within the limit.
  for (int i = 1; i <= 4; ++i) {
    g_now = start + i * seconds(20);
    other_.Request(u"/second");
    Request(u"/first");
  }
  EXPECT_EQ(g_calls[1].rests, 0);
  EXPECT_EQ(g_calls[1].opens, 1) << "a held file was opened again";
}

TEST_F(LaneIdleEnd, ALaneLetGoServesTheNextThreadAndHoldsNoFile) {
  g_now += seconds(31);
  Request(u"/first");
  ASSERT_EQ(g_calls[1].rests, 1);
  // A thread new to the plugin takes the lane let go, where the same path
  // again reaches the library: the lane forgot its file.
  std::thread([] { Request(u"/second"); }).join();
  EXPECT_EQ(g_calls[1].opens, 2);
  EXPECT_EQ(g_calls[0].opens, 1) << "the next thread's file went to the first lane";
}

}  // namespace
}  // namespace avf
