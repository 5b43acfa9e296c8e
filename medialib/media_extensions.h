#pragma once

#include <string_view>

namespace avf::medialib {

// Whether the library's format table names a parser of audio, video,
// pictures or a container for the extension `extension` (without its dot,
// any case): for such a file the library's own open goes first to that
// parser, which takes a file of its format at once.
bool NamesMediaParser(std::wstring_view extension);

// Whether any of the space-separated extensions in `extensions` (the
// library's answer for a format) is one NamesMediaParser takes.
bool AnyNamesMediaParser(std::wstring_view extensions);

}  // namespace avf::medialib
