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

bool CarriedWhole(std::u16string_view text) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return true;
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] < 0xD800 || text[i] > 0xDFFF) continue;
      const bool paired = text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
      if (!paired) return false;
      ++i;
    }
    return true;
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
