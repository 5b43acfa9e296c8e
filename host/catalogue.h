#pragma once

#include <cstdint>
#include <string_view>

// The catalogue the host is shown is the field table: Field(index) and
// kFieldCount.
#include "extract/field_table.h"

namespace avf {

// Writes the first min(size, maxlen - 1) bytes of `text` and a zero byte into
// `buffer`, nothing after it; nothing at all when maxlen < 1.
void CopyAsciiTruncated(char* buffer, std::string_view text, std::int32_t maxlen);

}  // namespace avf
