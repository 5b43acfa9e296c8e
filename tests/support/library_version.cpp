/*
 * Loads a library, asks a short-lived handle for its version text and reads the major and minor
 * numbers from it. Any step that fails leaves {0, 0}, which orders below every real release.
 */
#include "tests/support/library_version.h"

#include <cwchar>
#include <string_view>

#include "medialib/media_library.h"
#include "platform/module.h"

namespace avf::test {
namespace {

using medialib::DeleteFn;
using medialib::NewFn;
using medialib::OptionFn;

// "MediaInfoLib - v25.04" (or with a third part, "v24.11.1"): the numbers
// after the last "v".
LibraryVersion Parse(std::wstring_view text) {
  const std::size_t v = text.rfind(L'v');
  if (v == std::wstring_view::npos) return {};
  LibraryVersion version;
  // `part` moves from major to minor at the first dot that follows a digit. "v24.11.1" reads 24,
  // moves, reads 11 and stops at the second dot, giving {24, 11}.
  int* part = &version.major;
  bool digits = false;
  for (wchar_t c : text.substr(v + 1)) {
    if (c >= L'0' && c <= L'9') {
      *part = *part * 10 + (c - L'0');
      digits = true;
    } else if (c == L'.' && part == &version.major && digits) {
      part = &version.minor;
    } else {
      break;
    }
  }
  // A text that never reached the minor part, such as "v25", counts as unreadable.
  return part == &version.minor ? version : LibraryVersion{};
}

}  // namespace

LibraryVersion VersionOfLibraryAt(const std::u16string& path) {
  const platform::ModuleHandle module = platform::LoadModule(path.c_str());
  if (module == nullptr) return {};
  auto make = reinterpret_cast<NewFn>(platform::ResolveSymbol(module, "MediaInfo_New"));
  auto destroy = reinterpret_cast<DeleteFn>(platform::ResolveSymbol(module, "MediaInfo_Delete"));
  auto option = reinterpret_cast<OptionFn>(platform::ResolveSymbol(module, "MediaInfo_Option"));
  LibraryVersion version;
  if (make != nullptr && destroy != nullptr && option != nullptr) {
    void* handle = make();
    if (handle != nullptr) {
      const wchar_t* text = option(handle, L"Info_Version", L"");
      // Parsed before the handle is deleted, since the text may belong to it.
      if (text != nullptr) version = Parse(text);
      destroy(handle);
    }
  }
  platform::ReleaseModule(module);
  return version;
}

}  // namespace avf::test
