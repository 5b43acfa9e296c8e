#include "medialib/analyser.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "medialib/head_pass.h"
#include "medialib/library_name.h"
#include "medialib/library_text.h"
#include "medialib/media_extensions.h"
#include "medialib/readable_texts.h"
#include "platform/module.h"
#include "platform/open_name.h"

namespace avf::medialib {
namespace {

// Stream number, kind of info (text) and kind of search (by name) of every
// query.
constexpr std::size_t kFirstStream = 0;
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

// What the library takes for the extension of `name`: the text after its
// last dot, when that dot is in the last part of the path.
std::wstring_view ExtensionOf(std::wstring_view name) {
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return {};
  const std::size_t separator = name.find_last_of(L"/\\");
  if (separator != std::wstring_view::npos && separator > dot) return {};
  return name.substr(dot + 1);
}

// A new analyser handle of the library with the plugin's options; nullptr
// when the library makes none.
void* NewHandle(const EntryPoints& library) {
  void* handle = library.media_info_new();
  // By default the library takes IMG_00001.png, IMG_00002.png, ... for the frames of one
  // sequence: each picture would be described as a long video, differently at the end of
  // the folder, at a cost that grows with the folder. Set on this handle only: the host
  // process may have other users of the library.
  if (handle != nullptr) library.media_info_option(handle, L"File_TestContinuousFileNames", L"0");
  return handle;
}

}  // namespace

Analyser* Analyser::Create(const char16_t* library_path) {
  Analyser* analyser = new (std::nothrow) Analyser;
  if (analyser == nullptr) return nullptr;
  analyser->loaded_library_ = !g_media_library.IsLoaded() && g_media_library.Load(library_path);
  if (!g_media_library.IsLoaded()) return analyser;
  const EntryPoints& library = g_media_library.Entries();
  analyser->handle_ = NewHandle(library);
  analyser->current_ = analyser->handle_;
  return analyser;
}

void Analyser::Destroy(Analyser* analyser) {
  if (analyser->HasHandle()) {
    const EntryPoints& library = g_media_library.Entries();
    library.media_info_delete(analyser->handle_);
    if (analyser->pass_handle_ != nullptr) library.media_info_delete(analyser->pass_handle_);
  }
  if (analyser->loaded_library_) g_media_library.Unload();
  delete analyser;
}

bool Analyser::LeaveOutReadableTexts() {
  if (!HasHandle()) return false;
  const EntryPoints& library = g_media_library.Entries();
  // Both are the library's own settings, not a handle's.
  const wchar_t* version = library.media_info_option(nullptr, L"Info_Version", L"");
  if (version == nullptr || !AnswersAlikeWithoutReadableTexts(version)) return false;
  library.media_info_option(nullptr, L"ReadByHuman", L"0");
  return true;
}

bool Analyser::Open(const char16_t* path) {
  // Should the open throw, the handle holds nothing that may be asked.
  opened_ = false;
  opened_ = OpenFile(path);
  return opened_;
}

bool Analyser::OpenFile(const char16_t* path) {
  if (!HasHandle()) return false;
  // A lone surrogate would reach the library as U+FFFD: the name of another
  // file, whose values the host would then show for this one.
  const std::u16string open_name = platform::OpenName(path);
  std::wstring name;
  if (!ToLibraryText(open_name, name)) return false;
  const EntryPoints& library = g_media_library.Entries();
  // The library's own open tries the parser its table names for the file's
  // extension, then, when that one does not take the file, each of its
  // parsers in turn, each reading the file afresh: a hundred opens and many
  // times the file's bytes for a file that is not media. A file whose
  // extension names a media parser is opened so, as it always was: that
  // parser takes it. Any other file gets a short pass over its head first,
  // all parsers at once, which tells whether a media parser takes it.
  const std::filesystem::path file(open_name);
  const std::wstring_view extension = ExtensionOf(name);
  if (const auto format = DirectOpenFormat(extension)) return OpenNamed(name, *format);
  // The one look at the file's kind: what is not a regular file (a device, a
  // pipe that would block a read) is the library's to open.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return OpenNamed(name, L"");
  // An extension that texts share: the transport stream reader would scan a
  // TypeScript source to its end; a file with packets is opened by name.
  if (OpenedByNameIfPackets(extension) && HeadHasTransportPackets(file)) {
    return OpenNamed(name, L"");
  }
  // The pass has a handle of its own: on a handle that the buffer interface
  // has left with a file no parser finished, the library's next open of a
  // named file crashes.
  if (pass_handle_ == nullptr) pass_handle_ = NewHandle(library);
  if (pass_handle_ == nullptr) return OpenNamed(name, L"");
  const HeadPass head = PassOverHead(library, pass_handle_, file);
  if (head.finding == HeadFinding::kAnswered) {
    current_ = pass_handle_;
    return true;
  }
  if (head.finding == HeadFinding::kUnread) return OpenNamed(name, L"");
  // Named for the parser the pass found, the library's open goes to that
  // parser first, as it goes to the extension's: a media file, under any
  // name, is read by its own reader, with all it does by name.
  return OpenNamed(name, FormatToName(head.format));
}

bool Analyser::OpenNamed(const std::wstring& name, const wchar_t* format) {
  const EntryPoints& library = g_media_library.Entries();
  current_ = handle_;
  if (format[0] == L'\0') return library.media_info_open(handle_, name.c_str()) != 0;
  library.media_info_option(handle_, L"File_ForceParser", format);
  const bool opened = library.media_info_open(handle_, name.c_str()) != 0;
  library.media_info_option(handle_, L"File_ForceParser", L"");
  return opened;
}

void Analyser::Close() {
  opened_ = false;
  if (HasHandle()) g_media_library.Entries().media_info_close(current_);
}

void Analyser::Get(StreamKind kind, const wchar_t* parameter, std::u16string& out) {
  if (!HasHandle()) {
    out.assign(kLibraryMissingText);
    return;
  }
  // A handle whose open failed may hold half a parser's state: some
  // queries then crash inside the library.
  if (!opened_) {
    out.clear();
    return;
  }
  const wchar_t* answer = g_media_library.Entries().media_info_get(
      current_, static_cast<int>(kind), kFirstStream, parameter, kInfoText, kSearchByName);
  FromLibraryText(answer, out);
}

}  // namespace avf::medialib
