#pragma once

#include <string>
#include <string_view>

#include "medialib/media_library.h"

namespace avf::medialib {

// The analyser the plugin asks about files. It owns its load of the library
// and the library's handles: one for the library's own opens of named files,
// and one for its passes over the heads of files, made on the first; without
// a handle (no library, or one that gave none) every operation leaves the
// library alone.
class Analyser {
 public:
  // Loads the library from the terminated `library_path`, then asks it for a
  // handle; without the library the analyser gets none. Only one analyser
  // lives at a time. nullptr only when memory is exhausted.
  static Analyser* Create(const char16_t* library_path);
  // Releases the handles it has, and then the library, when it loaded it.
  static void Destroy(Analyser* analyser);

  bool HasHandle() const { return handle_ != nullptr && g_media_library.IsLoaded(); }

  // Opens the terminated `path`, whole (in the platform's form for long
  // names): by the library's own open when the extension names a media
  // parser, else after a short pass over its head, which answers a file no
  // media parser claims; false when not opened.
  bool Open(const char16_t* path);
  void Close();
  // Replaces `out` with the text the library answers for `parameter` of the
  // first stream of `kind`, copied at once (the library reuses its buffer);
  // the empty text, without asking the library, when the last open failed.
  void Get(StreamKind kind, const wchar_t* parameter, std::u16string& out);
  // Turns the library's readable texts off for its whole process
  // (medialib/readable_texts.h) when its release answers alike without
  // them; whether it did. Only for a process of the plugin's own.
  bool LeaveOutReadableTexts();

 private:
  Analyser() = default;
  // Open's work; true when the library holds the file.
  bool OpenFile(const char16_t* path);
  // The library's own open of `name`, with File_ForceParser set to `format`
  // for it unless that is empty; false when not opened.
  bool OpenNamed(const std::wstring& name, const wchar_t* format);
  void* handle_ = nullptr;       // the library's own opens of named files
  void* pass_handle_ = nullptr;  // the passes over heads; made on the first
  void* current_ = nullptr;      // the one that holds the open file's answers
  bool opened_ = false;          // whether the last open succeeded
  bool loaded_library_ = false;
};

}  // namespace avf::medialib
