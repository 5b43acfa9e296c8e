#pragma once

// What a test expects one value request to answer, and the check of an answer
// against it, for the tests that pin values by table.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "extract/conversions.h"
#include "base/result_codes.h"
#include "tests/support/plugin_host.h"

namespace avf::test {

struct NoValue {};
struct Time {
  std::uint16_t hour, minute, second;
};
// A text whose start is known (library settings that run on).
struct TextPrefix {
  std::u16string text;
};
// -3 and nothing written; a number; a time; a date-time in 100-ns ticks; a text.
using ExpectedValue =
    std::variant<NoValue, std::int32_t, Time, std::uint64_t, std::u16string, TextPrefix>;

// Adds a failure unless `code` is the expected value's type code (-3 for
// NoValue) and `buffer` holds exactly that value, nothing written past it.
inline void ExpectValue(std::int32_t code, const GuardedBuffer& buffer,
                        const ExpectedValue& expected) {
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, NoValue>) {
          EXPECT_EQ(code, kFieldEmpty);
          EXPECT_TRUE(buffer.Untouched()) << "written without a value";
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          EXPECT_EQ(code, kFieldNumber);
          EXPECT_EQ(buffer.As<std::int32_t>(), value);
          EXPECT_TRUE(buffer.UntouchedFrom(4));
        } else if constexpr (std::is_same_v<T, Time>) {
          EXPECT_EQ(code, kFieldTime);
          const auto time = buffer.As<HostTime>();
          EXPECT_EQ(time.hour, value.hour);
          EXPECT_EQ(time.minute, value.minute);
          EXPECT_EQ(time.second, value.second);
          EXPECT_TRUE(buffer.UntouchedFrom(6));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          EXPECT_EQ(code, kFieldDateTime);
          // Two 32-bit halves, the low one first.
          const auto halves = buffer.As<std::array<std::uint32_t, 2>>();
          EXPECT_EQ(halves[0], static_cast<std::uint32_t>(value));
          EXPECT_EQ(halves[1], static_cast<std::uint32_t>(value >> 32));
          EXPECT_TRUE(buffer.UntouchedFrom(8));
        } else if constexpr (std::is_same_v<T, TextPrefix>) {
          EXPECT_EQ(code, kFieldWideString);
          EXPECT_EQ(buffer.Text().substr(0, value.text.size()), value.text);
        } else {
          EXPECT_EQ(code, kFieldWideString);
          EXPECT_EQ(buffer.Text(), value);
          EXPECT_TRUE(buffer.UntouchedFrom(2 * (value.size() + 1)));
        }
      },
      expected);
}

}  // namespace avf::test
