#include "platform/process.h"

#include <dlfcn.h>

#include <climits>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <string>
#include <unistd.h>

#include "base/unicode.h"

namespace avf::platform {

ModuleHandle LoadModuleAt(const std::u16string& path) {
  return dlopen(unicode::Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::u16string ExecutableFileName() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return unicode::Utf8ToUtf16(std::string_view(path, static_cast<std::size_t>(length)));
}

// POSIX arguments are bytes; file names are taken to be UTF-8.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(unicode::Utf8ToUtf16(argv[i]));
  return arguments;
}



// The C library's own table, read in a UTF-8 locale whatever the program's
// locale is; a code point it does not know (newer than its tables, or not
// printable) counts as one column.
int TerminalWidth(char32_t code_point) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return 1;
  const locale_t previous = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(code_point));
  uselocale(previous);
  return width < 0 ? 1 : width;
}

}  // namespace avf::platform
