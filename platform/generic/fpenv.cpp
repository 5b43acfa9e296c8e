// One floating-point unit, reached through the C library: the exception
// masks through its trap controls (fegetexcept, feenableexcept and
// fedisableexcept, the GNU extensions of <fenv.h>), the pending flags through
// <cfenv>. Many processors cannot trap at all (most 64-bit ARM cores, and
// qemu's emulation of any): there every exception reads as masked and
// unmasking one changes nothing, so a host keeps what it had. The denormal
// operand has no trap control here and always reads as masked.
#include <fenv.h>

#include <cfenv>

#include "platform/fpenv.h"

namespace avf::platform {
namespace {

struct MaskBit {
  std::uint32_t encoded;
  int trap;
};
constexpr MaskBit kMaskBits[] = {
    {kFpInvalid, FE_INVALID},     {kFpZeroDivide, FE_DIVBYZERO}, {kFpOverflow, FE_OVERFLOW},
    {kFpUnderflow, FE_UNDERFLOW}, {kFpInexact, FE_INEXACT},
};

}  // namespace

FpMasks ReadFpMasks() {
  const int trapping = fegetexcept();
  std::uint32_t masks = kFpAllExceptions;
  for (const MaskBit& bit : kMaskBits) {
    if (trapping != -1 && (trapping & bit.trap)) masks &= ~bit.encoded;
  }
  return {{masks, kFpAllExceptions}};
}

void WriteFpMasks(const FpMasks& masks) {
  int trap = 0;
  int mask = 0;
  for (const MaskBit& bit : kMaskBits) {
    ((masks.unit[0] & bit.encoded) ? mask : trap) |= bit.trap;
  }
  // Masking first, so that traps a processor refuses to enable leave the
  // others as asked.
  if (mask != 0) fedisableexcept(mask);
  if (trap != 0) feenableexcept(trap);
}

void ClearFpExceptions() { std::feclearexcept(FE_ALL_EXCEPT); }

}  // namespace avf::platform
