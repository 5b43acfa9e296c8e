#pragma once

#include <string>
#include <vector>

namespace avf::platform {

// For the programs that host the plugin (the command-line host, the tests),
// not for the plugin module itself.

// Full file name of the running program; empty when it cannot be had.
std::u16string ExecutableFileName();

// The program's command-line arguments after the program name, as UTF-16.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

// Terminal columns that `code_point` takes: 0 for combining marks and other
// zero-width characters, 2 for East Asian wide characters and emoji, else 1.
int TerminalWidth(char32_t code_point);

}  // namespace avf::platform
