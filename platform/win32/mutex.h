#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

 private:
  SRWLOCK native_ = SRWLOCK_INIT;
};

}  // namespace avf::platform
