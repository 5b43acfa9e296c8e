// Sixteen host threads asking at once for every field and unit of several
// files, as panels, tooltips and a properties dialog may: every answer must
// be the one a single thread gets, each thread must keep its own
// floating-point state, and the plugin must unload cleanly afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <random>

#include "platform/fpenv.h"
#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

constexpr int kThreads = 16;

struct Job {
  std::size_t file;
  std::size_t request;
};

// Thread `t`'s exception masks: a different choice of invalid, divide by
// zero and overflow left unmasked in each unit (the others stay masked, as
// the test's own code may raise them).
platform::FpMasks MasksOf(int t) {
  const std::uint32_t choices[] = {platform::kFpInvalid, platform::kFpZeroDivide,
                                   platform::kFpOverflow};
  auto unmasked = [&](int pick) {
    std::uint32_t masks = platform::kFpAllExceptions;
    for (int bit = 0; bit < 3; ++bit) {
      if (pick & (1 << bit)) masks &= ~choices[bit];
    }
    return masks;
  };
  return {{unmasked(t % 8), unmasked((t / 2 + 3) % 8)}};
}

struct Outcome {
  std::atomic<long> requests{0};
  std::atomic<long> wrong{0};
  std::atomic<long> masks_lost{0};
  std::atomic<long> flags_left{0};
  std::atomic<long> rounding_lost{0};
  std::mutex mutex;
  std::string first_wrong;
};

// How the threads ask.
struct Asking {
  int rounds = 1;
  // Every job in a shuffled order each round; otherwise all the requests of
  // one file, then the next, as a host fills a panel.
  bool shuffle_all = false;
  // Each thread in a rounding mode of its own, not only its own masks.
  bool own_rounding = false;
  // The file whose open may leave the rounding mode at FE_TOWARDZERO (none
  // when past the last file).
  std::size_t changes_rounding = SIZE_MAX;
};

// Runs the passes `asking` describes of `jobs` on kThreads threads, each
// thread in its own order and with its own floating-point masks, against
// `references`.
void AskFromThreads(Plugin& plugin, const std::vector<std::u16string>& files,
                    const std::vector<FieldUnit>& requests,
                    const std::vector<std::vector<Answer>>& references, std::vector<Job> jobs,
                    const Asking& asking, Outcome& outcome) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, jobs]() mutable {
      std::mt19937 random(static_cast<std::uint32_t>(t + 1));
      std::vector<Job> order;
      for (int round = 0; round < asking.rounds; ++round) {
        if (asking.shuffle_all) {
          std::shuffle(jobs.begin(), jobs.end(), random);
          order.insert(order.end(), jobs.begin(), jobs.end());
        } else {
          // As a host does: all fields of one file, then the next file.
          std::vector<std::size_t> file_order(files.size());
          for (std::size_t f = 0; f < files.size(); ++f) file_order[f] = f;
          std::shuffle(file_order.begin(), file_order.end(), random);
          for (std::size_t f : file_order) {
            for (std::size_t r = 0; r < requests.size(); ++r) order.push_back({f, r});
          }
        }
      }
      const int roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
      int rounding = asking.own_rounding ? roundings[t % 4] : FE_TONEAREST;
      std::fesetround(rounding);
      const platform::FpMasks masks = MasksOf(t);
      platform::WriteFpMasks(masks);
      std::feclearexcept(FE_ALL_EXCEPT);
      long wrong = 0, masks_lost = 0, flags_left = 0, rounding_lost = 0;
      std::string first_wrong;
      for (const Job& job : order) {
        const Answer answer = Ask(plugin, files[job.file], requests[job.request]);
        const platform::FpMasks after = platform::ReadFpMasks();
        const int flags = std::fetestexcept(FE_ALL_EXCEPT);
        const int now = std::fegetround();
        if (after.unit[0] != masks.unit[0] || after.unit[1] != masks.unit[1]) ++masks_lost;
        if (flags != 0) ++flags_left;
        if (now != rounding) {
          if (job.file == asking.changes_rounding && now == FE_TOWARDZERO) {
            rounding = now;  // the library's change, which the plugin leaves
          } else {
            ++rounding_lost;
          }
        }
        if (!(answer == references[job.file][job.request])) {
          if (wrong++ == 0) {
            first_wrong = Narrow(files[job.file]) + " field " +
                          std::to_string(requests[job.request].field) + " unit " +
                          std::to_string(requests[job.request].unit) + ": " + Describe(answer) +
                          " instead of " + Describe(references[job.file][job.request]);
          }
        }
      }
      platform::WriteFpMasks({{platform::kFpAllExceptions, platform::kFpAllExceptions}});
      std::fesetround(FE_TONEAREST);
      outcome.requests += static_cast<long>(order.size());
      outcome.wrong += wrong;
      outcome.masks_lost += masks_lost;
      outcome.flags_left += flags_left;
      outcome.rounding_lost += rounding_lost;
      if (!first_wrong.empty()) {
        std::lock_guard lock(outcome.mutex);
        if (outcome.first_wrong.empty()) outcome.first_wrong = first_wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

void ExpectAllRight(const Outcome& outcome, const std::string& figure) {
  EXPECT_EQ(outcome.wrong.load(), 0) << "first: " << outcome.first_wrong;
  EXPECT_EQ(outcome.rounding_lost.load(), 0) << "requests that changed the rounding mode";
  if (FloatingPointMasksStick()) {
    EXPECT_EQ(outcome.masks_lost.load(), 0) << "requests after which the masks had changed";
  }
  // Flags are kept where masks are not (qemu, for one, keeps every exception
  // masked but sets and clears flags as a processor does).
  EXPECT_EQ(outcome.flags_left.load(), 0) << "requests that left exception flags pending";
  Figure(figure, std::to_string(kThreads) + " threads, " +
                     std::to_string(outcome.requests.load()) + " requests, " +
                     std::to_string(outcome.wrong.load()) + " wrong");
}

std::vector<Job> EveryJob(std::size_t files, std::size_t requests) {
  std::vector<Job> jobs;
  for (std::size_t f = 0; f < files; ++f) {
    for (std::size_t r = 0; r < requests; ++r) jobs.push_back({f, r});
  }
  return jobs;
}

// Through the test double, whose every answer depends on the file, the
// stream and the parameter; one file's open disturbs the floating-point
// environment. The requests are shuffled, so nearly each one switches files.
TEST(Threads, EveryAnswerAsFromOneThreadThroughTheTestDouble) {
  Plugin plugin(PluginIn(u"fake"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  std::vector<std::u16string> files;
  for (int f = 0; f < 6; ++f) files.push_back(u"/threads/file" + Widen(std::to_string(f)) + u".mp4");
  files.push_back(u"/threads/fpu.mp4");
  const std::size_t fpu = files.size() - 1;
  const std::vector<FieldUnit> requests = EveryFieldAndUnit(plugin);
  std::vector<std::vector<Answer>> references;
  {
    FakeLibrary fake(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
    ASSERT_TRUE(fake.Loaded());
    fake.SetDerivedAnswers(true);
    for (const std::u16string& file : files) {
      std::vector<Answer>& answers = references.emplace_back();
      for (const FieldUnit& request : requests) answers.push_back(Ask(plugin, file, request));
    }
    std::fesetround(FE_TONEAREST);
    // Each kind of value is there to be compared.
    for (std::int32_t code : {kFieldNumber, kFieldTime, kFieldDateTime, kFieldWideString}) {
      EXPECT_TRUE(std::any_of(references[0].begin(), references[0].end(),
                              [code](const Answer& a) { return a.code == code; }))
          << "no answer of type " << code;
    }
    fake.ClearEvents();
  }
  Outcome outcome;
  const int rounds = static_cast<int>(FromEnvironment("AVF_THREAD_ROUNDS", 8));
  AskFromThreads(plugin, files, requests, references, EveryJob(files.size(), requests.size()),
                 {.rounds = rounds, .shuffle_all = true, .own_rounding = true,
                  .changes_rounding = fpu},
                 outcome);
  ExpectAllRight(outcome, "threads, test double");

  const std::string log = testing::TempDir() + "avfields-threads-unload.log";
  std::remove(log.c_str());
  FakeLibrary(LibraryIn(u"fake")).SetLogFile(log);
  plugin.Unloading();
  EXPECT_EQ(ReadWholeFile(log), "unload\n") << "the library was released";
  std::remove(log.c_str());
}

// Through the real library, over the sample files, each thread asking all
// fields of one file before the next, in its own order of files.
TEST(Threads, EveryAnswerAsFromOneThreadThroughTheRealLibrary) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const std::vector<std::u16string> files =
      MediaFiles({u"h264_aac.mp4", u"mpeg4_mp3.avi", u"vp9_opus.mkv", u"audio.mp3", u"audio.wav",
                  u"image.png", u"image.jpg", u"truncated.mp4"});
  const std::vector<FieldUnit> requests = EveryFieldAndUnit(plugin);
  std::vector<std::vector<Answer>> references;
  for (const std::u16string& file : files) {
    std::vector<Answer>& answers = references.emplace_back();
    for (const FieldUnit& request : requests) answers.push_back(Ask(plugin, file, request));
    ASSERT_NE(answers[0].code, kFileError) << Narrow(file);
  }
  Outcome outcome;
  const int rounds = static_cast<int>(FromEnvironment("AVF_THREAD_ROUNDS", 8));
  AskFromThreads(plugin, files, requests, references, {}, {.rounds = rounds}, outcome);
  ExpectAllRight(outcome, "threads, real library");
  plugin.Unloading();
}

}  // namespace
}  // namespace avf::test
