#include "extract/current_file.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "extract/floating_point_guard.h"
#include "platform/file_name_locale.h"
#include "platform/module.h"
#include "platform/mutex.h"

namespace avf {
namespace {

constinit platform::Mutex g_lock;
// Read and written under g_lock only.
constinit medialib::FileAnalysis* g_analyser = nullptr;
// What the analyser was last asked to open, whole, so that a repeated path
// costs nothing; kept when the open failed too, so that a file the library
// cannot read is not tried again on every one of its fields. Not constinit: clang 14 cannot evaluate libstdc++ 12's constexpr
// string constructor. The empty string needs no dynamic set-up from GCC
// either way, and nothing reads it before the module has loaded.
std::u16string g_current_path;
// The stamp the file had just before its open, and whether the open
// succeeded; meaningful while the current path is not empty.
std::optional<platform::FileStamp> g_current_stamp;
constinit bool g_current_opened = false;
constinit bool g_current_failed = false;
// Whether the open was made while a later change could leave the file with
// the same stamp (platform::MayRepeat): then the stamp cannot vouch for what
// the analyser holds past the run it was made in.
constinit bool g_current_unsettled = false;

// The gate in front of g_lock: bits that say what requests may do, and above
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

// Releases g_lock, taken before, at the end of the object's life.
class TakenLock {
 public:
  TakenLock() = default;
  ~TakenLock() { g_lock.Release(); }
  TakenLock(const TakenLock&) = delete;
  TakenLock& operator=(const TakenLock&) = delete;
};

bool IsCurrent(const char16_t* path) {
  const std::u16string& current = g_current_path;
  std::size_t i = 0;
  for (; i < current.size(); ++i) {
    if (path[i] != current[i]) return false;
  }
  return path[i] == u'\0';
}

bool SelectCurrentFile(medialib::FileAnalysis& analyser, const char16_t* path,
                       const std::optional<platform::FileStamp>& stamp, bool begins_run,
                       bool& gave_up) {
  if (IsCurrent(path) && stamp == g_current_stamp &&
      !((g_current_failed || g_current_unsettled) && begins_run)) {
    // The file last tried, as it was. A failed open stays failed for the
    // rest of its run: a handle whose open failed on a file that exists but
    // cannot be read makes the library dereference null on some queries.
    // Without the library nothing can reach it, and the text fields say why
    // they are empty.
    return !g_current_failed || !analyser.HasHandle();
  }
  FloatingPointGuard guard;
  platform::FileNameLocaleScope locale;
  // Once closed, the analyser holds nothing the current path could name:
  // should the open raise an error, no path is current and the next request
  // opens its file afresh instead of reading the closed analyser.
  if (!g_current_path.empty()) {
    g_current_path.clear();
    g_current_opened = false;
    g_current_failed = false;
    g_current_unsettled = false;
    analyser.Close();
  }
  // Read before the open: what it reads is from this moment on.
  const bool unsettled = stamp && platform::MayRepeat(*stamp, platform::ReadFileClock());
  const medialib::OpenOutcome outcome = analyser.Open(path);
  // A stopped file is not current: its next request tries it again.
  if (outcome == medialib::OpenOutcome::kStopped) return false;
  gave_up = outcome == medialib::OpenOutcome::kGivenUp;
  const bool opened = outcome == medialib::OpenOutcome::kOpened;
  g_current_path.assign(path);
  g_current_stamp = stamp;
  g_current_opened = opened;
  g_current_failed = !opened;
  g_current_unsettled = unsettled;
  return opened;
}

// The teardown's steps in their order; the lock is held.
void DisposeOfAnalyser() {
  // The file last tried is closed even when its open failed: the library may
  // hold something of it all the same.
  if (!g_current_path.empty() && g_analyser != nullptr) g_analyser->Close();
  g_current_path.clear();
  g_current_stamp.reset();
  g_current_opened = false;
  g_current_failed = false;
  g_current_unsettled = false;
  g_gate.fetch_and(~std::uint32_t{kInstalled});
  delete g_analyser;
  g_analyser = nullptr;
}

}  // namespace

bool ReplaceAnalyser(medialib::FileAnalysis* (*make)(), void (*once_waiting)()) {
  const platform::MutexScope turnstile(g_set_up_turnstile);
  const SetUpWaiting waiting;
  if (g_gate.load() & kAbandoned) return false;
  once_waiting();
  // A request that does not come back keeps the analyser it has: a set-up
  // cannot take it away, and leaves it installed.
  if (!g_lock.TakeWithin(kLockWaitLimit)) return false;
  const TakenLock taken;
  DisposeOfAnalyser();
  g_analyser = make();
  if (g_analyser != nullptr) g_gate.fetch_or(kInstalled);
  return true;
}

Removal RemoveAnalyser(void (*once_refusing)()) {
  if (g_gate.load() & kAbandoned) {
    once_refusing();
    return Removal::kAbandoned;
  }
  g_gate.fetch_or(kClosing);
  once_refusing();
  // Without the pin the host would unload the code the late request returns
  // into: then waiting as long as it takes is the lesser harm.
  if (!g_lock.TakeWithin(kLockWaitLimit)) {
    if (platform::PinOwnModule()) {
      g_gate.fetch_or(kAbandoned);
      return Removal::kAbandoned;
    }
    g_lock.Take();
  }
  const TakenLock taken;
  DisposeOfAnalyser();
  g_gate.fetch_and(~std::uint32_t{kClosing});
  return Removal::kRemoved;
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
  for (;;) {
    Passage passage = PassageFor(g_gate.load(std::memory_order_acquire));
    if (passage == Passage::kEnter) {
      g_lock.Take();
      // A mark set while this request waited for the lock counts too.
      passage = PassageFor(g_gate.load(std::memory_order_acquire));
      if (passage == Passage::kEnter) break;
      g_lock.Release();
    }
    if (passage == Passage::kRefuse) return;
    g_set_up_turnstile.Take();
    g_set_up_turnstile.Release();
  }
  locked_ = true;
  try {
    analyser_ = g_analyser;
    held_ = analyser_ != nullptr &&
            SelectCurrentFile(*analyser_, path, stamp, begins_run, gave_up_);
    opened_ = held_ && g_current_opened && !g_current_unsettled;
  } catch (...) {
    locked_ = false;
    g_lock.Release();
    throw;
  }
}

HeldFile::~HeldFile() {
  if (locked_) g_lock.Release();
}

}  // namespace avf
