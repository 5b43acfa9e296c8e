#pragma once

#include "platform/fpenv.h"

namespace avf {

// The library's parsers divide by zero and overflow on damaged files, which
// would trap in a host thread that unmasked exceptions (Delphi programs such
// as the file managers do). So while it lives every exception is masked, and
// when it ends the flags the library raised are cleared and the host's own
// masks put back. Only the masks are restored: rounding and precision stay
// as the library left them, which no host has been seen to mind.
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
