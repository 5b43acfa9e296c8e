#include "extract/conversions.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <iterator>

namespace avf {
namespace {

// SYSTEMTIME's own upper bound on Windows; we keep it everywhere so that a file shows the
// same dates on every platform, and 30827-12-31 still fits well inside 63 bits of 100 ns.
constexpr unsigned kLatestYear = 30827;
constexpr unsigned kEarliestYear = 1601;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerMillisecond = 10'000;

constexpr bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Seconds from 1601-01-01 00:00:00 to the record's date and time of day, negative before
// it; empty unless the record names a real date and time (any year chrono holds; the
// millisecond is not looked at).
std::optional<std::int64_t> SecondsFromEpoch(const CalendarRecord& record) {
  using namespace std::chrono;
  // Ranges first: chrono's year and month hold unspecified values beyond their own limits.
  if (record.year > static_cast<int>(year::max())) return std::nullopt;
  if (record.month < 1 || record.month > 12 || record.day < 1 || record.day > 31) {
    return std::nullopt;
  }
  if (record.hour > 23 || record.minute > 59 || record.second > 59) return std::nullopt;
  const year_month_day date{year{record.year}, month{record.month}, day{record.day}};
  if (!date.ok()) return std::nullopt;
  constexpr sys_days kEpoch = year{1601} / January / 1;
  const std::int64_t days = (sys_days{date} - kEpoch).count();
  return days * 86'400 + record.hour * 3'600 + record.minute * 60 + record.second;
}

// 30827-12-31 23:59:59, the last whole second the host's dates may name.
constexpr std::int64_t kLatestSecond = [] {
  using namespace std::chrono;
  constexpr sys_days kEpoch = year{1601} / January / 1;
  constexpr sys_days kLast = year{static_cast<int>(kLatestYear)} / December / 31;
  return (kLast - kEpoch).count() * std::int64_t{86'400} + 86'399;
}();

bool StartsWithUtc(std::u16string_view text, std::size_t at) {
  return text.substr(std::min(at, text.size())).starts_with(u"UTC");
}

std::size_t SkipWhiteSpace(std::u16string_view text, std::size_t at) {
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  return at;
}

// One scanf-style "%Nhu" field: blanks skipped, then at most `width` units of sign and
// digits. A '-' wraps to the low 16 bits, as the C library does, so validity rejects it
// later rather than here. Leaves `at` unchanged and returns false when no digit is read.
bool ReadField(std::u16string_view text, std::size_t& at, std::size_t width,
               std::uint16_t& field) {
  std::size_t i = SkipWhiteSpace(text, at);
  const std::size_t end = std::min(text.size(), i + width);
  bool negative = false;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  const std::size_t first_digit = i;
  std::uint32_t value = 0;
  for (; i < end && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - u'0');
  if (i == first_digit) return false;
  field = static_cast<std::uint16_t>(negative ? 0u - value : value);
  at = i;
  return true;
}

// "yyyy-mm-dd hh:mm:ss" as a table: the separator before each field (0 none, ' ' any run
// of blanks, including none), its width and its place in the record.
struct DateTimeStep {
  char16_t separator;
  std::size_t width;
  std::uint16_t CalendarRecord::*field;
};
constexpr DateTimeStep kDateTimeSteps[] = {
    {0, 4, &CalendarRecord::year},     {u'-', 2, &CalendarRecord::month},
    {u'-', 2, &CalendarRecord::day},   {u' ', 2, &CalendarRecord::hour},
    {u':', 2, &CalendarRecord::minute}, {u':', 2, &CalendarRecord::second},
};
constexpr int kDateFields = 3;
constexpr int kDateTimeFields = 6;

// Stores fields into `record` until the first mismatch or the end of the text; returns
// how many were stored and leaves `at` just after the last of them.
int MatchDateTime(std::u16string_view text, std::size_t& at, CalendarRecord& record) {
  int stored = 0;
  std::size_t i = at;
  for (const DateTimeStep& step : kDateTimeSteps) {
    if (step.separator == u' ') {
      i = SkipWhiteSpace(text, i);
    } else if (step.separator != 0) {
      if (i >= text.size() || text[i] != step.separator) break;
      ++i;
    }
    if (!ReadField(text, i, step.width, record.*step.field)) break;
    ++stored;
    at = i;
  }
  return stored;
}

// Older library versions put the marker first. The date is required; the time of day is
// taken as far as it goes ("12:34" is 12:34:00, the record starts zeroed) and whatever
// follows is ignored: a 'T' and a time, a second date. The date alone is a prefix of the
// date and time, so one pass that keeps whatever it stored serves both readings.
std::optional<HostDateTime> ParseUtcFirst(std::u16string_view text) {
  CalendarRecord record{};
  std::size_t at = 3;
  if (MatchDateTime(text, at, record) < kDateFields) return std::nullopt;
  return ToHostDateTime(record);
}

// Today's library puts the marker last ("2004-05-19 12:34:56 UTC", "2004-05-19 UTC"). Here
// the marker itself closes the date, so the text before it must be a date or a full date
// and time with at most a fraction of a second, which the host has no room for.
std::optional<HostDateTime> ParseUtcLast(std::u16string_view text) {
  if (text.empty() || IsWhiteSpace(text.front())) return std::nullopt;
  CalendarRecord record{};
  std::size_t at = 0;
  const int stored = MatchDateTime(text, at, record);
  if (stored == kDateTimeFields) {
    if (at < text.size() && text[at] == u'.') {
      const std::size_t first_digit = ++at;
      while (at < text.size() && IsDigit(text[at])) ++at;
      if (at == first_digit) return std::nullopt;
    }
  } else if (stored != kDateFields) {
    return std::nullopt;
  }
  const std::size_t marker = SkipWhiteSpace(text, at);
  if (marker == at || !StartsWithUtc(text, marker)) return std::nullopt;
  return ToHostDateTime(record);
}


// Matroska writes dates as ISO 8601 with an explicit zone ("2021-03-04T05:06:07Z",
// "...+02:00"). The zone is what makes the instant known, so it is required, and the text
// must end, or go on after white space, right after it.
constexpr std::int64_t kLatestOffsetMinutes = 14 * 60;

// Exactly `count` decimal digits at `at`, read into `value`; advances past them.
bool ReadDigits(std::u16string_view text, std::size_t& at, std::size_t count,
                unsigned& value) {
  if (text.size() - at < count) return false;
  value = 0;
  for (const std::size_t end = at + count; at < end; ++at) {
    if (!IsDigit(text[at])) return false;
    value = value * 10 + (text[at] - u'0');
  }
  return true;
}

bool Take(std::u16string_view text, std::size_t& at, std::u16string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::u16string_view::npos) return false;
  ++at;
  return true;
}

// The zone's offset east of UTC in minutes: "Z", "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm".
std::optional<std::int64_t> ReadZone(std::u16string_view text, std::size_t& at) {
  if (Take(text, at, u"Z")) return 0;
  if (at >= text.size() || (text[at] != u'+' && text[at] != u'-')) return std::nullopt;
  const bool west = text[at++] == u'-';
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!ReadDigits(text, at, 2, hours)) return std::nullopt;
  Take(text, at, u":");
  if (!ReadDigits(text, at, 2, minutes) || minutes > 59) return std::nullopt;
  const std::int64_t offset = hours * 60 + minutes;
  if (offset > kLatestOffsetMinutes) return std::nullopt;
  return west ? -offset : offset;
}

std::optional<HostDateTime> ParseIso8601(std::u16string_view text) {
  struct Step {
    std::u16string_view separators;  // one of them precedes the field; empty: none
    std::size_t width;
    std::uint16_t CalendarRecord::*field;
  };
  static constexpr Step kSteps[] = {
      {u"", 4, &CalendarRecord::year},     {u"-", 2, &CalendarRecord::month},
      {u"-", 2, &CalendarRecord::day},     {u"T ", 2, &CalendarRecord::hour},
      {u":", 2, &CalendarRecord::minute},  {u":", 2, &CalendarRecord::second},
  };
  CalendarRecord local{};
  std::size_t at = 0;
  for (const Step& step : kSteps) {
    unsigned value = 0;
    if (!step.separators.empty() && !Take(text, at, step.separators)) return std::nullopt;
    if (!ReadDigits(text, at, step.width, value)) return std::nullopt;
    local.*step.field = static_cast<std::uint16_t>(value);
  }
  if (Take(text, at, u".")) {
    const std::size_t first_digit = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at == first_digit) return std::nullopt;
  }
  const std::optional<std::int64_t> offset = ReadZone(text, at);
  if (!offset || (at < text.size() && !IsWhiteSpace(text[at]))) return std::nullopt;
  const std::optional<std::int64_t> seconds = SecondsFromEpoch(local);
  if (!seconds) return std::nullopt;
  const std::int64_t utc = *seconds - *offset * 60;
  if (utc < 0 || utc > kLatestSecond) return std::nullopt;
  return static_cast<HostDateTime>(utc) * kTicksPerSecond;
}

}  // namespace

bool IsWhiteSpace(char16_t unit) {
  return (unit >= u'\t' && unit <= u'\r') || unit == u' ' || unit == u'\u00A0';
}

std::optional<std::int64_t> ParseInteger64(std::u16string_view text) {
  std::size_t i = SkipWhiteSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The magnitude of INT64_MIN; once past it no further digit can bring the value back.
  constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;
  const std::size_t first_digit = i;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const unsigned digit = text[i] - u'0';
    if (magnitude > (kMagnitudeLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (i == first_digit) return std::nullopt;
  if (!negative && magnitude == kMagnitudeLimit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<std::int32_t> ParseInteger(std::u16string_view text) {
  const std::optional<std::int64_t> value = ParseInteger64(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::int64_t ScaleToUnit(std::int64_t value, std::int32_t unit_index) {
  constexpr std::int64_t kDivisors[] = {1, 1'000, 1'000'000, 1'000'000'000};
  if (unit_index < 0 || unit_index >= static_cast<std::int32_t>(std::size(kDivisors))) {
    return value;
  }
  return value / kDivisors[unit_index];
}

HostTime SplitDuration(std::int32_t milliseconds) {
  const std::int32_t within_hour = milliseconds % 3'600'000;
  return HostTime{static_cast<std::uint16_t>(milliseconds / 3'600'000),
                  static_cast<std::uint16_t>(within_hour / 60'000),
                  static_cast<std::uint16_t>(within_hour % 60'000 / 1'000)};
}

std::optional<HostDateTime> ToHostDateTime(const CalendarRecord& record) {
  if (record.year < kEarliestYear || record.year > kLatestYear) return std::nullopt;
  if (record.millisecond > 999) return std::nullopt;
  const std::optional<std::int64_t> seconds = SecondsFromEpoch(record);
  if (!seconds) return std::nullopt;
  return static_cast<HostDateTime>(*seconds) * kTicksPerSecond +
         record.millisecond * kTicksPerMillisecond;
}

bool IsClockZero(HostDateTime instant) {
  // Windows and ASF count from 1601 (the host's own zero), QuickTime and MP4
  // from 1904, Unix from 1970; days from 1601 to each.
  constexpr HostDateTime kPerDay = 86'400ull * 10'000'000ull;
  constexpr HostDateTime kZeros[] = {0, 110'667 * kPerDay, 134'774 * kPerDay};
  for (HostDateTime zero : kZeros) {
    if (instant == zero) return true;
  }
  return false;
}

std::optional<HostDateTime> ParseDate(std::u16string_view text) {
  if (StartsWithUtc(text, 0)) return ParseUtcFirst(text);
  if (std::optional<HostDateTime> date = ParseUtcLast(text)) return date;
  return ParseIso8601(text);
}

std::u16string JoinSize(std::u16string_view width, std::u16string_view height) {
  std::u16string size;
  size.reserve(width.size() + 1 + height.size());
  size.append(width).append(1, u'x').append(height);
  return size;
}

char16_t* CopyTruncated(char16_t* destination, std::u16string_view source, std::int32_t limit) {
  if (limit < 0) return destination;
  const std::size_t length = std::min(source.find(u'\0'), source.size());
  std::size_t count = std::min(length, static_cast<std::size_t>(limit));
  // Half a surrogate pair is no character: the host would show garbage, or worse.
  if (count > 0 && count < length && IsHighSurrogate(source[count - 1]) &&
      IsLowSurrogate(source[count])) {
    --count;
  }
  std::copy_n(source.data(), count, destination);
  destination[count] = u'\0';
  return destination;
}

}  // namespace avf
