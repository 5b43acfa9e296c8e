#pragma once

// What the benchmark programs share of the command line: their own options,
// and running another program.

#include <filesystem>
#include <string>
#include <vector>

namespace avf::bench {

// Whether `argument` is `name=VALUE`; VALUE goes to `value` when it is.
bool TakeOption(const char* argument, const char* name, std::string& value);

// Runs `argv` (found on PATH), its standard output to `output` (made anew)
// and its errors thrown away; false when it could not be started or failed.
bool RunProgram(const std::vector<std::string>& argv,
                const std::filesystem::path& output = "/dev/null");

}  // namespace avf::bench
