#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"

namespace avf::platform {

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

}  // namespace avf::platform
