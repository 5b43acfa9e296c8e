/*
 * Keeps a Windows critical section in the mutex's own bytes; Make must come first and Destroy
 * last.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <new>

#include "platform/mutex.h"

namespace avf::platform {
namespace {

CRITICAL_SECTION* Native(unsigned char* storage) {
  // The cast alone would not formally point to the object Make placed there.
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

void Mutex::Make() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof storage_);
  static_assert(alignof(CRITICAL_SECTION) <= alignof(void*));
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

// The owning thread may enter again; each Take needs its own Release.
void Mutex::Take() { EnterCriticalSection(Native(storage_)); }

void Mutex::Release() { LeaveCriticalSection(Native(storage_)); }

void Mutex::Destroy() { DeleteCriticalSection(Native(storage_)); }

}  // namespace avf::platform
