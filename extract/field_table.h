#pragma once

// The fields, one row each: what the host is shown (name, type, units) and
// how a value is had (the library queries and the conversion of the answer).
// The catalogue, the value request and the benchmark's direct side all read
// this table; a new field is a new row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result_codes.h"
#include "medialib/media_library.h"

namespace avf {

// How a field's answer becomes the host's value.
enum class Conversion {
  kText,          // copied as it stands
  kNumber,        // a decimal integer
  kScaled,        // a decimal integer, possibly past 32 bits, divided down to the host's unit
  kDuration,      // milliseconds as hours, minutes and seconds
  kDateTime,      // a UTC date text
  kFrameSize,     // width and height joined by "x"
  kFormatDetail,  // the text of the format detail the unit chooses
};

// One library query: a parameter of the first stream of a kind.
struct Query {
  medialib::StreamKind kind;
  const wchar_t* parameter;  // nullptr: no query
};

// One unit of a format field: the detail it names and the query that reads it.
struct FormatUnit {
  std::string_view name;
  Query query;
};

inline constexpr std::size_t kFormatUnitCount = 12;
using FormatUnits = std::array<FormatUnit, kFormatUnitCount>;

struct FieldRow {
  std::string_view name;   // lower-case ASCII words
  FieldType type;
  std::string_view units;  // "|"-separated unit names, or empty
  Conversion conversion;
  // Tried in order until one answers a non-empty text. Frame size: the
  // (height, width) pair of the video stream, then of the image stream.
  std::array<Query, 4> queries;
  const FormatUnits* format_units = nullptr;  // kFormatDetail only
};

namespace field_table {

using medialib::StreamKind;
inline constexpr StreamKind G = StreamKind::General;
inline constexpr StreamKind V = StreamKind::Video;
inline constexpr StreamKind A = StreamKind::Audio;
inline constexpr StreamKind I = StreamKind::Image;

inline constexpr std::string_view kBitrateUnits = "bps|kbps|Mbps";
inline constexpr std::string_view kSamplingRateUnits = "Hz|kHz";

inline constexpr FormatUnits kVideoFormatUnits = {{
    {"name", {G, L"Video_Format_List"}},
    {"info", {V, L"Format/Info"}},
    {"version", {V, L"Format_Version"}},
    {"profile", {V, L"Format_Profile"}},
    {"bvop", {V, L"Format_Settings_BVOP"}},
    {"qpel", {V, L"Format_Settings_QPel"}},
    {"gmc", {V, L"Format_Settings_GMC"}},
    {"matrix", {V, L"Format_Settings_Matrix"}},
    {"matrix data", {V, L"Format_Settings_Matrix_Data"}},
    {"cabac", {V, L"Format_Settings_CABAC"}},
    {"refframes", {V, L"Format_Settings_RefFrames"}},
    {"pulldown", {V, L"Format_Settings_Pulldown"}},
}};
inline constexpr std::string_view kVideoFormatDetails =
    "name|info|version|profile|bvop|qpel|gmc|matrix|matrix data|cabac|refframes|pulldown";

inline constexpr FormatUnits kAudioFormatUnits = {{
    {"name", {G, L"Audio_Format_List"}},
    {"info", {A, L"Format/Info"}},
    {"version", {A, L"Format_Version"}},
    {"profile", {A, L"Format_Profile"}},
    {"sbr", {A, L"Format_Settings_SBR"}},
    {"ps", {A, L"Format_Settings_PS"}},
    {"floor", {A, L"Format_Settings_Floor"}},
    {"firm", {A, L"Format_Settings_Firm"}},
    {"endianness", {A, L"Format_Settings_Endianness"}},
    {"sign", {A, L"Format_Settings_Sign"}},
    {"law", {A, L"Format_Settings_Law"}},
    {"itu", {A, L"Format_Settings_ITU"}},
}};
inline constexpr std::string_view kAudioFormatDetails =
    "name|info|version|profile|sbr|ps|floor|firm|endianness|sign|law|itu";

// Whether `units` lists exactly the names of `table`, in its order.
consteval bool ListsNames(std::string_view units, const FormatUnits& table) {
  for (const FormatUnit& unit : table) {
    if (!units.starts_with(unit.name)) return false;
    units.remove_prefix(unit.name.size());
    if (!units.empty() && units.front() == '|') units.remove_prefix(1);
  }
  return units.empty();
}
static_assert(ListsNames(kVideoFormatDetails, kVideoFormatUnits));
static_assert(ListsNames(kAudioFormatDetails, kAudioFormatUnits));

// How many units `units` lists; 0 for a field without units.
constexpr std::int32_t UnitCount(std::string_view units) {
  if (units.empty()) return 0;
  std::int32_t count = 1;
  for (char c : units) count += c == '|' ? 1 : 0;
  return count;
}
static_assert(UnitCount(kBitrateUnits) == 3 && UnitCount(kSamplingRateUnits) == 2);

using enum Conversion;

// Dates: Matroska keeps them for the whole file, MP4 and WAV keep the
// recording date there too, so the General stream answers when the video
// stream has none. "Resolution" was the library's name for the bit depth;
// today's library leaves it empty and answers "BitDepth", so both are asked
// of each stream. Frame size asks the height before the width: no value
// depends on the order, but the library's call records that the tests and
// the benchmark compare follow it, so keep it.
inline constexpr std::array<FieldRow, 23> kFields = {{
    {"duration", kFieldTime, "", kDuration, {{{G, L"Duration"}}}},
    {"audio codec", kFieldWideString, "", kText, {{{A, L"CodecID"}}}},
    {"video codec", kFieldWideString, "", kText, {{{V, L"CodecID"}}}},
    {"overall bitrate", kFieldNumber, kBitrateUnits, kScaled, {{{G, L"OverallBitRate"}}}},
    {"video bitrate", kFieldNumber, kBitrateUnits, kScaled, {{{V, L"BitRate"}}}},
    {"audio bitrate", kFieldNumber, kBitrateUnits, kScaled, {{{A, L"BitRate"}}}},
    {"audio bitrate mode", kFieldWideString, "", kText, {{{A, L"BitRate_Mode"}}}},
    {"audio channels", kFieldWideString, "", kText, {{{A, L"Channel(s)"}}}},
    {"audio sampling rate", kFieldNumber, kSamplingRateUnits, kScaled, {{{A, L"SamplingRate"}}}},
    {"width", kFieldNumber, "", kNumber, {{{V, L"Width"}, {I, L"Width"}}}},
    {"height", kFieldNumber, "", kNumber, {{{V, L"Height"}, {I, L"Height"}}}},
    {"frame size", kFieldWideString, "", kFrameSize,
     {{{V, L"Height"}, {V, L"Width"}, {I, L"Height"}, {I, L"Width"}}}},
    {"depth", kFieldNumber, "", kNumber,
     {{{V, L"Resolution"}, {V, L"BitDepth"}, {I, L"Resolution"}, {I, L"BitDepth"}}}},
    {"aspect ratio", kFieldWideString, "", kText, {{{V, L"DisplayAspectRatio"}}}},
    {"frame rate", kFieldWideString, "", kText, {{{V, L"FrameRate"}}}},
    {"video format", kFieldWideString, kVideoFormatDetails, kFormatDetail, {},
     &kVideoFormatUnits},
    {"audio format", kFieldWideString, kAudioFormatDetails, kFormatDetail, {},
     &kAudioFormatUnits},
    {"video encoded library", kFieldWideString, "", kText, {{{V, L"Encoded_Library"}}}},
    {"video encoded library settings", kFieldWideString, "", kText,
     {{{V, L"Encoded_Library_Settings"}}}},
    {"general format", kFieldWideString, "", kText, {{{G, L"Format"}}}},
    {"video title", kFieldWideString, "", kText, {{{V, L"Title"}}}},
    {"encoded date", kFieldDateTime, "", kDateTime,
     {{{V, L"Encoded_Date"}, {G, L"Encoded_Date"}}}},
    {"recorded date", kFieldDateTime, "", kDateTime,
     {{{V, L"Recorded_Date"}, {G, L"Recorded_Date"}}}},
}};

}  // namespace field_table

inline constexpr std::int32_t kFieldCount = static_cast<std::int32_t>(field_table::kFields.size());

// The row of field `index`; valid for 0 <= index < kFieldCount.
constexpr const FieldRow& Field(std::int32_t index) {
  return field_table::kFields[static_cast<std::size_t>(index)];
}

// Asks a row's queries in order, each through `ask` (a Query in, true out
// when its answer is the value), until one answers; true when one did. The
// walk of every reader of the table, so that the benchmark's direct side
// asks the library what the plugin asks.
template <class Ask>
bool WalkQueries(const std::array<Query, 4>& queries, Ask ask) {
  for (const Query& query : queries) {
    if (query.parameter == nullptr) return false;
    if (ask(query)) return true;
  }
  return false;
}

}  // namespace avf
