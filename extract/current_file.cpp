#include "extract/current_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "extract/floating_point_guard.h"
#include "platform/file_name_locale.h"
#include "platform/module.h"
#include "platform/mutex.h"

namespace avf {
namespace {

// Held briefly: over the installed analysis, the choice of lanes and their
// bookkeeping, and by set-ups and unloadings while they dispose of lanes.
constinit platform::Mutex g_lanes_lock;
// Read and written under g_lanes_lock only.
constinit medialib::FileAnalysis* g_analyser = nullptr;
// How many lanes the installed analysis serves; under g_lanes_lock.
constinit std::size_t g_lane_count = 0;
// Counts every disposal: a request that took its lane's lock after the
// lane's analysis went finds it changed and starts again. Written under
// g_lanes_lock and every lane's lock.
constinit std::atomic<std::uint64_t> g_generation{0};

// How long a lane other than the first may go unused before its analysis
// lets go of what it holds (its worker).
constexpr std::chrono::seconds kLaneIdleLimit{30};

// The clock the lanes' use is told by (see SetLaneClock).
std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }
constinit std::atomic<LaneClock> g_lane_clock{&SteadyNow};
std::chrono::steady_clock::time_point LaneNow() { return g_lane_clock.load()(); }

// One lane: an analysis and the file it holds, for one asking thread at a
// time. The analysis in the host's process serves one lane; a worker
// analysis one per thread asking at once, up to kMaxLanes, so that threads
// do not push each other's files out or wait for each other's opens.
struct Lane {
  // Held for a request's open and answers.
  platform::Mutex lock;
  // Under `lock`: the lane's analysis (the installed one for the first
  // lane, one of its kind for the others, made as it is installed), and what it
  // was last asked to open, whole, so that a repeated path costs nothing;
  // kept when the open failed too, so that a file the library cannot read
  // is not tried again on every one of its fields.
  medialib::FileAnalysis* analysis = nullptr;
  std::u16string current_path;
  // The stamp the file had just before its open, and whether the open
  // succeeded; meaningful while the current path is not empty.
  std::optional<platform::FileStamp> current_stamp;
  bool current_opened = false;
  bool current_failed = false;
  // Whether the open came while the file's times could still repeat for a
  // same-size rewrite: its answers serve the run but are not remembered.
  bool current_unsettled = false;
  // Under g_lanes_lock: the thread the lane is kept for, the requests that chose
  // it and have not ended, and when it was last chosen.
  std::thread::id owner;
  std::uint32_t users = 0;
  std::chrono::steady_clock::time_point last_use;
};
// Not constinit: clang 14 cannot evaluate libstdc++ 12's constexpr string
// constructor. The empty strings need no dynamic set-up from GCC either way,
// and nothing reads them before the module has loaded.
Lane g_lanes[kMaxLanes];

// The gate in front of g_lanes_lock: bits that say what requests may do, and above
// them the number of set-ups waiting for the lock.
enum GateBits : std::uint32_t {
  kInstalled = 1,  // an analyser is installed
  kClosing = 2,    // an unloading waits for the lock or tears down
  kAbandoned = 4,  // an unloading gave the analyser up, for good
  kSetUpStep = 8,  // one set-up waiting; the count fills the bits from here
};
constinit std::atomic<std::uint32_t> g_gate{0};
// Held by a set-up for as long as it waits and works, so that requests that
// find it waiting can wait behind it.
constinit platform::Mutex g_set_up_turnstile;

// What a request that finds `gate` should do.
enum class Passage { kEnter, kRefuse, kWaitForSetUp };
Passage PassageFor(std::uint32_t gate) {
  if (gate & (kClosing | kAbandoned)) return Passage::kRefuse;
  if (gate >= kSetUpStep) return Passage::kWaitForSetUp;
  return Passage::kEnter;
}

// Marks one set-up as waiting for the object's life.
class SetUpWaiting {
 public:
  SetUpWaiting() { g_gate.fetch_add(kSetUpStep); }
  ~SetUpWaiting() { g_gate.fetch_sub(kSetUpStep); }
  SetUpWaiting(const SetUpWaiting&) = delete;
  SetUpWaiting& operator=(const SetUpWaiting&) = delete;
};

// Releases g_lanes_lock, taken before, at the end of the object's life.
class TakenLock {
 public:
  TakenLock() = default;
  ~TakenLock() { g_lanes_lock.Release(); }
  TakenLock(const TakenLock&) = delete;
  TakenLock& operator=(const TakenLock&) = delete;
};

bool IsCurrent(const Lane& lane, const char16_t* path) {
  const std::u16string& current = lane.current_path;
  std::size_t i = 0;
  for (; i < current.size(); ++i) {
    if (path[i] != current[i]) return false;
  }
  return path[i] == u'\0';
}

// Makes the lane hold `path`; its lock is held.
bool SelectCurrentFile(Lane& lane, const char16_t* path,
                       const std::optional<platform::FileStamp>& stamp, bool begins_run,
                       bool& gave_up) {
  medialib::FileAnalysis& analyser = *lane.analysis;
  if (IsCurrent(lane, path) && stamp == lane.current_stamp &&
      !((lane.current_failed || lane.current_unsettled) && begins_run)) {
    // The file last tried, as it was. A failed open stays failed for the
    // rest of its run: a handle whose open failed on a file that exists but
    // cannot be read makes the library dereference null on some queries.
    // Without the library nothing can reach it, and the text fields say why
    // they are empty.
    return !lane.current_failed || !analyser.HasHandle();
  }
  FloatingPointGuard guard;
  platform::FileNameLocaleScope locale;
  // Once closed, the analyser holds nothing the current path could name:
  // should the open raise an error, no path is current and the next request
  // opens its file afresh instead of reading the closed analyser.
  if (!lane.current_path.empty()) {
    lane.current_path.clear();
    lane.current_opened = false;
    lane.current_failed = false;
    lane.current_unsettled = false;
    analyser.Close();
  }
  // Read before the open: what it reads is from this moment on.
  const bool unsettled = stamp && platform::MayRepeat(*stamp, platform::ReadFileClock());
  const medialib::OpenOutcome outcome = analyser.Open(path);
  // A stopped file is not current: its next request tries it again.
  if (outcome == medialib::OpenOutcome::kStopped) return false;
  gave_up = outcome == medialib::OpenOutcome::kGivenUp;
  const bool opened = outcome == medialib::OpenOutcome::kOpened;
  lane.current_path.assign(path);
  lane.current_stamp = stamp;
  lane.current_opened = opened;
  lane.current_failed = !opened;
  lane.current_unsettled = unsettled;
  return opened;
}

// Takes every lane's lock within the limit, in order; false, with none of
// them taken, when one cannot be had.
bool TakeEveryLane() {
  const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
  for (std::size_t i = 0; i < kMaxLanes; ++i) {
    // Rounded up: a lane that is held is waited for the whole limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!g_lanes[i].lock.TakeWithin(std::max(left, std::chrono::milliseconds{0}))) {
      while (i > 0) g_lanes[--i].lock.Release();
      return false;
    }
  }
  return true;
}

void ReleaseEveryLane() {
  for (Lane& lane : g_lanes) lane.lock.Release();
}

// The teardown's steps in their order; g_lanes_lock and every lane's lock are held.
void DisposeOfAnalyser() {
  g_gate.fetch_and(~std::uint32_t{kInstalled});
  g_generation.fetch_add(1);
  for (std::size_t i = 0; i < kMaxLanes; ++i) {
    Lane& lane = g_lanes[i];
    // The file last tried is closed even when its open failed: the library
    // may hold something of it all the same.
    if (!lane.current_path.empty() && lane.analysis != nullptr) lane.analysis->Close();
    lane.current_path.clear();
    lane.current_stamp.reset();
    lane.current_opened = false;
    lane.current_failed = false;
    lane.current_unsettled = false;
    // The first lane's analysis is the installed one, deleted below.
    if (i > 0) delete lane.analysis;
    lane.analysis = nullptr;
    lane.owner = {};
  }
  g_lane_count = 0;
  delete g_analyser;
  g_analyser = nullptr;
}

// Installs `analysis` in the first lane and one of its kind in each other
// lane it serves; g_lanes_lock and every lane's lock are held.
void Install(medialib::FileAnalysis* analysis) {
  g_analyser = analysis;
  if (analysis == nullptr) return;
  g_lanes[0].analysis = analysis;
  g_lane_count = 1;
  const std::size_t wanted = std::clamp<std::size_t>(analysis->Lanes(), 1, kMaxLanes);
  while (g_lane_count < wanted) {
    medialib::FileAnalysis* another = analysis->NewLane();
    if (another == nullptr) break;
    g_lanes[g_lane_count++].analysis = another;
  }
  g_gate.fetch_or(kInstalled);
}

// The lane for a request of this thread; g_lanes_lock is held. The thread's own
// lane, else one no thread has, else the one unused longest; when every
// lane is in use, the one fewest requests wait for, kept for its thread.
std::size_t ChooseLane() {
  const std::size_t count = std::min(g_lane_count, g_analyser->Lanes());
  const std::thread::id self = std::this_thread::get_id();
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (g_lanes[i].owner == self) return i;
  }
  bool idle_found = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Lane& lane = g_lanes[i];
    if (lane.users != 0) continue;
    if (lane.owner == std::thread::id{}) return i;
    if (!idle_found || lane.last_use < g_lanes[chosen].last_use) chosen = i;
    idle_found = true;
  }
  if (idle_found) {
    g_lanes[chosen].owner = self;
    return chosen;
  }
  for (std::size_t i = 1; i < count; ++i) {
    if (g_lanes[i].users < g_lanes[chosen].users) chosen = i;
  }
  return chosen;
}

// Lets the analysis of every lane but the first that has gone unused for
// the idle limit let go of what it holds, if its lock is free at once; no
// lock is held.
void RestIdleLanes() {
  const auto now = LaneNow();
  for (std::size_t i = 1; i < kMaxLanes; ++i) {
    Lane& lane = g_lanes[i];
    {
      const platform::MutexScope lock(g_lanes_lock);
      if (lane.users != 0 || lane.owner == std::thread::id{} ||
          now - lane.last_use < kLaneIdleLimit) {
        continue;
      }
      // Whatever thread comes next may take it; its file is let go.
      lane.owner = {};
    }
    if (!lane.lock.TakeWithin(std::chrono::milliseconds{0})) continue;
    if (lane.analysis != nullptr) {
      if (!lane.current_path.empty()) lane.analysis->Close();
      lane.current_path.clear();
      lane.current_stamp.reset();
      lane.current_opened = false;
      lane.current_failed = false;
      lane.current_unsettled = false;
      lane.analysis->Rest();
    }
    lane.lock.Release();
  }
}

}  // namespace

void SetLaneClock(LaneClock clock) { g_lane_clock = clock != nullptr ? clock : &SteadyNow; }

bool ReplaceAnalyser(medialib::FileAnalysis* (*make)(), void (*once_waiting)()) {
  const platform::MutexScope turnstile(g_set_up_turnstile);
  const SetUpWaiting waiting;
  if (g_gate.load() & kAbandoned) return false;
  once_waiting();
  // A request that does not come back keeps the analyser it has: a set-up
  // cannot take it away, and leaves it installed.
  if (!g_lanes_lock.TakeWithin(kLockWaitLimit)) return false;
  const TakenLock taken;
  if (!TakeEveryLane()) return false;
  DisposeOfAnalyser();
  medialib::FileAnalysis* made = nullptr;
  try {
    made = make();
  } catch (...) {
    ReleaseEveryLane();
    throw;
  }
  Install(made);
  ReleaseEveryLane();
  return true;
}

void RemoveAnalyser(void (*once_refusing)()) {
  if (g_gate.load() & kAbandoned) {
    once_refusing();
    return;
  }
  g_gate.fetch_or(kClosing);
  once_refusing();
  // Without the pin the host would unload the code the late request returns
  // into: then waiting as long as it takes is the lesser harm.
  g_lanes_lock.Take();
  const TakenLock taken;
  if (!TakeEveryLane()) {
    if (platform::PinOwnModule()) {
      g_gate.fetch_or(kAbandoned);
      return;
    }
    for (Lane& lane : g_lanes) lane.lock.Take();
  }
  DisposeOfAnalyser();
  ReleaseEveryLane();
  g_gate.fetch_and(~std::uint32_t{kClosing});
}

bool AwaitServing() {
  for (;;) {
    const std::uint32_t gate = g_gate.load(std::memory_order_acquire);
    switch (PassageFor(gate)) {
      case Passage::kEnter:
        return (gate & kInstalled) != 0;
      case Passage::kRefuse:
        return false;
      case Passage::kWaitForSetUp:
        g_set_up_turnstile.Take();
        g_set_up_turnstile.Release();
        break;
    }
  }
}

HeldFile::HeldFile(const char16_t* path, const std::optional<platform::FileStamp>& stamp,
                   bool begins_run) {
  Lane* lane = nullptr;
  for (;;) {
    Passage passage = PassageFor(g_gate.load(std::memory_order_acquire));
    if (passage == Passage::kEnter) {
      std::uint64_t generation = 0;
      {
        const platform::MutexScope lock(g_lanes_lock);
        // A mark set while this request waited for the lock counts too.
        passage = PassageFor(g_gate.load(std::memory_order_acquire));
        if (passage == Passage::kEnter) {
          if (g_analyser == nullptr) return;
          lane_ = ChooseLane();
          lane = &g_lanes[lane_];
          ++lane->users;
          lane->last_use = LaneNow();
          if (lane->owner == std::thread::id{}) lane->owner = std::this_thread::get_id();
          generation = g_generation.load();
        }
      }
      if (passage == Passage::kEnter) {
        lane->lock.Take();
        // The lane is still the one chosen, of the analysis installed then,
        // and no unloading or set-up has marked the gate since.
        passage = PassageFor(g_gate.load(std::memory_order_acquire));
        if (passage == Passage::kEnter && generation == g_generation.load()) break;
        lane->lock.Release();
        LeaveLane();
        lane = nullptr;
        if (passage == Passage::kEnter) continue;
      }
    }
    if (passage == Passage::kRefuse) return;
    g_set_up_turnstile.Take();
    g_set_up_turnstile.Release();
  }
  locked_ = true;
  try {
    analyser_ = lane->analysis;
    held_ = analyser_ != nullptr &&
            SelectCurrentFile(*lane, path, stamp, begins_run, gave_up_);
    opened_ = held_ && lane->current_opened && !lane->current_unsettled;
  } catch (...) {
    locked_ = false;
    lane->lock.Release();
    LeaveLane();
    throw;
  }
}

void HeldFile::LeaveLane() {
  {
    const platform::MutexScope lock(g_lanes_lock);
    Lane& lane = g_lanes[lane_];
    if (lane.users > 0) --lane.users;
  }
  lane_ = kNoLane;
}

HeldFile::~HeldFile() {
  if (locked_) {
    g_lanes[lane_].lock.Release();
    LeaveLane();
    RestIdleLanes();
  }
}

}  // namespace avf
