#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace avf::medialib {

// How the analyser opens a file of an extension of the library's table.
enum class Opening {
  kByName,           // the library's own open by name: the table's reader takes the file
  kByNameIfPackets,  // by name when its head has transport stream packets, else the pass
  kPass,             // the pass over the head first (medialib/head_pass.h)
};

// The first library version whose format table lists an extension.
enum class TableVersion { k2304 = 2304, k2504 = 2504 };

// One extension of the library's format table.
struct LibraryExtension {
  std::wstring_view extension;  // lower case, without its dot
  // The kinds of the formats whose rows list it, as the table letters them:
  // M container, V video, A audio, I picture, T text, C archive or program,
  // O other; none for a format of no kind. Any of M, V, A, I makes it media.
  std::wstring_view kinds;
  TableVersion since;
  Opening opening;
  std::wstring_view forced;  // File_ForceParser for the open by name; empty for the table's choice
  std::string_view reason;   // why it is not opened by name at once; empty for kByName
};

// Every extension of the library's format table (23.04 and 25.04), sorted.
std::span<const LibraryExtension> LibraryExtensions();

// For a file of the extension `extension` (without its dot, any case) that
// the table opens by name (kByName): the format to set in File_ForceParser
// for the library's own open ("" for the table's own choice), so that the
// open goes first to the parser that reads the format, which takes a file
// of it at once. Nothing for any other extension.
std::optional<const wchar_t*> DirectOpenFormat(std::wstring_view extension);

// Whether the table opens a file of `extension` by name only when its head
// carries transport stream packets (kByNameIfPackets).
bool OpenedByNameIfPackets(std::wstring_view extension);

// Whether any of the space-separated extensions in `extensions` (the
// library's answer for a format) is one the table lists for a container,
// video, audio or picture format: the format is media.
bool AnyMediaExtension(std::wstring_view extensions);

// The format name to set in File_ForceParser so that the library's open
// goes first to the parser that reads `format` (as the library named it).
const wchar_t* FormatToName(const std::wstring& format);

}  // namespace avf::medialib
