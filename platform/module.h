#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace avf::platform {

// An opaque handle of a loaded module; nullptr stands for none.
using ModuleHandle = void*;

// Writes this plugin module's full file name into `buffer` (`room` units,
// terminator included), cut to fit like the platform does; returns the units
// written before the terminator, 0 when the name cannot be had.
std::size_t OwnModuleFileName(char16_t* buffer, std::size_t room);

// Loads the module named by the terminated `path`, however long; nullptr on
// failure. A bare file name is looked for only where the platform keeps
// libraries (on Windows the program's folder and the system folder), never
// in the current folder. Where the platform has a system-wide library
// install, a path whose file does not exist falls back to that search for
// its bare file name.
ModuleHandle LoadModule(const char16_t* path);

// Address of the exported `name` in `module`; nullptr when it lacks it.
void* ResolveSymbol(ModuleHandle module, const char* name);

// Drops one load of `module`.
void ReleaseModule(ModuleHandle module);

// Keeps this plugin module in the process until it ends, whatever releases
// of it follow, so that a thread still inside its code can return there;
// false when the platform refused.
bool PinOwnModule();

}  // namespace avf::platform
