#pragma once

#include <cstddef>
#include <string_view>


namespace avf {

// Room for the plugin's own file name, terminator included; a name that fills
// it may have been cut and is not used.
inline constexpr std::size_t kModuleNameRoom = 1023;

// Room of the library path, terminator included: the folder of any name that
// fits the room above, and the library's file name.
inline constexpr std::size_t kLibraryPathRoom = kModuleNameRoom + 32;

// Writes into `library_path` the library's `file_name` in the folder of
// `module_name`: its drive ("X:") and directory up to its last "\" or "/",
// however long; the bare file name when there is no folder, or when the
// folder leaves no room for the file name.
void BuildLibraryPath(std::u16string_view module_name, std::u16string_view file_name,
                      char16_t (&library_path)[kLibraryPathRoom]);

// One host object's set-up: counted, then builds the library path and
// installs a new analyser, disposing of an installed one first (a worker's
// file in progress is ended, not waited for), and only then empties the
// store; safe while requests run and from several threads.
void SetUp();

// The host's stop request for the terminated `path`: ends at once a
// worker's work on that file (worker/client.h).
void StopFile(const char16_t* path) noexcept;

// One host object's unloading. Only the last of as many unloadings as there
// were set-ups tears down: it waits for the request inside, then closes the
// current file and frees the analyser and its library, and the state is as at
// load afterwards. An unloading with no set-up left to match does nothing.
void TearDown();

}  // namespace avf
