#pragma once

// Counts, from inside the process, the opens of one file, the bytes read
// from it and the reads of its stamp by name (stat), whoever makes them: the plugin, the library, the C++ streams. The
// counting library (file_opens.cpp) defines the C library's open and read
// calls itself and hands each call on to the C library's own; a program
// linked with it, or started with it in LD_PRELOAD, has its calls seen.

#include <cstdint>

extern "C" {
// Starts counting the opens of `path` (as the opener names it, an absolute
// path here) from zero; nullptr stops counting.
void avf_count_file(const char* path);
// Opens of the counted file since avf_count_file.
std::uint64_t avf_counted_opens();
// Bytes read from descriptors opened on the counted file since then.
std::uint64_t avf_counted_bytes();
// Calls of stat on the counted file's name since then.
std::uint64_t avf_counted_stats();
}
