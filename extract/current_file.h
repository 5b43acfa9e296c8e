#pragma once

#include <string>

#include "medialib/analyser.h"
#include "platform/mutex.h"

namespace avf {

// The one lock of the plugin, with the flag that tells whether it is made.
// Value requests hold it from their path comparison to their last write into
// the host's buffer; the teardown holds it while it tears down.
struct AnalyserLock {
  platform::Mutex mutex;
  bool exists;
};
extern constinit AnalyserLock g_analyser_lock;

// The path last handed to the analyser's open, whole, whether or not it
// opened; empty at load and after the teardown. Read and written under the
// lock only.
extern std::u16string g_current_path;

// Makes the analyser hold the terminated `path`: an exact code-unit match with
// the current path costs nothing (even when that open had failed); any other
// path closes the previous file and opens this one, shielded from the host's
// floating-point and locale settings, and becomes the current path. False
// when that open failed. Call with the lock held.
bool SelectCurrentFile(medialib::Analyser& analyser, const char16_t* path);

// Takes the lock for a scope.
class AnalyserLockScope {
 public:
  AnalyserLockScope() { g_analyser_lock.mutex.Take(); }
  ~AnalyserLockScope() { g_analyser_lock.mutex.Release(); }
  AnalyserLockScope(const AnalyserLockScope&) = delete;
  AnalyserLockScope& operator=(const AnalyserLockScope&) = delete;
};

}  // namespace avf
