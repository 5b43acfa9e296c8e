/*
 * Reads a language file strictly: first the byte-order mark and an even length, then valid UTF-16,
 * then CRLF lines converted to UTF-8. The first violation sets `error` and ends the reading.
 * Sections read before it stay in the result, so a caller has to look at `error` first.
 */
#include "tests/support/language_file.h"

#include "base/unicode.h"

namespace avf::test {

LanguageFile ReadLanguageFile(std::string_view bytes) {
  LanguageFile file;
  if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") {
    file.error = "no UTF-16LE byte-order mark";
    return file;
  }
  if (bytes.size() % 2 != 0) {
    file.error = "an odd number of bytes";
    return file;
  }
  std::u16string wide;
  // Low byte first: E9 00 gives 0x00E9. Without the unsigned casts a signed char would extend its
  // sign and give 0xFFE9.
  for (std::size_t i = 2; i < bytes.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  if (!unicode::DecodeUtf16(wide, [](char32_t) {})) {
    file.error = "a lone surrogate";
    return file;
  }
  const std::string utf8 = unicode::Utf16ToUtf8(wide);
  std::string_view text = utf8;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      file.error = "a last line without CRLF";
      return file;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    // The line was cut at the first CRLF, so a CR or LF still in it stands alone.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      file.error = "a bare CR or LF in: " + std::string(line);
      return file;
    }
    if (line.empty()) continue;
    // One character cannot be both brackets, so the line has at least two and size() - 2 cannot
    // wrap; "[]" gives an empty name.
    if (line.front() == '[' && line.back() == ']') {
      file.sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || file.sections.empty()) {
      file.error = "neither a section nor an entry of one: " + std::string(line);
      return file;
    }
    file.sections.back().entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return file;
}

}  // namespace avf::test
