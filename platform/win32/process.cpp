#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"

#include "platform/long_path.h"

namespace avf::platform {

// A name past the ordinary limit goes in its long form, as hosts that take
// long names pass it; nothing else is changed.
ModuleHandle LoadModuleAt(const std::u16string& path) {
  const std::u16string name = path.size() < kOrdinaryPathLimit ? path : LongPathForm(path);
  return LoadLibraryW(reinterpret_cast<const wchar_t*>(name.c_str()));
}

std::u16string ExecutableFileName() {
  // Long-path names may exceed MAX_PATH: grow until the name fits.
  std::u16string name(MAX_PATH, u'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(name.size());
    const DWORD length =
        GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(name.data()), size);
    if (length == 0) return {};
    if (length < size || name.size() >= 32768) {
      name.resize(length < size ? length : size - 1);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

// The narrow argv is in the ANSI code page, which cannot name every file:
// the wide command line is parsed again instead.
std::vector<std::u16string> CommandLineArguments(int, char**) {
  std::vector<std::u16string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    const wchar_t* argument = wide[i];
    arguments.emplace_back(argument, argument + lstrlenW(argument));
  }
  LocalFree(wide);
  return arguments;
}

// Windows' C library has no wcwidth: the ranges of zero-width and of wide
// characters that file names hold.
int TerminalWidth(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kZeroWidth[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
      {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
      {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x25FD, 0x25FE},
      {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
      {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
      {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD}};
  for (const Range& range : kZeroWidth) {
    if (cp >= range.first && cp <= range.last) return 0;
  }
  for (const Range& range : kWide) {
    if (cp >= range.first && cp <= range.last) return 2;
  }
  return 1;
}

}  // namespace avf::platform
