#include "medialib/library_text.h"

#include <cwchar>

#include "platform/unicode.h"

namespace avf::medialib {

std::wstring ToLibraryText(std::u16string_view text) {
  std::wstring out;
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    out.assign(text.begin(), text.end());
  } else {
    out.reserve(text.size());
    unicode::DecodeUtf16(text, [&out](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
  }
  return out;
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
