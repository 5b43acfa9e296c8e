/*
 * Runs a std::mutex inside the raw bytes of storage_: Make comes before Take or Release, Destroy
 * last and only while unlocked.
 */
#include <mutex>
#include <new>

#include "platform/mutex.h"

namespace avf::platform {
namespace {

std::mutex& Native(unsigned char* storage) {
  // Without launder the cast pointer need not refer to the mutex constructed there.
  return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

void Mutex::Make() {
  static_assert(sizeof(std::mutex) <= sizeof storage_);
  static_assert(alignof(std::mutex) <= alignof(void*));
  new (storage_) std::mutex;
}

void Mutex::Take() { Native(storage_).lock(); }

void Mutex::Release() { Native(storage_).unlock(); }

void Mutex::Destroy() { Native(storage_).~mutex(); }

}  // namespace avf::platform
