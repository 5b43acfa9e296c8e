/*
 * Converts between the host's UTF-16 and the library's wide strings; the width of wchar_t decides
 * at compile time between a plain copy and a walk over code points.
 */
#include "medialib/library_text.h"

#include <cwchar>

#include "base/unicode.h"

namespace avf::medialib {

bool ToLibraryText(std::u16string_view text, std::wstring& out) {
  out.clear();
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    out.assign(text.begin(), text.end());
    return true;
  } else {
    // Each code point takes at least one UTF-16 unit, so this always suffices.
    out.reserve(text.size());
    return unicode::DecodeUtf16(
        text, [&out](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
  }
}

void FromLibraryText(const wchar_t* text, std::u16string& out) {
  out.clear();
  if (text == nullptr) return;
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    out.assign(text, text + std::wcslen(text));
  } else {
    for (; *text != L'\0'; ++text) {
      unicode::AppendUtf16(static_cast<char32_t>(*text), out);
    }
  }
}

}  // namespace avf::medialib
