#pragma once

// UTF-16 as the tests and the benchmark state it, apart from the plugin's
// own code on purpose: these are what the plugin's texts are checked
// against.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace avf::test {

// True for the first half of a pair (U+D800 to U+DBFF).
constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
// True for the second half of a pair (U+DC00 to U+DFFF).
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when every surrogate of `text` is half of a pair, high then low.
constexpr bool WellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

// How many units of `text` a buffer with room for `limit` keeps: all that
// fit, one fewer where the cut would fall between the halves of a pair.
constexpr std::size_t WholeCharacters(std::u16string_view text, std::size_t limit) {
  std::size_t count = limit < text.size() ? limit : text.size();
  if (count > 0 && count < text.size() && IsHighSurrogate(text[count - 1]) &&
      IsLowSurrogate(text[count])) {
    --count;
  }
  return count;
}

// The library's wide text (one code point a unit where wchar_t has 32
// bits) as the plugin must hand it on: code points beyond the BMP as pairs,
// anything that is no code point (a surrogate, beyond U+10FFFF) as U+FFFD.
inline std::u16string FromCodePoints(std::wstring_view wide) {
  std::u16string text;
  for (const wchar_t c : wide) {
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit >= 0x10000 && unit <= 0x10FFFF) {
      text.push_back(static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF)));
    } else if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
      text.push_back(u'\xFFFD');
    } else {
      text.push_back(static_cast<char16_t>(unit));
    }
  }
  return text;
}

}  // namespace avf::test
