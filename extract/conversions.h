#pragma once

// Conversions from the media library's UTF-16 answers to the host's value forms.
// All of them are pure: no state, no locale, no allocation except JoinSize's result,
// so any thread may call them at any time without a lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace avf {

// The host's time-of-day value for field type 5: three 16-bit units, no padding.
struct HostTime {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
};
// The host reads the record as raw 16-bit units, so the order is the interface.
static_assert(sizeof(HostTime) == 6, "the host reads exactly three 16-bit units");
static_assert(offsetof(HostTime, hour) == 0 && offsetof(HostTime, minute) == 2 &&
                  offsetof(HostTime, second) == 4,
              "hour, minute, second, in this order");

// The host's date-time for field type 10: 100-ns intervals since 1601-01-01 00:00:00 UTC.
using HostDateTime = std::uint64_t;

// A date and time of day in the Gregorian calendar, field by field as a date text names them.
struct CalendarRecord {
  std::uint16_t year, month, day, hour, minute, second, millisecond;
};

// True for U+0009..U+000D, U+0020 and U+00A0 only, whatever the locale.
bool IsWhiteSpace(char16_t unit);

// Leading base-10 number (blanks, sign, digits; the rest ignored); empty if no digit or out of int32.
std::optional<std::int32_t> ParseInteger(std::u16string_view text);

// As ParseInteger, for the range of int64: numbers that only fit a field once scaled.
std::optional<std::int64_t> ParseInteger64(std::u16string_view text);

// Value divided toward zero by 1, 1e3, 1e6 or 1e9 for unit index 0..3; other indexes keep it.
std::int64_t ScaleToUnit(std::int64_t value, std::int32_t unit_index);

// Milliseconds to whole hours, minutes and seconds (fraction dropped), each kept as its low 16 bits.
HostTime SplitDuration(std::int32_t milliseconds);

// UTC calendar time to 100-ns intervals; empty unless a real time in years 1601..30827.
std::optional<HostDateTime> ToHostDateTime(const CalendarRecord& record);

// "UTC yyyy-mm-dd[ hh:mm:ss]", "yyyy-mm-dd[ hh:mm:ss[.f]] UTC", or ISO 8601 with a zone
// ("yyyy-mm-ddThh:mm:ss[.f]" then "Z" or +/-hh[:]mm, at most 14:00; a blank may stand for
// the 'T'), as the UTC instant; empty if none of them or not a real date from 1601 to 30827.
// The two UTC forms take short fields and white space before a field, never a sign.
std::optional<HostDateTime> ParseDate(std::u16string_view text);

// True for the zero instants of the containers' clocks (1601-01-01, 1904-01-01 and
// 1970-01-01, 00:00:00 UTC), which a file whose clock was never set carries as its date.
bool IsClockZero(HostDateTime instant);

// Width, "x", height, both unchanged; the result is "x" alone only when both are empty.
std::u16string JoinSize(std::u16string_view width, std::u16string_view height);

// Writes min(n, limit) units of source (up to its first zero unit) plus a zero unit, nothing
// beyond, one unit fewer where the cut would split a surrogate pair; destination holds
// limit + 1 units, a negative limit writes nothing. Returns destination.
char16_t* CopyTruncated(char16_t* destination, std::u16string_view source, std::int32_t limit);

}  // namespace avf
