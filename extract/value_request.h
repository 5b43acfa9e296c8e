#pragma once

#include <cstdint>


namespace avf {

// One value request of the host, answered through the installed analyser:
// writes the value of field `field_index` of the file at
// the terminated `path` into `value` (`maxlen` bytes, read by string fields
// only) and returns the field's type, or 0 when flag bit 0 asks to delay, -1
// for an index outside the catalogue, -2 when there is no analyser or buffer
// or the file does not open, -3 when the file yields no value; nothing is
// written unless a type is returned.
std::int32_t RequestValue(const char16_t* path,
                          std::int32_t field_index, std::int32_t unit_index, void* value,
                          std::int32_t maxlen, std::int32_t flags);

}  // namespace avf
