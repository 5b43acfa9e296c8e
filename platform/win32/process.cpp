#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"

namespace avf::platform {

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

}  // namespace avf::platform
