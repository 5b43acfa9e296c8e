// Writes avfields.lng, the language file the hosts read beside the module:
// one INI section per language of the translation table, each key a field
// name or unit list, in UTF-16LE with a byte-order mark and CRLF line ends
// (the one encoding both Double Commander and Windows' INI functions read).
// Checks every language against the field table first: a fault is named and
// fails the build.
//
// Usage: avf-write-lng OUTPUT
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "extract/field_table.h"
#include "extract/field_translations.h"
#include "base/unicode.h"

namespace {

constexpr const char* kFaultText[] = {
    "",
    "has no entry",
    "names no field and no unit list",
    "has two entries (keys are matched without regard to case)",
    "has another number of units than the original",
    "is empty, or has an empty unit",
    "starts or ends with a blank or a quote, or has a line break",
    "is shown under the same name as another field",
    "translates a unit another list shares in another way",
};

// The faults of every language, reported on stderr; true when there are none.
bool Check() {
  bool good = true;
  const auto& languages = avf::field_translations::kLanguages;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const avf::Language& language = languages[i];
    const avf::TranslationFault fault = avf::CheckLanguage(avf::field_table::kFields, language);
    if (fault.kind != avf::TranslationFault::kNone) {
      std::fprintf(stderr, "field_translations.h: %.*s (%.*s): \"%.*s\" %s\n",
                   static_cast<int>(language.name.size()), language.name.data(),
                   static_cast<int>(language.code.size()), language.code.data(),
                   static_cast<int>(fault.key.size()), fault.key.data(), kFaultText[fault.kind]);
      good = false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (avf::translation_check::SameKey(languages[j].code, language.code)) {
        std::fprintf(stderr, "field_translations.h: two languages are named %.*s\n",
                     static_cast<int>(language.code.size()), language.code.data());
        good = false;
      }
    }
  }
  return good;
}

// The file's text, UTF-8.
std::string Text() {
  std::string text;
  for (const avf::Language& language : avf::field_translations::kLanguages) {
    if (!text.empty()) text += "\r\n";
    text += "[" + std::string(language.code) + "]\r\n";
    for (const avf::Translation& entry : language.entries)
      text += std::string(entry.key) + "=" + std::string(entry.text) + "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: avf-write-lng OUTPUT\n");
    return 2;
  }
  if (!Check()) return 1;
  const std::u16string wide = u"\uFEFF" + avf::unicode::Utf8ToUtf16(Text());
  std::string bytes;
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "avf-write-lng: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
