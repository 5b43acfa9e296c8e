#include "extract/value_request.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/conversions.h"
#include "extract/current_file.h"
#include "host/catalogue.h"

namespace avf {
namespace {

using medialib::StreamKind;

constexpr std::int32_t kDelayFlag = 1;

struct Query {
  StreamKind kind;
  const wchar_t* parameter;  // nullptr: no query
};

enum class Conversion {
  kText,        // copied as it stands
  kNumber,      // a decimal integer
  kScaled,      // a decimal integer divided down to the host's unit
  kDuration,    // milliseconds as hours, minutes and seconds
  kDateTime,    // a UTC date text
  kFrameSize,   // width and height joined by "x"
  kVideoFormat, // text of the video-format detail the unit chooses
  kAudioFormat, // text of the audio-format detail the unit chooses
};

// The queries of a row are tried in order until one answers a non-empty text.
struct FieldRow {
  Conversion conversion;
  std::array<Query, 4> queries;
};

constexpr StreamKind G = StreamKind::General;
constexpr StreamKind V = StreamKind::Video;
constexpr StreamKind A = StreamKind::Audio;
constexpr StreamKind I = StreamKind::Image;

// Dates: Matroska keeps them for the whole file, MP4 and WAV keep the recording date
// there too, so the General stream answers when the video stream has none.
// "Resolution" was the library's name for the bit depth; today's library
// leaves it empty and answers "BitDepth", so both are asked of each stream.
constexpr std::array<FieldRow, kFieldCount> kRows = {{
    {Conversion::kDuration, {{{G, L"Duration"}}}},
    {Conversion::kText, {{{A, L"CodecID"}}}},
    {Conversion::kText, {{{V, L"CodecID"}}}},
    {Conversion::kScaled, {{{G, L"OverallBitRate"}}}},
    {Conversion::kScaled, {{{V, L"BitRate"}}}},
    {Conversion::kScaled, {{{A, L"BitRate"}}}},
    {Conversion::kText, {{{A, L"BitRate_Mode"}}}},
    {Conversion::kText, {{{A, L"Channel(s)"}}}},
    {Conversion::kScaled, {{{A, L"SamplingRate"}}}},
    {Conversion::kNumber, {{{V, L"Width"}, {I, L"Width"}}}},
    {Conversion::kNumber, {{{V, L"Height"}, {I, L"Height"}}}},
    {Conversion::kFrameSize, {}},
    {Conversion::kNumber,
     {{{V, L"Resolution"}, {V, L"BitDepth"}, {I, L"Resolution"}, {I, L"BitDepth"}}}},
    {Conversion::kText, {{{V, L"DisplayAspectRatio"}}}},
    {Conversion::kText, {{{V, L"FrameRate"}}}},
    {Conversion::kVideoFormat, {}},
    {Conversion::kAudioFormat, {}},
    {Conversion::kText, {{{V, L"Encoded_Library"}}}},
    {Conversion::kText, {{{V, L"Encoded_Library_Settings"}}}},
    {Conversion::kText, {{{G, L"Format"}}}},
    {Conversion::kText, {{{V, L"Title"}}}},
    {Conversion::kDateTime, {{{V, L"Encoded_Date"}, {G, L"Encoded_Date"}}}},
    {Conversion::kDateTime, {{{V, L"Recorded_Date"}, {G, L"Recorded_Date"}}}},
}};

constexpr std::int32_t kFormatUnitCount = 12;

constexpr std::array<Query, kFormatUnitCount> kVideoFormatUnits = {{
    {G, L"Video_Format_List"},
    {V, L"Format/Info"},
    {V, L"Format_Version"},
    {V, L"Format_Profile"},
    {V, L"Format_Settings_BVOP"},
    {V, L"Format_Settings_QPel"},
    {V, L"Format_Settings_GMC"},
    {V, L"Format_Settings_Matrix"},
    {V, L"Format_Settings_Matrix_Data"},
    {V, L"Format_Settings_CABAC"},
    {V, L"Format_Settings_RefFrames"},
    {V, L"Format_Settings_Pulldown"},
}};

constexpr std::array<Query, kFormatUnitCount> kAudioFormatUnits = {{
    {G, L"Audio_Format_List"},
    {A, L"Format/Info"},
    {A, L"Format_Version"},
    {A, L"Format_Profile"},
    {A, L"Format_Settings_SBR"},
    {A, L"Format_Settings_PS"},
    {A, L"Format_Settings_Floor"},
    {A, L"Format_Settings_Firm"},
    {A, L"Format_Settings_Endianness"},
    {A, L"Format_Settings_Sign"},
    {A, L"Format_Settings_Law"},
    {A, L"Format_Settings_ITU"},
}};

template <class T>
std::int32_t Write(void* destination, const T& value, std::int32_t type) {
  std::memcpy(destination, &value, sizeof value);
  return type;
}

// `maxlen` counts bytes: the text and its terminator must fit in maxlen / 2
// code units.
std::int32_t WriteText(void* destination, std::u16string_view text, std::int32_t maxlen) {
  if (maxlen < 2) return kFieldEmpty;
  CopyTruncated(static_cast<char16_t*>(destination), text, maxlen / 2 - 1);
  return kFieldWideString;
}

void Ask(medialib::Analyser& analyser, const std::array<Query, 4>& queries, std::u16string& text) {
  for (const Query& query : queries) {
    if (query.parameter == nullptr) break;
    analyser.Get(query.kind, query.parameter, text);
    if (!text.empty()) break;
  }
}

std::u16string FrameSize(medialib::Analyser& analyser, StreamKind kind) {
  std::u16string height;
  std::u16string width;
  analyser.Get(kind, L"Height", height);
  analyser.Get(kind, L"Width", width);
  return JoinSize(width, height);
}

// The field's value from the held file; the lock is held.
std::int32_t Answer(medialib::Analyser& analyser, std::int32_t field_index,
                    std::int32_t unit_index, void* value, std::int32_t maxlen) {
  const FieldRow& row = kRows[static_cast<std::size_t>(field_index)];
  std::u16string text;
  switch (row.conversion) {
    case Conversion::kText:
      Ask(analyser, row.queries, text);
      return WriteText(value, text, maxlen);
    case Conversion::kVideoFormat:
    case Conversion::kAudioFormat: {
      if (unit_index < 0 || unit_index >= kFormatUnitCount) return kFieldEmpty;
      const auto& units =
          row.conversion == Conversion::kVideoFormat ? kVideoFormatUnits : kAudioFormatUnits;
      const Query& query = units[static_cast<std::size_t>(unit_index)];
      analyser.Get(query.kind, query.parameter, text);
      return WriteText(value, text, maxlen);
    }
    case Conversion::kFrameSize: {
      text = FrameSize(analyser, V);
      if (text == u"x") text = FrameSize(analyser, I);
      if (text == u"x") return kFieldEmpty;
      return WriteText(value, text, maxlen);
    }
    case Conversion::kNumber:
    case Conversion::kDuration: {
      Ask(analyser, row.queries, text);
      const std::optional<std::int32_t> number = ParseInteger(text);
      if (!number) return kFieldEmpty;
      if (row.conversion == Conversion::kDuration) {
        return Write(value, SplitDuration(*number), kFieldTime);
      }
      return Write(value, *number, kFieldNumber);
    }
    case Conversion::kScaled: {
      Ask(analyser, row.queries, text);
      // A count may pass 32 bits (uncompressed HD video passes 2^31 bps) and still fit
      // the field once divided down to the unit the host chose.
      const std::optional<std::int64_t> number = ParseInteger64(text);
      if (!number) return kFieldEmpty;
      const std::int64_t scaled = ScaleToUnit(*number, unit_index);
      if (scaled < INT32_MIN || scaled > INT32_MAX) return kFieldEmpty;
      return Write(value, static_cast<std::int32_t>(scaled), kFieldNumber);
    }
    case Conversion::kDateTime: {
      Ask(analyser, row.queries, text);
      const std::optional<HostDateTime> date = ParseDate(text);
      if (!date) return kFieldEmpty;
      // The host reads two 32-bit halves, low first: little-endian order.
      const std::uint32_t halves[2] = {static_cast<std::uint32_t>(*date),
                                       static_cast<std::uint32_t>(*date >> 32)};
      return Write(value, halves, kFieldDateTime);
    }
  }
  return kFieldEmpty;
}

}  // namespace

std::int32_t RequestValue(const char16_t* path, std::int32_t field_index,
                          std::int32_t unit_index, void* value, std::int32_t maxlen,
                          std::int32_t flags) {
  if (flags & kDelayFlag) return kDelayed;
  if (value == nullptr || path == nullptr) return kFileError;
  const HeldFile held(path);
  if (!held) return kFileError;
  // Checked only now: a request for a new file opens it whatever field it names.
  if (field_index < 0 || field_index >= kFieldCount) return kNoSuchField;
  return Answer(held.analyser(), field_index, unit_index, value, maxlen);
}

}  // namespace avf
