#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between the Unicode encoding forms met at the plugin's seams.
// Every invalid sequence (a lone surrogate, a malformed UTF-8 byte run, a code
// point beyond U+10FFFF) becomes U+FFFD; nothing is read past the input.
namespace avf::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// Calls `sink(char32_t)` for each code point of the UTF-16 `text`; false when
// some lone surrogate had to be replaced.
template <class Sink>
bool DecodeUtf16(std::u16string_view text, Sink&& sink) {
  bool well_formed = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      sink(unit);
    } else if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      sink(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      sink(kReplacement);
      well_formed = false;
    }
  }
  return well_formed;
}

// Appends `code_point` to `out` as UTF-16.
inline void AppendUtf16(char32_t code_point, std::u16string& out) {
  if (code_point >= 0x10000 && code_point <= 0x10FFFF) {
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  } else if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    out.push_back(static_cast<char16_t>(kReplacement));
  } else {
    out.push_back(static_cast<char16_t>(code_point));
  }
}

// UTF-16 to UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace avf::unicode
