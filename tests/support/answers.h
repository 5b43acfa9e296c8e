#pragma once

// Every request a host can make of a file, and an answer as the host sees it:
// what tests that compare the plugin's answers for whole files share.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/plugin_host.h"

namespace avf::test {

// Bytes of the host's value buffer in these tests, as Double Commander gives.
using hostside::kValueBytes;

// One request a host can make of a file: a field and one of its units.
struct FieldUnit {
  std::int32_t field;
  std::int32_t unit;
  std::int32_t type;  // the catalogue's type of the field
};

// Every field with every unit the plugin's catalogue lists (unit 0 for a
// field without units), read through ContentGetSupportedField.
std::vector<FieldUnit> EveryFieldAndUnit(const Plugin& plugin);

// A value request's outcome as the host sees it: the code, and what was
// written (the text of a string field, the bytes of any other value).
struct Answer {
  std::int32_t code = 0;
  std::u16string text;
  std::vector<unsigned char> bytes;
  bool operator==(const Answer&) const = default;
};

// Bytes a value of the result code's type takes; 0 for the other codes.
std::size_t ValueSize(std::int32_t code);

// Asks `request` of `path` into a guarded buffer of kValueBytes. Adds a test
// failure (naming `path`) when anything is written outside the value's own
// bytes, when a text is not terminated, or when something is written without
// a type being returned.
Answer Ask(Plugin& plugin, std::u16string_view path, const FieldUnit& request);

// The code, and the value if there is one, for messages.
std::string Describe(const Answer& answer);
inline void PrintTo(const Answer& answer, std::ostream* out) { *out << Describe(answer); }

}  // namespace avf::test
