/*
 * Re-encodes whole strings between UTF-8 and UTF-16 one code point at a time, replacing malformed
 * input and carrying on rather than reporting an error.
 */
#include "base/unicode.h"

namespace avf::unicode {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  DecodeUtf16(text, [&out](char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC takes this branch and becomes E2 82 AC: the top four bits go in the lead byte, then
      // six bits in each following byte.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    // Lowest code point that needs this length: C0 80 decodes to 0, below 0x80, and is refused.
    char32_t smallest = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07, smallest = 0x10000;
    }
    // Starts at 1 so that a byte that cannot lead a sequence (length 0) still moves the loop on.
    std::size_t taken = 1;
    if (length > 1) {
      // Stops before the first byte that is no continuation, which is then decoded afresh: E2 82
      // 41 gives U+FFFD, then "A".
      while (taken < length && i + taken < text.size() &&
             (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
        ++taken;
      }
    }
    // Overlong forms and truncated runs are malformed; each yields one U+FFFD.
    const bool valid = length != 0 && taken == length && cp >= smallest;
    // Surrogates and values beyond U+10FFFF pass the check above; AppendUtf16 replaces those.
    AppendUtf16(valid ? cp : kReplacement, out);
    i += taken;
  }
  return out;
}

}  // namespace avf::unicode
