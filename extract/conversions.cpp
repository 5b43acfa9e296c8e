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

std::size_t SkipWhiteSpace(std::u16string_view text, std::size_t at) {
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  return at;
}

// Takes the unit at `at` when it is one of `choices`.
bool Take(std::u16string_view text, std::size_t& at, std::u16string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::u16string_view::npos) return false;
  ++at;
  return true;
}

// From `fewest` to `most` decimal digits at `at` (as many as there are, up to `most`), read
// into `value`; advances past them. Leaves `at` unchanged when there are fewer than `fewest`.
bool ReadDigits(std::u16string_view text, std::size_t& at, std::size_t fewest, std::size_t most,
                unsigned& value) {
  std::size_t i = at;
  value = 0;
  for (; i < text.size() && i - at < most && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - u'0');
  }
  if (i - at < fewest) return false;
  at = i;
  return true;
}

// ---------------------------------------------------------------------------
// Dates. Every form the library writes is the six fields below, in this order, with a form of
// its own around them: what comes before the year, how a field is written, what stands
// between date and time, how much of the time there must be, and what closes the text.

// Before the hour stands the form's own date-time separator, if any.
struct DateField {
  char16_t separator;  // the unit before the field; 0: none
  std::size_t width;
  std::uint16_t CalendarRecord::*member;
};
constexpr DateField kDateFields[] = {
    {0, 4, &CalendarRecord::year},     {u'-', 2, &CalendarRecord::month},
    {u'-', 2, &CalendarRecord::day},   {0, 2, &CalendarRecord::hour},
    {u':', 2, &CalendarRecord::minute}, {u':', 2, &CalendarRecord::second},
};
constexpr std::size_t kHourField = 3;
constexpr std::size_t kDateFieldCount = 3;
constexpr std::size_t kAllFieldCount = std::size(kDateFields);

enum class TimeOfDay {
  kAsFarAsItGoes,  // none, or its fields up to the first one missing
  kWholeOrNone,
  kRequired,
};

enum class Closing {
  kNothing,    // whatever follows the last field is ignored
  kUtcMarker,  // white space, at least one unit of it, then "UTC"; the rest ignored
  kZone,       // "Z" or an offset at once, then the end or white space
};

struct DateForm {
  std::u16string_view lead;       // exactly these units before the year
  bool short_fields;              // 1 to width digits, white space before; else width digits
  std::u16string_view date_time;  // exactly one of these units between date and time; empty: none
  TimeOfDay time;
  bool fraction;                  // '.' and digits after the second, dropped: no room for them
  Closing closing;
};

// Tried in this order; the first that reads the text gives the date.
constexpr DateForm kDateForms[] = {
    // Older library versions: "UTC 2004-05-19 12:34:56". These texts have always been read
    // the way the C library's scanf reads "UTC %4hu-%2hu-%2hu %2hu:%2hu:%2hu": a field may
    // be short and have white space before it ("UTC2004-5-9" is a date), the time of day
    // counts as far as it goes ("UTC 2004-05-19 12:34" is 12:34:00) and whatever follows
    // is ignored (a 'T' and a time, a fraction, a second date). Each of these still names
    // the instant the writer meant, so the reading stays. What scanf also took, a sign
    // before a field (a '-' then wrapped to 16 bits), is not taken: no library writes one,
    // and it made "+5" a month and let a '-' in the time spoil a date that any other
    // unreadable time leaves standing.
    {u"UTC", true, u"", TimeOfDay::kAsFarAsItGoes, false, Closing::kNothing},
    // Today's library: "2004-05-19 12:34:56 UTC", "2004-05-19 UTC". The fields are read as
    // in the older form, so that a date reads the same with the marker at either end; but
    // here the marker closes the date, so a time of day is whole or absent, and a fraction
    // of a second may come before the marker.
    {u"", true, u"", TimeOfDay::kWholeOrNone, true, Closing::kUtcMarker},
    // Matroska: ISO 8601 with a zone ("2021-03-04T05:06:07Z", "...+02:00"), written by
    // programs to the letter. Without the zone the instant is unknown, so it is required.
    {u"", false, u"T ", TimeOfDay::kRequired, true, Closing::kZone},
};

// The zone's offset east of UTC in minutes: "Z", "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm", at
// most 14 hours either way.
std::optional<std::int64_t> ReadZone(std::u16string_view text, std::size_t& at) {
  constexpr std::int64_t kLatestOffsetMinutes = 14 * 60;
  if (Take(text, at, u"Z")) return 0;
  if (at >= text.size() || (text[at] != u'+' && text[at] != u'-')) return std::nullopt;
  const bool west = text[at++] == u'-';
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!ReadDigits(text, at, 2, 2, hours)) return std::nullopt;
  Take(text, at, u":");
  if (!ReadDigits(text, at, 2, 2, minutes) || minutes > 59) return std::nullopt;
  const std::int64_t offset = hours * 60 + minutes;
  if (offset > kLatestOffsetMinutes) return std::nullopt;
  return west ? -offset : offset;
}

// The instant `text` names in `form`, empty when it is not in that form or names no real
// time from 1601 to 30827 UTC.
std::optional<HostDateTime> ReadDateForm(const DateForm& form, std::u16string_view text) {
  if (!text.starts_with(form.lead)) return std::nullopt;
  std::size_t at = form.lead.size();
  CalendarRecord record{};
  std::size_t stored = 0;
  for (std::size_t i = 0; i < kAllFieldCount; ++i) {
    const DateField& field = kDateFields[i];
    std::size_t next = at;
    if (i == kHourField && !form.date_time.empty() && !Take(text, next, form.date_time)) break;
    if (field.separator != 0 && !Take(text, next, std::u16string_view(&field.separator, 1))) {
      break;
    }
    if (form.short_fields) next = SkipWhiteSpace(text, next);
    unsigned value = 0;
    if (!ReadDigits(text, next, form.short_fields ? 1 : field.width, field.width, value)) break;
    record.*field.member = static_cast<std::uint16_t>(value);
    at = next;
    ++stored;
  }
  if (stored < kDateFieldCount) return std::nullopt;
  if (stored < kAllFieldCount) {
    if (form.time == TimeOfDay::kRequired) return std::nullopt;
    if (form.time == TimeOfDay::kWholeOrNone && stored != kDateFieldCount) return std::nullopt;
  }
  unsigned ignored = 0;
  if (form.fraction && stored == kAllFieldCount && Take(text, at, u".") &&
      !ReadDigits(text, at, 1, std::u16string_view::npos, ignored)) {
    return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  switch (form.closing) {
    case Closing::kNothing:
      break;
    case Closing::kUtcMarker: {
      const std::size_t marker = SkipWhiteSpace(text, at);
      if (marker == at || !text.substr(marker).starts_with(u"UTC")) return std::nullopt;
      break;
    }
    case Closing::kZone: {
      const std::optional<std::int64_t> offset = ReadZone(text, at);
      if (!offset || (at < text.size() && !IsWhiteSpace(text[at]))) return std::nullopt;
      offset_minutes = *offset;
      break;
    }
  }
  const std::optional<std::int64_t> local = SecondsFromEpoch(record);
  if (!local) return std::nullopt;
  const std::int64_t utc = *local - offset_minutes * 60;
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
  // A date text starts with its first unit: nothing is skipped in front of any form.
  if (text.empty() || IsWhiteSpace(text.front())) return std::nullopt;
  for (const DateForm& form : kDateForms) {
    if (std::optional<HostDateTime> date = ReadDateForm(form, text)) return date;
  }
  return std::nullopt;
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
