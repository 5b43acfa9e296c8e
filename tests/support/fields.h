#pragma once

// Fields by name, for tests that ask for one field: the indices come from the
// plugin's field table, so a test reads as what it asks. The catalogue test
// pins the indices themselves.

#include <cstdint>
#include <string_view>

#include "extract/field_table.h"

namespace avf::test {

// The index of the field called `name`; a name not in the table does not compile.
consteval std::int32_t FieldIndex(std::string_view name) {
  for (std::int32_t i = 0; i < kFieldCount; ++i) {
    if (Field(i).name == name) return i;
  }
  throw "no such field";
}

inline constexpr std::int32_t kDuration = FieldIndex("duration");
inline constexpr std::int32_t kAudioCodec = FieldIndex("audio codec");
inline constexpr std::int32_t kVideoCodec = FieldIndex("video codec");
inline constexpr std::int32_t kOverallBitrate = FieldIndex("overall bitrate");
inline constexpr std::int32_t kVideoBitrate = FieldIndex("video bitrate");
inline constexpr std::int32_t kAudioBitrate = FieldIndex("audio bitrate");
inline constexpr std::int32_t kAudioBitrateMode = FieldIndex("audio bitrate mode");
inline constexpr std::int32_t kAudioChannels = FieldIndex("audio channels");
inline constexpr std::int32_t kAudioSamplingRate = FieldIndex("audio sampling rate");
inline constexpr std::int32_t kWidth = FieldIndex("width");
inline constexpr std::int32_t kHeight = FieldIndex("height");
inline constexpr std::int32_t kFrameSize = FieldIndex("frame size");
inline constexpr std::int32_t kDepth = FieldIndex("depth");
inline constexpr std::int32_t kAspectRatio = FieldIndex("aspect ratio");
inline constexpr std::int32_t kFrameRate = FieldIndex("frame rate");
inline constexpr std::int32_t kVideoFormat = FieldIndex("video format");
inline constexpr std::int32_t kAudioFormat = FieldIndex("audio format");
inline constexpr std::int32_t kVideoEncodedLibrary = FieldIndex("video encoded library");
inline constexpr std::int32_t kVideoEncodedLibrarySettings = FieldIndex("video encoded library settings");
inline constexpr std::int32_t kGeneralFormat = FieldIndex("general format");
inline constexpr std::int32_t kVideoTitle = FieldIndex("video title");
inline constexpr std::int32_t kEncodedDate = FieldIndex("encoded date");
inline constexpr std::int32_t kRecordedDate = FieldIndex("recorded date");

}  // namespace avf::test
