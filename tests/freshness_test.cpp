// When the plugin looks at a file again, seen from the host's side with the
// real library and counted inside this process (testkit/file_opens.h): a
// run of requests for a path ends at another path or at a field and unit
// asked again, never with time. So every change is seen by the first
// request after a listing, however soon; a listing reads the file's stamp
// once, however slowly it is asked; a revisit of unchanged files opens none.
// And on a file system with coarse times, where a same-size rewrite can
// leave the stamp as it was, answers read while the file's times were that
// recent are looked at again on the next visit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "platform/file_stamp.h"
#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "testkit/file_opens.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

// A PCM WAV of `channels` at `rate` Hz, 16 bits, with `data_bytes` of
// silence: mono 44.1 kHz and stereo 22.05 kHz have the same byte rate, so
// two such files of one length differ in their fields alone.
std::string Wav(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes) {
  std::string out;
  auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  out += "RIFF";
  put(36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * 2, 4);
  put(channels * 2, 2);
  put(16, 2);
  out += "data";
  put(data_bytes, 4);
  out.append(data_bytes, '\0');
  return out;
}

const std::string kMono = Wav(1, 44100, 88200);
const std::string kStereo = Wav(2, 22050, 88200);

class Freshness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kMono.size(), kStereo.size());
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    requests_ = EveryFieldAndUnit(plugin_);
    // What a file of each content gets, asked for the first time.
    scratch_.Write(u"mono.wav", kMono);
    scratch_.Write(u"stereo.wav", kStereo);
    mono_ = List(scratch_.Host(u"mono.wav"));
    stereo_ = List(scratch_.Host(u"stereo.wav"));
    ASSERT_NE(mono_, stereo_);
  }
  void TearDown() override {
    avf_count_file(nullptr);
    if (plugin_.Loaded()) plugin_.Unloading();
  }
  std::vector<Answer> List(const std::u16string& path) {
    std::vector<Answer> answers;
    for (const FieldUnit& request : requests_) answers.push_back(Ask(plugin_, path, request));
    return answers;
  }
  std::size_t IndexOf(std::int32_t field) const {
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      if (requests_[i].field == field) return i;
    }
    return 0;
  }

  Plugin plugin_{PluginIn(u"real")};
  ScratchFolder scratch_;
  std::vector<FieldUnit> requests_;
  std::vector<Answer> mono_;
  std::vector<Answer> stereo_;
};

// Each change, with the file remembered (its times settled) or just
// written, then one request of a kind a host makes next: the first request
// after the change gets the new file's answer, or the file error of a file
// that is gone, at once.
TEST_F(Freshness, EveryChangeIsSeenByTheFirstRequestAfterAListing) {
  using Change = std::function<void(const ScratchFolder&, const fs::path&)>;
  const struct {
    const char* what;
    Change change;
    bool gone;
  } changes[] = {
      {"replaced by the rename of another file",
       [](const ScratchFolder& s, const fs::path& p) {
         s.Write(u"next.tmp", kStereo);
         fs::rename(s.Path(u"next.tmp"), p);
       },
       false},
      {"deleted", [](const ScratchFolder&, const fs::path& p) { fs::remove(p); }, true},
      {"rewritten in place, same size",
       [](const ScratchFolder& s, const fs::path&) { s.Write(u"f.wav", kStereo); }, false},
      {"truncated to nothing", [](const ScratchFolder&, const fs::path& p) { fs::resize_file(p, 0); },
       false},
      {"deleted and made again",
       [](const ScratchFolder& s, const fs::path& p) {
         fs::remove(p);
         s.Write(u"f.wav", kStereo);
       },
       false},
  };
  const struct {
    const char* what;
    std::int32_t field;  // asked first after the change
    bool elsewhere;      // another file asked before it
  } nexts[] = {
      {"the listing's first field again (a refresh)", kDuration, false},
      {"a field in the middle (a tooltip)", kAudioSamplingRate, false},
      {"the listing's last field again", requests_.back().field, false},
      {"after another file (a revisit)", kAudioChannels, true},
  };
  scratch_.Write(u"empty.wav", "");
  const std::vector<Answer> empty = List(scratch_.Host(u"empty.wav"));
  const std::u16string file = scratch_.Host(u"f.wav");
  for (const auto& change : changes) {
    for (const auto& next : nexts) {
      for (bool settled : {true, false}) {
        SCOPED_TRACE(std::string(change.what) + "; " + next.what + (settled ? "; settled" : "; just written"));
        fs::remove(scratch_.Path(u"f.wav"));
        scratch_.Write(u"f.wav", kMono);
        if (settled) scratch_.Settle();
        // A listing as a host makes it, after another file's.
        Ask(plugin_, scratch_.Host(u"stereo.wav"), {kDuration, 0, 5});
        ASSERT_EQ(List(file), mono_);
        change.change(scratch_, scratch_.Path(u"f.wav"));
        if (next.elsewhere) Ask(plugin_, scratch_.Host(u"mono.wav"), {kDuration, 0, 5});
        const std::size_t at = IndexOf(next.field);
        const Answer answer = Ask(plugin_, file, requests_[at]);
        if (change.gone) {
          EXPECT_EQ(answer.code, kFileError);
        } else if (fs::file_size(scratch_.Path(u"f.wav")) == 0) {
          EXPECT_EQ(answer, empty[at]);
        } else {
          EXPECT_EQ(answer, stereo_[at]);
        }
      }
    }
  }
}

// A slow host (a busy GUI thread) asks the fields of one listing far apart:
// the stamp is read by the listing's first request alone, and by the first
// request of the next listing.
TEST_F(Freshness, AListingReadsTheStampOnceHoweverSlowlyAsked) {
  scratch_.Write(u"f.wav", kMono);
  scratch_.Settle();
  const std::string path = scratch_.Path(u"f.wav").string();
  const std::u16string file = scratch_.Host(u"f.wav");
  Ask(plugin_, scratch_.Host(u"mono.wav"), requests_[0]);
  avf_count_file(path.c_str());
  EXPECT_EQ(Ask(plugin_, file, requests_[0]), mono_[0]);
  EXPECT_GE(avf_counted_stats(), 1u) << "the counting does not see the plugin's stamp reads";
  avf_count_file(path.c_str());
  for (std::size_t i = 1; i < requests_.size(); ++i) {
    // Longer than any window of time a run might once have had.
    if (i == requests_.size() / 2) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Ask(plugin_, file, requests_[i]), mono_[i]);
  }
  EXPECT_EQ(avf_counted_stats(), 0u) << "stamp reads after the listing's first request";
  EXPECT_EQ(avf_counted_opens(), 0u);
  // The next listing reads it once more, and opens nothing.
  avf_count_file(path.c_str());
  EXPECT_EQ(List(file), mono_);
  EXPECT_EQ(avf_counted_stats(), 1u);
  EXPECT_EQ(avf_counted_opens(), 0u);
}

// A folder shown again, unchanged, in the hosts' orders: each file's listing
// after the others', and a refresh of one file straight after itself.
TEST_F(Freshness, ARevisitOfUnchangedFilesOpensNone) {
  const char16_t* names[] = {u"audio.mp3", u"h264_aac.mp4", u"image.png", u"vp9_opus.mkv"};
  for (const char16_t* name : names) {
    fs::copy_file(fs::path(MediaFile(name)), scratch_.Path(name));
  }
  scratch_.Settle();
  std::vector<std::vector<Answer>> first;
  for (const char16_t* name : names) first.push_back(List(scratch_.Host(name)));
  for (int visit = 0; visit < 2; ++visit) {
    for (std::size_t f = 0; f < std::size(names); ++f) {
      SCOPED_TRACE(Narrow(names[f]) + (visit ? " refreshed" : " revisited"));
      avf_count_file(scratch_.Path(names[f]).c_str());
      EXPECT_EQ(List(scratch_.Host(names[f])), first[f]);
      if (visit == 1) {
        EXPECT_EQ(List(scratch_.Host(names[f])), first[f]);
      }
      EXPECT_EQ(avf_counted_opens(), 0u);
    }
  }
}

// A file system whose times are coarse, in a loop-mounted image: a
// same-size rewrite inside one step of its clock leaves the stamp exactly
// as it was, and still the first request after it gets the new file.
class CoarseTimes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
    const std::string image = (scratch_.Path() / "image").string();
    mount_ = scratch_.Path() / "mount";
    fs::create_directory(mount_);
    const std::string make = "truncate -s 8M '" + image + "' && " + GetParam() + " '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                             mount_.string() + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      GTEST_SKIP() << "cannot make and mount an image here (" << GetParam()
                   << ", mount -o loop): no loop devices or no right to mount";
    }
    mounted_ = true;
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
  }
  void TearDown() override {
    if (plugin_.Loaded()) plugin_.Unloading();
    if (mounted_) std::system(("umount '" + mount_.string() + "'").c_str());
  }

  ScratchFolder scratch_;
  fs::path mount_;
  bool mounted_ = false;
  Plugin plugin_{PluginIn(u"real")};
};

TEST_P(CoarseTimes, ASameStampRewriteIsSeenByTheFirstRequestAfterIt) {
  const fs::path path = mount_ / "f.wav";
  const std::u16string file = path.u16string();
  auto write = [&path](const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  std::ofstream(path, std::ios::binary) << kMono;
  const FieldUnit channels{kAudioChannels, 0, 11};
  const FieldUnit rate{kAudioSamplingRate, 0, 1};
  const Answer mono = Ask(plugin_, file, rate);
  ASSERT_EQ(mono.code, 1);
  int same_stamp = 0, rewrites = 0;
  for (; rewrites < 200 && same_stamp < 5; ++rewrites) {
    const bool stereo = rewrites % 2 == 0;
    Ask(plugin_, file, channels);  // the rest of a listing
    const auto before = platform::ReadFileStamp(file);
    write(stereo ? kStereo : kMono);
    const auto after = platform::ReadFileStamp(file);
    ASSERT_TRUE(before && after);
    if (*before == *after) ++same_stamp;
    // A field asked again: the first request of the next run.
    const Answer answer = Ask(plugin_, file, rate);
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(answer.bytes != mono.bytes, stereo) << "rewrite " << rewrites;
  }
  RecordProperty("same-stamp rewrites", same_stamp);
  RecordProperty("rewrites", rewrites);
  std::printf("figure: %s: %d of %d same-size rewrites kept the stamp\n", GetParam(), same_stamp,
              rewrites);
  if (std::string_view(GetParam()).find("-I 128") != std::string_view::npos) {
    EXPECT_GT(same_stamp, 0) << "whole-second times never repeated: the rule went unexercised";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, CoarseTimes,
    ::testing::Values("mkfs.ext2 -q -F -I 128",  // whole seconds
                      "mkfs.ext2 -q -F -I 256"),  // the kernel's tick
    [](const auto& info) { return info.index == 0 ? "Ext2WholeSeconds" : "Ext2KernelTick"; });

}  // namespace
}  // namespace avf::test
