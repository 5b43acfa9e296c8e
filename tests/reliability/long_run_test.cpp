// A long session: a folder of thousands of files scrolled through, and the
// plugin set up and unloaded over and over. Neither resident memory nor the
// allocator's count of bytes in use may grow with the number of files shown,
// judged wherever each means something; the leak checker of the sanitizer
// and valgrind runs checks every allocation on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

// Allowed growth of resident memory over a run once warmed up: a leak of 64
// bytes a switch would show as 640 KiB over ten thousand switches.
constexpr std::size_t kGrowthBound = 256 * 1024;
// The allocator counts bytes, not pages, so its bound is tighter: a leak of
// 64 bytes a switch shows over a thousand switches, the shortest run (the
// emulated one).
constexpr std::size_t kAllocatedGrowthBound = 32 * 1024;

// One request of each kind of value: text, time, number, frame size, format
// detail, date.
constexpr FieldUnit kMix[] = {
    {19, 0, kFieldWideString}, {0, 0, kFieldTime},        {3, 1, kFieldNumber},
    {11, 0, kFieldWideString}, {15, 3, kFieldWideString}, {21, 0, kFieldDateTime},
};

std::string KiB(std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

struct Memory {
  std::size_t resident;
  std::optional<std::size_t> allocated;
};

Memory Measure() { return {ResidentBytes(), AllocatedBytes()}; }

// Signed, so that a shrinking figure reads as such.
std::string Growth(std::size_t before, std::size_t after) {
  const long long bytes = static_cast<long long>(after) - static_cast<long long>(before);
  return std::to_string(bytes / 1024) + " KiB (" + std::to_string(bytes) + " bytes)";
}

// Records both figures and judges each that means something in this run;
// a run where neither does is reported as skipped for `why_not`, not as
// passed. Call it last in a test: the skip returns from here alone.
void ExpectFlat(const std::string& what, const std::string& run, const Memory& before,
                const Memory& after,
                const char* why_not = "under valgrind neither resident memory nor the "
                                      "allocator's count is the program's: memcheck's leak "
                                      "check judges instead") {
  std::string figure = run + ", resident " + KiB(before.resident) + " before, " +
                       KiB(after.resident) + " after";
  if (before.allocated && after.allocated) {
    figure += ", allocated " + KiB(*before.allocated) + " before, " + KiB(*after.allocated) +
              " after";
  }
  Figure(what, figure);
  bool judged = false;
  if (ResidentMemoryIsMeaningful()) {
    EXPECT_LE(after.resident, before.resident + kGrowthBound)
        << what << ": resident memory grew by " << Growth(before.resident, after.resident);
    judged = true;
  }
  if (before.allocated && after.allocated) {
    EXPECT_LE(*after.allocated, *before.allocated + kAllocatedGrowthBound)
        << what << ": allocated memory grew by "
        << Growth(*before.allocated, *after.allocated);
    judged = true;
  }
  if (!judged) GTEST_SKIP() << why_not;
}

// Switches `warm_up` then `count` times through `files`, asking kMix of
// each and calling `between` with the switch's number after it; `before`
// and `after` receive the memory after the warm-up and at the end.
template <class Between>
void SwitchThrough(Plugin& plugin, const std::vector<std::u16string>& files, long warm_up,
                   long count, Between&& between, Memory& before, Memory& after) {
  for (long i = 0; i < warm_up + count; ++i) {
    if (i == warm_up) before = Measure();
    const std::u16string& file = files[static_cast<std::size_t>(i) % files.size()];
    for (const FieldUnit& request : kMix) Ask(plugin, file, request);
    between(i);
  }
  after = Measure();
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
  Memory before{}, after{};
  SwitchThrough(plugin, files, std::min(count / 10, 1000L), count, [](long) {}, before, after);
  plugin.Unloading();
  ExpectFlat("long run, real library", std::to_string(count) + " switches", before, after);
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
  Memory before{}, after{};
  // The double records every call; its record is emptied every 512 switches
  // and keeps the room it grew to, which the warm-up lets it reach first.
  SwitchThrough(plugin, files, std::max(std::min(count / 10, 10'000L), 1024L), count,
                [&fake](long i) {
                  if (i % 512 == 0) fake.ClearEvents();
                },
                before, after);
  plugin.Unloading();
  ExpectFlat("long run, test double", std::to_string(count) + " switches", before, after);
}

// The host may load and unload the plugin many times in one session (a
// configuration dialog, a plugin reloaded after an update).
TEST(LongRun, RepeatedLoadSetUpAndUnloadingKeepMemoryFlat) {
  const long cycles = FromEnvironment("AVF_LONG_RUN_CYCLES", 300);
  Memory before{};
  for (long i = 0; i < cycles + cycles / 10; ++i) {
    if (i == cycles / 10) before = Measure();
    Plugin plugin(PluginIn(u"real"));
    ASSERT_TRUE(plugin.Loaded());
    plugin.SetDefaultParams();
    for (const FieldUnit& request : kMix) Ask(plugin, MediaFile(u"h264_aac.mp4"), request);
    plugin.Unloading();
  }
  Memory after = Measure();
  // Each load of an instrumented module adds some 190 bytes to the count of
  // the sanitizer's allocator that no unloading takes back (20, 100 and 300
  // cycles: 3, 19 and 56 KiB); the C library's count stays level over 3,000
  // cycles, natively and under qemu.
  if (Sanitized()) before.allocated = after.allocated = std::nullopt;
  ExpectFlat("load cycles, real library", std::to_string(cycles) + " cycles", before, after,
             "under a sanitizer each load costs its runtime bytes of its own, and resident "
             "memory is not the program's: the leak checker judges instead");
}

}  // namespace
}  // namespace avf::test
