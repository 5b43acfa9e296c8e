#include "extract/current_file.h"

#include <string>

#include "extract/floating_point_guard.h"
#include "platform/file_name_locale.h"
#include "platform/mutex.h"

namespace avf {
namespace {

constinit platform::Mutex g_lock;
// Read and written under g_lock only.
constinit medialib::Analyser* g_analyser = nullptr;
// The path last handed to the analyser's open, whole, whether or not it
// opened. Not constinit: clang 14 cannot evaluate libstdc++ 12's constexpr
// string constructor. The empty string needs no dynamic set-up from GCC
// either way, and nothing reads it before the module has loaded.
std::u16string g_current_path;
// The stamp the file had just before its open, and whether the open
// succeeded; meaningful while the current path is not empty.
std::optional<platform::FileStamp> g_current_stamp;
constinit bool g_current_opened = false;
constinit bool g_current_failed = false;

bool IsCurrent(const char16_t* path) {
  const std::u16string& current = g_current_path;
  std::size_t i = 0;
  for (; i < current.size(); ++i) {
    if (path[i] != current[i]) return false;
  }
  return path[i] == u'\0';
}

bool SelectCurrentFile(medialib::Analyser& analyser, const char16_t* path,
                       const std::optional<platform::FileStamp>& stamp, bool begins_run) {
  if (IsCurrent(path) && stamp == g_current_stamp && !(g_current_failed && begins_run)) {
    return true;
  }
  FloatingPointGuard guard;
  platform::FileNameLocaleScope locale;
  // Once closed, the analyser holds nothing the current path could name:
  // should the open raise an error, no path is current and the next request
  // opens its file afresh instead of reading the closed analyser.
  if (!g_current_path.empty()) {
    g_current_path.clear();
    g_current_opened = false;
    g_current_failed = false;
    analyser.Close();
  }
  const bool opened = analyser.Open(path);
  g_current_path.assign(path);
  g_current_stamp = stamp;
  g_current_opened = opened;
  g_current_failed = !opened;
  return opened;
}

// The teardown's steps in their order; the lock is held.
void DisposeOfAnalyser() {
  // The file last tried is closed even when its open failed: the library may
  // hold something of it all the same.
  if (!g_current_path.empty() && g_analyser != nullptr) g_analyser->Close();
  g_current_path.clear();
  g_current_stamp.reset();
  g_current_opened = false;
  g_current_failed = false;
  if (g_analyser != nullptr) medialib::Analyser::Destroy(g_analyser);
  g_analyser = nullptr;
}

}  // namespace

void ReplaceAnalyser(medialib::Analyser* (*make)()) {
  platform::LockScope lock(g_lock);
  DisposeOfAnalyser();
  g_analyser = make();
}

void RemoveAnalyser() {
  platform::LockScope lock(g_lock);
  DisposeOfAnalyser();
}

HeldFile::HeldFile(const char16_t* path, const std::optional<platform::FileStamp>& stamp,
                   bool begins_run)
    : analyser_(nullptr) {
  g_lock.Take();
  try {
    analyser_ = g_analyser;
    held_ = analyser_ != nullptr && SelectCurrentFile(*analyser_, path, stamp, begins_run);
    opened_ = held_ && g_current_opened;
  } catch (...) {
    g_lock.Release();
    throw;
  }
}

HeldFile::~HeldFile() { g_lock.Release(); }

}  // namespace avf
