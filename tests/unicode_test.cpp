// The text conversions at the seams: host UTF-16 to the library's wide form
// and back, and UTF-8 for file names on POSIX.
#include <gtest/gtest.h>

#include "medialib/library_text.h"
#include "base/unicode.h"

namespace avf {
namespace {

// One text in both forms, shared by three tests. U+FFFD in `code_points` marks each lone surrogate
// in `utf16`, and the tests search for it to tell malformed cases from valid ones.
struct Case {
  const char* what;
  std::u16string utf16;
  std::u32string code_points;
};

// The split literals end the hex escape: in one piece, the "b" after \xD83D would be read as
// another hex digit.
const Case kCases[] = {
    {"empty", u"", U""},
    {"ASCII", u"Duration", U"Duration"},
    {"Latin and CJK", u"vid\u00e9o_\u65e5\u672c", U"vid\u00e9o_\u65e5\u672c"},
    {"pair combined", u"\U0001F600", U"\U0001F600"},
    {"last plane", u"\U0010FFFF", U"\U0010FFFF"},
    {"lone high", u"a\xD83D" "b", U"a\uFFFD" "b"},
    {"lone low", u"a\xDE00", U"a\uFFFD"},
    {"high at end", u"\xD83D", U"\uFFFD"},
    {"reversed pair", u"\xDE00\xD83D", U"\uFFFD\uFFFD"},
};

TEST(LibraryText, HostTextReachesTheLibraryAsCodePoints) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::wstring library;
    // `whole` is expected to be false exactly when a surrogate had to be replaced.
    const bool whole = medialib::ToLibraryText(c.utf16, library);
    std::u32string decoded;
    if constexpr (sizeof(wchar_t) == 4) {
      decoded.assign(library.begin(), library.end());
      EXPECT_EQ(decoded, c.code_points);
      EXPECT_EQ(whole, c.code_points.find(U'\uFFFD') == std::u32string::npos);
    } else {
      // With a 16-bit wchar_t the units pass through unchanged, lone surrogates included, so
      // nothing counts as lost.
      EXPECT_TRUE(whole);
      EXPECT_EQ(std::u16string(library.begin(), library.end()), c.utf16);
    }
  }
}

TEST(LibraryText, AnswersComeBackAsUtf16) {
  for (const Case& c : kCases) {
    // A replaced surrogate cannot be restored, so only valid texts can make the round trip.
    if (c.code_points.find(U'\uFFFD') != std::u32string::npos) continue;
    SCOPED_TRACE(c.what);
    // Starts filled to show that the answer replaces the old text and is not appended to it, even
    // when the answer is empty.
    std::u16string out = u"previous answer that must go";
    std::wstring library;
    medialib::ToLibraryText(c.utf16, library);
    medialib::FromLibraryText(library.c_str(), out);
    EXPECT_EQ(out, c.utf16);
  }
}

TEST(LibraryText, InvalidLibraryCodePointsBecomeReplacements) {
  // A 16-bit wchar_t cannot hold 0x110000, so this part needs the 32-bit form; the null check
  // below runs with either width.
  if constexpr (sizeof(wchar_t) == 4) {
    const wchar_t text[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                            L'b', 0};
    std::u16string out;
    medialib::FromLibraryText(text, out);
    EXPECT_EQ(out, u"a\uFFFD\uFFFD" "b");
  }
  std::u16string out = u"x";
  medialib::FromLibraryText(nullptr, out);
  EXPECT_EQ(out, u"");
}

TEST(Utf8, RoundTripsValidText) {
  for (const Case& c : kCases) {
    if (c.code_points.find(U'\uFFFD') != std::u32string::npos) continue;
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unicode::Utf8ToUtf16(unicode::Utf16ToUtf8(c.utf16)), c.utf16);
  }
  // Pins the bytes themselves, since a round trip would also pass if both directions shared the
  // same mistake.
  EXPECT_EQ(unicode::Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

// The number of replacements is pinned too: a malformed run gives one U+FFFD, not one per byte. F4
// 90 80 80 would decode to 0x110000, one past the last code point, and its four bytes become a
// single replacement. After a truncated sequence the ASCII "z" must survive.
TEST(Utf8, MalformedBytesBecomeReplacements) {
  const struct {
    const char* why;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at end", "a\xE6\x97", u"a\uFFFD"},
      {"truncated before ASCII", "\xE6\x97z", u"\uFFFDz"},
      {"overlong slash, one run", "\xC0\xAF", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(unicode::Utf8ToUtf16(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace avf
