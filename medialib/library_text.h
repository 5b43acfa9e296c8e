#pragma once

#include <string>
#include <string_view>

namespace avf::medialib {

// Replaces `out` with the host's UTF-16 `text` in the library's wide form
// (UTF-32 where wchar_t has 32 bits, unchanged where it has 16); false when a
// lone surrogate could not be carried and became U+FFFD.
bool ToLibraryText(std::u16string_view text, std::wstring& out);

// Replaces `out` with the library's terminated wide `text` as UTF-16 (code
// points beyond the BMP as surrogate pairs, invalid ones as U+FFFD); a null
// `text` gives the empty string. `out` keeps its capacity.
void FromLibraryText(const wchar_t* text, std::u16string& out);

}  // namespace avf::medialib
