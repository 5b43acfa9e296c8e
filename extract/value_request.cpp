#include "extract/value_request.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/answer_store.h"
#include "extract/conversions.h"
#include "extract/current_file.h"
#include "extract/field_answer.h"
#include "extract/field_table.h"

namespace avf {
namespace {

constexpr std::int32_t kDelayFlag = 1;

template <class T>
FieldAnswer Value(const T& value, std::int32_t type) {
  static_assert(sizeof value <= FieldAnswer::kValueRoom);
  FieldAnswer answer;
  answer.code = type;
  answer.size = sizeof value;
  std::memcpy(answer.bytes.data(), &value, sizeof value);
  return answer;
}

FieldAnswer Text(std::u16string text) {
  FieldAnswer answer;
  answer.code = kFieldWideString;
  answer.text = std::move(text);
  return answer;
}

FieldAnswer Empty() {
  FieldAnswer answer;
  answer.code = kFieldEmpty;
  return answer;
}

// Writes `answer` into the host's buffer as the field's type prescribes and
// returns its code. `maxlen` counts bytes: a text and its terminator must fit
// in maxlen / 2 code units, so each buffer gets its own cut of the whole text.
std::int32_t Deliver(const FieldAnswer& answer, void* destination, std::int32_t maxlen) {
  if (answer.code == kFieldWideString) {
    if (maxlen < 2) return kFieldEmpty;
    CopyTruncated(static_cast<char16_t*>(destination), answer.text, maxlen / 2 - 1);
  } else if (answer.code > 0) {
    std::memcpy(destination, answer.bytes.data(), answer.size);
  }
  return answer.code;
}

// The first answer of the row's queries that is neither empty nor, by
// `says_nothing`, as good as empty; the empty text when there is none.
template <class Predicate>
void Ask(medialib::FileAnalysis& analyser, const std::array<Query, 4>& queries, std::u16string& text,
         Predicate says_nothing) {
  const bool answered = WalkQueries(queries, [&](const Query& query) {
    analyser.Get(query.kind, query.parameter, text);
    return !text.empty() && !says_nothing(text);
  });
  if (!answered) text.clear();
}

void Ask(medialib::FileAnalysis& analyser, const std::array<Query, 4>& queries, std::u16string& text) {
  Ask(analyser, queries, text, [](std::u16string_view) { return false; });
}

// One stream's height and width, joined as width "x" height.
std::u16string FrameSize(medialib::FileAnalysis& analyser, const Query& height_query,
                         const Query& width_query) {
  std::u16string height;
  std::u16string width;
  analyser.Get(height_query.kind, height_query.parameter, height);
  analyser.Get(width_query.kind, width_query.parameter, width);
  return JoinSize(width, height);
}

// The field's answer from the held file; the lock is held.
FieldAnswer Answer(medialib::FileAnalysis& analyser, std::int32_t field_index,
                   std::int32_t unit_index) {
  const FieldRow& row = Field(field_index);
  std::u16string text;
  switch (row.conversion) {
    case Conversion::kText:
      Ask(analyser, row.queries, text);
      return Text(std::move(text));
    case Conversion::kFormatDetail: {
      if (unit_index < 0 || unit_index >= static_cast<std::int32_t>(kFormatUnitCount)) {
        return Empty();
      }
      const Query& query = (*row.format_units)[static_cast<std::size_t>(unit_index)].query;
      analyser.Get(query.kind, query.parameter, text);
      return Text(std::move(text));
    }
    case Conversion::kFrameSize: {
      const auto& q = row.queries;
      text = FrameSize(analyser, q[0], q[1]);
      if (text == u"x") text = FrameSize(analyser, q[2], q[3]);
      if (text == u"x") return Empty();
      return Text(std::move(text));
    }
    case Conversion::kNumber:
    case Conversion::kDuration: {
      Ask(analyser, row.queries, text);
      const std::optional<std::int32_t> number = ParseInteger(text);
      if (!number) return Empty();
      if (row.conversion == Conversion::kDuration) {
        return Value(SplitDuration(*number), kFieldTime);
      }
      return Value(*number, kFieldNumber);
    }
    case Conversion::kScaled: {
      // A unit the field does not list has no divisor: as for a format field.
      if (unit_index < 0 || unit_index >= field_table::UnitCount(row.units)) return Empty();
      Ask(analyser, row.queries, text);
      // A count may pass 32 bits (uncompressed HD video passes 2^31 bps) and still fit
      // the field once divided down to the unit the host chose.
      const std::optional<std::int64_t> number = ParseInteger64(text);
      if (!number) return Empty();
      const std::int64_t scaled = ScaleToUnit(*number, unit_index);
      if (scaled < INT32_MIN || scaled > INT32_MAX) return Empty();
      return Value(static_cast<std::int32_t>(scaled), kFieldNumber);
    }
    case Conversion::kDateTime: {
      // A clock's zero instant is no date: the query after it is asked, as
      // after an empty answer.
      // The date of the answer taken is the one read last.
      std::optional<HostDateTime> date;
      Ask(analyser, row.queries, text, [&date](std::u16string_view answer) {
        date = ParseDate(answer);
        return date && IsClockZero(*date);
      });
      if (text.empty() || !date) return Empty();
      // The host reads two 32-bit halves, low first: little-endian order.
      const std::uint32_t halves[2] = {static_cast<std::uint32_t>(*date),
                                       static_cast<std::uint32_t>(*date >> 32)};
      return Value(halves, kFieldDateTime);
    }
  }
  return Empty();
}

}  // namespace

std::int32_t RequestValue(const char16_t* path, std::int32_t field_index,
                          std::int32_t unit_index, void* value, std::int32_t maxlen,
                          std::int32_t flags) {
  if (flags & kDelayFlag) return kDelayed;
  if (value == nullptr || path == nullptr) return kFileError;
  // Where the library would be asked, the answers already given come first:
  // a file asked again unchanged costs neither the open nor the analyser's
  // lock.
  // Behind a set-up, as for the library: it may replace what they came from.
  const bool serving = AwaitServing();
  const StoreVisit visit(path, field_index, unit_index);
  FieldAnswer answer;
  if (serving && visit.Recall(field_index, unit_index, answer)) {
    return Deliver(answer, value, maxlen);
  }
  if (serving && visit.KnownFailed()) return kFileError;
  const HeldFile held(path, visit.Stamp(), visit.BeganRun());
  if (held.GaveUp()) visit.RememberFailed();
  if (!held) return kFileError;
  // Checked only after the open: a host that asks for an unknown field of a
  // new file still makes the file current, so its next requests for that
  // file cost no open.
  if (field_index < 0 || field_index >= kFieldCount) return kNoSuchField;
  answer = Answer(held.analyser(), field_index, unit_index);
  if (held.Opened()) visit.Remember(field_index, unit_index, answer);
  return Deliver(answer, value, maxlen);
}

}  // namespace avf
