#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace avf::medialib {

// For a file of the extension `extension` (without its dot, any case) whose
// format the library's table gives as a container, video, audio or picture
// format: the format to set in File_ForceParser for the library's own open
// ("" for the table's own choice), so that the open goes first to the parser
// that reads the format, which takes a file of it at once. Nothing for any
// other extension.
std::optional<const wchar_t*> DirectOpenFormat(std::wstring_view extension);

// Whether any of the space-separated extensions in `extensions` (the
// library's answer for a format) is one the table lists for a container,
// video, audio or picture format: the format is media.
bool AnyMediaExtension(std::wstring_view extensions);

// The format name to set in File_ForceParser so that the library's open
// goes first to the parser that reads `format` (as the library named it).
const wchar_t* FormatToName(const std::wstring& format);

}  // namespace avf::medialib
