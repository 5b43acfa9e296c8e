#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/module.h"
#include "base/unicode.h"

namespace avf::platform {
namespace {

// Any object of this module serves to ask the loader which file holds it.
const char kOwnAddressAnchor = 0;

// Makes a relative name absolute against the working directory, without
// resolving links: the plugin's folder is the one the host loaded it from.
std::string Absolute(const char* name) {
  if (name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return name;
  std::string path = cwd;
  if (path.back() != '/') path.push_back('/');
  const std::string_view rest(name);
  return path.append(rest.substr(rest.starts_with("./") ? 2 : 0));
}

}  // namespace

std::size_t OwnModuleFileName(char16_t* buffer, std::size_t room) {
  if (room == 0) return 0;
  Dl_info info{};
  if (dladdr(&kOwnAddressAnchor, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return 0;
  }
  const std::u16string name = unicode::Utf8ToUtf16(Absolute(info.dli_fname));
  const std::size_t length = std::min(name.size(), room - 1);
  std::copy_n(name.data(), length, buffer);
  buffer[length] = u'\0';
  return length;
}

ModuleHandle LoadModule(const char16_t* path) {
  std::string name = unicode::Utf16ToUtf8(path);
  struct stat status{};
  const std::size_t slash = name.rfind('/');
  // A library installed by the package manager lives where the loader looks,
  // not beside the plugin: only a file that is really there is loaded by path.
  if (slash != std::string::npos && stat(name.c_str(), &status) != 0) {
    name.erase(0, slash + 1);
  }
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ResolveSymbol(ModuleHandle module, const char* name) {
  return dlsym(module, name);
}

void ReleaseModule(ModuleHandle module) { dlclose(module); }

// A second load of the very file the loader holds, by the name it holds it
// under, marked never to be unloaded; the load itself is never released.
bool PinOwnModule() {
  Dl_info info{};
  if (dladdr(&kOwnAddressAnchor, &info) == 0 || info.dli_fname == nullptr) return false;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace avf::platform
