/*
 * Builds paths into the staged folders and reads back what a plugin wrote into a host buffer.
 * Plugin::Text ties the two sides together: it requests a value into a GuardedBuffer and decodes
 * it only when the result code says wide string.
 */
#include "tests/support/plugin_host.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iterator>

#include "platform/process.h"
#include "base/unicode.h"

namespace avf::test {

std::u16string ProgramFolder() {
  const std::u16string exe = platform::ExecutableFileName();
  // Without a separator, npos + 1 wraps to 0 and the folder is empty.
  return exe.substr(0, exe.find_last_of(u"\\/") + 1);
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  // One backslash in the folder makes the whole join use backslashes: "C:\t" and "stage/" give
  // "C:\t\stage\". A folder without one, even an empty one, uses "/".
  const char16_t separator = folder.find(u'\\') != std::u16string_view::npos ? u'\\' : u'/';
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path.push_back(separator);
  for (char16_t unit : name) path.push_back(unit == u'/' ? separator : unit);
  return path;
}

std::u16string StageFolder(std::u16string_view scenario) {
  std::u16string folder = Join(ProgramFolder(), u"stage/");
  folder = Join(folder, scenario);
  // Added unconditionally, so `scenario` comes without a trailing separator.
  folder.push_back(folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/');
  return folder;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Narrow(std::u16string_view text) { return unicode::Utf16ToUtf8(text); }
std::u16string Widen(std::string_view text) { return unicode::Utf8ToUtf16(text); }

std::pair<std::int32_t, std::u16string> Plugin::Text(std::u16string_view path,
                                                     std::int32_t field, std::int32_t unit) {
  GuardedBuffer buffer(hostside::kValueBytes);
  const std::int32_t code = Value(path, field, unit, buffer.data(), buffer.size());
  return {code, code == kFieldWideString ? buffer.Text() : std::u16string()};
}

bool GuardedBuffer::UntouchedFrom(std::size_t from) const {
  // With size 8, guard 32 and `from` 4, bytes 32 to 35 may differ; 0 to 31 and 36 to 71 must still
  // be 0xA5.
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const bool inside = i >= guard_ && i < guard_ + from;
    if (!inside && bytes_[i] != kGuard) return false;
  }
  return true;
}

std::u16string GuardedBuffer::Text() const {
  std::u16string text;
  // The bound keeps both bytes of a unit inside the buffer, so the guard is never read as text.
  for (std::size_t i = guard_; i + 1 < guard_ + size_; i += 2) {
    char16_t unit;
    std::memcpy(&unit, bytes_.data() + i, sizeof unit);
    if (unit == 0) return text;
    text.push_back(unit);
  }
  return text + u"<unterminated>";
}

}  // namespace avf::test
