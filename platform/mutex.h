#pragma once

// The plugin's lock is a constant-initialised object in static storage: it is
// usable from the moment the module is loaded until it is unloaded and is
// never made or destroyed in between, so no thread can be left waiting on a
// lock that was torn down under it. Each platform supplies `Mutex` with
//   constexpr Mutex();  void Take();  void Release();
//   bool TakeWithin(std::chrono::milliseconds);
// and no destructor work, in the header native_mutex.h of the platform's
// folder, which the build puts on the include path.
#include "native_mutex.h"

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
