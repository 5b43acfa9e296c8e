#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>

namespace avf::platform {

// A slim reader/writer lock taken exclusively: it needs no initialisation
// call and no deletion (Windows Vista and later).
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Take() { AcquireSRWLockExclusive(&native_); }
  void Release() { ReleaseSRWLockExclusive(&native_); }

  // Takes the lock if it can be had within `limit`; false leaves it untaken.
  // The lock has no timed wait: it is tried every millisecond, which is
  // precise enough for the rare callers (an unloading, a set-up).
  bool TakeWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (TryAcquireSRWLockExclusive(&native_)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Sleep(1);
    }
  }

 private:
  SRWLOCK native_ = SRWLOCK_INIT;
};

}  // namespace avf::platform
