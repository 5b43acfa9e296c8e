/*
 * Runs the number, duration, date and string-copy conversions of extract/conversions.h against
 * tables of inputs and expected results. Each loop puts its row into a SCOPED_TRACE, so a failure
 * names the text or the reason and not just the line. For dates, Date builds a record and Ticks
 * converts it, while FromUnix works out the expected count from a Unix time without calling the
 * code under test; the ParseDate tables take their expectations from the same function. The tests
 * share only constants and these helpers, so they can run in any order.
 */
#include "extract/conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace avf {
namespace {

using namespace std::literals;

// GoogleTest cannot print char16_t text; trace rows as ASCII with the rest escaped.
std::string Printable(std::u16string_view text) {
  std::string out;
  // Goes unit by unit, not by code point: a character beyond the BMP shows as its two surrogates,
  // and a lone surrogate, which some rows contain, needs no special case.
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      // Six characters for the escape and one for the terminator make seven, so eight are enough;
      // a 16-bit unit never needs more than four hex digits.
      char escape[8];
      // The cast matters because %X reads an unsigned int from the variable arguments.
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      out += escape;
    }
  }
  // The quotes make leading and trailing blanks, and an empty text, visible in the trace.
  return '"' + out + '"';
}

// ---------------------------------------------------------------------------
// IsWhiteSpace

TEST(IsWhiteSpaceTest, FixedSetOnly) {
  // The sv suffix keeps the literal's terminating zero out of the loop. Without it the range would
  // be the char16_t array, terminator included, and the zero unit would fail the expectation.
  for (char16_t unit : u"\t\n\v\f\r \u00A0"sv) {
    // A view of length 1 over the loop variable, since Printable takes a text; it is used up
    // before the variable changes.
    SCOPED_TRACE(Printable(std::u16string_view(&unit, 1)));
    EXPECT_TRUE(IsWhiteSpace(unit));
  }
  // Neighbours of the set and Unicode spaces a locale might count: none is white space here.
  for (char16_t unit : u"\u0000\u0008\u000E\u001F\u0021\u0085\u009F\u00A1\u1680\u2000"
                       u"\u2003\u200B\u2028\u3000\uFEFF0x"sv) {
    // Here the set itself begins with a zero unit. The sv literal carries its length, so the loop
    // does not stop there and the remaining units are checked as well.
    SCOPED_TRACE(Printable(std::u16string_view(&unit, 1)));
    EXPECT_FALSE(IsWhiteSpace(unit));
  }
}

// ---------------------------------------------------------------------------
// ParseInteger

struct IntegerGood {
  // The view points into a string literal, which lives as long as the program, so rows can be
  // copied or kept freely.
  std::u16string_view text;
  std::int32_t value;
};

// Together the rows fix the grammar: white space from the fixed set, at most one sign, then ASCII
// digits up to the first other unit, whatever follows. So "  42" gives 42, "1e5" gives 1 and
// "1000.000" gives 1000.
TEST(ParseIntegerTest, GoodTexts) {
  // A plain literal becomes a view that ends at its first zero unit, which is why the row with a
  // zero in the middle needs the sv suffix; without it the row would only test "12".
  const IntegerGood kCases[] = {
      {u"123", 123},
      {u"0", 0},
      {u"-0", 0},
      {u"+7", 7},
      {u"-7", -7},
      {u"  42", 42},
      {u"\t\n\v\f\r 42", 42},
      {u"\u00A042", 42},                        // no-break space leads some library texts
      {u"007", 7},                              // not octal
      {u"0123", 123},
      {u"0x1A", 0},                             // not hexadecimal: stops at 'x'
      {u"1000.000", 1000},                      // fraction cut, not rounded
      {u"999.999", 999},
      {u"100 Hz", 100},
      {u"1,5", 1},                              // no group separator
      {u"12 345", 12},
      {u"1e5", 1},
      {u"5 ", 5},
      {u"1\uFF12", 1},                          // full-width digit ends the number
      {u"2147483647", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"+2147483647", INT32_MAX},
      {u"00000000000000000000042", 42},         // leading zeros are not significant digits
      {u"-00000000002147483648", INT32_MIN},
      {u"000000000002147483647", INT32_MAX},
      {u"2147483647 and more", INT32_MAX},
      {u"12\u0000" u"34"sv, 12},                // a zero unit ends the digits like any other
  };
  for (const IntegerGood& c : kCases) {
    SCOPED_TRACE(Printable(c.text));
    const std::optional<std::int32_t> value = ParseInteger(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional. The price is
    // that the first row that fails to parse ends the test, and later rows are not tried.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
}

// A separate row type, since a failure has no value to compare; the reason goes into the trace
// instead.
struct IntegerBad {
  std::u16string_view text;
  const char* reason;
};

// Failure must show as an empty optional, never as 0 or a clamped limit, because "0" is itself a
// good text with the value 0.
TEST(ParseIntegerTest, BadTexts) {
  // The large numbers are chosen to look harmless after wrapping. 18446744073709551617 is 2^64 + 1
  // and would come out as 1 in 64-bit arithmetic, so a range check made only after all digits are
  // added up would pass it. 99999999999 fits 64 bits and tests the 32-bit limit alone.
  const IntegerBad kCases[] = {
      {u"", "empty"},
      {u"   ", "white space only"},
      {u"\u00A0\t", "white space only, no-break space included"},
      {u"abc", "no digit"},
      {u"-", "sign without digit"},
      {u"+", "sign without digit"},
      {u"+-5", "two signs"},
      {u"-+5", "two signs"},
      {u"- 5", "blank after the sign"},
      {u".5", "starts with a point"},
      {u"x12", "starts with a letter"},
      {u"\u20035", "em space is not in the white-space set"},
      {u"\u30005", "ideographic space is not in the white-space set"},
      {u"\uFF15", "full-width digit is not a digit"},
      {u"\u00B2", "superscript two is not a digit"},
      {u"\u0661", "Arabic-Indic digit is not a digit"},
      {u"2147483648", "one past INT32_MAX"},
      {u"+2147483648", "one past INT32_MAX with plus"},
      {u"-2147483649", "one past INT32_MIN"},
      {u"4294967296", "2^32: would wrap to 0 in 32-bit arithmetic"},
      {u"4294967295", "2^32 - 1: would wrap to -1"},
      {u"-4294967296", "-2^32: would wrap to 0"},
      {u"99999999999", "eleven significant digits"},
      {u"00000000099999999999", "eleven significant digits after zeros"},
      {u"18446744073709551617", "past 64 bits: must not wrap either"},
      {u"Unable to load MediaInfo.dll", "the binding's failure text"},
  };
  for (const IntegerBad& c : kCases) {
    SCOPED_TRACE(Printable(c.text) + ": " + c.reason);
    // EXPECT is enough here, as nothing is read from the result, so every bad row is tried even
    // after one fails.
    EXPECT_FALSE(ParseInteger(c.text).has_value());
  }
}

// The same reading rules as for 32 bits, with the limits moved. No wider standard type stands
// behind this one, so overflow has to be noticed before it happens and not by comparing
// afterwards.
TEST(ParseInteger64Test, TakesWhatPassesThirtyTwoBits) {
  struct Case {
    std::u16string_view text;
    // Good and bad texts share one table here, so the expected value has to be able to say
    // "fails"; a number such as 0 or -1 could not, being a valid result.
    std::optional<std::int64_t> value;  // empty: fails
    const char* reason;
  };
  // The two limits are not symmetric: -9223372036854775808 is valid while its magnitude is one
  // more than INT64_MAX, so digits collected as a positive signed value would overflow on it.
  // Twenty nines would wrap to 7766279631452241919, a positive number that looks plausible, so a
  // check for a changed sign alone would miss it.
  const Case kCases[] = {
      {u"2654334400", 2654334400, "a 1080p60 v210 bit rate"},
      {u"2147483648", 2147483648, "one past INT32_MAX"},
      {u"-2147483649", -2147483649, "one past INT32_MIN"},
      {u"  5000000000.5 bps", 5000000000, "blanks, fraction and unit as for 32 bits"},
      {u"9223372036854775807", INT64_MAX, "the largest"},
      {u"-9223372036854775808", INT64_MIN, "the smallest"},
      {u"0009223372036854775807", INT64_MAX, "leading zeros"},
      {u"9223372036854775808", std::nullopt, "one past INT64_MAX"},
      {u"-9223372036854775809", std::nullopt, "one past INT64_MIN"},
      {u"18446744073709551616", std::nullopt, "2^64: would wrap to 0"},
      {u"99999999999999999999", std::nullopt, "twenty nines"},
      {u"", std::nullopt, "empty"},
      {u"- 5", std::nullopt, "blank after the sign"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.text) + ": " + c.reason);
    // Compares whole optionals: two empty ones are equal, and an empty one differs from any
    // number, so one line covers both kinds of row.
    EXPECT_EQ(ParseInteger64(c.text), c.value);
  }
}

// ---------------------------------------------------------------------------
// ScaleToUnit

TEST(ScaleToUnitTest, DividesTowardZero) {
  // The value is 64 bits wide because bit rates pass 2^31: 2654334400 must reach the division
  // whole.
  struct Case {
    std::int64_t value;
    // The number of times to divide by 1000, valid from 0 to 3. With 2, -3600000 becomes -3600000
    // / 1000000 = -3, the remainder being dropped as C++ integer division does.
    std::int32_t unit_index;
    std::int64_t result;
    const char* reason;
  };
  // An index outside 0 to 3 must return the value as it came. The rows with INT32_MAX and
  // INT32_MIN make sure that such an index is neither used to look up a divisor nor to count a
  // loop.
  const Case kCases[] = {
      {1000000, 0, 1000000, "bps, Hz: unchanged"},
      {1000000, 1, 1000, "kbps, kHz"},
      {1000000, 2, 1, "Mbps"},
      {999, 1, 0, "remainder dropped"},
      {1999, 1, 1, "not rounded"},
      {60000, 1, 60, "an even division"},
      {-3600000, 2, -3, "toward zero, not toward minus infinity"},
      {-999, 1, 0, "a negative remainder dropped"},
      {-1999, 1, -1, "a negative value not rounded"},
      {2147483647, 3, 2, "the fourth unit"},
      {INT32_MIN, 3, -2, "the fourth unit, negative"},
      {INT32_MIN, 0, INT32_MIN, "the smallest 32-bit value unchanged"},
      {1000, 4, 1000, "no such unit: unchanged"},
      {1000, -1, 1000, "a negative unit: unchanged"},
      {1000, INT32_MAX, 1000, "the largest unit index: unchanged"},
      {1000, INT32_MIN, 1000, "the smallest unit index: unchanged"},
      {2654334400, 0, 2654334400, "a count beyond 32 bits, unchanged"},
      {2654334400, 1, 2654334, "beyond 32 bits, in thousands"},
      {2654334400, 2, 2654, "beyond 32 bits, in millions"},
      {2654334400, 3, 2, "beyond 32 bits, in thousand millions"},
      {-2654334400, 2, -2654, "beyond 32 bits, negative"},
      {INT64_MAX, 3, 9223372036, "the largest 64-bit value"},
      {INT64_MIN, 1, -9223372036854775, "the smallest 64-bit value"},
  };
  for (const Case& c : kCases) {
    // The value and index are streamed as numbers, so the reason only has to say what is special
    // about the row.
    SCOPED_TRACE(testing::Message() << c.value << " unit " << c.unit_index << ": " << c.reason);
    EXPECT_EQ(ScaleToUnit(c.value, c.unit_index), c.result);
  }
}

// ---------------------------------------------------------------------------
// SplitDuration

TEST(SplitDurationTest, HoursMinutesSeconds) {
  struct Case {
    // Signed 32-bit input, so the longest duration is 2147483647 ms = 2147483 s: 596 hours take
    // 2145600 s, and the 1883 s left are 31 minutes and 23 seconds.
    std::int32_t milliseconds;
    // Unsigned 16-bit parts, so a negative part appears as 65536 minus its size. -61000 ms is -61
    // s, that is -1 minute and -1 second, and both are expected as 65535; -596 hours are expected
    // as 64940.
    std::uint16_t hour, minute, second;
  };
  const Case kCases[] = {
      {0, 0, 0, 0},
      {999, 0, 0, 0},               // below a second: dropped, not rounded
      {1000, 0, 0, 1},
      {1999, 0, 0, 1},
      {59999, 0, 0, 59},
      {60000, 0, 1, 0},
      {3599999, 0, 59, 59},
      {3600000, 1, 0, 0},
      {86399999, 23, 59, 59},
      {90061001, 25, 1, 1},         // hours do not wrap at a day
      {2147483647, 596, 31, 23},
      // Negative input: each part keeps the dividend's sign, stored as its low 16 bits.
      {-3600000, 65535, 0, 0},
      {-1000, 0, 0, 65535},
      {-999, 0, 0, 0},
      {-61000, 0, 65535, 65535},
      {INT32_MIN, 64940, 65505, 65513},  // -596:-31:-23
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.milliseconds);
    // One call gives all three parts, which are then compared separately, so a failure shows which
    // of them is wrong.
    const HostTime t = SplitDuration(c.milliseconds);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
  }
}

// ---------------------------------------------------------------------------
// ToHostDateTime

constexpr HostDateTime kTicksPerSecond = 10'000'000;
// 864,000,000,000 ticks of 100 ns. This already exceeds 32 bits, so the arithmetic has to stay in
// HostDateTime.
constexpr HostDateTime kTicksPerDay = 86'400 * kTicksPerSecond;
// Seconds from 1601-01-01 to 1970-01-01: the well-known FILETIME/Unix offset, so that
// expected values below come from Unix times (date -u +%s) rather than from our own sums.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

// The offset is added while the number is still signed, so times before 1970 work as long as the
// sum is not negative, which means back to 1601-01-01. FromUnix(0) gives 11,644,473,600 ×
// 10,000,000 = 116,444,736,000,000,000.
constexpr HostDateTime FromUnix(std::int64_t unix_seconds) {
  return static_cast<HostDateTime>(unix_seconds + kUnixEpochSeconds) * kTicksPerSecond;
}

// Builds the record without checking it, which the tests for invalid records depend on. A time
// left out means midnight, so Date(2004, 5, 19) is the first instant of that day.
CalendarRecord Date(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                    std::uint16_t hour = 0, std::uint16_t minute = 0,
                    std::uint16_t second = 0, std::uint16_t millisecond = 0) {
  return CalendarRecord{year, month, day, hour, minute, second, millisecond};
}

// Only for rows that must be valid; a failure shows up as a mismatch, not a crash.
HostDateTime Ticks(const CalendarRecord& record) {
  // The failure is reported with EXPECT because GoogleTest's ASSERT macros return without a value
  // and so cannot be used in a function that returns one.
  const std::optional<HostDateTime> value = ToHostDateTime(record);
  EXPECT_TRUE(value.has_value()) << record.year << '-' << record.month << '-' << record.day;
  // The 0 is also the true count for 1601-01-01, so it is the expectation above, not this value,
  // that marks a bad record.
  return value.value_or(0);
}

// Starts at the zero point and moves one field at a time, so a wrong factor for a single field
// shows in its own row: 1 ms is 10,000 ticks, 1 s is 10,000,000, and one day is 864,000,000,000.
TEST(ToHostDateTimeTest, FixedPoints) {
  EXPECT_EQ(Ticks(Date(1601, 1, 1)), 0u);
  EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 0, 1)), 10'000u);
  EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 0, 1)), 10'000'000u);
  EXPECT_EQ(Ticks(Date(1601, 1, 1, 0, 1)), 60 * kTicksPerSecond);
  EXPECT_EQ(Ticks(Date(1601, 1, 1, 1)), 3600 * kTicksPerSecond);
  EXPECT_EQ(Ticks(Date(1601, 1, 2)), 864'000'000'000u);
  EXPECT_EQ(Ticks(Date(1601, 1, 1, 23, 59, 59, 999)), kTicksPerDay - 10'000);
  // The expected count is written out, not taken from FromUnix, so this row also confirms the 1601
  // to 1970 offset on which FromUnix rests.
  EXPECT_EQ(Ticks(Date(1970, 1, 1)), 116'444'736'000'000'000u);
  EXPECT_EQ(Ticks(Date(2004, 5, 19, 12, 34, 56)), FromUnix(1084970096));
  // The latest instant accepted; still below 2^63, so signed readers of the value agree.
  EXPECT_EQ(Ticks(Date(30827, 12, 31, 23, 59, 59, 999)),
            FromUnix(910670515199) + 9'990'000u);
}

// Each field is pushed past its limits while the others stay valid, except in the all-zero row, so
// a missing check on one field cannot hide behind another.
TEST(ToHostDateTimeTest, InvalidRecords) {
  struct Case {
    CalendarRecord record;
    const char* reason;
  };
  // Fields are 16 bits wide, wider than the 0 to 255 that std::chrono's month and day are
  // specified to hold. The rows with 256 and 65535 therefore demand that a value too large is
  // refused as it stands and not after a narrowing that could turn it into another one.
  const Case kCases[] = {
      {Date(0, 0, 0), "all zero"},
      {Date(1600, 12, 31, 23, 59, 59, 999), "one millisecond before the epoch"},
      {Date(1, 1, 1), "year 1"},
      {Date(30828, 1, 1), "after the latest year"},
      {Date(32767, 1, 1), "chrono's largest year"},
      {Date(32768, 1, 1), "beyond chrono's year range"},
      {Date(65535, 1, 1), "a negative year wrapped to 16 bits"},
      {Date(2004, 0, 1), "month 0"},
      {Date(2004, 13, 1), "month 13"},
      {Date(2004, 256, 1), "month beyond chrono's month range"},
      {Date(2004, 65535, 1), "a negative month wrapped"},
      {Date(2004, 1, 0), "day 0"},
      {Date(2004, 1, 32), "day 32"},
      {Date(2004, 1, 256), "day beyond chrono's day range"},
      {Date(2004, 1, 65535), "a negative day wrapped"},
      {Date(2004, 2, 30), "February 30 in a leap year"},
      {Date(2004, 4, 31), "April 31"},
      {Date(2004, 1, 1, 24), "hour 24"},
      {Date(2004, 1, 1, 65535), "a negative hour wrapped"},
      {Date(2004, 1, 1, 0, 60), "minute 60"},
      {Date(2004, 1, 1, 0, 0, 60), "second 60: no leap seconds"},
      {Date(2004, 1, 1, 0, 0, 0, 1000), "millisecond 1000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    EXPECT_FALSE(ToHostDateTime(c.record).has_value());
  }
}

// Checks the leap rule in two ways: whether February 29 is accepted, and whether the tick counts
// around it and across the whole year leave room for it. Validity and counting could go wrong
// independently.
TEST(ToHostDateTimeTest, LeapYears) {
  struct Case {
    std::uint16_t year;
    bool leap;
  };
  const Case kCases[] = {
      {1601, false}, {1900, false},  // divisible by 100, not by 400
      {2000, true},                  // divisible by 400
      {2003, false}, {2004, true},  {2100, false}, {2400, true}, {30827, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.year);
    // A single comparison covers both directions: the day must be accepted in a leap year and
    // refused in any other.
    EXPECT_EQ(ToHostDateTime(Date(c.year, 2, 29)).has_value(), c.leap);
    EXPECT_FALSE(ToHostDateTime(Date(c.year, 2, 30)).has_value());
    // The count must agree with the validity: a leap day adds one day to the year.
    EXPECT_EQ(Ticks(Date(c.year, 3, 1)) - Ticks(Date(c.year, 2, 28)),
              (c.leap ? 2 : 1) * kTicksPerDay);
    // Measured from the year's own first day, so an error in the count of earlier years does not
    // disturb this check. The end is 23:59:59 and not the next midnight, hence one second less:
    // 2004 spans 366 × 86,400 - 1 = 31,622,399 seconds.
    const HostDateTime start = Ticks(Date(c.year, 1, 1));
    EXPECT_EQ(Ticks(Date(c.year, 12, 31, 23, 59, 59)) - start,
              (c.leap ? 366 : 365) * kTicksPerDay - kTicksPerSecond);
  }
}

TEST(ToHostDateTimeTest, MonthLengths) {
  // Lengths for a common year, with February at 28, so only years without a leap day may be run
  // against this table.
  const std::uint16_t kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Two common years of different kinds: 2003 is not divisible by 4, while 1900 is and is common
  // only by the century rule. The explicit type makes the list hold 16-bit values, as Date takes
  // them.
  for (std::uint16_t year : {std::uint16_t{1900}, std::uint16_t{2003}}) {
    for (std::uint16_t month = 1; month <= 12; ++month) {
      SCOPED_TRACE(testing::Message() << year << '-' << month);
      // Months count from 1 and the array from 0.
      const std::uint16_t length = kLength[month - 1];
      EXPECT_TRUE(ToHostDateTime(Date(year, month, length)).has_value());
      // The day after the last must be refused, not carried into the next month: April 31 is no
      // other way of writing May 1.
      EXPECT_FALSE(ToHostDateTime(Date(year, month, length + 1)).has_value());
      // The last day of a month is followed by the first of the next.
      const CalendarRecord next =
          month == 12 ? Date(year + 1, 1, 1) : Date(year, month + 1, 1);
      // Ties neighbouring months together, so a month counted too long or too short shows at its
      // border. For December the next day lies in the following year, so the step across the
      // year's end is covered too.
      EXPECT_EQ(Ticks(next) - Ticks(Date(year, month, length)), kTicksPerDay);
    }
  }
}

// ---------------------------------------------------------------------------
// ParseDate

// One row of each thing a date text may hold, for each of the three forms; `value` empty:
// no date.
TEST(ParseDateTest, Texts) {
  // The three instants most rows share. The first two are the same day and differ by 45,296
  // seconds: 12 × 3600 + 34 × 60 + 56.
  const HostDateTime kFull = FromUnix(1084970096);      // 2004-05-19 12:34:56
  const HostDateTime kMidnight = FromUnix(1084924800);  // 2004-05-19 00:00:00
  const HostDateTime kInstant = FromUnix(1614834367);   // 2021-03-04 05:06:07
  // A default-constructed optional is empty, which stands for "no date" in the table.
  const std::optional<HostDateTime> kNone;
  struct Case {
    std::u16string_view text;
    // Optional because 0 is a real answer, the first instant of 1601, and must not be confused
    // with a text that holds no date.
    std::optional<HostDateTime> value;
    const char* reason;
  };
  // The forms differ in how strict they are. With the marker first, the reading keeps what it got
  // before it stopped, so "UTC 2004-05-19 12:34" is 12:34:00; with the marker last, the same
  // partial time gives no date, and the ISO form demands every field at full width. An offset is
  // subtracted: 07:06:07+02:00 is 05:06:07 in UTC. A change to one form should leave the rows of
  // the others as they are.
  const Case kCases[] = {
      // Marker first, as older library versions write it.
      {u"UTC 2004-05-19 12:34:56", kFull, "date and time"},
      {u"UTC 2004-05-19", kMidnight, "date alone"},
      {u"UTC 2004-05-19T12:34:56", kMidnight, "'T' ends the reading after the date"},
      {u"UTC 2004-05-19 12:34", FromUnix(1084970040), "time fields read so far count"},
      {u"UTC 2004-05-19 12", FromUnix(1084924800 + 12 * 3600), "the hour alone counts"},
      {u"UTC 2004-05-19 12:34:56.789", kFull, "fraction ignored with what follows"},
      {u"UTC 2004-05-19 12:34:56 / UTC 1992-01-01 00:00:00", kFull, "the first date counts"},
      {u"UTC 1992-01-01 00:00:00", FromUnix(694224000), "another date"},
      {u"UTC 2004-5-9", FromUnix(1084060800), "short fields"},
      {u"UTC 2004-5-9 1:2:3", FromUnix(1084060800 + 3723), "short time fields"},
      {u"UTC2004-05-19", kMidnight, "no blank after the marker"},
      {u"UTC2004-05-1912:34:56", kFull, "no blank between date and time"},
      {u"UTC \t\u00A02004-05-19\r\n12:34:56", kFull, "any white space for a blank"},
      {u"UTC 2004- 05- 19", kMidnight, "a field may have blanks before it"},
      {u"UTC 2004-05-19 -0:00:00", kMidnight, "a sign is no digit: the time of day ends there"},
      {u"UTC 2004-05-19 -1:00:00", kMidnight, "so a '-' before the hour does not undo the date"},
      {u"UTC 2004-05-19 -1:00", kMidnight, "nor before a partial time"},
      {u"UTC 2004-05-19 +1:00:00", kMidnight, "nor a '+'"},
      {u"UTC 1601-01-01 00:00:00", 0, "the first instant"},
      {u"UTC 1601-01-01 00:00:01", kTicksPerSecond, "one second after it"},
      {u"UTC 2000-02-29", FromUnix(951782400), "a leap day"},
      {u"", kNone, "empty"},
      {u"UTC", kNone, "marker only"},
      {u"UTC ", kNone, "marker and blank only"},
      {u"2004-05-19 12:34:56", kNone, "no marker"},
      {u"2004-05-19", kNone, "no marker, date only"},
      {u" UTC 2004-05-19", kNone, "blank before the marker"},
      {u"utc 2004-05-19", kNone, "marker in lower case"},
      {u"GMT 2004-05-19", kNone, "other zone"},
      {u"UTC 20045-05-19", kNone, "five-digit year: fifth digit is not '-'"},
      {u"UTC +2004-05-19", kNone, "a sign before the year"},
      {u"UTC 2004-+5-19", kNone, "a sign before the month (once read as 5)"},
      {u"UTC 2004--5-19", kNone, "a sign before the month (once wrapped to 65531)"},
      {u"UTC -1-05-19", kNone, "a sign before the year (once wrapped to 65535)"},
      {u"UTC 2004-05", kNone, "day missing"},
      {u"UTC 2004", kNone, "month missing"},
      {u"UTC 9999", kNone, "year only"},
      {u"UTC 2004/05/19", kNone, "wrong separator"},
      {u"UTC 2004-05-", kNone, "day field empty"},
      {u"UTC 2004-05-x9", kNone, "day not a number"},
      {u"UTC \uFF12\uFF10\uFF10\uFF14-05-19", kNone, "full-width digits"},
      {u"UTC 0000-00-00 00:00:00", kNone, "all zero"},
      {u"UTC 1600-12-31 23:59:59", kNone, "before 1601"},
      {u"UTC 2004-02-30", kNone, "February 30"},
      {u"UTC 1900-02-29", kNone, "1900 is no leap year"},
      {u"UTC 2100-02-29", kNone, "2100 is no leap year"},
      {u"UTC 2004-04-31", kNone, "April 31"},
      {u"UTC 2004-13-01", kNone, "month 13"},
      {u"UTC 2004-00-10", kNone, "month 0"},
      {u"UTC 2004-05-00", kNone, "day 0"},
      {u"UTC 2004-05-19 24:00:00", kNone, "hour 24"},
      {u"UTC 2004-05-19 12:60:00", kNone, "minute 60"},
      {u"UTC 2004-05-19 12:34:60", kNone, "second 60"},
      {u"UTC 2004-05-19 25", kNone, "a partly read time is still checked"},
      {u"Unable to load MediaInfo.dll", kNone, "the binding's failure text"},

      // Marker last, as today's library writes it.
      {u"2004-05-19 12:34:56 UTC", kFull, "date and time"},
      {u"2004-05-19 UTC", kMidnight, "date alone"},
      {u"2004-05-19 12:34:56.789 UTC", kFull, "fraction dropped"},
      {u"2004-05-19 12:34:56.1 UTC", kFull, "one-digit fraction"},
      {u"2004-05-19 12:34:56 UTC / 1992-01-01 00:00:00 UTC", kFull, "the first date counts"},
      {u"1992-01-01 00:00:00 UTC", FromUnix(694224000), "another date"},
      {u"2004-5-9 1:2:3 UTC", FromUnix(1084060800 + 3723), "short fields"},
      {u"2004-05-19\t12:34:56\u00A0UTC", kFull, "any white space for a blank"},
      {u"2004-05-19 12:34:56   UTC", kFull, "several blanks before the marker"},
      {u"2004-05-19 UTC 12:34:56", kMidnight, "what follows the marker is ignored"},
      {u"1601-01-01 00:00:00 UTC", 0, "the first instant"},
      {u"2000-02-29 UTC", FromUnix(951782400), "a leap day"},
      {u"2004-05-19 12:34:56 GMT", kNone, "other zone after the date"},
      {u"2004-05-19 12:34:56 utc", kNone, "marker in lower case after the date"},
      {u"2004-05-19 12:34:56 UT", kNone, "marker cut short"},
      {u"2004-05-19 12:34:56UTC", kNone, "no blank before a trailing marker"},
      {u"2004-05-19UTC", kNone, "no blank before a trailing marker, date only"},
      {u" 2004-05-19 UTC", kNone, "blank before the date"},
      {u"2004-05-19T12:34:56 UTC", kNone, "'T' between date and time"},
      {u"2004-05-19 12:34 UTC", kNone, "time of day without seconds"},
      {u"2004-05-19 12 UTC", kNone, "time of day with hours only"},
      {u"2004-05-19 12:34:56. UTC", kNone, "point without fraction digits"},
      {u"2004-05-19 12:34:56,789 UTC", kNone, "comma fraction"},
      {u"2004-05-19.5 UTC", kNone, "fraction without a time"},
      {u"2004-05-19 12:34:567 UTC", kNone, "three-digit second"},
      {u"2004-+5-19 UTC", kNone, "a sign before the month (once read as 5)"},
      {u"2004-05-19 +1:34:56 UTC", kNone, "a sign before the hour (once read as 1)"},
      {u"2004-05-19 -0:00:00 UTC", kNone, "a sign before the hour (once read as 0)"},
      {u"20045-05-19 UTC", kNone, "five-digit year before a trailing marker"},
      {u"2004-02-30 UTC", kNone, "February 30 with a trailing marker"},
      {u"1600-12-31 23:59:59 UTC", kNone, "before 1601 with a trailing marker"},
      {u"2004-05-19 24:00:00 UTC", kNone, "hour 24 with a trailing marker"},

      // ISO 8601 with a zone, as Matroska keeps its dates: the host gets the UTC instant.
      {u"2021-03-04T05:06:07Z", kInstant, "in UTC"},
      {u"2021-03-04 05:06:07Z", kInstant, "a blank for the 'T'"},
      {u"2021-03-04T05:06:07.123456Z", kInstant, "fraction dropped"},
      {u"2021-03-04T05:06:07.9Z", kInstant, "dropped, not rounded"},
      {u"2021-03-04T07:06:07+02:00", kInstant, "an offset east"},
      {u"2021-03-04T07:06:07+0200", kInstant, "an offset without its colon"},
      {u"2021-03-04T00:36:07-04:30", kInstant, "an offset west, with minutes"},
      {u"2021-03-04T00:36:07-0430", kInstant, "west without the colon"},
      {u"2021-03-04T05:06:07+00:00", kInstant, "a zero offset"},
      {u"2021-03-04T05:06:07-00:00", kInstant, "a zero offset west"},
      {u"2021-03-04T19:06:07+14:00", kInstant, "the largest offset east"},
      {u"2021-03-03T15:06:07-14:00", kInstant, "the largest offset west"},
      {u"2021-03-04T05:06:07Z / 2022-01-01T00:00:00Z", kInstant, "what follows a blank is ignored"},
      {u"2021-03-04T05:06:07Z\tmore", kInstant, "any white space ends the date"},
      {u"2021-03-05T01:00:00+02:00", FromUnix(1614898800), "back across a day: 03-04 23:00"},
      {u"2021-02-28T23:00:00-02:00", FromUnix(1614560400), "on across a month: 03-01 01:00"},
      {u"2021-01-01T00:30:00+01:00", FromUnix(1609457400), "back across a year"},
      {u"2020-12-31T23:30:00-01:00", FromUnix(1609461000), "on across a year"},
      {u"2020-03-01T00:00:00+01:00", FromUnix(1583017200), "back to a leap day"},
      {u"1601-01-01T01:00:00+01:00", 0, "the first instant"},
      {u"1600-12-31T23:00:00-01:00", 0, "the first instant, from the year before"},
      {u"2021-03-04T05:06:07", kNone, "no zone: may be local time"},
      {u"2021-03-04 05:06:07", kNone, "no zone, blank for the 'T'"},
      {u"2021-03-04", kNone, "date only, no zone"},
      {u"2021-03-04Z", kNone, "date only with a zone"},
      {u"2021-03-04T05:06Z", kNone, "no seconds"},
      {u"2021-03-04T05:06:07z", kNone, "zone letter in lower case"},
      {u"2021-03-04T05:06:07 Z", kNone, "blank before the zone"},
      {u"2021-03-04T05:06:07+02", kNone, "offset without minutes"},
      {u"2021-03-04T05:06:07+2:00", kNone, "one-digit offset hour"},
      {u"2021-03-04T05:06:07+02:0", kNone, "one-digit offset minute"},
      {u"2021-03-04T05:06:07+14:01", kNone, "beyond +14:00"},
      {u"2021-03-04T05:06:07-15:00", kNone, "beyond -14:00"},
      {u"2021-03-04T05:06:07+01:60", kNone, "offset minutes above 59"},
      {u"2021-03-04T05:06:07Zulu", kNone, "letters after the zone"},
      {u"2021-03-04T05:06:07+02:00x", kNone, "letters after the offset"},
      {u"2021-03-04T05:06:07.Z", kNone, "point without fraction digits"},
      {u"2021-03-04TT05:06:07Z", kNone, "two 'T's"},
      {u"2021-03-04  05:06:07Z", kNone, "two blanks for the 'T'"},
      {u"2021-3-04T05:06:07Z", kNone, "one-digit month"},
      {u"2021-03-04T5:06:07Z", kNone, "one-digit hour"},
      {u"2021-03- 04T05:06:07Z", kNone, "a blank before a field"},
      {u"2021-03-04T+5:06:07Z", kNone, "a sign before a field"},
      {u"2021-02-29T05:06:07Z", kNone, "no leap day in 2021"},
      {u"2021-03-04T24:00:00Z", kNone, "hour 24"},
      {u"2021-03-04T05:60:00Z", kNone, "minute 60"},
      {u"2021-03-04T05:06:60Z", kNone, "second 60"},
      {u"2021-13-04T05:06:07Z", kNone, "month 13"},
      {u"1601-01-01T00:00:00+00:01", kNone, "one minute before the first instant"},
      {u"1600-12-31T23:59:59Z", kNone, "before 1601"},
      {u" 2021-03-04T05:06:07Z", kNone, "blank before the date"},
  };
  for (const Case& c : kCases) {
    // The text is printed with escapes, as several rows differ only in the kind of white space or
    // digit they hold.
    SCOPED_TRACE(Printable(c.text) + ": " + c.reason);
    // An expected 0 matches only a date that was found at the first instant; an empty result fails
    // such a row.
    EXPECT_EQ(ParseDate(c.text), c.value);
  }
}

// Compares the two forms with each other rather than with fixed numbers, so it catches one of them
// drifting from the other, including at the earliest instant and at the latest year four digits
// can write.
TEST(ParseDateTest, BothMarkerPlacesAgree) {
  const std::u16string_view kDates[] = {u"1601-01-01 00:00:00", u"1992-01-01 00:00:00",
                                        u"2004-05-19 12:34:56", u"2000-02-29 23:59:59",
                                        u"9999-12-31 23:59:59"};  // latest four-digit year
  for (std::u16string_view date : kDates) {
    SCOPED_TRACE(Printable(date));
    // The date is copied into a string first, because a string view cannot be joined to a literal
    // with +.
    const std::optional<HostDateTime> first = ParseDate(u"UTC " + std::u16string(date));
    const std::optional<HostDateTime> last = ParseDate(std::u16string(date) + u" UTC");
    // Without this, two readings that both found no date would count as agreeing.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, last);
  }
}

// ---------------------------------------------------------------------------
// CopyTruncated

TEST(CopyTruncatedTest, WritesPrefixAndTerminatorOnly) {
  struct Case {
    std::u16string_view source;
    // Counts the units of text without the terminator, so the destination needs limit + 1 units:
    // "abcdefgh" with a limit of 5 writes five letters and a zero, six units in all.
    std::int32_t limit;
    std::u16string_view expected;
  };
  // The rows around a limit of 5 look for an error by one on either side. Those with surrogates
  // fix that a cut never separates a valid pair, even if that leaves the result shorter than the
  // limit, as with one pair and a limit of 1, which gives an empty text.
  const Case kCases[] = {
      {u"abcdefgh", 5, u"abcde"},
      {u"abc", 5, u"abc"},
      {u"abcde", 5, u"abcde"},         // exactly limit long: copied whole
      {u"abcdef", 5, u"abcde"},        // one over
      {u"abcd", 5, u"abcd"},           // one under
      {u"abc", 0, u""},
      {u"", 0, u""},
      {u"", 5, u""},
      {u"a", 1, u"a"},
      {u"\U0001F3A5\u00A0z", 3, u"\U0001F3A5\u00A0"},  // units carried unchanged
      {u"\U0001F3A5", 1, u""},                        // never half a pair: cut before it
      {u"a\U0001F3A5", 2, u"a"},
      {u"a\U0001F3A5", 3, u"a\U0001F3A5"},
      {u"\U0001F3A5\U0001F3A5", 3, u"\U0001F3A5"},
      {u"\xD83Cz", 1, u"\xD83C"},                     // a lone high surrogate is cut as a unit
      {u"\xDFA5\xDFA5", 1, u"\xDFA5"},                // so is a lone low one
      {u"ab\u0000cd"sv, 5, u"ab"},    // the source ends at its first zero unit
  };
  // A value that no row's source contains and that is not zero, so neither a copied unit nor a
  // stray terminator can pass for an untouched guard.
  constexpr char16_t kGuard = u'\uBEEF';
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.source) + " limit " + std::to_string(c.limit));
    // Leaves 14 units from the destination on. Even the longest source, eight units and a
    // terminator, would fit if the limit were ignored, so that fault would show as a changed guard
    // and not as a write outside the array.
    std::array<char16_t, 16> buffer;
    // Filled anew for each row, so what an earlier row wrote cannot make a later one pass or fail.
    buffer.fill(kGuard);
    char16_t* const destination = buffer.data() + 2;  // guards on both sides
    // The call must return the destination itself, not the end of the text. This is also the call
    // that fills the buffer for the checks below.
    EXPECT_EQ(CopyTruncated(destination, c.source, c.limit), destination);
    // The expected length, not the limit, decides where the terminator belongs: for a pair cut off
    // at limit 1 it is 0, and the zero must stand in the very first unit.
    const std::size_t n = c.expected.size();
    // The length is given explicitly, so the view does not look for a terminator, which might be
    // missing if the copy went wrong; the next line checks the terminator itself.
    EXPECT_EQ(std::u16string_view(destination, n), c.expected);
    EXPECT_EQ(destination[n], u'\0');
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      // Skips the text and its terminator, n + 1 units, which are checked above. All else must be
      // untouched, including the space between a short text and its limit: the rest is not padded
      // with zeros.
      if (buffer.data() + i >= destination && buffer.data() + i <= destination + n) continue;
      // The number reported is the index in the whole buffer, where the destination starts at 2;
      // units 0 and 1 lie before it.
      EXPECT_EQ(buffer[i], kGuard) << "unit " << i << " written";
    }
  }
}

// Differs from a limit of 0, which still writes a terminator, as the table above expects.
TEST(CopyTruncatedTest, NegativeLimitWritesNothing) {
  // A host that offers no room at all must not get even a terminator.
  std::array<char16_t, 4> buffer;
  buffer.fill(u'\uBEEF');
  // The destination is one unit in, so a write just before it would be seen too. The pointer is
  // returned as for any other limit.
  EXPECT_EQ(CopyTruncated(buffer.data() + 1, u"abc", -1), buffer.data() + 1);
  // No unit is excepted here, not even the destination's first, since a terminator there is just
  // what must not happen.
  for (char16_t unit : buffer) EXPECT_EQ(unit, u'\uBEEF');
}

}  // namespace
}  // namespace avf
