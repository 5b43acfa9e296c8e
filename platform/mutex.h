#pragma once

// The plugin's lock is a constant-initialised object in static storage: it is
// usable from the moment the module is loaded until it is unloaded and is
// never made or destroyed in between, so no thread can be left waiting on a
// lock that was torn down under it. Each platform supplies `Mutex` with
//   constexpr Mutex();  void Take();  void Release();
// and no destructor work.
#if defined(_WIN32)
#include "platform/win32/mutex.h"
#else
#include "platform/posix/mutex.h"
#endif

namespace avf::platform {

// Holds `mutex` for the object's life.
class LockScope {
 public:
  explicit LockScope(Mutex& mutex) : mutex_(mutex) { mutex_.Take(); }
  ~LockScope() { mutex_.Release(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace avf::platform
