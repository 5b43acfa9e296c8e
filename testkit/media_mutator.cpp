/*
 * Turns a byte string and a seed into a damaged copy of the same length. MutateMedia draws how
 * many damages to make, then a place and a kind for each, and writes them over the copy; Store
 * lays down the multi-byte values. Every draw advances one generator, so adding, dropping or
 * reordering a draw changes the result of existing seeds.
 */
#include "testkit/media_mutator.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace avf::test {
namespace {

// Values that sizes and counts in media headers meet at their edges.
constexpr std::uint32_t kBoundaries[] = {
    0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

void Store(std::string& bytes, std::size_t at, std::uint32_t value, int width, bool big_endian) {
  // A value that starts too near the end is cut there, so the size never grows.
  for (int i = 0; i < width && at + i < bytes.size(); ++i) {
    // 0x8000 in two bytes becomes 80 00 in big-endian order (shifts 8, 0) and 00 80 in
    // little-endian order (shifts 0, 8).
    const int shift = 8 * (big_endian ? width - 1 - i : i);
    bytes[at + i] = static_cast<char>(value >> shift);
  }
}

}  // namespace

std::string MutateMedia(const std::string& bytes, std::uint32_t seed) {
  std::string damaged = bytes;
  // The modulo by the size below would divide by zero.
  if (damaged.empty()) return damaged;
  // mt19937's output is fixed by the standard; the distributions are not,
  // so every choice is taken from its raw numbers.
  std::mt19937 random(seed);
  const std::size_t size = damaged.size();
  const std::uint32_t damages = 1 + random() % 8;
  for (std::uint32_t n = 0; n < damages; ++n) {
    const std::size_t at = random() % size;
    switch (random() % 5) {
      case 0:
        damaged[at] = static_cast<char>(random());
        break;
      case 1:
        damaged[at] = static_cast<char>(damaged[at] ^ (1u << random() % 8));
        break;
      case 2:
      case 3: {
        const std::uint32_t value = kBoundaries[random() % std::size(kBoundaries)];
        // Two bytes keep only the low half of the value: 0x7FFFFFFF is stored as 0xFFFF.
        const int width = random() % 2 == 0 ? 2 : 4;
        Store(damaged, at, value, width, random() % 2 == 0);
        break;
      }
      default: {
        // Both places lie below the size, so at least one byte is copied. With size 100, from 90,
        // at 40 and 30 drawn, the length is 10.
        const std::size_t from = random() % size;
        const std::size_t length =
            std::min<std::size_t>({1 + random() % 64, size - from, size - at});
        // Reads the undamaged input, so source and target cannot overlap and earlier damages are
        // not spread.
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length,
                    damaged.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
    }
  }
  return damaged;
}

}  // namespace avf::test
