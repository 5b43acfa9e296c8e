#pragma once

// The plugin's lock is a constant-initialised object in static storage: it is
// usable from the moment the module is loaded until it is unloaded and is
// never made or destroyed in between, so no thread can be left waiting on a
// lock that was torn down under it. Each platform supplies `Mutex` with
//   constexpr Mutex();  void Take();  void Release();
//   bool TakeWithin(std::chrono::milliseconds);
// and no destructor work.
#if defined(_WIN32)
#include "platform/win32/mutex.h"
#else
#include "platform/posix/mutex.h"
#endif

namespace avf::platform {

// Holds `mutex` for the object's life.
class MutexScope {
 public:
  explicit MutexScope(Mutex& mutex) : mutex_(mutex) { mutex_.Take(); }
  ~MutexScope() { mutex_.Release(); }
  MutexScope(const MutexScope&) = delete;
  MutexScope& operator=(const MutexScope&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace avf::platform
