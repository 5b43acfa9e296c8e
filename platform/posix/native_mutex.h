#pragma once

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace avf::platform {

// A pthread mutex set up by its static initialiser.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Take() { pthread_mutex_lock(&native_); }
  void Release() { pthread_mutex_unlock(&native_); }

  // Takes the lock if it can be had within `limit`; false leaves it untaken.
  // The wait is cut into short slices against the steady clock: the timed
  // lock counts on the wall clock, which the user may set back.
  bool TakeWithin(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
      const auto left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) return pthread_mutex_trylock(&native_) == 0;
      const auto slice = duration_cast<nanoseconds>(std::min<steady_clock::duration>(left, 50ms));
      timespec until{};
      clock_gettime(CLOCK_REALTIME, &until);
      const long long nanoseconds_then = until.tv_nsec + slice.count();
      until.tv_sec += static_cast<time_t>(nanoseconds_then / 1'000'000'000);
      until.tv_nsec = static_cast<long>(nanoseconds_then % 1'000'000'000);
      const int result = pthread_mutex_timedlock(&native_, &until);
      if (result == 0) return true;
      if (result != ETIMEDOUT && result != EINTR) return false;
    }
  }

 private:
  pthread_mutex_t native_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace avf::platform
