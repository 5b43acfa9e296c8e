#include "host/catalogue.h"

#include <algorithm>
#include <array>

namespace avf {
namespace {

constexpr std::string_view kBitrateUnits = "bps|kbps|Mbps";
constexpr std::string_view kSamplingRateUnits = "Hz|kHz";
constexpr std::string_view kVideoFormatDetails =
    "name|info|version|profile|bvop|qpel|gmc|matrix|matrix data|cabac|refframes|pulldown";
constexpr std::string_view kAudioFormatDetails =
    "name|info|version|profile|sbr|ps|floor|firm|endianness|sign|law|itu";

constexpr std::array<FieldDescriptor, kFieldCount> kCatalogue = {{
    {"duration", kFieldTime, ""},
    {"audio codec", kFieldWideString, ""},
    {"video codec", kFieldWideString, ""},
    {"overall bitrate", kFieldNumber, kBitrateUnits},
    {"video bitrate", kFieldNumber, kBitrateUnits},
    {"audio bitrate", kFieldNumber, kBitrateUnits},
    {"audio bitrate mode", kFieldWideString, ""},
    {"audio channels", kFieldWideString, ""},
    {"audio sampling rate", kFieldNumber, kSamplingRateUnits},
    {"width", kFieldNumber, ""},
    {"height", kFieldNumber, ""},
    {"frame size", kFieldWideString, ""},
    {"depth", kFieldNumber, ""},
    {"aspect ratio", kFieldWideString, ""},
    {"frame rate", kFieldWideString, ""},
    {"video format", kFieldWideString, kVideoFormatDetails},
    {"audio format", kFieldWideString, kAudioFormatDetails},
    {"video encoded library", kFieldWideString, ""},
    {"video encoded library settings", kFieldWideString, ""},
    {"general format", kFieldWideString, ""},
    {"video title", kFieldWideString, ""},
    {"encoded date", kFieldDateTime, ""},
    {"recorded date", kFieldDateTime, ""},
}};

}  // namespace

const FieldDescriptor& Field(std::int32_t index) { return kCatalogue[static_cast<std::size_t>(index)]; }

void CopyAsciiTruncated(char* buffer, std::string_view text, std::int32_t maxlen) {
  if (maxlen < 1) return;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(maxlen) - 1);
  std::copy_n(text.data(), length, buffer);
  buffer[length] = '\0';
}

}  // namespace avf
