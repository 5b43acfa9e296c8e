#include "platform/process.h"

#include "platform/unicode.h"

namespace avf::platform {

// POSIX arguments are bytes; file names are taken to be UTF-8.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(unicode::Utf8ToUtf16(argv[i]));
  return arguments;
}

}  // namespace avf::platform
