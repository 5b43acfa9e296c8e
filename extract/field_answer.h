#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace avf {

// A field's answer for one file as the library's road computes it, before
// it is written into a host buffer: the result code (a field type, or -3),
// the value's bytes for number, time and date fields, and for string fields
// the whole text, which each request cuts to its own buffer.
struct FieldAnswer {
  static constexpr std::size_t kValueRoom = 8;
  std::int32_t code = 0;
  std::uint8_t size = 0;
  std::array<unsigned char, kValueRoom> bytes{};
  std::u16string text;
};

}  // namespace avf
