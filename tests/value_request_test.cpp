// Value requests through ContentGetValueW against the fake library: which
// stream and parameter each field asks for, in which order, how the answer
// becomes the host's value, and when the file is opened and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <thread>
#include <variant>

#include "extract/conversions.h"
#include "platform/fpenv.h"
#include "tests/support/expected_value.h"
#include "tests/support/fields.h"
#include "tests/support/stage.h"
#include "testkit/utf16.h"

namespace avf::test {
namespace {

// Unscoped, so a value turns into its number by itself: Gets prints it into the expected event
// text, and SetAnswer takes it as the stream number. Changing a value changes every expected call
// that names it.
enum Kind { G = 0, V = 1, A = 2, I = 5 };

// One reply scripted for the fake library, keyed by stream and parameter under a case's path. A
// query the case scripts no reply for stands for an empty answer, which is how the "nowhere" rows
// are written: they have no entries at all.
struct Answer {
  Kind kind;
  const wchar_t* parameter;
  const wchar_t* text;
};


// Builds the log text the fake library should have written, one entry per query, in the order
// given; {{V, "Height"}, {V, "Width"}} becomes "Get(1,0,Height,1,0);Get(1,0,Width,1,0);". Because
// the result is compared as one string, the order of queries is checked as strictly as their
// content. An empty list gives an empty string.
std::string Gets(std::initializer_list<std::pair<Kind, const char*>> queries) {
  std::string events;
  for (const auto& [kind, parameter] : queries) {
    events += "Get(" + std::to_string(kind) + ",0," + parameter + ",1,0);";
  }
  return events;
}

// Date values count steps of 100 ns from 1601, as a Windows FILETIME does, so a second is ten
// million of them.
constexpr std::uint64_t kSecond = 10'000'000;
// 2004-05-19 12:34:56 UTC: 1084970096 s after 1970, which is 11644473600 s after 1601.
constexpr std::uint64_t k20040519T123456 = (11644473600ull + 1084970096ull) * kSecond;
// Midnight of the same day: 1084970096 - 1084924800 = 45296 s, which is 12 h 34 min 56 s. A date
// text without a time of day must give this value.
constexpr std::uint64_t k20040519 = (11644473600ull + 1084924800ull) * kSecond;
// The first whole second after the Unix zero. The zero itself counts as no date, so this pins the
// near side of that edge.
constexpr std::uint64_t k19700101T000001 = (11644473600ull + 1) * kSecond;
// 1904-01-02 00:00:00 UTC: 110,668 days after 1601.
constexpr std::uint64_t k19040102 = 110'668ull * 86'400 * kSecond;

// One request and everything expected of it. A row says nothing about opening or closing: the test
// derives both from the row's position, so rows can be added or moved without touching the others.
struct Case {
  const char* what;
  int field;
  // Passed on as it stands, also when negative or past the field's units. Such a unit must give -3
  // and ask the library nothing.
  int unit;
  // Registered under this case's own path, so replies cannot leak from one row into the next. Some
  // rows script a reply that must not be asked for, such as the Image width beside a video width;
  // `gets` then shows that it was left alone.
  std::vector<Answer> answers;
  // The Get calls alone, from Gets, or empty where the request must be turned down before any
  // query. The file is opened even then.
  std::string gets;
  // The value returned: in these rows 1 goes with a 32-bit number, 5 with a time, 10 with a date,
  // 11 with a string and -3 with no value.
  int code;
  ExpectedValue value;
};

// Scaled numbers are divided first and checked against 32 bits afterwards, with the fraction
// dropped towards zero. With unit 1, 2147483647999 gives 2147483647 and still fits, while
// 2147483648000 gives 2147483648 and is refused; -2147483648999 gives -2147483648, the lowest
// value that fits. A second stream is asked only when the first has no answer, or has a clock's
// zero instant: text that cannot be read ends the request with -3.
const Case kCases[] = {
    // duration
    {"duration in hours", kDuration, 0, {{G, L"Duration", L"3600000"}}, Gets({{G, "Duration"}}), 5, Time{1, 0, 0}},
    {"duration cut to seconds", kDuration, 0, {{G, L"Duration", L"61999.5"}}, Gets({{G, "Duration"}}), 5, Time{0, 1, 1}},
    {"duration empty", kDuration, 0, {}, Gets({{G, "Duration"}}), -3, NoValue{}},
    // strings
    {"audio codec", kAudioCodec, 0, {{A, L"CodecID", L"mp4a-40-2"}}, Gets({{A, "CodecID"}}), 11, u"mp4a-40-2"},
    {"video codec empty is an empty string", kVideoCodec, 0, {}, Gets({{V, "CodecID"}}), 11, u""},
    {"bitrate mode", kAudioBitrateMode, 0, {{A, L"BitRate_Mode", L"CBR"}}, Gets({{A, "BitRate_Mode"}}), 11, u"CBR"},
    {"channels", kAudioChannels, 0, {{A, L"Channel(s)", L"2"}}, Gets({{A, "Channel(s)"}}), 11, u"2"},
    {"aspect ratio", kAspectRatio, 0, {{V, L"DisplayAspectRatio", L"1.333"}}, Gets({{V, "DisplayAspectRatio"}}), 11, u"1.333"},
    {"frame rate", kFrameRate, 0, {{V, L"FrameRate", L"25.000"}}, Gets({{V, "FrameRate"}}), 11, u"25.000"},
    {"encoded library", kVideoEncodedLibrary, 0, {{V, L"Encoded_Library", L"x264"}}, Gets({{V, "Encoded_Library"}}), 11, u"x264"},
    {"library settings", kVideoEncodedLibrarySettings, 0, {{V, L"Encoded_Library_Settings", L"cabac=1"}}, Gets({{V, "Encoded_Library_Settings"}}), 11, u"cabac=1"},
    {"general format", kGeneralFormat, 0, {{G, L"Format", L"MPEG-4"}}, Gets({{G, "Format"}}), 11, u"MPEG-4"},
    {"title beyond the BMP", kVideoTitle, 0, {{V, L"Title", L"\u65e5\U0001F600"}}, Gets({{V, "Title"}}), 11, u"\u65e5\U0001F600"},
    // scaled numbers: the unit index as the host passed it
    {"overall bitrate bps", kOverallBitrate, 0, {{G, L"OverallBitRate", L"1000000"}}, Gets({{G, "OverallBitRate"}}), 1, 1000000},
    {"overall bitrate kbps", kOverallBitrate, 1, {{G, L"OverallBitRate", L"1000000"}}, Gets({{G, "OverallBitRate"}}), 1, 1000},
    {"overall bitrate Mbps", kOverallBitrate, 2, {{G, L"OverallBitRate", L"1000000"}}, Gets({{G, "OverallBitRate"}}), 1, 1},
    {"kbps truncates", kOverallBitrate, 1, {{G, L"OverallBitRate", L"999"}}, Gets({{G, "OverallBitRate"}}), 1, 0},
    // a unit the field does not list: nothing asked, nothing written, as for the format fields
    {"bitrate unit beyond the list", kOverallBitrate, 7, {{G, L"OverallBitRate", L"1234"}}, "", -3, NoValue{}},
    {"bitrate unit just past the list (no Gbps)", kOverallBitrate, 3, {{G, L"OverallBitRate", L"5000000000"}}, "", -3, NoValue{}},
    {"bitrate unit negative", kVideoBitrate, -1, {{V, L"BitRate", L"1234"}}, "", -3, NoValue{}},
    {"sampling rate has no third unit", kAudioSamplingRate, 2, {{A, L"SamplingRate", L"48000"}}, "", -3, NoValue{}},
    {"sampling rate kHz, its last unit", kAudioSamplingRate, 1, {{A, L"SamplingRate", L"48000"}}, Gets({{A, "SamplingRate"}}), 1, 48},
    {"video bitrate", kVideoBitrate, 1, {{V, L"BitRate", L"250000"}}, Gets({{V, "BitRate"}}), 1, 250},
    {"audio bitrate", kAudioBitrate, 0, {{A, L"BitRate", L"128000"}}, Gets({{A, "BitRate"}}), 1, 128000},
    {"audio bitrate not a number", kAudioBitrate, 0, {{A, L"BitRate", L"unknown"}}, Gets({{A, "BitRate"}}), -3, NoValue{}},
    {"sampling rate kHz", kAudioSamplingRate, 1, {{A, L"SamplingRate", L"60000"}}, Gets({{A, "SamplingRate"}}), 1, 60},
    // numbers with a second try in the Image stream
    {"width from video", kWidth, 0, {{V, L"Width", L"640"}, {I, L"Width", L"1"}}, Gets({{V, "Width"}}), 1, 640},
    {"width from image", kWidth, 0, {{I, L"Width", L"64"}}, Gets({{V, "Width"}, {I, "Width"}}), 1, 64},
    {"width not a number, no second try", kWidth, 0, {{V, L"Width", L"wide"}, {I, L"Width", L"64"}}, Gets({{V, "Width"}}), -3, NoValue{}},
    {"height from image", kHeight, 0, {{I, L"Height", L"48"}}, Gets({{V, "Height"}, {I, "Height"}}), 1, 48},
    {"height nowhere", kHeight, 0, {}, Gets({{V, "Height"}, {I, "Height"}}), -3, NoValue{}},
    // depth: the old name first, then today's, in each stream
    {"depth as resolution", kDepth, 0, {{V, L"Resolution", L"24"}}, Gets({{V, "Resolution"}}), 1, 24},
    {"depth as bit depth", kDepth, 0, {{V, L"BitDepth", L"8"}}, Gets({{V, "Resolution"}, {V, "BitDepth"}}), 1, 8},
    {"depth of an image", kDepth, 0, {{I, L"BitDepth", L"16"}}, Gets({{V, "Resolution"}, {V, "BitDepth"}, {I, "Resolution"}, {I, "BitDepth"}}), 1, 16},
    {"depth nowhere", kDepth, 0, {}, Gets({{V, "Resolution"}, {V, "BitDepth"}, {I, "Resolution"}, {I, "BitDepth"}}), -3, NoValue{}},
    // frame size: height, then width; the image stream when both are empty
    {"frame size of a video", kFrameSize, 0, {{V, L"Width", L"640"}, {V, L"Height", L"480"}}, Gets({{V, "Height"}, {V, "Width"}}), 11, u"640x480"},
    {"frame size width only", kFrameSize, 0, {{V, L"Width", L"640"}, {I, L"Height", L"1"}}, Gets({{V, "Height"}, {V, "Width"}}), 11, u"640x"},
    {"frame size height only", kFrameSize, 0, {{V, L"Height", L"480"}}, Gets({{V, "Height"}, {V, "Width"}}), 11, u"x480"},
    {"frame size joins the texts as given, untrimmed", kFrameSize, 0, {{V, L"Width", L" 640 "}, {V, L"Height", L"480 pixels"}}, Gets({{V, "Height"}, {V, "Width"}}), 11, u" 640 x480 pixels"},
    {"frame size of a picture", kFrameSize, 0, {{I, L"Width", L"640"}, {I, L"Height", L"480"}}, Gets({{V, "Height"}, {V, "Width"}, {I, "Height"}, {I, "Width"}}), 11, u"640x480"},
    {"frame size nowhere", kFrameSize, 0, {}, Gets({{V, "Height"}, {V, "Width"}, {I, "Height"}, {I, "Width"}}), -3, NoValue{}},
    // format details chosen by unit
    {"video format name", kVideoFormat, 0, {{G, L"Video_Format_List", L"AVC"}}, Gets({{G, "Video_Format_List"}}), 11, u"AVC"},
    {"video format info", kVideoFormat, 1, {{V, L"Format/Info", L"Advanced Video Codec"}}, Gets({{V, "Format/Info"}}), 11, u"Advanced Video Codec"},
    {"video format pulldown", kVideoFormat, 11, {}, Gets({{V, "Format_Settings_Pulldown"}}), 11, u""},
    {"video format unit too large", kVideoFormat, 12, {}, "", -3, NoValue{}},
    {"video format unit negative", kVideoFormat, -1, {}, "", -3, NoValue{}},
    {"audio format name", kAudioFormat, 0, {{G, L"Audio_Format_List", L"AAC LC"}}, Gets({{G, "Audio_Format_List"}}), 11, u"AAC LC"},
    {"audio format sbr", kAudioFormat, 4, {{A, L"Format_Settings_SBR", L"No"}}, Gets({{A, "Format_Settings_SBR"}}), 11, u"No"},
    {"audio format itu", kAudioFormat, 11, {}, Gets({{A, "Format_Settings_ITU"}}), 11, u""},
    // dates: the video stream first, the general stream when it has none
    {"encoded date, UTC first", kEncodedDate, 0, {{V, L"Encoded_Date", L"UTC 2004-05-19 12:34:56"}}, Gets({{V, "Encoded_Date"}}), 10, k20040519T123456},
    {"encoded date, UTC last", kEncodedDate, 0, {{V, L"Encoded_Date", L"2004-05-19 12:34:56 UTC"}}, Gets({{V, "Encoded_Date"}}), 10, k20040519T123456},
    {"encoded date only in general", kEncodedDate, 0, {{G, L"Encoded_Date", L"2004-05-19 12:34:56 UTC"}}, Gets({{V, "Encoded_Date"}, {G, "Encoded_Date"}}), 10, k20040519T123456},
    {"encoded date in both: the video's", kEncodedDate, 0, {{V, L"Encoded_Date", L"UTC 2004-05-19"}, {G, L"Encoded_Date", L"UTC 2004-05-19 12:34:56"}}, Gets({{V, "Encoded_Date"}}), 10, k20040519},
    {"encoded date of the video unreadable: no second try", kEncodedDate, 0, {{V, L"Encoded_Date", L"2004-05-19"}, {G, L"Encoded_Date", L"UTC 2004-05-19"}}, Gets({{V, "Encoded_Date"}}), -3, NoValue{}},
    {"encoded date nowhere", kEncodedDate, 0, {}, Gets({{V, "Encoded_Date"}, {G, "Encoded_Date"}}), -3, NoValue{}},
    {"recorded date at midnight", kRecordedDate, 0, {{V, L"Recorded_Date", L"UTC 2004-05-19"}}, Gets({{V, "Recorded_Date"}}), 10, k20040519},
    {"recorded date in ISO form with Z", kRecordedDate, 0, {{V, L"Recorded_Date", L"2004-05-19T12:34:56Z"}}, Gets({{V, "Recorded_Date"}}), 10, k20040519T123456},
    {"recorded date only in general, with an offset", kRecordedDate, 0, {{G, L"Recorded_Date", L"2004-05-19T14:34:56+02:00"}}, Gets({{V, "Recorded_Date"}, {G, "Recorded_Date"}}), 10, k20040519T123456},
    {"recorded date month 13", kRecordedDate, 0, {{V, L"Recorded_Date", L"UTC 2004-13-19"}}, Gets({{V, "Recorded_Date"}}), -3, NoValue{}},
    {"recorded date without a zone", kRecordedDate, 0, {{V, L"Recorded_Date", L"2004-05-19"}}, Gets({{V, "Recorded_Date"}}), -3, NoValue{}},
    {"recorded date in general without a zone", kRecordedDate, 0, {{G, L"Recorded_Date", L"2004-05-19 12:34:56"}}, Gets({{V, "Recorded_Date"}, {G, "Recorded_Date"}}), -3, NoValue{}},
    // a clock that was never set: its zero instant is no date, like an empty answer
    {"video clock at the Unix zero: the general's date", kEncodedDate, 0, {{V, L"Encoded_Date", L"1970-01-01 00:00:00 UTC"}, {G, L"Encoded_Date", L"UTC 2004-05-19 12:34:56"}}, Gets({{V, "Encoded_Date"}, {G, "Encoded_Date"}}), 10, k20040519T123456},
    {"both clocks at the Unix zero", kEncodedDate, 0, {{V, L"Encoded_Date", L"1970-01-01 00:00:00 UTC"}, {G, L"Encoded_Date", L"UTC 1970-01-01 00:00:00"}}, Gets({{V, "Encoded_Date"}, {G, "Encoded_Date"}}), -3, NoValue{}},
    {"clock at the 1601 zero (ASF)", kEncodedDate, 0, {{G, L"Encoded_Date", L"1601-01-01 00:00:00 UTC"}}, Gets({{V, "Encoded_Date"}, {G, "Encoded_Date"}}), -3, NoValue{}},
    {"clock at the 1904 zero (QuickTime)", kRecordedDate, 0, {{V, L"Recorded_Date", L"UTC 1904-01-01"}}, Gets({{V, "Recorded_Date"}, {G, "Recorded_Date"}}), -3, NoValue{}},
    {"the Unix zero written with an offset is the same instant", kRecordedDate, 0, {{V, L"Recorded_Date", L"1970-01-01T02:00:00+02:00"}}, Gets({{V, "Recorded_Date"}, {G, "Recorded_Date"}}), -3, NoValue{}},
    {"one second after the Unix zero is a date", kEncodedDate, 0, {{V, L"Encoded_Date", L"1970-01-01 00:00:01 UTC"}}, Gets({{V, "Encoded_Date"}}), 10, k19700101T000001},
    {"the day after the 1904 zero is a date", kEncodedDate, 0, {{V, L"Encoded_Date", L"UTC 1904-01-02"}}, Gets({{V, "Encoded_Date"}}), 10, k19040102},
    // counts past 32 bits that fit once scaled (a 1080p60 v210 MOV)
    {"video bitrate past 2^31 in bps", kVideoBitrate, 0, {{V, L"BitRate", L"2654334400"}}, Gets({{V, "BitRate"}}), -3, NoValue{}},
    {"video bitrate past 2^31 in kbps", kVideoBitrate, 1, {{V, L"BitRate", L"2654334400"}}, Gets({{V, "BitRate"}}), 1, 2654334},
    {"video bitrate past 2^31 in Mbps", kVideoBitrate, 2, {{V, L"BitRate", L"2654334400"}}, Gets({{V, "BitRate"}}), 1, 2654},
    {"overall bitrate past 2^32 in kbps", kOverallBitrate, 1, {{G, L"OverallBitRate", L"5000000000.5"}}, Gets({{G, "OverallBitRate"}}), 1, 5000000},
    {"audio bitrate at the kbps edge", kAudioBitrate, 1, {{A, L"BitRate", L"2147483647999"}}, Gets({{A, "BitRate"}}), 1, 2147483647},
    {"audio bitrate past the kbps edge", kAudioBitrate, 1, {{A, L"BitRate", L"2147483648000"}}, Gets({{A, "BitRate"}}), -3, NoValue{}},
    {"negative bitrate past -2^31 in kbps", kOverallBitrate, 1, {{G, L"OverallBitRate", L"-2147483648999"}}, Gets({{G, "OverallBitRate"}}), 1, INT32_MIN},
    {"bitrate past 64 bits", kOverallBitrate, 2, {{G, L"OverallBitRate", L"99999999999999999999"}}, Gets({{G, "OverallBitRate"}}), -3, NoValue{}},
    {"bitrate past 2^31 with a unit beyond the list", kOverallBitrate, 7, {{G, L"OverallBitRate", L"2147483648"}}, "", -3, NoValue{}},
    {"sampling rate past 2^31 in kHz", kAudioSamplingRate, 1, {{A, L"SamplingRate", L"3000000000"}}, Gets({{A, "SamplingRate"}}), 1, 3000000},
};

// Googletest builds a new fixture for each test, so no test sees another's open file or log. The
// tests share one pattern: script answers through fake_, send requests through plugin_, then
// compare the log.
class Requests : public ::testing::Test {
 protected:
  // The log is cleared last, so that whatever loading and the default parameters caused in the
  // library does not count against a test's first exact comparison.
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    fake_.ClearEvents();
  }
  // Googletest runs this even when SetUp stopped at its assertion, so a module that did not load
  // must not be called here.
  void TearDown() override {
    if (plugin_.Loaded()) plugin_.Unloading();
  }

  // Checks the library calls since the last check, then forgets them.
  void ExpectEvents(const std::string& events) {
    // Compares the whole log: a missing, extra or misplaced call fails. The check does not end the
    // test, so the log is cleared either way and one wrong step does not spoil the later ones.
    EXPECT_EQ(fake_.Events(), events);
    fake_.ClearEvents();
  }

  // Members are built in this order and destroyed in reverse, so fake_ goes before plugin_.
  // TearDown has told the plugin to unload before either is destroyed.
  Plugin plugin_{PluginIn(u"fake")};
  FakeLibrary fake_{LibraryIn(u"fake")};
};

// All rows run against one loaded plugin, so each row also checks the change from the file of the
// row before.
TEST_F(Requests, EachFieldAsksItsQueriesAndConvertsTheAnswer) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A path of its own for each row forces a new open. With a shared path the plugin would keep
    // the file it holds, and the expected Open would be missing.
    const std::wstring path = L"/case/" + std::to_wstring(++n);
    for (const Answer& answer : c.answers) {
      fake_.SetAnswer(path, answer.kind, answer.parameter, answer.text);
    }
    // The size is in bytes: 256 leaves room for 127 UTF-16 units and the terminator, more than any
    // expected text in the table needs.
    GuardedBuffer buffer(256);
    // The path is plain ASCII, so copying it unit by unit is a correct conversion whatever the
    // width of wchar_t.
    const std::int32_t code = plugin_.Value(std::u16string(path.begin(), path.end()), c.field,
                                            c.unit, buffer.data(), buffer.size());
    EXPECT_EQ(code, c.code);
    ExpectValue(code, buffer, c.value);
    // The first row finds no file open. From the second on, the previous file is closed before the
    // new one is opened, so row 2 expects "Close;Open(/case/2);" and then its queries.
    const std::string close = n > 1 ? "Close;" : "";
    ExpectEvents(close + "Open(/case/" + std::to_string(n) + ");" + c.gets);
  }
}

// The last argument holds flags, and the lowest bit is set in both 1 and 3. It has to be looked at
// before anything else: the result is 0 even for field numbers that would otherwise be errors.
TEST_F(Requests, ADelayRequestDoesNothingAtAll) {
  for (int field : {kDuration, kFrameSize, kGeneralFormat, kFieldCount, -1}) {
    GuardedBuffer buffer(64);
    EXPECT_EQ(plugin_.Value(u"/a", field, 0, buffer.data(), buffer.size(), 1), 0);
    EXPECT_EQ(plugin_.Value(u"/a", field, 0, nullptr, 0, 3), 0);
    EXPECT_TRUE(buffer.Untouched());
  }
  // Null path and null buffer together. Without the flag either one gives -2, so a 0 here shows
  // that the flag is tested before the pointers.
  EXPECT_EQ(plugin_.Exports().get_value_w(nullptr, 0, 0, nullptr, 0, 1), 0);
  ExpectEvents("");
}

TEST_F(Requests, MissingBufferOrPathIsAFileErrorWithoutLibraryCalls) {
  // The size claims 64 bytes, so it is the null pointer itself that must be noticed.
  EXPECT_EQ(plugin_.Value(u"/a", kGeneralFormat, 0, nullptr, 64), -2);
  GuardedBuffer buffer(64);
  // Calls the exported function directly, which allows a null path to be passed.
  EXPECT_EQ(plugin_.Exports().get_value_w(nullptr, kGeneralFormat, 0, buffer.data(), buffer.size(), 0), -2);
  EXPECT_TRUE(buffer.Untouched());
  ExpectEvents("");
}

// The file is opened before the field number is checked, so the result is -1 and not the -2 of a
// file error, and the open shows in the log.
TEST_F(Requests, AFieldOutsideTheCatalogueStillOpensTheFile) {
  for (int field : {23, -1, 1 << 30}) {
    SCOPED_TRACE(field);
    GuardedBuffer buffer(64);
    // Each field number is part of its path, so every round meets a new file and has to open it.
    EXPECT_EQ(plugin_.Value(u"/b" + Widen(std::to_string(field)), field, 0, buffer.data(), buffer.size()), -1);
    EXPECT_TRUE(buffer.Untouched());
  }
  // No Close at the end: the last file stays open until another path is asked for. The last number
  // is 1 << 30 written out.
  ExpectEvents("Open(/b23);Close;Open(/b-1);Close;Open(/b1073741824);");
}

// One file is held at a time. The second /A reuses it, going back to /A after /B opens it again,
// and /a counts as a different file because paths are compared with their case.
TEST_F(Requests, OpensOnlyWhenThePathChanges) {
  // The path "*" stands for any file, so the answer need not be set for each one.
  fake_.SetAnswer(L"*", G, L"Format", L"F");
  for (const char16_t* path : {u"/A", u"/A", u"/B", u"/A", u"/a"}) plugin_.Text(path, kGeneralFormat);
  ExpectEvents("Open(/A);" + Gets({{G, "Format"}}) + Gets({{G, "Format"}}) + "Close;Open(/B);" +
               Gets({{G, "Format"}}) + "Close;Open(/A);" + Gets({{G, "Format"}}) +
               "Close;Open(/a);" + Gets({{G, "Format"}}));
}

// Every field of a file that failed to open is a file error, and none of
// its requests reaches the library: a handle whose open failed may crash it.
// The file is tried once a run of requests: a listing of every field costs
// one open, and a field asked again (a refresh) tries it once more.
TEST_F(Requests, AFailedOpenIsAFileErrorOnEveryFieldWithoutLibraryCalls) {
  // The first pass meets the path for the first time. The second begins again with field 0, which
  // has already been asked, and that repeat is what allows one more try.
  for (int listing = 0; listing < 2; ++listing) {
    for (int field = 0; field < kFieldCount; ++field) {
      GuardedBuffer buffer(64);
      EXPECT_EQ(plugin_.Value(u"/missing", field, 0, buffer.data(), buffer.size()), -2) << field;
      EXPECT_TRUE(buffer.Untouched());
    }
    // One open for the whole pass: the first field causes it and the others reuse the remembered
    // failure. On the second pass a Close comes first, although the earlier open failed.
    ExpectEvents(listing == 0 ? "Open(/missing);" : "Close;Open(/missing);");
  }
  // A failure must not stick to the plugin: the next path is opened and answered as usual.
  EXPECT_EQ(plugin_.Text(u"/found", kGeneralFormat).first, 11);
  ExpectEvents("Close;Open(/found);" + Gets({{G, "Format"}}));
}

// Before any file was opened the analyser holds none, and the empty path
// names that none: nothing in it, and nothing asked of the library, whose
// handle holds no file.
TEST_F(Requests, TheEmptyPathMatchesTheEmptyCurrentPath) {
  // The result is a string of length zero with code 11, not the -2 of a file that could not be
  // opened.
  EXPECT_EQ(plugin_.Text(u"", kGeneralFormat), std::make_pair(11, std::u16string()));
  ExpectEvents("");
}

// Guards against a path being cut when it is stored or compared. If the stored copy were cut,
// asking for the same path again would open it twice; if only a first part were compared, `other`
// would pass for `path` and not be opened.
TEST_F(Requests, LongPathsAreOpenedAndRememberedWhole) {
  for (std::size_t length : {1023u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    // One unit short of the wanted length; the digit appended below completes it.
    std::u16string base(length - 1, u'p');
    base.front() = u'/';
    const std::u16string path = base + u"1";
    const std::u16string other = base + u"2";  // differs in the last unit only
    plugin_.Text(path, kGeneralFormat);
    plugin_.Text(path, kGeneralFormat);
    EXPECT_EQ(fake_.Count("Open"), 1);
    plugin_.Text(other, kGeneralFormat);
    EXPECT_EQ(fake_.Count("Open"), 2);
    // At 1023, the first length, no file is open yet, so only the change to `other` closes one.
    // Later rounds also close /reset from the round before. The expected count therefore depends
    // on 1023 staying first in the list.
    EXPECT_EQ(fake_.Count("Close"), length == 1023u ? 1 : 2);
    fake_.ClearEvents();
    // Leaves a short path as the current one, so the next length starts from a file unlike its
    // own. The calls this causes are then dropped.
    plugin_.Text(u"/reset", kGeneralFormat);
    fake_.ClearEvents();
  }
}

TEST_F(Requests, WindowsNamesBeyondTheLimitReachTheLibraryInTheLongForm) {
  // Windows opens ordinary names only below 260 units; the long form opens
  // any, but leaves "/", "." and ".." to the file system.
  const std::u16string folder(240, u'f');
  // The second row sits just below the limit: 3 units for the drive and its separator, 240 for the
  // folder, 1 separator and 15 for the name make 259. The drive row is 5 + 240 + 16 = 261 units as
  // the host writes it.
  const struct {
    const char* what;
    std::u16string host;
    // What the library must be given on Windows. In the long form, slashes are turned round and
    // "." and ".." are worked out beforehand; a path that already has the long prefix goes through
    // unchanged, ".." included.
    std::u16string on_windows;
  } cases[] = {
      {"short, as it stands", u"C:/m/a/../clip.mp4", u"C:/m/a/../clip.mp4"},
      {"259 units, as it stands", u"C:\\" + folder + u"\\" + std::u16string(259 - 244, u'c'),
       u"C:\\" + folder + u"\\" + std::u16string(259 - 244, u'c')},
      {"drive", u"C:/m/" + folder + u"/sub/../clip.mp4", u"\\\\?\\C:\\m\\" + folder + u"\\clip.mp4"},
      {"network", u"\\\\server\\share\\" + folder + u"\\.\\clip.mp4",
       u"\\\\?\\UNC\\server\\share\\" + folder + u"\\clip.mp4"},
      {"already long", u"\\\\?\\D:\\" + folder + u"\\x\\..\\clip.mp4",
       u"\\\\?\\D:\\" + folder + u"\\x\\..\\clip.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On Linux the host's path must arrive as it was given, whatever its length.
    const std::u16string& opened = AVF_TEST_PLATFORM_LINUX ? c.host : c.on_windows;
    fake_.SetAnswer(std::wstring(opened.begin(), opened.end()), G, L"Format", L"found");
    // The answer is set for the expected spelling only, so "found" comes back only if the library
    // was opened under exactly that name.
    EXPECT_EQ(plugin_.Text(c.host, kGeneralFormat), std::make_pair(11, std::u16string(u"found")));
    // The plugin remembers the host's own text: asking again opens nothing.
    plugin_.Text(c.host, kGeneralFormat);
    EXPECT_EQ(fake_.Count("Open"), 1);
    // Searches instead of comparing the whole log, because a Close of /reset precedes the open in
    // every row but the first.
    EXPECT_NE(fake_.Events().find("Open(" + Narrow(opened) + ");"), std::string::npos)
        << fake_.Events();
    fake_.ClearEvents();
    plugin_.Text(u"/reset", kGeneralFormat);
    fake_.ClearEvents();
  }
}

// The size counts bytes, and the terminator takes two of them, so maxlen / 2 - 1 units of text
// fit. 17 bytes hold 8 units: seven letters and the terminator. 2 or 3 bytes hold the terminator
// alone, a valid empty string; below 2 there is no room even for that, and the result is -3.
TEST_F(Requests, StringsAreCutToTheHostsBufferOfBytes) {
  fake_.SetAnswer(L"*", G, L"Format", L"abcdefgh");
  const struct {
    int maxlen;
    int code;
    std::u16string text;
  } cases[] = {
      {2049, 11, u"abcdefgh"}, {18, 11, u"abcdefgh"}, {17, 11, u"abcdefg"}, {11, 11, u"abcd"},
      {4, 11, u"a"},           {3, 11, u""},          {2, 11, u""},         {1, -3, u""},
      {0, -3, u""},            {-5, -3, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxlen);
    // A negative size would turn into a huge one in the cast, so the real buffer is empty then,
    // while the plugin is still given the negative number.
    GuardedBuffer buffer(static_cast<std::size_t>(std::max(c.maxlen, 0)));
    EXPECT_EQ(plugin_.Value(u"/cut", kGeneralFormat, 0, buffer.data(), c.maxlen), c.code);
    if (c.code == 11) {
      EXPECT_EQ(buffer.Text(), c.text);
      // Nothing may be written past the terminator. At 17 bytes the text and terminator fill bytes
      // 0 to 15, and the odd last byte must stay as it was.
      EXPECT_TRUE(buffer.UntouchedFrom(2 * (c.text.size() + 1)));
    } else {
      EXPECT_TRUE(buffer.Untouched());
    }
  }
}

// At every buffer size the host gets whole characters: the longest prefix of
// the title that fits and does not end inside a surrogate pair.
TEST_F(Requests, StringsAreCutBetweenCharactersNeverInsideAPair) {
  // Twelve units, with single units and pairs mixed and two pairs in a row, so that a cut falls
  // inside a pair at several sizes.
  const std::u16string title = u"a\U0001F600b\U0001F600\U0001F600c\u65e5\U00010000";
  fake_.SetAnswer(L"*", V, L"Title", L"a\U0001F600b\U0001F600\U0001F600c\u65e5\U00010000");
  // Starts at 2, the smallest size that can hold a terminator, and ends at 28, which leaves one
  // unit more than the title needs.
  for (int maxlen = 2; maxlen <= static_cast<int>(2 * (title.size() + 2)); ++maxlen) {
    SCOPED_TRACE(maxlen);
    GuardedBuffer buffer(static_cast<std::size_t>(maxlen));
    // Ends the test on a wrong code, since the buffer's text means nothing then.
    ASSERT_EQ(plugin_.Value(u"/title", kVideoTitle, 0, buffer.data(), maxlen), 11);
    const std::u16string text = buffer.Text();
    // The units left for text beside the terminator. At 6 bytes that is 2, but the second would be
    // the first half of a pair, so the expected text is just "a".
    const std::size_t room = static_cast<std::size_t>(maxlen / 2 - 1);
    EXPECT_TRUE(WellFormed(text));
    EXPECT_EQ(text, title.substr(0, WholeCharacters(title, room)));
    EXPECT_TRUE(buffer.UntouchedFrom(2 * (text.size() + 1)));
  }
}

// The answer is registered under the wide spelling of the same path, so "found" proves that every
// character survived the conversion. Where wchar_t has 32 bits, the surrogate pair at the end has
// to become one unit.
TEST_F(Requests, NonAsciiPathsReachTheLibraryIntact) {
  const std::u16string path = u"/m/vid\u00e9o_\u65e5\u672c_\U0001F600.mp4";
  fake_.SetAnswer(L"/m/vid\u00e9o_\u65e5\u672c_\U0001F600.mp4", G, L"Format", L"found");
  EXPECT_EQ(plugin_.Text(path, kGeneralFormat), std::make_pair(11, std::u16string(u"found")));
}

TEST_F(Requests, AnErrorOutOfTheLibraryIsAFileErrorAndReleasesTheLock) {
  if (!AVF_CROSS_MODULE_EXCEPTIONS) GTEST_SKIP() << "exceptions cannot cross modules here";
  EXPECT_EQ(plugin_.Text(u"/throw", kGeneralFormat).first, -2);
  std::int32_t code = 0;
  // A second thread is needed: a lock that its owner may take again would let this thread through
  // even if the failed request had kept it. A lock left held would show as a hang in join, not as
  // a failed check.
  std::thread other([&] { code = plugin_.Text(u"/after", kGeneralFormat).first; });
  other.join();
  EXPECT_EQ(code, 11);
}

// A host thread that runs with some exceptions unmasked keeps exactly those
// masks, finds no flag left pending by the library's open and close, and
// keeps the rounding mode the library chose. A processor that cannot trap
// (most 64-bit ARM cores, qemu) keeps every exception masked: the host runs
// with what it reads back, and must find that again.
TEST_F(Requests, TheHostsFloatingPointMasksSurviveOpenAndClose) {
  // Floating-point masks, flags and rounding belong to a thread, so the test changes them on one
  // of its own and leaves the test runner's alone.
  std::thread host([&] {
    // A set bit masks an exception. The two units get different masks, invalid unmasked in the
    // first and overflow in the second, so restoring one unit from the other's value would be
    // noticed.
    const platform::FpMasks unmasked{
        {platform::kFpAllExceptions & ~(platform::kFpZeroDivide | platform::kFpInvalid),
         platform::kFpAllExceptions & ~(platform::kFpZeroDivide | platform::kFpOverflow)}};
    platform::WriteFpMasks(unmasked);
    // The comparison after the requests uses what was read back here, not what was asked for,
    // since the processor may refuse to unmask.
    const platform::FpMasks held = platform::ReadFpMasks();
    if (AVF_FP_UNMASKING_HOLDS) {
      EXPECT_EQ(held.unit[0], unmasked.unit[0]);
      EXPECT_EQ(held.unit[1], unmasked.unit[1]);
    }
    EXPECT_EQ(plugin_.Text(u"/fpu/1", kGeneralFormat).first, 11);
    EXPECT_EQ(plugin_.Text(u"/fpu/2", kGeneralFormat).first, 11);  // closes /fpu/1 too
    // All state is read before any check runs, then the masks and rounding are put back to
    // harmless settings, so that code behind the checks can neither change the readings nor trap.
    const platform::FpMasks after = platform::ReadFpMasks();
    const int pending = std::fetestexcept(FE_ALL_EXCEPT);
    const int rounding = std::fegetround();
    platform::WriteFpMasks({{platform::kFpAllExceptions, platform::kFpAllExceptions}});
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after.unit[0], held.unit[0]);
    EXPECT_EQ(after.unit[1], held.unit[1]);
    EXPECT_EQ(pending, 0);
    // This thread did not set a rounding mode itself, so rounding towards zero can only have come
    // from the calls and must not be undone with the masks.
    EXPECT_EQ(rounding, FE_TOWARDZERO);
  });
  host.join();
}

// The threads compete for one plugin that holds a single file. Opening and reading must be one
// step under its lock: if another thread's open came in between, the answer would be that thread's
// text.
TEST_F(Requests, ThreadsAskingAtOnceGetTheirOwnFilesAnswers) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  for (int t = 0; t < kThreads; ++t) {
    fake_.SetAnswer(L"/t/" + std::to_wstring(t), G, L"Format", L"format " + std::to_wstring(t));
  }
  // Mismatches are counted and reported once after the threads have ended, so 1600 requests cannot
  // flood the output.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the thread runs. The rest is taken by
    // reference, which holds because every thread is joined before those variables go.
    threads.emplace_back([&, t] {
      const std::u16string path = u"/t/" + Widen(std::to_string(t));
      const std::u16string expected = u"format " + Widen(std::to_string(t));
      for (int i = 0; i < kRounds; ++i) {
        if (plugin_.Text(path, kGeneralFormat) != std::make_pair(11, expected)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace avf::test
