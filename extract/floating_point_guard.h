#pragma once

#include "platform/fpenv.h"

namespace avf {

// Shields the host's floating-point settings from the library while it opens
// and closes files: for its lifetime all six exceptions are masked; at its end
// every pending flag is cleared (also those pending before it began) and the
// six masks read at its start come back. Rounding and precision are left as
// the library set them.
class FloatingPointGuard {
 public:
  FloatingPointGuard() : held_(platform::ReadFpMasks()) {
    platform::WriteFpMasks({{platform::kFpAllExceptions, platform::kFpAllExceptions}});
  }
  ~FloatingPointGuard() {
    platform::ClearFpExceptions();
    platform::WriteFpMasks(held_);
  }
  FloatingPointGuard(const FloatingPointGuard&) = delete;
  FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;

 private:
  platform::FpMasks held_;
};

}  // namespace avf
