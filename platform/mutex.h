#pragma once

#include <cstddef>

namespace avf::platform {

// A mutual-exclusion lock with explicit make and destroy, so that it can live
// in zero-initialised static storage and be torn down at a chosen moment.
class Mutex {
 public:
  // Must precede the first Take; not for a lock already made.
  void Make();
  void Take();
  void Release();
  // No thread may hold or wait for the lock.
  void Destroy();

 private:
  alignas(void*) unsigned char storage_[64];
};

}  // namespace avf::platform
