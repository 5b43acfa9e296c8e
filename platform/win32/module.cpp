#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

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

// The loader's own rules apply: a path that names no file fails, and a bare
// file name is looked for along the loader's search order.
ModuleHandle LoadModule(const char16_t* path) { return LoadLibraryW(Wide(path)); }

void* ResolveSymbol(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace avf::platform

// The module's entry point: records the module's handle on attachment and
// turns off the per-thread notifications, which the plugin has no use for.
// Every other notification does nothing; the result is always success.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    avf::platform::g_own_module = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
