// The standard floating-point environment offers no portable control of the
// exception masks: exceptions never trap here, so every mask reads as set and
// writing masks changes nothing; pending flags are cleared through <cfenv>.
#include <cfenv>

#include "platform/fpenv.h"

namespace avf::platform {

FpMasks ReadFpMasks() { return {{kFpAllExceptions, kFpAllExceptions}}; }

void WriteFpMasks(const FpMasks&) {}

void ClearFpExceptions() { std::feclearexcept(FE_ALL_EXCEPT); }

}  // namespace avf::platform
