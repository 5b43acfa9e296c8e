#pragma once

// The installed analyser and its lanes: in each lane an analysis, the file it
// holds and the lock over both, with the gate in front of those locks. A
// lane serves one asking thread at a time and is kept for the thread that
// last used it, so that threads asking at once neither push each other's
// files out nor wait for each other's opens (the library in the host's
// process has one lane; a worker analysis one per thread, up to kMaxLanes).
// They live in static storage and need no set-up: the locks are usable for
// the module's whole life, so a request that arrives before the set-up,
// during the teardown or after it finds no analyser and answers -2 instead
// of touching freed state. Only the operations below reach them.
//
// The locks are not fair: a thread that leaves a request takes its lane
// again at once for its next one. So a set-up or an unloading first marks
// the gate, and requests look at the mark before they choose a lane (and
// again once they hold its lock): during an unloading they answer -2
// without waiting, during a set-up they wait behind it. Either then gets
// every lane after the requests that are inside, not after all that would
// follow.

#include <chrono>
#include <cstddef>
#include <optional>

#include "medialib/file_analysis.h"
#include "platform/file_stamp.h"

namespace avf {

// How long a set-up or an unloading waits for the request inside. Far above
// the slowest open of a sound file (see docs/reliability.md): only an open
// that does not come back runs out of it.
inline constexpr std::chrono::milliseconds kLockWaitLimit{5000};

// The most lanes (analyses working at once, one per asking thread) the
// plugin keeps; an analysis may serve fewer (the library in the host's
// process serves one).
inline constexpr std::size_t kMaxLanes = 8;

// Under the lock: disposes of the installed analyser (as RemoveAnalyser),
// then installs what `make` returns (nullptr: none); true when it did.
// `make` runs under the lock too, so that two set-ups at once cannot both
// load the library. `once_waiting` runs as soon as new requests wait behind
// the set-up, before it waits for the lock: what keeps the request inside
// busy can be ended then. When the lock cannot be had within the limit, or
// an unloading gave the analyser up, nothing changes, `make` is not called
// and the result is false.
bool ReplaceAnalyser(medialib::FileAnalysis* (*make)(), void (*once_waiting)());

// Under the lock, after any request inside has finished: closes the file
// last tried, forgets its path, destroys the analyser and with it its load of
// the library. Requests then answer -2 until an analyser is installed again.
// When the request inside does not finish within the limit, nothing it may
// still touch is freed: the analyser and its library are left to it, the
// module keeps itself loaded so that it can return into its code, and from
// then on every request answers -2 and no set-up installs an analyser again.
// `once_refusing` runs as soon as new requests are refused, before the wait:
// what else answers requests can be shut then, not behind the requests that
// keep it busy.
void RemoveAnalyser(void (*once_refusing)());

// The clock by which a lane's last use is told, for its idle end.
using LaneClock = std::chrono::steady_clock::time_point (*)();
// Makes `clock` tell the lanes' use from now on; nullptr: the steady clock,
// as at load. For tests, which cannot wait for the idle limit.
void SetLaneClock(LaneClock clock);

// Waits behind a set-up in progress, as requests for the analyser do; then
// true while an analyser is installed and no unloading has begun: when
// answers remembered from it may be given without the lock. A lock-free
// read otherwise, which may be stale by the time it is looked at.
bool AwaitServing();

// One request's hold on the analyser: takes the lock for the object's life
// and makes the installed analyser hold the terminated `path`, whose stamp
// the caller read at the start of its run of requests for that path
// (nothing: none). An exact code-unit match with the file last tried at the
// same stamp costs nothing, even when its open had failed, unless the
// request begins a new run (see StoreVisit) and the open either failed or
// was made while a later change could have kept the stamp (an unsettled
// open): such a file is opened again once per run. Any
// other path, or the same one changed since its open, closes the previous
// file and opens this one, shielded from the host's floating-point and
// locale settings. False when no analyser is installed, an unloading has
// begun, or the open failed, then for every request of the file's run: a
// failed file is a file error on every field, and its requests reach no
// library. The one exception is an analyser without the library, which the
// requests after the first may read: it answers each query with the text
// that names the missing library.
class HeldFile {
 public:
  HeldFile(const char16_t* path, const std::optional<platform::FileStamp>& stamp,
           bool begins_run);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  explicit operator bool() const { return held_; }
  // Valid only when the object is true.
  medialib::FileAnalysis& analyser() const { return *analyser_; }
  // Whether the analyser holds the file from an open that succeeded after
  // the stamp was read, at a moment when the file's times were older than
  // the file system can tell apart: only then does the stamp vouch for its
  // answers, which may be remembered.
  bool Opened() const { return opened_; }
  // Whether this request's open was given up (out of time, or the worker
  // failed on it): the file is not to be tried again while unchanged.
  bool GaveUp() const { return gave_up_; }

 private:
  static constexpr std::size_t kNoLane = static_cast<std::size_t>(-1);
  // Ends the request's use of its lane in the lanes' bookkeeping.
  void LeaveLane();
  medialib::FileAnalysis* analyser_ = nullptr;
  std::size_t lane_ = kNoLane;
  bool locked_ = false;
  bool held_ = false;
  bool opened_ = false;
  bool gave_up_ = false;
};

}  // namespace avf
