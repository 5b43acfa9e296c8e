#pragma once

#include <string>
#include <vector>

namespace avf::platform {

// The program's command-line arguments after the program name, as UTF-16.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

}  // namespace avf::platform
