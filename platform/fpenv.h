#pragma once

#include <cstdint>

namespace avf::platform {

// Exception-mask bits in the host platform's control-word encoding: a set bit
// masks (silences) that floating-point exception.
inline constexpr std::uint32_t kFpInvalid = 0x10;
inline constexpr std::uint32_t kFpDenormal = 0x80000;
inline constexpr std::uint32_t kFpZeroDivide = 0x8;
inline constexpr std::uint32_t kFpOverflow = 0x4;
inline constexpr std::uint32_t kFpUnderflow = 0x2;
inline constexpr std::uint32_t kFpInexact = 0x1;
inline constexpr std::uint32_t kFpAllExceptions = 0x8001F;

// The calling thread's exception masks, one word per floating-point unit
// (x86: the x87 unit, then SSE; elsewhere the first word only, the second
// reading as all masked), each in the encoding above and holding only those
// bits. An exception the processor cannot trap reads as masked.
struct FpMasks {
  std::uint32_t unit[2];
};

FpMasks ReadFpMasks();

// Sets every unit's six masks to the matching bits of `masks`; all other
// control bits (rounding, precision) stay as they are.
void WriteFpMasks(const FpMasks& masks);

// Clears every pending exception flag of every unit.
void ClearFpExceptions();

}  // namespace avf::platform
