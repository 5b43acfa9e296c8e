/*
 * Walks the plugin's field catalogue into a list of requests, puts a request to a path, and keeps
 * the outcome in a form that tests can compare. The result code decides how the buffer is read: as
 * text, as a fixed number of bytes, or as nothing at all. Stray writes are reported as non-fatal
 * failures, so the caller still gets its answer.
 */
#include "tests/support/answers.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/result_codes.h"

namespace avf::test {

std::vector<FieldUnit> EveryFieldAndUnit(const Plugin& plugin) {
  std::vector<FieldUnit> requests;
  // Field indexes run up from 0 until the plugin returns type 0, the loop's only way out.
  for (std::int32_t field = 0;; ++field) {
    char name[256] = {};
    char units[256] = {};
    // One size is passed for both buffers, so they must stay equally long.
    const std::int32_t type =
        plugin.Exports().get_supported_field(field, name, units, sizeof name);
    if (type == 0) break;
    std::int32_t count = 1;
    // Bars separate units: "a|b|c" has two, giving units 0 to 2.
    for (const char* c = units; *c != '\0'; ++c) count += *c == '|';
    for (std::int32_t unit = 0; unit < count; ++unit) requests.push_back({field, unit, type});
  }
  return requests;
}

std::size_t ValueSize(std::int32_t code) {
  switch (code) {
    case kFieldNumber: return 4;
    case kFieldTime: return 6;
    case kFieldDateTime: return 8;
    default: return 0;
  }
}

Answer Ask(Plugin& plugin, std::u16string_view path, const FieldUnit& request) {
  GuardedBuffer buffer(kValueBytes);
  Answer answer;
  answer.code = plugin.Value(path, request.field, request.unit, buffer.data(), buffer.size());
  const auto where = [&] {
    return Narrow(path.substr(0, 200)) + " field " + std::to_string(request.field) + " unit " +
           std::to_string(request.unit) + " code " + std::to_string(answer.code);
  };
  if (answer.code == kFieldWideString) {
    answer.text = buffer.Text();
    if (answer.text.ends_with(u"<unterminated>")) ADD_FAILURE() << "unterminated: " << where();
    // Two bytes per UTF-16 unit plus the terminator: 11 units may touch 24 bytes.
    if (!buffer.UntouchedFrom(2 * (answer.text.size() + 1))) {
      ADD_FAILURE() << "written past the terminator: " << where();
    }
  } else if (const std::size_t size = ValueSize(answer.code); size != 0) {
    const auto* bytes = static_cast<const unsigned char*>(buffer.data());
    answer.bytes.assign(bytes, bytes + size);
    if (!buffer.UntouchedFrom(size)) ADD_FAILURE() << "written past the value: " << where();
  } else if (!buffer.Untouched()) {
    ADD_FAILURE() << "written without a value: " << where();
  }
  return answer;
}

std::string Describe(const Answer& answer) {
  std::string text = "code " + std::to_string(answer.code);
  if (answer.code == kFieldWideString) text += " \"" + Narrow(answer.text) + "\"";
  for (unsigned char byte : answer.bytes) {
    // Exactly a space, two digits and the terminating null.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  return text;
}

}  // namespace avf::test
