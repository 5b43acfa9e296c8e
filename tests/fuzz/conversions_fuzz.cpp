// The value conversions on arbitrary UTF-16 text, against what must hold
// whatever the text: a parsed integer is what the standard library reads
// from the same digits, in 32 and in 64 bits, and reads back to itself; a
// scaled count is divided toward zero; a date is a real date no earlier
// than 1601 and reads back from each of the forms the library writes; a
// calendar record converts only when it is a real time and converts back;
// a cut copy writes exactly its text and terminator and nothing beyond, one
// unit fewer where the cut would split a surrogate pair, so that a
// well-formed text stays well-formed.
//
// Input: four bytes of a little-endian number (the copy limit, the unit
// index, the milliseconds, a zone offset), then the text as UTF-16LE units;
// the first 14 bytes of the text double as a calendar record.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/conversions.h"
#include "tests/fuzz/fuzz_check.h"
#include "testkit/utf16.h"

namespace {

using avf::HostDateTime;
using avf::test::WholeCharacters;
using avf::test::WellFormed;

// Ticks are 100 ns long and count from the start of 1601. The 64-bit type on this constant carries
// into the next one, so 86'400 * 10'000'000 = 864'000'000'000 does not overflow an int.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = 86'400 * kTicksPerSecond;

// Widens each char to one UTF-16 unit, which is right only for ASCII; the callers pass digits,
// signs and date texts they have formatted themselves.
std::u16string Ascii(const char* text) { return {text, text + std::strlen(text)}; }

// Blanks, a sign and the digits after them, read by std::from_chars.
template <class Integer>
std::optional<Integer> StandardReading(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && avf::IsWhiteSpace(text[i])) ++i;
  // from_chars takes a minus but rejects a plus, so only the minus is copied and a plus is stepped
  // over. " +12ab" becomes "12".
  std::string number;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') number.push_back('-');
    ++i;
  }
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number.push_back(static_cast<char>(text[i]));
  }
  Integer value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // No digits at all, a lone sign and a value too large for Integer each give an error here, and
  // so no value. Text after the digits never reaches `number`, so it cannot fail the reading.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Compares both widths with the reference reading first, then feeds each parsed value back in its
// plain decimal form, which must give the same value again.
void CheckInteger(std::u16string_view text) {
  const std::optional<std::int32_t> parsed = avf::ParseInteger(text);
  AVF_FUZZ_CHECK(parsed == StandardReading<std::int32_t>(text), "ParseInteger reads as from_chars");
  const std::optional<std::int64_t> parsed64 = avf::ParseInteger64(text);
  AVF_FUZZ_CHECK(parsed64 == StandardReading<std::int64_t>(text),
                 "ParseInteger64 reads as from_chars");
  // The rule runs one way only: 3000000000 has a 64-bit reading and no 32-bit one, and that
  // passes.
  AVF_FUZZ_CHECK(!parsed || parsed64 == *parsed, "what fits 32 bits reads the same in 64");
  if (parsed64) {
    const std::string decimal64 = std::to_string(*parsed64);
    AVF_FUZZ_CHECK(avf::ParseInteger64(Ascii(decimal64.c_str())) == parsed64,
                   "re-reads to itself in 64 bits");
  }
  if (!parsed) return;
  const std::string decimal = std::to_string(*parsed);
  AVF_FUZZ_CHECK(avf::ParseInteger(Ascii(decimal.c_str())) == parsed, "re-reads to itself");
  // The digit after the x must not join the number: 12 is written here as blank, tab, "12x1" and
  // has to read as 12, not 121.
  AVF_FUZZ_CHECK(avf::ParseInteger(u" \t" + Ascii(decimal.c_str()) + u"x1") == parsed,
                 "re-reads among blanks and trailing text");
}

// Multiplies back instead of dividing, so the check does not repeat the division it tests. With
// -1500 and unit 1 the result must be -1, since 1000 <= 1500 < 2000; rounding down to -2 would
// fail on 2000 <= 1500.
void CheckScale(std::int64_t value, std::int32_t unit) {
  const std::int64_t scaled = avf::ScaleToUnit(value, unit);
  if (unit < 0 || unit > 3) {
    AVF_FUZZ_CHECK(scaled == value, "an unknown unit keeps the value");
    return;
  }
  // 128 bits are needed at the ends of the range: the smallest 64-bit value has no 64-bit
  // negation, and for the largest with unit 1, (scaled + 1) * 1000 is already past the 64-bit
  // limit.
  __int128 divisor = 1;
  for (std::int32_t i = 0; i < unit; ++i) divisor *= 1000;
  // Truncated toward zero: |scaled| * divisor <= |value| < (|scaled| + 1) * divisor.
  const __int128 magnitude = value < 0 ? -static_cast<__int128>(value) : value;
  const __int128 scaled_magnitude = scaled < 0 ? -static_cast<__int128>(scaled) : scaled;
  // A zero result has no sign to keep: -999 in thousands is 0.
  AVF_FUZZ_CHECK(scaled == 0 || (scaled < 0) == (value < 0), "keeps the sign");
  AVF_FUZZ_CHECK(scaled_magnitude * divisor <= magnitude &&
                     magnitude < (scaled_magnitude + 1) * divisor,
                 "divides toward zero");
}

void CheckDuration(std::int32_t milliseconds) {
  const avf::HostTime time = avf::SplitDuration(milliseconds);
  if (milliseconds < 0) return;  // no meaning; only undefined behaviour would be wrong
  AVF_FUZZ_CHECK(time.minute < 60 && time.second < 60, "minutes and seconds below 60");
  // The long long factors keep the sum out of 32-bit arithmetic. 3'661'999 ms must split into
  // 1:01:01, which is 3'661'000 here, less than a second below the input.
  const std::int64_t whole =
      time.hour * 3'600'000ll + time.minute * 60'000ll + time.second * 1'000ll;
  AVF_FUZZ_CHECK(whole <= milliseconds && milliseconds < whole + 1000, "whole seconds cut");
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

// Lets std::chrono work out the calendar, independently of the conversions under test. Anything
// below a whole second is dropped, so a text made from the result can only read back to `ticks`
// when they are whole seconds.
Civil CivilOf(std::uint64_t ticks) {
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1601} / January / 1} + days{ticks / kTicksPerDay}};
  const std::uint64_t second_of_day = ticks % kTicksPerDay / kTicksPerSecond;
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<unsigned>(second_of_day / 3600),
          static_cast<unsigned>(second_of_day / 60 % 60),
          static_cast<unsigned>(second_of_day % 60)};
}

// Matroska's form: the UTC instant written as ISO 8601, with "Z" and in the
// local time of a zone `offset_minutes` east, that offset written after it.
void CheckIsoForms(HostDateTime ticks, std::int32_t offset_minutes) {
  const Civil utc = CivilOf(ticks);
  if (utc.year > 9999) return;  // four digits of year only
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", utc.year, utc.month, utc.day,
                utc.hour, utc.minute, utc.second);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks, "reads back as ISO 8601 in UTC");
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.5Z", utc.year, utc.month, utc.day,
                utc.hour, utc.minute, utc.second);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks,
                 "reads back with a blank for the T and a fraction dropped");
  // Local time is UTC plus the offset, so noon UTC at +330 minutes is written 17:30 with +05:30.
  // The sum is signed because a zone west of UTC can take a time early on the first day of 1601
  // below zero.
  const std::int64_t local_ticks =
      static_cast<std::int64_t>(ticks) + std::int64_t{offset_minutes} * 60 * kTicksPerSecond;
  // A local time before 1601 has no tick count that CivilOf could take.
  if (local_ticks < 0) return;
  const Civil local = CivilOf(static_cast<std::uint64_t>(local_ticks));
  // An eastern zone can push the last hours of 9999 into a year of five digits.
  if (local.year > 9999) return;
  const char sign = offset_minutes < 0 ? '-' : '+';
  // The sign is printed on its own, so hours and minutes come from the magnitude: -210 gives '-',
  // 03 and 30.
  const unsigned magnitude =
      static_cast<unsigned>(offset_minutes < 0 ? -offset_minutes : offset_minutes);
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u%c%02u:%02u", local.year,
                local.month, local.day, local.hour, local.minute, local.second, sign,
                magnitude / 60, magnitude % 60);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks, "reads back from a zone's local time");
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u%c%02u%02u", local.year,
                local.month, local.day, local.hour, local.minute, local.second, sign,
                magnitude / 60, magnitude % 60);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks,
                 "reads back with the offset's colon left out");
}

// `ticks` must be a real UTC time from 1601 to 30827 that reads back.
void CheckDateTime(HostDateTime ticks, bool whole_seconds, std::int32_t offset_minutes = 0) {
  using namespace std::chrono;
  if (whole_seconds) AVF_FUZZ_CHECK(ticks % kTicksPerSecond == 0, "no fraction of a second");
  const sys_days day = sys_days{year{1601} / January / 1} + days{ticks / kTicksPerDay};
  const year_month_day date{day};
  AVF_FUZZ_CHECK(date.ok(), "a real date");
  const int y = static_cast<int>(date.year());
  AVF_FUZZ_CHECK(y >= 1601 && y <= 30827, "from 1601 to 30827");
  const std::uint64_t second_of_day = ticks % kTicksPerDay / kTicksPerSecond;
  const unsigned m = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  const auto h = static_cast<unsigned>(second_of_day / 3600);
  const auto mi = static_cast<unsigned>(second_of_day / 60 % 60);
  const auto s = static_cast<unsigned>(second_of_day % 60);
  // One millisecond is 10'000 ticks. The record holds nothing finer, so the check that it converts
  // back needs `ticks` to be whole milliseconds, as both callers' values must be.
  const auto ms = static_cast<std::uint16_t>(ticks % kTicksPerSecond / 10'000);
  const avf::CalendarRecord record{static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
                                   static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(h),
                                   static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s),
                                   ms};
  AVF_FUZZ_CHECK(avf::ToHostDateTime(record) == ticks, "the calendar record converts back");
  // The texts below carry seconds only, so a time that came from a record with milliseconds would
  // not read back from them.
  if (!whole_seconds) return;
  char text[64];
  // %04d sets a minimum width: a year above 9999 is written with all five digits and must still
  // read back in the two UTC forms, while CheckIsoForms leaves such years out.
  std::snprintf(text, sizeof text, "UTC %04d-%02u-%02u %02u:%02u:%02u", y, m, d, h, mi, s);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks, "reads back with UTC first");
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u UTC", y, m, d, h, mi, s);
  AVF_FUZZ_CHECK(avf::ParseDate(Ascii(text)) == ticks, "reads back with UTC last");
  CheckIsoForms(ticks, offset_minutes);
}

void CheckRecord(const avf::CalendarRecord& record) {
  const std::optional<HostDateTime> ticks = avf::ToHostDateTime(record);
  using namespace std::chrono;
  // The plain range tests come first because chrono's month and day hold small numbers and could
  // turn an outsized field into a valid one. What is left for ok() is the length of the month,
  // such as 30 February.
  const bool real =
      record.year >= 1601 && record.year <= 30827 && record.hour < 24 && record.minute < 60 &&
      record.second < 60 && record.millisecond < 1000 && record.month >= 1 &&
      record.month <= 12 && record.day >= 1 && record.day <= 31 &&
      year_month_day{year{record.year}, month{record.month}, day{record.day}}.ok();
  AVF_FUZZ_CHECK(ticks.has_value() == real, "converts exactly the real times");
  if (!ticks) return;
  CheckDateTime(*ticks, false);
  AVF_FUZZ_CHECK(*ticks % kTicksPerSecond == record.millisecond * 10'000ull, "milliseconds kept");
}

// `limit` counts units without the terminator, so the destination gets limit + 1 units of room
// between two guards. A negative limit gives no room and must write nothing, not even a
// terminator. With "ab" and limit 3, three units are written and the fourth stays untouched.
void CheckCopy(std::u16string_view source, std::int32_t limit) {
  constexpr std::size_t kGuard = 16;
  // Not zero, so that a stray terminator shows up as a change.
  constexpr char16_t kUntouched = 0xA5A5;
  const std::size_t room = limit < 0 ? 0 : static_cast<std::size_t>(limit) + 1;
  std::vector<char16_t> buffer(room + 2 * kGuard, kUntouched);
  char16_t* destination = buffer.data() + kGuard;
  AVF_FUZZ_CHECK(avf::CopyTruncated(destination, source, limit) == destination,
                 "returns the destination");
  // The copy ends at the first null inside the text, if there is one; find gives npos otherwise,
  // and min turns that into the full size.
  const std::size_t length = std::min(source.find(u'\0'), source.size());
  const std::size_t count =
      limit < 0 ? 0 : WholeCharacters(source.substr(0, length), static_cast<std::size_t>(limit));
  const std::size_t written = limit < 0 ? 0 : count + 1;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const std::size_t at = i - kGuard;  // wraps for the guard before
    if (i < kGuard || at >= written) {
      AVF_FUZZ_CHECK(buffer[i] == kUntouched, "nothing written beyond limit + 1");
    } else if (at < count) {
      AVF_FUZZ_CHECK(buffer[i] == source[at], "the text's own units");
    } else {
      AVF_FUZZ_CHECK(buffer[i] == u'\0', "terminated");
    }
  }
  if (limit >= 0 && WellFormed(source.substr(0, length))) {
    AVF_FUZZ_CHECK(WellFormed({destination, count}), "a well-formed text stays well-formed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starts at zero because an input shorter than four bytes fills only the low ones; the text is
  // then empty.
  std::int32_t number = 0;
  std::memcpy(&number, data, std::min<std::size_t>(size, sizeof number));
  std::u16string text;
  // An odd last byte makes no unit and is dropped.
  for (std::size_t i = sizeof number; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }

  CheckInteger(text);
  // From a number of zero or more this gives units -2 to 5, so both known and unknown ones: 1003 %
  // 8 - 2 is 1. A negative number always lands below 0, an unknown unit; negative values meet the
  // known units through the count parsed from the text below.
  CheckScale(number, number % 8 - 2);
  CheckScale(number, number);
  if (const std::optional<std::int64_t> count = avf::ParseInteger64(text)) {
    CheckScale(*count, number % 8 - 2);
  }
  CheckDuration(number);
  // East or west of UTC by at most 14 hours.
  const std::int32_t offset_minutes =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(number) % 1681) - 840;
  // The offset was taken from the unsigned number, so the remainder is 0 to 1680 and the result
  // -840 to 840 minutes even for a negative input: -1 gives 528 - 840 = -312.
  if (const std::optional<HostDateTime> date = avf::ParseDate(text)) {
    CheckDateTime(*date, true, offset_minutes);
  }
  if (size >= sizeof number + sizeof(avf::CalendarRecord)) {
    avf::CalendarRecord record;
    // Copied bytewise because the record's bytes need not be aligned in the input. Its fields can
    // hold any 16-bit value, so most of what CheckRecord refuses starts here.
    std::memcpy(&record, data + sizeof number, sizeof record);
    CheckRecord(record);
  }
  const std::u16string_view view(text);
  const std::u16string joined =
      avf::JoinSize(view.substr(0, view.size() / 2), view.substr(view.size() / 2));
  // The cut in the middle may split a surrogate pair of a well-formed text, so the halves are
  // tested, not the whole. An odd length leaves the extra unit in the second half: five units
  // split into two and three.
  if (WellFormed(view.substr(0, view.size() / 2)) && WellFormed(view.substr(view.size() / 2))) {
    AVF_FUZZ_CHECK(WellFormed(joined), "well-formed halves join well-formed");
  }
  AVF_FUZZ_CHECK(joined.size() == text.size() + 1 &&
                     joined.substr(0, text.size() / 2) == view.substr(0, text.size() / 2) &&
                     joined[text.size() / 2] == u'x' &&
                     joined.substr(text.size() / 2 + 1) == view.substr(text.size() / 2),
                 "width, x, height");
  // Limits from -4 to 295, so that negative ones, zero and cuts inside the text all occur.
  const std::int32_t limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) % 300) - 4;
  CheckCopy(text, limit);
  // The exact fit: the limit equals the text's length, and only the terminator needs the extra
  // unit.
  CheckCopy(text, static_cast<std::int32_t>(text.size()));
  return 0;
}
