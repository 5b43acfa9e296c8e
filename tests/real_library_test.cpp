// The sample media files through the real analysis library, as the host
// sees them. The expected values are what the library's own command-line
// tool reports for the same parameters, after the plugin's conversions.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>
#include <string>

#include "extract/conversions.h"
#include "tests/support/answers.h"
#include "tests/support/expected_value.h"
#include "tests/support/fields.h"
#include "tests/support/library_version.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {


// 100-ns intervals from 1601 to a Unix time.
constexpr std::uint64_t FromUnixTime(std::uint64_t seconds) {
  return (11644473600ull + seconds) * 10'000'000ull;
}
// 2021-03-04 05:06:07 UTC.
constexpr std::uint64_t kSampleDate = FromUnixTime(1614834367);
// 2021-01-01 01:30:00 UTC, which the WebM keeps as 2020-12-31 22:30:00-03:00.
constexpr std::uint64_t kNewYearDate = FromUnixTime(1609464600);

// The library releases whose answers differ for a sample: 23.04 (Debian 12)
// and 25.04 (Debian 13). A row that holds for some releases only names them;
// for a release between the two, neither of two such rows is checked, as
// which of them it answers was not seen.
constexpr LibraryVersion kUpTo23_04{23, 4};
constexpr LibraryVersion kFrom25_04{25, 4};
constexpr LibraryVersion kAny{};
constexpr LibraryVersion kNewest{INT_MAX, 0};

struct Case {
  const char16_t* file;
  int field;
  int unit;
  ExpectedValue value;
  // The library releases the row holds for, both included.
  LibraryVersion from = kAny;
  LibraryVersion to = kNewest;
};

constexpr const char16_t* kMp4 = u"h264_aac.mp4";

// Every field of the MP4, and what distinguishes each of the other samples;
// tests/host_tool_test.py checks every field and unit of every sample
// against the library's own command-line tool.
const Case kCases[] = {
    {kMp4, kDuration, 0, Time{0, 0, 1}},
    {kMp4, kAudioCodec, 0, u"mp4a-40-2"},
    {kMp4, kVideoCodec, 0, u"avc1"},
    {kMp4, kOverallBitrate, 0, 112968},
    {kMp4, kOverallBitrate, 1, 112},
    {kMp4, kVideoBitrate, 0, 29792},
    {kMp4, kAudioBitrate, 2, 0},
    {kMp4, kAudioBitrate, 0, 64431},
    {kMp4, kAudioBitrateMode, 0, u"CBR"},
    {kMp4, kAudioChannels, 0, u"2"},
    {kMp4, kAudioSamplingRate, 0, 44100},
    {kMp4, kAudioSamplingRate, 1, 44},
    {kMp4, kWidth, 0, 160},
    {kMp4, kHeight, 0, 120},
    {kMp4, kFrameSize, 0, u"160x120"},
    {kMp4, kDepth, 0, 8},
    {kMp4, kAspectRatio, 0, u"1.333"},
    {kMp4, kFrameRate, 0, u"25.000"},
    {kMp4, kVideoFormat, 0, u"AVC"},
    {kMp4, kVideoFormat, 1, u"Advanced Video Codec"},
    {kMp4, kVideoFormat, 2, u""},
    {kMp4, kVideoFormat, 3, u"High@L1.1"},
    {kMp4, kVideoFormat, 9, u"Yes"},
    {kMp4, kVideoFormat, 10, u"4"},
    {kMp4, kAudioFormat, 0, u"AAC LC"},
    {kMp4, kAudioFormat, 1, u"Advanced Audio Codec Low Complexity"},
    {kMp4, kAudioFormat, 4, u"No (Explicit)"},
    {kMp4, kVideoEncodedLibrary, 0, u"x264 - core 164 r3095 baee400"},
    {kMp4, kVideoEncodedLibrarySettings, 0, TextPrefix{u"cabac=1 / ref=1"}},
    {kMp4, kGeneralFormat, 0, u"MPEG-4"},
    {kMp4, kVideoTitle, 0, u"Sample video"},
    {kMp4, kEncodedDate, 0, kSampleDate},
    {kMp4, kRecordedDate, 0, NoValue{}},
    {u"vid\u00e9o_\u65e5\u672c_\U0001F600.mp4", kVideoTitle, 0, u"Sample video"},
    {u"vid\u00e9o_\u65e5\u672c_\U0001F600.mp4", kEncodedDate, 0, kSampleDate},
    {u"mpeg4_mp3.avi", kVideoCodec, 0, u"FMP4"},
    {u"mpeg4_mp3.avi", kAudioCodec, 0, u"55"},
    {u"mpeg4_mp3.avi", kVideoFormat, 0, u"MPEG-4 Visual"},
    {u"mpeg4_mp3.avi", kVideoFormat, 3, u"Advanced Simple@L1"},
    {u"mpeg4_mp3.avi", kVideoFormat, 4, u"2"},
    {u"mpeg4_mp3.avi", kVideoFormat, 5, u"Yes"},
    {u"mpeg4_mp3.avi", kVideoFormat, 7, u"Custom"},
    {u"mpeg4_mp3.avi", kAudioFormat, 2, u"Version 1"},
    {u"mpeg4_mp3.avi", kAudioFormat, 3, u"Layer 3"},
    {u"mpeg4_mp3.avi", kEncodedDate, 0, NoValue{}},
    {u"vp9_opus.mkv", kGeneralFormat, 0, u"Matroska"},
    {u"vp9_opus.mkv", kVideoCodec, 0, u"V_VP9"},
    {u"vp9_opus.mkv", kAudioCodec, 0, u"A_OPUS"},
    {u"vp9_opus.mkv", kVideoBitrate, 0, NoValue{}},
    {u"vp9_opus.mkv", kAudioSamplingRate, 1, 48},
    {u"vp9_opus.mkv", kFrameSize, 0, u"160x120"},
    {u"vp9_opus.mkv", kVideoEncodedLibrary, 0, u"Lavc libvpx-vp9"},
    // The file-level Encoded date (General only in Matroska), and the video
    // track's Recorded date in ISO 8601 with a Z.
    {u"vp9_opus.mkv", kEncodedDate, 0, kSampleDate},
    {u"vp9_opus.mkv", kRecordedDate, 0, kSampleDate},
    {u"hevc10_ac3.mkv", kVideoCodec, 0, u"V_MPEGH/ISO/HEVC"},
    {u"hevc10_ac3.mkv", kAudioCodec, 0, u"A_AC3"},
    {u"hevc10_ac3.mkv", kVideoFormat, 0, u"HEVC"},
    {u"hevc10_ac3.mkv", kVideoFormat, 3, u"Main 10@L1@Main"},
    {u"hevc10_ac3.mkv", kDepth, 0, 10},
    {u"hevc10_ac3.mkv", kAudioFormat, 0, u"AC-3"},
    {u"hevc10_ac3.mkv", kAudioFormat, 8, u"Big"},
    {u"hevc10_ac3.mkv", kAudioBitrate, 1, 96},
    {u"hevc10_ac3.mkv", kVideoEncodedLibrary, 0, TextPrefix{u"x265 - "}},
    {u"hevc10_ac3.mkv", kVideoEncodedLibrarySettings, 0, TextPrefix{u"cpuid=0 / frame-threads=1 / "}},
    {u"hevc10_ac3.mkv", kEncodedDate, 0, kSampleDate},
    // The video track's +02:00, not the file's 2019-01-01.
    {u"hevc10_ac3.mkv", kRecordedDate, 0, kSampleDate},
    {u"vp8_vorbis.webm", kGeneralFormat, 0, u"WebM"},
    {u"vp8_vorbis.webm", kVideoCodec, 0, u"V_VP8"},
    {u"vp8_vorbis.webm", kAudioCodec, 0, u"A_VORBIS"},
    {u"vp8_vorbis.webm", kAudioFormat, 6, u"1"},
    {u"vp8_vorbis.webm", kEncodedDate, 0, kSampleDate},
    // General only, with an offset that crosses into the next year.
    {u"vp8_vorbis.webm", kRecordedDate, 0, kNewYearDate},
    {u"mpeg2_mp2.ts", kGeneralFormat, 0, u"MPEG-TS"},
    {u"mpeg2_mp2.ts", kVideoCodec, 0, u"2"},
    {u"mpeg2_mp2.ts", kAudioCodec, 0, u"3"},
    // 23.04 gives no video bitrate for it, 25.04 one.
    {u"mpeg2_mp2.ts", kVideoBitrate, 0, NoValue{}, kAny, kUpTo23_04},
    {u"mpeg2_mp2.ts", kVideoBitrate, 0, 163192, kFrom25_04},
    {u"mpeg2_mp2.ts", kVideoFormat, 0, u"MPEG Video"},
    {u"mpeg2_mp2.ts", kVideoFormat, 2, u"Version 2"},
    {u"mpeg2_mp2.ts", kVideoFormat, 3, u"Main@Main"},
    {u"mpeg2_mp2.ts", kVideoFormat, 4, u"Yes"},
    {u"mpeg2_mp2.ts", kVideoFormat, 7, u"Default"},
    {u"mpeg2_mp2.ts", kAudioFormat, 3, u"Layer 2"},
    {u"mpeg2_mp2.ts", kEncodedDate, 0, NoValue{}},
    {u"mpeg2_mp2.mpg", kGeneralFormat, 0, u"MPEG-PS"},
    {u"mpeg2_mp2.mpg", kVideoCodec, 0, u""},
    {u"mpeg2_mp2.mpg", kVideoBitrate, 1, 143},
    {u"mpeg2_mp2.mpg", kFrameSize, 0, u"160x120"},
    {u"mpeg2_mp2.mpg", kAudioFormat, 2, u"Version 1"},
    {u"audio_24bit.flac", kGeneralFormat, 0, u"FLAC"},
    {u"audio_24bit.flac", kAudioFormat, 1, u"Free Lossless Audio Codec"},
    {u"audio_24bit.flac", kAudioBitrateMode, 0, u"VBR"},
    {u"audio_24bit.flac", kAudioSamplingRate, 0, 48000},
    {u"audio_24bit.flac", kDuration, 0, Time{0, 0, 0}},
    {u"audio_24bit.flac", kDepth, 0, NoValue{}},
    {u"opus.ogg", kGeneralFormat, 0, u"Ogg"},
    {u"opus.ogg", kAudioFormat, 0, u"Opus"},
    {u"opus.ogg", kAudioBitrate, 0, NoValue{}},
    {u"opus.ogg", kAudioSamplingRate, 1, 48},
    {u"opus.ogg", kAudioChannels, 0, u"2"},
    {u"audio.aac", kGeneralFormat, 0, u"ADTS"},
    {u"audio.aac", kAudioFormat, 0, u"AAC LC"},
    {u"audio.aac", kAudioFormat, 2, u"Version 4"},
    {u"audio.aac", kDuration, 0, NoValue{}},
    {u"audio.aac", kOverallBitrate, 0, NoValue{}},
    {u"audio.mp3", kDuration, 0, Time{0, 0, 2}},
    {u"audio.mp3", kOverallBitrate, 1, 128},
    {u"audio.mp3", kWidth, 0, NoValue{}},
    {u"audio.mp3", kFrameSize, 0, NoValue{}},
    {u"audio.mp3", kDepth, 0, NoValue{}},
    {u"audio.mp3", kVideoCodec, 0, u""},
    {u"audio.wav", kAudioFormat, 0, u"PCM"},
    {u"audio.wav", kAudioFormat, 8, u"Little"},
    {u"audio.wav", kAudioFormat, 9, u"Signed"},
    {u"audio.wav", kAudioBitrate, 1, 1411},
    {u"image.png", kGeneralFormat, 0, u"PNG"},
    {u"image.png", kWidth, 0, 64},
    {u"image.png", kHeight, 0, 48},
    {u"image.png", kFrameSize, 0, u"64x48"},
    {u"image.png", kDepth, 0, 8},
    {u"image.jpg", kFrameSize, 0, u"64x48"},
    {u"image.jpg", kDuration, 0, NoValue{}},
    {u"truncated.mp4", kGeneralFormat, 0, u"MPEG-4"},
    // 23.04 names no encoder of the cut file, 25.04 the one it was made with.
    {u"truncated.mp4", kVideoEncodedLibrary, 0, u"", kAny, kUpTo23_04},
    {u"truncated.mp4", kVideoEncodedLibrary, 0, u"Lavc libx264", kFrom25_04},
    {u"not_media.txt", kGeneralFormat, 0, u""},
    {u"not_media.txt", kDuration, 0, NoValue{}},
    // Clocks that were never set: the library gives their zero instant as the
    // date, which is no date; where the file's own clock is set, it shows.
    {u"zero_clock/zero_1970.3gp", kGeneralFormat, 0, u"MPEG-4"},
    {u"zero_clock/zero_1970.3gp", kEncodedDate, 0, NoValue{}},
    {u"zero_clock/zero_track.3gp", kEncodedDate, 0, kSampleDate},
    {u"zero_clock/zero_1970.wmv", kGeneralFormat, 0, u"Windows Media"},
    {u"zero_clock/zero_1970.wmv", kEncodedDate, 0, NoValue{}},
};

class RealLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
  }
  void TearDown() override {
    if (plugin_.Loaded()) plugin_.Unloading();
  }
  Plugin plugin_{PluginIn(u"real")};
};

TEST_F(RealLibrary, SampleFilesGiveTheLibrarysValues) {
  // The library the plugin of this scenario loads.
  const LibraryVersion version = VersionOfLibraryAt(LibraryIn(u"real"));
  ASSERT_NE(version, LibraryVersion{}) << "the library's version could not be read";
  for (const Case& c : kCases) {
    if (version < c.from || c.to < version) continue;
    SCOPED_TRACE(testing::Message() << Narrow(c.file) << " field " << c.field << " unit " << c.unit);
    GuardedBuffer buffer(hostside::kValueBytes);
    const int code = plugin_.Value(MediaFile(c.file), c.field, c.unit, buffer.data(), buffer.size());
    ExpectValue(code, buffer, c.value);
  }
}

// A camera's folder of numbered pictures: each picture is described as
// itself, as a lone copy of it in a folder of its own is, not as a frame of
// one sequence of the whole folder.
TEST_F(RealLibrary, NumberedPicturesAreEachDescribedAsALoneCopyIs) {
  namespace fs = std::filesystem;
  const fs::path lone = fs::path(StageFolder(u"lone-picture"));
  std::error_code ignored;
  fs::remove_all(lone, ignored);
  ASSERT_TRUE(fs::create_directories(lone));
  const std::vector<FieldUnit> requests = EveryFieldAndUnit(plugin_);
  for (const char16_t* name : {u"IMG_00001.png", u"IMG_00015.png"}) {
    const std::u16string numbered = MediaFile(std::u16string(u"numbered/") + name);
    const fs::path copy = lone / fs::path(std::u16string(name));
    ASSERT_TRUE(fs::copy_file(fs::path(numbered), copy));
    std::vector<Answer> in_folder;
    for (const FieldUnit& request : requests) in_folder.push_back(Ask(plugin_, numbered, request));
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(testing::Message() << Narrow(name) << " field " << requests[i].field
                                      << " unit " << requests[i].unit);
      EXPECT_EQ(in_folder[i], Ask(plugin_, copy.u16string(), requests[i]));
    }
    // Both are the 64x48 picture they hold.
    EXPECT_EQ(plugin_.Text(numbered, kFrameSize), std::make_pair(11, std::u16string(u"64x48")));
    // Alone in its folder for the next one too.
    fs::remove(copy, ignored);
  }
  fs::remove_all(lone, ignored);
}

TEST_F(RealLibrary, AFileThatIsNotThereIsAFileError) {
  GuardedBuffer buffer(64);
  EXPECT_EQ(plugin_.Value(MediaFile(u"no such file.mp4"), kGeneralFormat, 0, buffer.data(), buffer.size()), -2);
  EXPECT_TRUE(buffer.Untouched());
  // The next good file answers as usual.
  EXPECT_EQ(plugin_.Text(MediaFile(kMp4), kGeneralFormat), std::make_pair(11, std::u16string(u"MPEG-4")));
}

TEST_F(RealLibrary, AFileWhoseNameIsBeyondTheOrdinaryLengthGivesItsValues) {
  // On Windows the library gets such a name in the long form, in which it
  // must still find the file (Wine opens long ordinary names too, so this
  // shows the form works, not that it is needed).
  namespace fs = std::filesystem;
  // mingw's remove_all fails beyond 260 units: a fresh name each run.
  const fs::path base =
      fs::path(testing::TempDir()) / ("avf-real-long-" + std::to_string(std::random_device{}()));
  std::error_code ignored;
  fs::path folder = base;
  for (char part : {'a', 'b', 'c'}) folder /= std::string(100, part);
  fs::create_directories(folder / "detour");
  fs::copy_file(fs::path(MediaFile(kMp4)), folder / "clip.mp4");
  // A name with the separators and the detour that the host may hand over.
  const std::u16string name = folder.u16string() + u"/detour/../clip.mp4";
  ASSERT_GE(name.size(), 260u);
  EXPECT_EQ(plugin_.Text(name, kVideoTitle), std::make_pair(11, std::u16string(u"Sample video")));
  GuardedBuffer width(4);
  EXPECT_EQ(plugin_.Value(name, kWidth, 0, width.data(), width.size()), 1);
  EXPECT_EQ(width.As<std::int32_t>(), 160);
  fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace avf::test
