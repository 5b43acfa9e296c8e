#include "extract/value_request.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/conversions.h"
#include "extract/current_file.h"
#include "extract/field_table.h"

namespace avf {
namespace {

constexpr std::int32_t kDelayFlag = 1;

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

// The first answer of the row's queries that is neither empty nor, by
// `says_nothing`, as good as empty; the empty text when there is none.
template <class Predicate>
void Ask(medialib::Analyser& analyser, const std::array<Query, 4>& queries, std::u16string& text,
         Predicate says_nothing) {
  for (const Query& query : queries) {
    if (query.parameter == nullptr) break;
    analyser.Get(query.kind, query.parameter, text);
    if (!text.empty() && !says_nothing(text)) return;
  }
  text.clear();
}

void Ask(medialib::Analyser& analyser, const std::array<Query, 4>& queries, std::u16string& text) {
  Ask(analyser, queries, text, [](std::u16string_view) { return false; });
}

// One stream's height and width, joined as width "x" height.
std::u16string FrameSize(medialib::Analyser& analyser, const Query& height_query,
                         const Query& width_query) {
  std::u16string height;
  std::u16string width;
  analyser.Get(height_query.kind, height_query.parameter, height);
  analyser.Get(width_query.kind, width_query.parameter, width);
  return JoinSize(width, height);
}

// The field's value from the held file; the lock is held.
std::int32_t Answer(medialib::Analyser& analyser, std::int32_t field_index,
                    std::int32_t unit_index, void* value, std::int32_t maxlen) {
  const FieldRow& row = Field(field_index);
  std::u16string text;
  switch (row.conversion) {
    case Conversion::kText:
      Ask(analyser, row.queries, text);
      return WriteText(value, text, maxlen);
    case Conversion::kFormatDetail: {
      if (unit_index < 0 || unit_index >= static_cast<std::int32_t>(kFormatUnitCount)) {
        return kFieldEmpty;
      }
      const Query& query = (*row.format_units)[static_cast<std::size_t>(unit_index)].query;
      analyser.Get(query.kind, query.parameter, text);
      return WriteText(value, text, maxlen);
    }
    case Conversion::kFrameSize: {
      const auto& q = row.queries;
      text = FrameSize(analyser, q[0], q[1]);
      if (text == u"x") text = FrameSize(analyser, q[2], q[3]);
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
      // A unit the field does not list has no divisor: as for a format field.
      if (unit_index < 0 || unit_index >= field_table::UnitCount(row.units)) return kFieldEmpty;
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
      // A clock's zero instant is no date: the query after it is asked, as
      // after an empty answer.
      Ask(analyser, row.queries, text, [](std::u16string_view answer) {
        const std::optional<HostDateTime> date = ParseDate(answer);
        return date && IsClockZero(*date);
      });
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
  // Checked only after the open, as hosts have always seen it: a request for
  // a new file makes it current whatever field it names, so the requests
  // for that file which follow cost no open.
  if (field_index < 0 || field_index >= kFieldCount) return kNoSuchField;
  return Answer(held.analyser(), field_index, unit_index, value, maxlen);
}

}  // namespace avf
