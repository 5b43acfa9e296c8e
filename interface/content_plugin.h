#pragma once

// The plugin's exports, as the host's content-plugin interface declares them.
// They are the module's only C surface; every one of them catches whatever is
// raised inside, so nothing crosses into the host.

#include <cstdint>

#include "platform/callconv.h"

extern "C" {

// What the host passes once after loading. The plugin reads none of it; a
// host may pass a longer settings path and says so in `size`.
struct ContentDefaultParamStruct {
  std::int32_t size;
  std::uint32_t plugin_interface_version_low;
  std::uint32_t plugin_interface_version_high;
  char default_ini_name[260];
};

// Writes the empty detection string (one zero byte); 0.
AVF_EXPORT std::int32_t AVF_HOST_CALL ContentGetDetectString(char* detect_string,
                                                             std::int32_t maxlen) noexcept;

// Name and units of field `field_index` into the two `maxlen`-byte buffers, cut
// and terminated; the field's type, or 0 (buffers untouched) past the last.
AVF_EXPORT std::int32_t AVF_HOST_CALL ContentGetSupportedField(std::int32_t field_index,
                                                               char* field_name, char* units,
                                                               std::int32_t maxlen) noexcept;

// Values are given for wide file names only: always -2, nothing read or written.
AVF_EXPORT std::int32_t AVF_HOST_CALL ContentGetValue(char* file_name, std::int32_t field_index,
                                                      std::int32_t unit_index, void* field_value,
                                                      std::int32_t maxlen,
                                                      std::int32_t flags) noexcept;

// The value of one field of one file into `field_value` (`maxlen` bytes); the
// field's type on success, else 0 (delayed), -1, -2 or -3.
AVF_EXPORT std::int32_t AVF_HOST_CALL ContentGetValueW(char16_t* file_name,
                                                       std::int32_t field_index,
                                                       std::int32_t unit_index, void* field_value,
                                                       std::int32_t maxlen, std::int32_t flags);

// Finds and loads the analysis library beside the plugin and makes the analyser.
AVF_EXPORT void AVF_HOST_CALL ContentSetDefaultParams(ContentDefaultParamStruct* params);

// The host's request to stop the work on a file (Total Commander's, when the
// user leaves a folder). The narrow one does nothing: a Unicode host stops by
// the wide name. The wide one ends at once the worker's work on `file_name`,
// whose request then answers a file error; the file is not remembered as
// failed, and its next request tries it again. The library in the host's
// own process cannot be cut short safely: there nothing is stopped.
AVF_EXPORT void AVF_HOST_CALL ContentStopGetValue(char* file_name) noexcept;
AVF_EXPORT void AVF_HOST_CALL ContentStopGetValueW(char16_t* file_name) noexcept;

// The host's last call: closes the file, frees the analyser and the library.
AVF_EXPORT void AVF_HOST_CALL ContentPluginUnloading(void);

}  // extern "C"
