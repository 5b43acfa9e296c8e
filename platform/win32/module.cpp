#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/long_path.h"
#include "platform/module.h"

namespace avf::platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The plugin module's own handle; the entry point records it before any export
// can run. In a program that links this code directly it stays null, which
// names the program itself.
constinit HMODULE g_own_module = nullptr;

wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The file name of `module` into `room` units; the length before the
// terminator, 0 on failure. A cut name is terminated here: older systems
// leave it unterminated.
std::size_t ModuleFileName(HMODULE module, char16_t* buffer, std::size_t room) {
  if (room == 0) return 0;
  const DWORD size = room > MAXDWORD ? MAXDWORD : static_cast<DWORD>(room);
  const DWORD length = GetModuleFileNameW(module, Wide(buffer), size);
  if (length == 0) return 0;
  if (length >= size) {
    buffer[size - 1] = u'\0';
    return size - 1;
  }
  return length;
}

}  // namespace

std::size_t OwnModuleFileName(char16_t* buffer, std::size_t room) {
  return ModuleFileName(g_own_module, buffer, room);
}

// A path with a folder is loaded from there alone (in the long form when it
// is too long for an ordinary name). A bare file name is looked for only in
// the program's folder and the system folder: the loader's ordinary search
// would also try the current folder, which is whatever the user browses.
ModuleHandle LoadModule(const char16_t* path) {
  const std::u16string_view name(path);
  if (name.find_first_of(u"\\/") != name.npos) {
    if (name.size() < kOrdinaryPathLimit) return LoadLibraryW(Wide(path));
    return LoadLibraryW(Wide(LongPathForm(name).c_str()));
  }
  if (name.empty()) return nullptr;
  // The search flags exist where AddDllDirectory does (Windows 8, and 7 or
  // Vista with the loader update); older loaders get the same two folders
  // by full name.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr) {
    return LoadLibraryExW(Wide(path), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  std::u16string program(32768, u'\0');
  program.resize(ModuleFileName(nullptr, program.data(), program.size()));
  program.resize(program.find_last_of(u"\\/") + 1);
  std::u16string system(MAX_PATH, u'\0');
  const UINT length = GetSystemDirectoryW(Wide(system.data()), MAX_PATH);
  system.resize(length > 0 && length < MAX_PATH ? length : 0);
  if (!system.empty()) system += u'\\';
  for (std::u16string folder : {program, system}) {
    if (folder.empty()) continue;
    folder += name;
    if (const ModuleHandle module = LoadModule(folder.c_str())) return module;
  }
  return nullptr;
}

void* ResolveSymbol(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The module that holds this code, found by the address of its own data and
// pinned: the loader ignores every
// later FreeLibrary of it.
bool PinOwnModule() {
  HMODULE pinned = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&g_own_module), &pinned) != 0;
}

}  // namespace avf::platform

// The module's entry point: records the module's handle on attachment, so
// that the plugin can find its own folder, and asks for no calls when host
// threads start and end, which would only cost the host time. Nothing is
// set up or torn down here (the loader lock is held); always success.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    avf::platform::g_own_module = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
