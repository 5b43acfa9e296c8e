#pragma once

#include <pthread.h>

namespace avf::platform {

// A pthread mutex set up by its static initialiser.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Take() { pthread_mutex_lock(&native_); }
  void Release() { pthread_mutex_unlock(&native_); }

 private:
  pthread_mutex_t native_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace avf::platform
