#include "extract/current_file.h"

#include "extract/floating_point_guard.h"
#include "platform/file_name_locale.h"

namespace avf {

constinit AnalyserLock g_analyser_lock{};
// Not constinit: clang 14 cannot evaluate libstdc++ 12's constexpr string
// constructor. The empty string needs no dynamic set-up from GCC either way,
// and nothing reads it before the module has loaded.
std::u16string g_current_path;

namespace {

bool IsCurrent(const char16_t* path) {
  const std::u16string& current = g_current_path;
  std::size_t i = 0;
  for (; i < current.size(); ++i) {
    if (path[i] != current[i]) return false;
  }
  return path[i] == u'\0';
}

}  // namespace

bool SelectCurrentFile(medialib::Analyser& analyser, const char16_t* path) {
  if (IsCurrent(path)) return true;
  FloatingPointGuard guard;
  platform::FileNameLocaleScope locale;
  // Once closed, the analyser holds nothing the current path could name:
  // should the open raise an error, no path is current and the next request
  // opens its file afresh instead of reading the closed analyser.
  if (!g_current_path.empty()) {
    g_current_path.clear();
    analyser.Close();
  }
  const bool opened = analyser.Open(path);
  g_current_path.assign(path);
  return opened;
}

}  // namespace avf
