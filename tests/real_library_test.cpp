// The sample media files through the real analysis library, as the host
// sees them. The expected values are what the library's own command-line
// tool reports for the same parameters, after the plugin's conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "extract/conversions.h"
#include "tests/support/answers.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

struct Time {
  std::uint16_t hour, minute, second;
};
struct Prefix {
  std::u16string text;
};
struct Empty {};
using Expected = std::variant<Empty, std::int32_t, Time, std::uint64_t, std::u16string, Prefix>;

// 100-ns intervals from 1601 to a Unix time.
constexpr std::uint64_t FromUnixTime(std::uint64_t seconds) {
  return (11644473600ull + seconds) * 10'000'000ull;
}
// 2021-03-04 05:06:07 UTC.
constexpr std::uint64_t kSampleDate = FromUnixTime(1614834367);
// 2021-01-01 01:30:00 UTC, which the WebM keeps as 2020-12-31 22:30:00-03:00.
constexpr std::uint64_t kNewYearDate = FromUnixTime(1609464600);

struct Case {
  const char16_t* file;
  int field;
  int unit;
  Expected value;
};

constexpr const char16_t* kMp4 = u"h264_aac.mp4";

// Every field of the MP4, and what distinguishes each of the other samples;
// tests/host_tool_test.py checks every field and unit of every sample
// against the library's own command-line tool.
const Case kCases[] = {
    {kMp4, 0, 0, Time{0, 0, 1}},
    {kMp4, 1, 0, u"mp4a-40-2"},
    {kMp4, 2, 0, u"avc1"},
    {kMp4, 3, 0, 112968},
    {kMp4, 3, 1, 112},
    {kMp4, 4, 0, 29792},
    {kMp4, 5, 2, 0},
    {kMp4, 5, 0, 64431},
    {kMp4, 6, 0, u"CBR"},
    {kMp4, 7, 0, u"2"},
    {kMp4, 8, 0, 44100},
    {kMp4, 8, 1, 44},
    {kMp4, 9, 0, 160},
    {kMp4, 10, 0, 120},
    {kMp4, 11, 0, u"160x120"},
    {kMp4, 12, 0, 8},
    {kMp4, 13, 0, u"1.333"},
    {kMp4, 14, 0, u"25.000"},
    {kMp4, 15, 0, u"AVC"},
    {kMp4, 15, 1, u"Advanced Video Codec"},
    {kMp4, 15, 2, u""},
    {kMp4, 15, 3, u"High@L1.1"},
    {kMp4, 15, 9, u"Yes"},
    {kMp4, 15, 10, u"4"},
    {kMp4, 16, 0, u"AAC LC"},
    {kMp4, 16, 1, u"Advanced Audio Codec Low Complexity"},
    {kMp4, 16, 4, u"No (Explicit)"},
    {kMp4, 17, 0, u"x264 - core 164 r3095 baee400"},
    {kMp4, 18, 0, Prefix{u"cabac=1 / ref=1"}},
    {kMp4, 19, 0, u"MPEG-4"},
    {kMp4, 20, 0, u"Sample video"},
    {kMp4, 21, 0, kSampleDate},
    {kMp4, 22, 0, Empty{}},
    {u"vid\u00e9o_\u65e5\u672c_\U0001F600.mp4", 20, 0, u"Sample video"},
    {u"vid\u00e9o_\u65e5\u672c_\U0001F600.mp4", 21, 0, kSampleDate},
    {u"mpeg4_mp3.avi", 2, 0, u"FMP4"},
    {u"mpeg4_mp3.avi", 1, 0, u"55"},
    {u"mpeg4_mp3.avi", 15, 0, u"MPEG-4 Visual"},
    {u"mpeg4_mp3.avi", 15, 3, u"Advanced Simple@L1"},
    {u"mpeg4_mp3.avi", 15, 4, u"2"},
    {u"mpeg4_mp3.avi", 15, 5, u"Yes"},
    {u"mpeg4_mp3.avi", 15, 7, u"Custom"},
    {u"mpeg4_mp3.avi", 16, 2, u"Version 1"},
    {u"mpeg4_mp3.avi", 16, 3, u"Layer 3"},
    {u"mpeg4_mp3.avi", 21, 0, Empty{}},
    {u"vp9_opus.mkv", 19, 0, u"Matroska"},
    {u"vp9_opus.mkv", 2, 0, u"V_VP9"},
    {u"vp9_opus.mkv", 1, 0, u"A_OPUS"},
    {u"vp9_opus.mkv", 4, 0, Empty{}},
    {u"vp9_opus.mkv", 8, 1, 48},
    {u"vp9_opus.mkv", 11, 0, u"160x120"},
    {u"vp9_opus.mkv", 17, 0, u"Lavc libvpx-vp9"},
    // The file-level Encoded date (General only in Matroska), and the video
    // track's Recorded date in ISO 8601 with a Z.
    {u"vp9_opus.mkv", 21, 0, kSampleDate},
    {u"vp9_opus.mkv", 22, 0, kSampleDate},
    {u"hevc10_ac3.mkv", 2, 0, u"V_MPEGH/ISO/HEVC"},
    {u"hevc10_ac3.mkv", 1, 0, u"A_AC3"},
    {u"hevc10_ac3.mkv", 15, 0, u"HEVC"},
    {u"hevc10_ac3.mkv", 15, 3, u"Main 10@L1@Main"},
    {u"hevc10_ac3.mkv", 12, 0, 10},
    {u"hevc10_ac3.mkv", 16, 0, u"AC-3"},
    {u"hevc10_ac3.mkv", 16, 8, u"Big"},
    {u"hevc10_ac3.mkv", 5, 1, 96},
    {u"hevc10_ac3.mkv", 17, 0, Prefix{u"x265 - "}},
    {u"hevc10_ac3.mkv", 18, 0, Prefix{u"cpuid=0 / frame-threads=1 / "}},
    {u"hevc10_ac3.mkv", 21, 0, kSampleDate},
    // The video track's +02:00, not the file's 2019-01-01.
    {u"hevc10_ac3.mkv", 22, 0, kSampleDate},
    {u"vp8_vorbis.webm", 19, 0, u"WebM"},
    {u"vp8_vorbis.webm", 2, 0, u"V_VP8"},
    {u"vp8_vorbis.webm", 1, 0, u"A_VORBIS"},
    {u"vp8_vorbis.webm", 16, 6, u"1"},
    {u"vp8_vorbis.webm", 21, 0, kSampleDate},
    // General only, with an offset that crosses into the next year.
    {u"vp8_vorbis.webm", 22, 0, kNewYearDate},
    {u"mpeg2_mp2.ts", 19, 0, u"MPEG-TS"},
    {u"mpeg2_mp2.ts", 2, 0, u"2"},
    {u"mpeg2_mp2.ts", 1, 0, u"3"},
    {u"mpeg2_mp2.ts", 4, 0, Empty{}},
    {u"mpeg2_mp2.ts", 15, 0, u"MPEG Video"},
    {u"mpeg2_mp2.ts", 15, 2, u"Version 2"},
    {u"mpeg2_mp2.ts", 15, 3, u"Main@Main"},
    {u"mpeg2_mp2.ts", 15, 4, u"Yes"},
    {u"mpeg2_mp2.ts", 15, 7, u"Default"},
    {u"mpeg2_mp2.ts", 16, 3, u"Layer 2"},
    {u"mpeg2_mp2.ts", 21, 0, Empty{}},
    {u"mpeg2_mp2.mpg", 19, 0, u"MPEG-PS"},
    {u"mpeg2_mp2.mpg", 2, 0, u""},
    {u"mpeg2_mp2.mpg", 4, 1, 143},
    {u"mpeg2_mp2.mpg", 11, 0, u"160x120"},
    {u"mpeg2_mp2.mpg", 16, 2, u"Version 1"},
    {u"audio_24bit.flac", 19, 0, u"FLAC"},
    {u"audio_24bit.flac", 16, 1, u"Free Lossless Audio Codec"},
    {u"audio_24bit.flac", 6, 0, u"VBR"},
    {u"audio_24bit.flac", 8, 0, 48000},
    {u"audio_24bit.flac", 0, 0, Time{0, 0, 0}},
    {u"audio_24bit.flac", 12, 0, Empty{}},
    {u"opus.ogg", 19, 0, u"Ogg"},
    {u"opus.ogg", 16, 0, u"Opus"},
    {u"opus.ogg", 5, 0, Empty{}},
    {u"opus.ogg", 8, 1, 48},
    {u"opus.ogg", 7, 0, u"2"},
    {u"audio.aac", 19, 0, u"ADTS"},
    {u"audio.aac", 16, 0, u"AAC LC"},
    {u"audio.aac", 16, 2, u"Version 4"},
    {u"audio.aac", 0, 0, Empty{}},
    {u"audio.aac", 3, 0, Empty{}},
    {u"audio.mp3", 0, 0, Time{0, 0, 2}},
    {u"audio.mp3", 3, 1, 128},
    {u"audio.mp3", 9, 0, Empty{}},
    {u"audio.mp3", 11, 0, Empty{}},
    {u"audio.mp3", 12, 0, Empty{}},
    {u"audio.mp3", 2, 0, u""},
    {u"audio.wav", 16, 0, u"PCM"},
    {u"audio.wav", 16, 8, u"Little"},
    {u"audio.wav", 16, 9, u"Signed"},
    {u"audio.wav", 5, 1, 1411},
    {u"image.png", 19, 0, u"PNG"},
    {u"image.png", 9, 0, 64},
    {u"image.png", 10, 0, 48},
    {u"image.png", 11, 0, u"64x48"},
    {u"image.png", 12, 0, 8},
    {u"image.jpg", 11, 0, u"64x48"},
    {u"image.jpg", 0, 0, Empty{}},
    {u"truncated.mp4", 19, 0, u"MPEG-4"},
    {u"truncated.mp4", 17, 0, u""},
    {u"not_media.txt", 19, 0, u""},
    {u"not_media.txt", 0, 0, Empty{}},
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
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << Narrow(c.file) << " field " << c.field << " unit " << c.unit);
    GuardedBuffer buffer(2049);
    const int code = plugin_.Value(MediaFile(c.file), c.field, c.unit, buffer.data(), buffer.size());
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Empty>) {
            EXPECT_EQ(code, -3);
            EXPECT_TRUE(buffer.Untouched());
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(buffer.As<std::int32_t>(), value);
          } else if constexpr (std::is_same_v<T, Time>) {
            EXPECT_EQ(code, 5);
            const auto time = buffer.As<HostTime>();
            EXPECT_EQ(time.hour * 3600 + time.minute * 60 + time.second,
                      value.hour * 3600 + value.minute * 60 + value.second);
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            EXPECT_EQ(code, 10);
            EXPECT_EQ(buffer.As<std::uint64_t>(), value);
          } else if constexpr (std::is_same_v<T, Prefix>) {
            EXPECT_EQ(code, 11);
            EXPECT_EQ(buffer.Text().substr(0, value.text.size()), value.text);
          } else {
            EXPECT_EQ(code, 11);
            EXPECT_EQ(buffer.Text(), value);
          }
        },
        c.value);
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
    EXPECT_EQ(plugin_.Text(numbered, 11), std::make_pair(11, std::u16string(u"64x48")));
    // Alone in its folder for the next one too.
    fs::remove(copy, ignored);
  }
  fs::remove_all(lone, ignored);
}

TEST_F(RealLibrary, AFileThatIsNotThereIsAFileError) {
  GuardedBuffer buffer(64);
  EXPECT_EQ(plugin_.Value(MediaFile(u"no such file.mp4"), 19, 0, buffer.data(), buffer.size()), -2);
  EXPECT_TRUE(buffer.Untouched());
  // The next good file answers as usual.
  EXPECT_EQ(plugin_.Text(MediaFile(kMp4), 19), std::make_pair(11, std::u16string(u"MPEG-4")));
}

}  // namespace
}  // namespace avf::test
