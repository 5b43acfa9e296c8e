// The x87 unit and SSE each keep their own exception masks and flags, and a
// library may use either: both are read, set and cleared together.
#include <cstdint>

#include "platform/fpenv.h"

namespace avf::platform {
namespace {

// Position of each exception's mask bit: in the x87 control word, in MXCSR.
struct MaskBit {
  std::uint32_t encoded;
  unsigned x87;
  unsigned sse;
};
constexpr MaskBit kMaskBits[] = {
    {kFpInvalid, 0, 7},  {kFpDenormal, 1, 8},  {kFpZeroDivide, 2, 9},
    {kFpOverflow, 3, 10}, {kFpUnderflow, 4, 11}, {kFpInexact, 5, 12},
};
constexpr std::uint32_t kMxcsrFlags = 0x3F;

std::uint16_t ReadX87() {
  std::uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void WriteX87(std::uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

std::uint32_t ReadMxcsr() {
  std::uint32_t word;
  __asm__ __volatile__("stmxcsr %0" : "=m"(word));
  return word;
}

void WriteMxcsr(std::uint32_t word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word)); }

std::uint32_t Encode(std::uint32_t word, unsigned MaskBit::*position) {
  std::uint32_t encoded = 0;
  for (const MaskBit& bit : kMaskBits) {
    if (word & (1u << bit.*position)) encoded |= bit.encoded;
  }
  return encoded;
}

std::uint32_t Apply(std::uint32_t word, std::uint32_t encoded, unsigned MaskBit::*position) {
  for (const MaskBit& bit : kMaskBits) {
    const std::uint32_t native = 1u << bit.*position;
    word = (encoded & bit.encoded) ? (word | native) : (word & ~native);
  }
  return word;
}

}  // namespace

FpMasks ReadFpMasks() {
  return {{Encode(ReadX87(), &MaskBit::x87), Encode(ReadMxcsr(), &MaskBit::sse)}};
}

void WriteFpMasks(const FpMasks& masks) {
  WriteX87(static_cast<std::uint16_t>(Apply(ReadX87(), masks.unit[0], &MaskBit::x87)));
  WriteMxcsr(Apply(ReadMxcsr(), masks.unit[1], &MaskBit::sse));
}

void ClearFpExceptions() {
  __asm__ __volatile__("fnclex");
  WriteMxcsr(ReadMxcsr() & ~kMxcsrFlags);
}

}  // namespace avf::platform
