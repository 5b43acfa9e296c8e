// How often the real library and the plugin open a file, and how many of its
// bytes they read, while a host asks every field and unit of it: counted
// inside this process by the counting library (testkit/file_opens.h), for
// files that are not media, media under a name that does not tell their
// format, and media under their own names; with the values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "medialib/head_pass.h"
#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "testkit/file_opens.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

// The library's own open of a file its first parser takes: its size, its
// read, its dates.
constexpr std::uint64_t kLibraryOpens = 3;
// At most for a file that is not media: before, the library's reader went
// through each of its parsers, opening the file for each (90 to 124 opens).
constexpr std::uint64_t kOtherFileOpens = 3;

struct Counted {
  std::vector<Answer> answers;
  std::uint64_t opens = 0;
  std::uint64_t bytes = 0;
};

class ReadBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    folder_ = fs::path(testing::TempDir()) /
              ("avf-read-bounds-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    avf_count_file(nullptr);
    if (plugin_.Loaded()) plugin_.Unloading();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Every field and unit of `path`, and the opens and reads of it meanwhile.
  Counted List(const fs::path& path) {
    Counted counted;
    avf_count_file(path.c_str());
    for (const FieldUnit& request : EveryFieldAndUnit(plugin_)) {
      counted.answers.push_back(Ask(plugin_, path.u16string(), request));
    }
    counted.opens = avf_counted_opens();
    counted.bytes = avf_counted_bytes();
    avf_count_file(nullptr);
    return counted;
  }
  fs::path Write(const char* name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The general format the plugin answers for `path`, as text.
  std::u16string GeneralFormat(const fs::path& path) {
    return plugin_.Text(path.u16string(), kGeneralFormat).second;
  }
  Plugin plugin_{PluginIn(u"real")};
  fs::path folder_;
};

std::string RandomBytes(std::size_t size) {
  std::mt19937_64 generator(17);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// An ID3v2 tag of `size` bytes in all: a title, then padding, as a tag
// that keeps room for cover art has.
std::string Id3v2Tag(std::size_t size) {
  std::string body = std::string("TIT2\0\0\0\x06\0\0\x03Title", 16);
  body.resize(size - 10, '\0');
  const std::size_t n = body.size();
  std::string tag = std::string("ID3\x04\0\0", 6);
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((n >> shift) & 0x7F);
  return tag + body;
}

// An APEv2 tag of `size` bytes in all, with its header and footer and no
// item but padding.
std::string ApeTag(std::size_t size) {
  auto frame = [size](bool header) {
    std::string bytes = "APETAGEX";
    const std::uint32_t fields[] = {2000, static_cast<std::uint32_t>(size - 32), 0,
                                    (1u << 31) | (header ? 1u << 29 : 0u)};
    for (std::uint32_t field : fields) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((field >> (8 * i)) & 0xFF);
    }
    return bytes + std::string(8, '\0');
  };
  return frame(true) + std::string(size - 64, '\0') + frame(false);
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A TypeScript source of `size` bytes, with the capital G of MPEG-TS's
// sync byte here and there.
std::string TypeScriptSource(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "export function greet" + std::to_string(i) +
            "(name: string): string { return `Good day, ${name}`; }  // GREETING\n";
  }
  text.resize(size);
  return text;
}

std::string ThisProgram() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files that are not media: few opens, no byte read twice, and the general
// format the library named them by before.
TEST_F(ReadBounds, AFileThatIsNotMediaIsOpenedFewTimesAndReadAtMostOnce) {
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::u16string format;
    std::uint64_t byte_limit;  // beside the file's size; 0 for none
    const char* why;
  };
  const Case cases[] = {
      {"program", ThisProgram, u"ELF", 0,
       "the ELF parser is among the last the library's reader tries (111 opens of a program)"},
      {"random.bin", [] { return RandomBytes(8 << 20); }, u"", medialib::kHeadPassReadLimit,
       "no parser claims it: each read it afresh (47 MB of a 1 GiB file), now a bounded head"},
      {"changelog.gz", [] { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20); },
       u"GZip", 0, "the GZip parser names a format the table has no extension for (112 opens)"},
      {"notes.txt",
       [] { return std::string("Notes of the week.\nNothing here is media.\n"); }, u"", 0,
       "the table gives .txt to a captions parser, which refuses a plain text (124 opens)"},
      {"page.html", [] { return std::string("<!DOCTYPE html>\n<html><body><p>x</p></body></html>\n"); },
       u"", 0, "no parser for .html (123 opens)"},
      {"doc.pdf",
       [] {
         return std::string(
             "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
             "<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
       },
       u"PDF", 0, "the reader's PDF parser refuses it; another names it PDF after all others (90 opens)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    const fs::path path = Write(c.name, c.bytes());
    const Counted counted = List(path);
    EXPECT_GE(counted.opens, 1u);
    EXPECT_LE(counted.opens, kOtherFileOpens);
    EXPECT_LE(counted.bytes, fs::file_size(path));
    if (c.byte_limit != 0) {
      EXPECT_LE(counted.bytes, c.byte_limit);
    }
    EXPECT_EQ(GeneralFormat(path), c.format);
  }
}

// Files the plugin's look at the head leaves unfinished in the library
// (no parser took them, none gave up), each followed by a media file under
// its own name: the library's own open of that file must work as ever (on
// the handle the look used, it crashes).
TEST_F(ReadBounds, AFileNoParserFinishedLeavesTheLibraryFitForTheNextFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "no byte to hand over"},
      {"zeros.img", std::string(4 << 20, '\0'), "no parser takes or refuses zeros within the limit"},
      {"random.dat", RandomBytes(2 << 20),
       "random bytes, which no parser takes or refuses within the limit, under the extension "
       "the table gives a video CD's MPEG and most files are data under"},
  };
  const fs::path sample = folder_ / "audio.mp3";
  fs::copy_file(fs::path(MediaFile(u"audio.mp3")), sample);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    const fs::path path = Write(c.name, c.bytes);
    const Counted counted = List(path);
    EXPECT_LE(counted.opens, kOtherFileOpens);
    EXPECT_LE(counted.bytes, fs::file_size(path));
    EXPECT_EQ(GeneralFormat(path), u"");
    EXPECT_EQ(GeneralFormat(sample), u"MPEG Audio");
  }
}

// Media under their own names are opened by the library as before: three
// opens, no look of the plugin's own first.
TEST_F(ReadBounds, MediaUnderTheirOwnNamesAreOpenedAsTheLibraryOpensThem) {
  for (const char16_t* sample : {u"h264_aac.mp4", u"hevc10_ac3.mkv", u"audio.mp3", u"image.png",
                                 u"vp8_vorbis.webm", u"audio.wav"}) {
    SCOPED_TRACE(testing::Message() << Narrow(sample));
    const fs::path copy = folder_ / fs::path(MediaFile(sample)).filename();
    fs::copy_file(fs::path(MediaFile(sample)), copy);
    const Counted counted = List(copy);
    EXPECT_GE(counted.opens, 1u);
    EXPECT_LE(counted.opens, kLibraryOpens);
  }
}

// Media under a name whose extension names no media format, or none: every
// value as under its own name, the file opened by the plugin's look at its
// head and then by the library's own open, no more; no byte read more often
// than under its own name and once by the look.
TEST_F(ReadBounds, MediaUnderAWrongNameKeepsEveryValueAndIsNotOpenedOverAndOver) {
  for (const char16_t* sample : {u"h264_aac.mp4", u"hevc10_ac3.mkv", u"audio.mp3", u"image.png",
                                 u"mpeg2_mp2.ts"}) {
    SCOPED_TRACE(testing::Message() << Narrow(sample));
    const fs::path original = folder_ / fs::path(MediaFile(sample)).filename();
    fs::copy_file(fs::path(MediaFile(sample)), original);
    const Counted expected = List(original);
    for (const char* name : {"copy.bin", "copy"}) {
      const fs::path copy = folder_ / name;
      fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
      const Counted counted = List(copy);
      EXPECT_EQ(counted.answers, expected.answers) << name;
      EXPECT_LE(counted.opens, 1 + kLibraryOpens) << name;
      EXPECT_LE(counted.bytes, expected.bytes + fs::file_size(copy)) << name;
    }
  }
}

// Media whose head is a tag that declares its size (cover art of a few MB
// is common), under names that do not tell the format: every value as
// under the file's own name. The pass reads the tags whole, as the
// library's reader does, and then its usual head; before, it gave up after
// the first MiB and answered nothing.
TEST_F(ReadBounds, MediaBehindLargeTagsKeepEveryValueUnderAnyName) {
  constexpr std::size_t kMiB = 1 << 20;
  struct Case {
    const char16_t* sample;
    std::string tags;
    const char* why;
  };
  const Case cases[] = {
      {u"audio.mp3", Id3v2Tag(kMiB), "a tag of the pass's limit: nothing answered before"},
      {u"audio.mp3", Id3v2Tag(2 * kMiB), "a tag of twice the limit"},
      {u"audio.mp3", Id3v2Tag(5 * kMiB), "a tag of five times the limit"},
      {u"audio.aac", Id3v2Tag(kMiB), "ADTS behind a tag of the limit"},
      {u"audio.aac", Id3v2Tag(2 * kMiB), "ADTS behind twice the limit"},
      {u"audio.aac", Id3v2Tag(5 * kMiB), "ADTS behind five times the limit"},
      {u"audio.mp3", ApeTag(2 * kMiB), "an APEv2 tag, which the reader skips as it skips ID3v2"},
      {u"audio.aac", Id3v2Tag(kMiB) + ApeTag(kMiB), "two tags, one after the other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Narrow(c.sample) << " behind " << c.tags.size()
                                    << " bytes of tags: " << c.why);
    const fs::path sample(MediaFile(c.sample));
    const std::string bytes = c.tags + FileBytes(sample);
    const fs::path own = Write(sample.filename().string().c_str(), bytes);
    const Counted expected = List(own);
    ASSERT_NE(GeneralFormat(own), u"");
    for (const char* name : {"tagged.bin", "tagged", "tagged.dat"}) {
      const fs::path copy = Write(name, bytes);
      const Counted counted = List(copy);
      EXPECT_EQ(counted.answers, expected.answers) << name;
      EXPECT_LE(counted.opens, 1 + kLibraryOpens) << name;
    }
  }
}

// An ISO media file whose brand has no row in the library's table is named
// by its brand (an AVIF sequence is "avis"), which the pass used to take
// for its whole answer; with the boxes that describe the streams beyond
// the pass's first read, that answer had none of them. Made from the MP4
// sample: the brand of an AVIF sequence, and room before the movie box.
TEST_F(ReadBounds, AnIsoMediaFileOfABrandWithoutARowKeepsEveryValueUnderAnyName) {
  constexpr std::uint32_t kRoom = 8192;
  std::string bytes = FileBytes(fs::path(MediaFile(u"h264_aac.mp4")));
  ASSERT_EQ(bytes.substr(4, 8), "ftypisom");
  const std::size_t movie = 32;  // after the file type box
  ASSERT_EQ(bytes.substr(movie + 4, 4), "moov");
  bytes.replace(8, 4, "avis");
  // The chunk offsets move with the room made before them.
  auto big_endian = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const std::size_t movie_end = movie + big_endian(movie);
  for (std::size_t at = bytes.find("stco", movie); at < movie_end; at = bytes.find("stco", at + 4)) {
    for (std::uint32_t i = 0, count = big_endian(at + 8); i < count; ++i) {
      const std::uint32_t offset = big_endian(at + 12 + 4 * i) + kRoom;
      for (int b = 0; b < 4; ++b) bytes[at + 12 + 4 * i + b] = static_cast<char>(offset >> (24 - 8 * b));
    }
  }
  std::string room = {0, 0, static_cast<char>(kRoom >> 8), 0, 'f', 'r', 'e', 'e'};
  room.resize(kRoom, '\0');
  bytes.insert(movie, room);
  const Counted expected = List(Write("sequence.avif", bytes));
  ASSERT_NE(plugin_.Text((folder_ / "sequence.avif").u16string(), kVideoFormat).second, u"");
  for (const char* name : {"sequence.bin", "sequence"}) {
    const Counted counted = List(Write(name, bytes));
    EXPECT_EQ(counted.answers, expected.answers) << name;
    EXPECT_LE(counted.opens, 1 + kLibraryOpens) << name;
  }
}

// Extensions of transport streams that texts share: a TypeScript source
// (.ts, .mts) has no packets and takes the pass, read once, where the
// library's transport stream reader scanned it to its end and then every
// other parser opened it; a real stream under them is opened by name, as
// ever, after a look at its head: every value as under another extension
// of its row, one open more.
TEST_F(ReadBounds, OnlyFilesWithPacketsAreOpenedByNameUnderTransportStreamExtensions) {
  const std::string stream = FileBytes(fs::path(MediaFile(u"mpeg2_mp2.ts")));
  ASSERT_EQ(stream.size() % 188, 0u);
  // The same packets, each after a time code of four bytes, as on a Blu-ray
  // disc or a camcorder's card.
  std::string timed;
  for (std::size_t at = 0; at < stream.size(); at += 188) {
    timed += std::string(4, '\0') + stream.substr(at, 188);
  }
  struct Case {
    const char* name;
    std::string bytes;
    const char* same_as;  // a name whose extension opens it by name at once; none for a text
    const char* why;
  };
  const Case cases[] = {
      {"small.ts", TypeScriptSource(1000), nullptr, "a source of 1 KB"},
      {"module.ts", TypeScriptSource(50'000), nullptr, "a source of 50 KB"},
      {"large.ts", TypeScriptSource(1'000'000), nullptr, "a source of 1 MB"},
      {"index.d.mts", TypeScriptSource(20'000), nullptr, "a module's declarations"},
      {"stream.ts", stream, "stream.trp", "a transport stream"},
      {"cut.ts", stream.substr(100), "cut.trp", "a stream that begins inside a packet"},
      {"timed.mts", timed, "timed.m2ts", "packets after time codes, 192 bytes each"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    const fs::path path = Write(c.name, c.bytes);
    const Counted counted = List(path);
    if (c.same_as == nullptr) {
      EXPECT_GE(counted.opens, 1u);
      EXPECT_LE(counted.opens, 1 + kOtherFileOpens);
      EXPECT_LE(counted.bytes, fs::file_size(path) + 1024);
      EXPECT_EQ(GeneralFormat(path), u"");
      continue;
    }
    const Counted expected = List(Write(c.same_as, c.bytes));
    ASSERT_NE(GeneralFormat(path), u"");
    EXPECT_EQ(counted.answers, expected.answers);
    EXPECT_LE(counted.opens, expected.opens + 1);
  }
}

// Text formats the library reads, each longer than the pass's first read,
// under a name that does not tell them: the pass hands the library only
// the first chunk of a text that no parser takes there, so every format
// whose parser decides later (on the whole file, or at a sign in its first
// chunk) must still be found, with its duration where it has one.
TEST_F(ReadBounds, TextFormatsTheLibraryReadsKeepTheirValuesUnderAnyName) {
  auto repeat = [](const std::function<std::string(int)>& line, const std::string& head = "") {
    std::string text = head;
    for (int i = 1; text.size() < 12'000; ++i) text += line(i);
    return text;
  };
  auto seconds = [](int i) { return std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60); };
  struct Case {
    const char* name;
    std::string text;
    std::u16string format;
    const char* why;
  };
  const Case cases[] = {
      {"cues", repeat([&](int i) {
         return std::to_string(i) + "\n00:00:" + seconds(i) + ",000 --> 00:00:" + seconds(i) +
                ",500\nLine " + std::to_string(i) + "\n\n";
       }),
       u"SubRip", "SubRip judges the first chunk, then waits for the whole file"},
      {"titled cues", repeat([&](int i) {
         return std::to_string(i) + "\n00:00:" + seconds(i) + ",000 --> 00:00:" + seconds(i) +
                ",500\nLine\n\n";
       }, "Subtitles made by hand\n\n"),
       u"SubRip", "cues after a title line: found by their timings"},
      {"web cues", repeat([&](int i) {
         return "00:00:" + seconds(i) + ".000 --> 00:00:" + seconds(i) + ".500\nCue\n\n";
       }, "WEBVTT\n\n"),
       u"WebVTT", "WebVTT, read by the same parser"},
      {"captions", repeat([&](int i) {
         return "00:00:" + seconds(i) + ":00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1\n\n";
       }, "Scenarist_SCC V1.0\n\n"),
       u"SCC", "SCC, judged on the whole file"},
      {"playlist", repeat([](int i) {
         return "#EXTINF:10.0,\nsegment" + std::to_string(i) + ".ts\n";
       }, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n"),
       u"HLS", "an HLS playlist, read whole"},
      {"timed text", repeat([&](int i) {
         return "<p begin=\"00:00:" + seconds(i) + ".000\" end=\"00:00:" + seconds(i) +
                ".500\">Line</p>\n";
       }, "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div>\n") +
           "</div></body></tt>\n",
       u"TTML", "XML, which the XML-based parsers read whole"},
      {"script", repeat([&](int i) {
         return "Dialogue: 0,0:00:" + seconds(i) + ".00,0:00:" + seconds(i) + ".50,Default,Line\n";
       }, "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nStyle: Default\n\n[Events]\n"),
       u"ASS", "a text the first chunk tells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.why);
    ASSERT_GT(c.text.size(), 8'192u);
    for (const char* extension : {".txt", ".bin", ""}) {
      const fs::path path = Write((std::string(c.name) + extension).c_str(), c.text);
      EXPECT_EQ(GeneralFormat(path), c.format) << extension;
    }
  }
}

// Media after a text or after zeros (a script with a payload, a padded
// image): the head is not text, or zeros, to its end, so the pass hands the
// library all of it as before, and the parser that finds the media past the
// first chunk still does.
TEST_F(ReadBounds, MediaAfterATextOrZerosIsStillFound) {
  struct Case {
    const char16_t* sample;
    std::string before;
    std::u16string format;
    const char* why;
  };
  const Case cases[] = {
      {u"audio.mp3", TypeScriptSource(5'000), u"MPEG Audio", "MPEG audio after 5 kB of text"},
      {u"audio.aac", TypeScriptSource(20'000), u"ADTS", "ADTS after 20 kB of text"},
      {u"audio.mp3", std::string(20'000, '\0'), u"MPEG Audio", "MPEG audio after 20 kB of zeros"},
      {u"audio.aac", std::string(5'000, '\0'), u"ADTS", "ADTS after 5 kB of zeros"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.why);
    const std::string name = "payload" + std::to_string(serial++) + ".bin";
    const fs::path path =
        Write(name.c_str(), c.before + FileBytes(fs::path(MediaFile(c.sample))));
    EXPECT_EQ(GeneralFormat(path), c.format);
  }
}

}  // namespace
}  // namespace avf::test
