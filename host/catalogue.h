#pragma once

#include <cstdint>
#include <string_view>

#include "host/result_codes.h"

namespace avf {

inline constexpr std::int32_t kFieldCount = 23;

// One field as the host is shown it.
struct FieldDescriptor {
  std::string_view name;   // lower-case ASCII words
  FieldType type;
  std::string_view units;  // "|"-separated unit names, or empty
};

// Valid for 0 <= index < kFieldCount.
const FieldDescriptor& Field(std::int32_t index);

// Writes the first min(size, maxlen - 1) bytes of `text` and a zero byte into
// `buffer`, nothing after it; nothing at all when maxlen < 1.
void CopyAsciiTruncated(char* buffer, std::string_view text, std::int32_t maxlen);

}  // namespace avf
