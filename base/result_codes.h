#pragma once

#include <cstdint>

namespace avf {

// Kinds of value a field yields; a value request that succeeds returns its
// field's type.
enum FieldType : std::int32_t {
  kFieldNumber = 1,      // one signed 32-bit integer
  kFieldTime = 5,        // one HostTime
  kFieldDateTime = 10,   // one HostDateTime
  kFieldWideString = 11  // UTF-16 text and a terminator
};

// The host's other answers.
inline constexpr std::int32_t kNoFieldHere = 0;  // catalogue: no field at this index
inline constexpr std::int32_t kDelayed = 0;      // value request: ask again later
inline constexpr std::int32_t kNoSuchField = -1;
inline constexpr std::int32_t kFileError = -2;
inline constexpr std::int32_t kFieldEmpty = -3;

}  // namespace avf
