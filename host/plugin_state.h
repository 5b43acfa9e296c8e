#pragma once

#include <cstddef>
#include <string_view>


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

// Builds the library path and installs a new analyser, disposing of an
// installed one first; safe while requests run and from several threads.
void SetUp();

// Waits for the request inside, then closes the current file and frees the
// analyser and its library; the state is as at load afterwards.
void TearDown();

}  // namespace avf
