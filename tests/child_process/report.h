#pragma once

#include <cstdint>

namespace avf::test {

// What the child-process test helper answers to a probe: whether the thing
// it tried worked, and the system's error code or the value it read.
struct Report {
  std::uint32_t ok = 0;
  std::uint32_t detail = 0;
};

}  // namespace avf::test
