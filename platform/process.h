#pragma once

#include <string>
#include <vector>

#include "platform/module.h"

namespace avf::platform {

// For the programs that host the plugin (the command-line host, the tests),
// not for the plugin module itself.

// Loads the module at `path` by the loader's own rules, as a host program
// loads a plugin: none of the plugin's search rules for its library apply.
// nullptr on failure; release it with ReleaseModule.
ModuleHandle LoadModuleAt(const std::u16string& path);

// Full file name of the running program; empty when it cannot be had.
std::u16string ExecutableFileName();

// The program's command-line arguments after the program name, as UTF-16.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

// Terminal columns that `code_point` takes: 0 for combining marks and other
// zero-width characters, 2 for East Asian wide characters and emoji, else 1.
int TerminalWidth(char32_t code_point);

}  // namespace avf::platform
