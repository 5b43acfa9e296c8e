// The plugin's exports. The host is not C++, and an exception reaching it
// would end the process: the three that do work that can fail (set-up,
// value request, teardown) catch everything raised below them; the other
// four copy constant text, return, or stop a worker, which raises nothing:
// they are noexcept.
#include "interface/content_plugin.h"

#include <algorithm>
#include <string_view>

#include "extract/field_table.h"
#include "extract/value_request.h"
#include "host/plugin_state.h"

using namespace avf;

namespace {

// Writes the first min(size, maxlen - 1) bytes of `text` and a zero byte into
// `buffer`, nothing after it; nothing at all when maxlen < 1.
void CopyAsciiTruncated(char* buffer, std::string_view text, std::int32_t maxlen) noexcept {
  if (maxlen < 1) return;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(maxlen) - 1);
  std::copy_n(text.data(), length, buffer);
  buffer[length] = '\0';
}

}  // namespace

extern "C" {

std::int32_t AVF_HOST_CALL ContentGetDetectString(char* detect_string,
                                                  std::int32_t maxlen) noexcept {
  CopyAsciiTruncated(detect_string, "", maxlen);
  return 0;
}

std::int32_t AVF_HOST_CALL ContentGetSupportedField(std::int32_t field_index, char* field_name,
                                                    char* units, std::int32_t maxlen) noexcept {
  if (static_cast<std::uint32_t>(field_index) >= static_cast<std::uint32_t>(kFieldCount)) {
    return kNoFieldHere;
  }
  const FieldRow& field = Field(field_index);
  CopyAsciiTruncated(field_name, field.name, maxlen);
  CopyAsciiTruncated(units, field.units, maxlen);
  return field.type;
}

std::int32_t AVF_HOST_CALL ContentGetValue(char*, std::int32_t, std::int32_t, void*, std::int32_t,
                                           std::int32_t) noexcept {
  return kFileError;
}

std::int32_t AVF_HOST_CALL ContentGetValueW(char16_t* file_name, std::int32_t field_index,
                                            std::int32_t unit_index, void* field_value,
                                            std::int32_t maxlen, std::int32_t flags) {
  try {
    return RequestValue(file_name, field_index, unit_index, field_value, maxlen, flags);
  } catch (...) {
    return kFileError;
  }
}

void AVF_HOST_CALL ContentSetDefaultParams(ContentDefaultParamStruct*) {
  try {
    SetUp();
  } catch (...) {
  }
}

void AVF_HOST_CALL ContentStopGetValue(char*) noexcept {}

void AVF_HOST_CALL ContentStopGetValueW(char16_t* file_name) noexcept {
  if (file_name != nullptr) StopFile(file_name);
}

void AVF_HOST_CALL ContentPluginUnloading(void) {
  try {
    TearDown();
  } catch (...) {
  }
}

}  // extern "C"
