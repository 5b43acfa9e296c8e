// A long session: a folder of thousands of files scrolled through, and the
// plugin set up and unloaded over and over. Resident memory must not grow
// with the number of files shown; the leak checker of the sanitizer and
// valgrind runs checks every allocation on top.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

// Allowed growth of resident memory over a run once warmed up: a leak of 64
// bytes a switch would show as 640 KiB over ten thousand switches.
constexpr std::size_t kGrowthBound = 256 * 1024;

// One request of each kind of value: text, time, number, frame size, format
// detail, date.
constexpr FieldUnit kMix[] = {
    {19, 0, kFieldWideString}, {0, 0, kFieldTime},        {3, 1, kFieldNumber},
    {11, 0, kFieldWideString}, {15, 3, kFieldWideString}, {21, 0, kFieldDateTime},
};

std::string KiB(std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// Switches `warm_up` then `count` times through `files`, asking kMix of
// each and calling `between` with the switch's number after it; `before`
// and `after` receive resident memory after the warm-up and at the end.
template <class Between>
void SwitchThrough(Plugin& plugin, const std::vector<std::u16string>& files, long warm_up,
                   long count, Between&& between, std::size_t& before, std::size_t& after) {
  for (long i = 0; i < warm_up + count; ++i) {
    if (i == warm_up) before = ResidentBytes();
    const std::u16string& file = files[static_cast<std::size_t>(i) % files.size()];
    for (const FieldUnit& request : kMix) Ask(plugin, file, request);
    between(i);
  }
  after = ResidentBytes();
}

void ExpectFlat(const std::string& what, long count, std::size_t before, std::size_t after) {
  Figure(what, std::to_string(count) + " switches, resident " + KiB(before) + " before, " +
                   KiB(after) + " after");
  if (!ResidentMemoryIsMeaningful()) return;
  EXPECT_LE(after, before + kGrowthBound) << what << ": grew by " << KiB(after - before);
}

TEST(LongRun, TenThousandSwitchesThroughTheRealLibraryKeepMemoryFlat) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const std::vector<std::u16string> files =
      MediaFiles({u"h264_aac.mp4", u"mpeg4_mp3.avi", u"vp9_opus.mkv", u"audio.mp3", u"audio.wav",
                  u"image.png", u"image.jpg", u"truncated.mp4", u"not_media.txt",
                  u"no such file.mp4"});
  const long count = FromEnvironment("AVF_LONG_RUN_SWITCHES", 10'000);
  std::size_t before = 0, after = 0;
  SwitchThrough(plugin, files, std::min(count / 10, 1000L), count, [](long) {}, before, after);
  ExpectFlat("long run, real library", count, before, after);
  plugin.Unloading();
}

TEST(LongRun, HundredThousandSwitchesThroughTheTestDoubleKeepMemoryFlat) {
  Plugin plugin(PluginIn(u"fake"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  FakeLibrary fake(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  ASSERT_TRUE(fake.Loaded());
  fake.SetDerivedAnswers(true);
  std::vector<std::u16string> files;
  for (int f = 0; f < 16; ++f) files.push_back(u"/long/run/" + Widen(std::to_string(f)) + u".mkv");
  files.push_back(u"/long/run/missing.mkv");
  files.push_back(u"/long/run/fpu.mkv");
  files.push_back(u"/long/run/" + std::u16string(2000, u'p') + u".mkv");
  const long count = FromEnvironment("AVF_LONG_RUN_SWITCHES", 10'000) * 10;
  std::size_t before = 0, after = 0;
  // The double records every call; its record is emptied as the run goes.
  SwitchThrough(plugin, files, std::min(count / 10, 10'000L), count,
                [&fake](long i) {
                  if (i % 512 == 0) fake.ClearEvents();
                },
                before, after);
  ExpectFlat("long run, test double", count, before, after);
  plugin.Unloading();
}

// The host may load and unload the plugin many times in one session (a
// configuration dialog, a plugin reloaded after an update).
TEST(LongRun, RepeatedLoadSetUpAndUnloadingKeepMemoryFlat) {
  const long cycles = FromEnvironment("AVF_LONG_RUN_CYCLES", 300);
  std::size_t before = 0;
  for (long i = 0; i < cycles + cycles / 10; ++i) {
    if (i == cycles / 10) before = ResidentBytes();
    Plugin plugin(PluginIn(u"real"));
    ASSERT_TRUE(plugin.Loaded());
    plugin.SetDefaultParams();
    for (const FieldUnit& request : kMix) Ask(plugin, MediaFile(u"h264_aac.mp4"), request);
    plugin.Unloading();
  }
  const std::size_t after = ResidentBytes();
  Figure("load cycles, real library",
         std::to_string(cycles) + " cycles, resident " + KiB(before) + " before, " +
             KiB(after) + " after");
  if (!ResidentMemoryIsMeaningful()) return;
  EXPECT_LE(after, before + kGrowthBound) << "grew by " << KiB(after - before);
}

}  // namespace
}  // namespace avf::test
