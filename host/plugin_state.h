#pragma once

#include <cstddef>
#include <string_view>

#include "medialib/analyser.h"

namespace avf {

// Room of the library path, terminator included.
inline constexpr std::size_t kLibraryPathRoom = 1024;

// Room for the plugin's own file name, terminator included; longer names are
// cut to it.
inline constexpr std::size_t kModuleNameRoom = 1023;

// Writes into `library_path` the library's `file_name` in the folder of
// `module_name`: its drive ("X:") and directory up to its last "\" or "/";
// when the directory has 260 characters or more, the bare file name.
void BuildLibraryPath(std::u16string_view module_name, std::u16string_view file_name,
                      char16_t (&library_path)[kLibraryPathRoom]);

// The installed analyser, or nullptr before set-up, after the teardown, or
// when it could not be allocated.
extern constinit medialib::Analyser* g_analyser;

// Builds the library path and installs a new analyser (disposing of an
// installed one first).
void SetUp();

// Closes the current file, frees the analyser and its library, destroys the
// lock; the state is as at load afterwards.
void TearDown();

}  // namespace avf
