#include "platform/process.h"

#include <climits>
#include <string>
#include <unistd.h>

#include "platform/unicode.h"

namespace avf::platform {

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

}  // namespace avf::platform
