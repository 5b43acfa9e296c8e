#pragma once

#include <string>
#include <string_view>

namespace avf::medialib {

// The host's UTF-16 text in the library's wide form (UTF-32 where wchar_t has
// 32 bits, unchanged where it has 16); lone surrogates become U+FFFD.
std::wstring ToLibraryText(std::u16string_view text);

// Whether ToLibraryText keeps every code point of `text`: always where
// wchar_t has 16 bits; where it has 32, unless a surrogate stands alone.
bool CarriedWhole(std::u16string_view text);

// Replaces `out` with the library's terminated wide `text` as UTF-16 (code
// points beyond the BMP as surrogate pairs, invalid ones as U+FFFD); a null
// `text` gives the empty string. `out` keeps its capacity.
void FromLibraryText(const wchar_t* text, std::u16string& out);

}  // namespace avf::medialib
