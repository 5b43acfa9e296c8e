#pragma once

#include <string>
#include <string_view>

#include "medialib/media_library.h"

namespace avf::medialib {

// The analyser the plugin asks about files. It owns its load of the library
// and the library's handle; without a handle (no library, or one that gave
// none) every operation leaves the library alone.
class Analyser {
 public:
  // Loads the library from the terminated `library_path`, then asks it for a
  // handle; without the library the analyser gets none. Only one analyser
  // lives at a time. nullptr only when memory is exhausted.
  static Analyser* Create(const char16_t* library_path);
  // Releases the handle, when it has one, and then the library, when it
  // loaded it.
  static void Destroy(Analyser* analyser);

  bool HasHandle() const { return handle_ != nullptr && g_media_library.IsLoaded(); }

  // Opens the terminated `path`, whole (in the platform's form for long
  // names); false when not opened.
  bool Open(const char16_t* path);
  void Close();
  // Replaces `out` with the text the library answers for `parameter` of the
  // first stream of `kind`, copied at once (the library reuses its buffer).
  void Get(StreamKind kind, const wchar_t* parameter, std::u16string& out);

 private:
  Analyser() = default;
  void* handle_ = nullptr;
  bool loaded_library_ = false;
};

}  // namespace avf::medialib
