#pragma once

// Damaged copies of media files, the same on every machine for a seed: the
// search for files the library cannot finish with, and the tests that keep
// what it found.

#include <cstdint>
#include <string>

namespace avf::test {

// `bytes` with one to eight damages chosen by `seed` (overwritten bytes,
// flipped bits, boundary values of 16 and 32 bits in either byte order,
// blocks copied within the file); the size stays. Empty bytes stay empty.
std::string MutateMedia(const std::string& bytes, std::uint32_t seed);

}  // namespace avf::test
