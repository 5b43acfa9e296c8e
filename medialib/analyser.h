#pragma once

#include <string>
#include <string_view>

#include "medialib/media_library.h"

namespace avf::medialib {

// The plugin's one analyser. It owns the library's analyser handle, or none
// when the library could not be loaded, and a second one for its passes
// over the heads of files, made on the first; without a handle every
// operation leaves the library alone.
class Analyser {
 public:
  // Loads the library from the terminated `library_path` unless it is loaded
  // already, then asks it for a handle; without the library the analyser gets
  // none. nullptr only when memory is exhausted.
  static Analyser* Create(const char16_t* library_path);
  // Releases the handles and one load of the library, when it has a handle.
  static void Destroy(Analyser* analyser);

  bool HasHandle() const { return handle_ != nullptr && g_media_library.IsLoaded(); }

  // Opens the terminated `path`, whole (in the platform's form for long
  // names): by the library's own open when the extension names a media
  // parser, else after a short pass over its head, which answers a file no
  // media parser claims; false when not opened.
  bool Open(const char16_t* path);
  void Close();
  // Replaces `out` with the text the library answers for `parameter` of the
  // first stream of `kind`, copied at once (the library reuses its buffer).
  void Get(StreamKind kind, const wchar_t* parameter, std::u16string& out);

 private:
  Analyser() = default;
  // The library's own open of `name`, with File_ForceParser set to `format`
  // for it unless that is empty; false when not opened.
  bool OpenNamed(const std::wstring& name, const wchar_t* format);
  void* handle_ = nullptr;       // the library's own opens of named files
  void* pass_handle_ = nullptr;  // the passes over heads; made on the first
  void* current_ = nullptr;      // the one that holds the open file's answers
};

}  // namespace avf::medialib
