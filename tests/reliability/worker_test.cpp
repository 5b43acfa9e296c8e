// The library in a worker process, from the host's side: the worker answers
// as the library in the host's own process does; a worker that hangs,
// crashes, exits or sends nonsense costs only the file it had, the next file
// is answered right, a given-up file is not tried again while unchanged, and
// no process, zombie or descriptor is left behind; where no worker can
// start, the library runs in the host's process as before.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testkit/media_mutator.h"
#include "tests/reliability/reliability.h"
#include "tests/support/fields.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"
#include "worker/client.h"
#include "worker/protocol.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

constexpr FieldUnit kFormatRequest{kGeneralFormat, 0, kFieldWideString};

// This process's children, from /proc: how many run and how many are
// zombies, and their ids.
struct Children {
  int running = 0;
  int zombies = 0;
  std::vector<int> ids;
};

Children ChildrenOfThisProcess() {
  Children children;
  const std::string own = std::to_string(getpid());
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    if (parent != own) continue;
    children.ids.push_back(std::stoi(name));
    (state == "Z" ? children.zombies : children.running) += 1;
  }
  return children;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Every field and unit of `path`, as `plugin` answers them.
std::vector<Answer> AllAnswers(Plugin& plugin, std::u16string_view path) {
  std::vector<Answer> answers;
  for (const FieldUnit& request : EveryFieldAndUnit(plugin)) {
    answers.push_back(Ask(plugin, path, request));
  }
  return answers;
}

// The plugin with the library in this process (no worker beside it), for
// the answers every other way must give.
class Reference {
 public:
  Reference() {
    EXPECT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
  }
  ~Reference() { plugin_.Unloading(); }
  std::vector<Answer> Of(std::u16string_view path) { return AllAnswers(plugin_, path); }

 private:
  Plugin plugin_{PluginIn(u"real")};
};

std::string Sample(std::u16string_view name) { return ReadWholeFile(Narrow(MediaFile(name))); }

// Under qemu-user the test program is emulated, and a program it starts is
// run by the kernel, which runs one of the emulated architecture only where
// binfmt_misc hands it to the emulator (tools/with-qemu-binfmt, as the ARM64
// suite runs). Without that the plugin falls back to the library in its own
// process, as the cases without a worker below check. Found by starting the
// worker with no channel, which then exits 2 at once; an exec that fails
// leaves 127.
bool WorkersStart() {
  if (!AVF_TEST_EMULATED) return true;
  static const bool starts = [] {
    const std::string worker = Narrow(Join(StageFolder(u"worker"), AVF_WORKER_FILE));
    const pid_t child = fork();
    if (child == 0) {
      execl(worker.c_str(), worker.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 2;
  }();
  return starts;
}

#define AVF_SKIP_WITHOUT_WORKERS()                                                        \
  do {                                                                                   \
    if (!WorkersStart()) GTEST_SKIP() << "no worker starts under qemu-user here (no "     \
                                         "binfmt_misc entry: see tools/with-qemu-binfmt)"; \
  } while (false)

class WithWorker : public ::testing::Test {
 protected:
  explicit WithWorker(std::u16string_view scenario = u"worker") : plugin_(PluginIn(scenario)) {}
  void SetUp() override {
    AVF_SKIP_WITHOUT_WORKERS();
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
  }
  void TearDown() override { plugin_.Unloading(); }

  Plugin plugin_;
  Reference reference_;
  ScratchFolder folder_;
};

// Every sample, and every file of the numbered pictures, every field in every
// unit: byte for byte what the library answers in the host's process.
TEST_F(WithWorker, EverySampleAnswersAsInTheHostsProcess) {
  int files = 0;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(Narrow(StageFolder(u"media")))) {
    if (!entry.is_regular_file()) continue;
    const std::u16string path = Widen(entry.path().string());
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(AllAnswers(plugin_, path), reference_.Of(path));
    ++files;
  }
  EXPECT_GT(files, 15);
  const Children children = ChildrenOfThisProcess();
  EXPECT_EQ(children.running, 1) << "one worker for every file";
  EXPECT_EQ(children.zombies, 0);
}

// The two damaged Matroska files on which the library loops for ever, in a
// folder with the samples: each of them is given up, every sample answers.
TEST_F(WithWorker, AFolderWithFilesThatHangTheLibraryAnswersEverySample) {
  folder_.Write(u"seek-loop.mkv", ReadWholeFile(AVF_HANGS_FOLDER "/seek-loop.mkv"));
  folder_.Write(u"seek-loop-1475.mkv", MutateMedia(Sample(u"vp9_opus.mkv"), 1475));
  std::vector<std::u16string> samples;
  for (const fs::directory_entry& entry : fs::directory_iterator(Narrow(StageFolder(u"media")))) {
    if (!entry.is_regular_file()) continue;
    const std::u16string name = Widen(entry.path().filename().string());
    folder_.Write(name, ReadWholeFile(entry.path().string()));
    samples.push_back(name);
  }
  // The files that hang first, as a listing in name order meets them.
  for (const char16_t* name : {u"seek-loop-1475.mkv", u"seek-loop.mkv"}) {
    EXPECT_EQ(Ask(plugin_, folder_.Host(name), kFormatRequest).code, kFileError) << Narrow(name);
  }
  for (const std::u16string& name : samples) {
    SCOPED_TRACE(Narrow(name));
    EXPECT_EQ(AllAnswers(plugin_, folder_.Host(name)), reference_.Of(folder_.Host(name)));
  }
  // Asked again, unchanged: given up already, so no wait.
  const Children before = ChildrenOfThisProcess();
  EXPECT_EQ(Ask(plugin_, folder_.Host(u"seek-loop.mkv"), kFormatRequest).code, kFileError);
  EXPECT_EQ(ChildrenOfThisProcess().ids, before.ids) << "the file was tried again";
}

// The worker built with fault modes, each chosen by the file's name.
class WithFaultyWorker : public WithWorker {
 protected:
  WithFaultyWorker() : WithWorker(u"worker-faults") {}
};

struct Fault {
  const char* name;  // the fault mode, as the file's name holds it
  const char* why;
  friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
};

const Fault kFaults[] = {
    {"hang", "waits without working and never answers: the time limit ends it"},
    {"spin", "works without end, as the library on a file it loops on: its processor time ends "
             "it (under Wine the time limit)"},
    {"segv", "killed by a signal, as by the library's crashes on damaged files"},
    {"abort", "aborts, as on a failed assertion in the library"},
    {"throw", "an exception out of the library ends the worker"},
    {"oom", "takes memory until its limit stops it"},
    {"exit", "exits without a word in the middle of the file"},
    {"garbage", "sends bytes that are no reply, then waits"},
    {"truncated", "sends half a reply and exits"},
    {"oversized", "announces a reply beyond the cap, then waits"},
};

class EachFault : public WithFaultyWorker, public ::testing::WithParamInterface<Fault> {};

// The file with the fault answers a file error on its fields; a good file
// after it is answered right by a fresh worker, the one worker that remains;
// the faulty file asked again is not tried again.
TEST_P(EachFault, CostsOnlyItsFileAndIsNotTriedAgain) {
  const Fault& fault = GetParam();
  SCOPED_TRACE(fault.why);
  if (std::string_view(fault.name) == "oom" && worker::kMemoryLimit == 0) {
    GTEST_SKIP() << "this build sets the worker no memory limit (sanitizers)";
  }
  const std::string good = Sample(u"h264_aac.mp4");
  const std::u16string faulty = u"fault-" + Widen(fault.name) + u".mp4";
  folder_.Write(u"before.mp4", good);
  folder_.Write(faulty, good);
  folder_.Write(u"after.mp4", good);
  const std::vector<Answer> expected = reference_.Of(folder_.Host(u"before.mp4"));

  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"before.mp4")), expected);
  const int descriptors = OpenDescriptors();
  const auto asked = std::chrono::steady_clock::now();
  const Answer first = Ask(plugin_, folder_.Host(faulty), kFormatRequest);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(first.code, kFileError);
  for (const Answer& answer : AllAnswers(plugin_, folder_.Host(faulty))) {
    EXPECT_EQ(answer.code, kFileError);
  }
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"after.mp4")), expected);
  const Children after = ChildrenOfThisProcess();
  EXPECT_EQ(after.running, 1);
  EXPECT_EQ(after.zombies, 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // For the fault table in docs/reliability.md; judged above, not by time.
  Figure(std::string("fault ") + fault.name,
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
             " ms for the faulty file's first request; after: " +
             std::to_string(after.running) + " worker, " + std::to_string(after.zombies) +
             " zombies, " + std::to_string(OpenDescriptors() - descriptors) + " descriptors more");
  EXPECT_EQ(Ask(plugin_, folder_.Host(faulty), kFormatRequest).code, kFileError);
  EXPECT_EQ(ChildrenOfThisProcess().ids, after.ids) << "the given-up file was tried again";
}

// The fault worker's word that it is at work on a file that hangs: it opens
// the FIFO beside the file for reading, and the test's open for writing then
// goes through.
class Inside {
 public:
  explicit Inside(const fs::path& file) : fifo_(file.string() + ".inside") {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  // Whether the word came; false after a minute without it, which no
  // machine takes to start a worker and hand it a file.
  bool Await() const {
    // Without a reader a writer's open fails at once (ENXIO): it is tried
    // again until the worker opens its end.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
      const int descriptor = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (descriptor >= 0) {
        const bool told = write(descriptor, "1", 1) == 1;
        close(descriptor);
        return told;
      }
      if (errno != ENXIO) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::string fifo_;
};

// The host's stop for the file in progress ends it at once: its request
// answers a file error, and as it was not given up, its next request tries
// it again.
TEST_F(WithFaultyWorker, TheStopRequestEndsTheFileAndItIsTriedAgain) {
  folder_.Write(u"fault-hang.mp4", Sample(u"h264_aac.mp4"));
  std::u16string path = folder_.Host(u"fault-hang.mp4");
  const Inside inside(folder_.Path(u"fault-hang.mp4"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto asked = std::async(std::launch::async,
                            [&] { return Ask(plugin_, path, kFormatRequest).code; });
    ASSERT_TRUE(inside.Await()) << "the file did not reach a worker";
    plugin_.Exports().stop_get_value_w(path.data());
    EXPECT_EQ(asked.get(), kFileError);
  }
  folder_.Write(u"good.mp4", Sample(u"h264_aac.mp4"));
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"good.mp4")), reference_.Of(folder_.Host(u"good.mp4")));
  EXPECT_EQ(ChildrenOfThisProcess().running, 1);
}

// Threads that ask at once have a worker each: a thread's good file is
// answered while another thread's worker is inside a file that hangs, and
// that file, stopped then, was not given up for the time limit (it is tried
// again), so the good file did not wait behind it. The store stays shared:
// a file answered on one thread is answered to another without a worker of
// its own.
TEST_F(WithFaultyWorker, ThreadsAskingAtOnceHaveAWorkerEach) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: one worker";
  folder_.Write(u"fault-hang.mp4", Sample(u"h264_aac.mp4"));
  folder_.Write(u"good.mp4", Sample(u"h264_aac.mp4"));
  folder_.Write(u"shared.mp4", Sample(u"audio.mp3"));
  std::u16string hang = folder_.Host(u"fault-hang.mp4");
  const Inside inside(folder_.Path(u"fault-hang.mp4"));
  const std::vector<Answer> expected = reference_.Of(folder_.Host(u"good.mp4"));
  auto stuck = std::async(std::launch::async,
                          [&] { return Ask(plugin_, hang, kFormatRequest).code; });
  ASSERT_TRUE(inside.Await()) << "the file did not reach a worker";
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"good.mp4")), expected);
  EXPECT_EQ(ChildrenOfThisProcess().running, 2) << "a worker for each thread";
  plugin_.Exports().stop_get_value_w(hang.data());
  EXPECT_EQ(stuck.get(), kFileError);
  auto again = std::async(std::launch::async,
                          [&] { return Ask(plugin_, hang, kFormatRequest).code; });
  EXPECT_TRUE(inside.Await()) << "the file was given up: the good file had waited behind it";
  plugin_.Exports().stop_get_value_w(hang.data());
  EXPECT_EQ(again.get(), kFileError);

  const std::vector<Answer> shared = AllAnswers(plugin_, folder_.Host(u"shared.mp4"));
  EXPECT_EQ(shared, reference_.Of(folder_.Host(u"shared.mp4")));
  const Children before = ChildrenOfThisProcess();
  EXPECT_EQ(std::async(std::launch::async,
                       [&] { return AllAnswers(plugin_, folder_.Host(u"shared.mp4")); })
                .get(),
            shared);
  EXPECT_EQ(ChildrenOfThisProcess().ids, before.ids) << "the other thread started a worker";
}

// The CPUs `process` may run on.
std::vector<int> CpusOf(pid_t process) {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(process, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Holds the calling thread on `cpu` alone.
void HoldOn(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

// The worker runs on the CPU of the thread that asks, also after that thread
// moved to another CPU between two files, and the answers are the library's.
TEST_F(WithWorker, TheWorkerFollowsTheAskingThreadsCpu) {
  const std::vector<int> allowed = CpusOf(0);
  ASSERT_FALSE(allowed.empty());
  const std::vector<std::u16string> files = {MediaFile(u"h264_aac.mp4"),
                                             MediaFile(u"audio.mp3")};
  // The last allowed CPU first, then the first: a worker started on any of
  // them is moved at least once.
  const std::vector<int> cpus = {allowed.back(), allowed.front()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cpus[i]);
    HoldOn(cpus[i]);
    EXPECT_EQ(AllAnswers(plugin_, files[i]), reference_.Of(files[i]));
    const Children children = ChildrenOfThisProcess();
    ASSERT_EQ(children.ids.size(), 1u);
    EXPECT_EQ(CpusOf(children.ids.front()), std::vector<int>{cpus[i]});
  }
}

// The unloading while a worker is inside a file that hangs ends the worker
// and removes the analyser: no process is left, and the module is not kept
// in the process.
TEST(WorkerUnloading, EndsTheFileInProgressAndLeavesNoProcess) {
  AVF_SKIP_WITHOUT_WORKERS();
  ScratchFolder folder;
  folder.Write(u"fault-hang.mp4", Sample(u"h264_aac.mp4"));
  const std::u16string path = folder.Host(u"fault-hang.mp4");
  const Inside inside(folder.Path(u"fault-hang.mp4"));
  const std::string module = Narrow(PluginIn(u"worker-faults"));
  Plugin plugin(PluginIn(u"worker-faults"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  auto asked = std::async(std::launch::async,
                          [&] { return Ask(plugin, path, kFormatRequest).code; });
  ASSERT_TRUE(inside.Await()) << "the file did not reach a worker";
  plugin.Unloading();
  EXPECT_EQ(asked.get(), kFileError);
  const Children children = ChildrenOfThisProcess();
  EXPECT_EQ(children.running + children.zombies, 0);
  plugin.ReleaseModule();
  const std::string maps = ReadWholeFile("/proc/self/maps");
  EXPECT_EQ(maps.find(module), std::string::npos) << "the module was kept in the process";
}

INSTANTIATE_TEST_SUITE_P(Worker, EachFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

// Whether a worker that works on a file is ended by its processor time for
// the file before the time limit: not in builds whose slower code (the
// sanitizers') gives it a budget near the time limit.
#define AVF_SKIP_WITHOUT_CPU_BUDGET()                                                   \
  do {                                                                                 \
    if (2 * worker::kCpuBudget >= worker::kTimeLimit) {                                 \
      GTEST_SKIP() << "in this build the time limit ends a working worker first";      \
    }                                                                                  \
  } while (false)

// A file on which the worker would answer, but only after twice its
// processor time for a file, is given up before that answer (within the
// time limit the worker would have made), is not tried again while
// unchanged, and the next file is answered by a fresh worker.
TEST_F(WithFaultyWorker, AFileThatTakesMoreThanTheProcessorTimeIsGivenUp) {
  AVF_SKIP_WITHOUT_CPU_BUDGET();
  const std::string good = Sample(u"h264_aac.mp4");
  folder_.Write(u"fault-busy-twice.mp4", good);
  folder_.Write(u"before.mp4", good);
  folder_.Write(u"after.mp4", good);
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"before.mp4")),
            reference_.Of(folder_.Host(u"before.mp4")));
  const Children before = ChildrenOfThisProcess();
  EXPECT_EQ(Ask(plugin_, folder_.Host(u"fault-busy-twice.mp4"), kFormatRequest).code, kFileError);
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"after.mp4")), reference_.Of(folder_.Host(u"after.mp4")));
  const Children after = ChildrenOfThisProcess();
  EXPECT_EQ(after.running, 1);
  EXPECT_EQ(after.zombies, 0);
  EXPECT_NE(after.ids, before.ids) << "the worker that worked too long was kept";
  EXPECT_EQ(Ask(plugin_, folder_.Host(u"fault-busy-twice.mp4"), kFormatRequest).code, kFileError);
  EXPECT_EQ(ChildrenOfThisProcess().ids, after.ids) << "the given-up file was tried again";
}

// The processor time is counted for each file on its own: files that take
// half of it each, one after another, are all answered by the one worker,
// whose time in all is well past a file's.
TEST_F(WithFaultyWorker, EachFileHasTheProcessorTimeToItself) {
  AVF_SKIP_WITHOUT_CPU_BUDGET();
  const std::vector<Answer> expected = reference_.Of(MediaFile(u"h264_aac.mp4"));
  const std::string good = Sample(u"h264_aac.mp4");
  std::vector<int> workers;
  for (int i = 0; i < 4; ++i) {
    const std::u16string name = u"fault-busy-half-" + Widen(std::to_string(i)) + u".mp4";
    folder_.Write(name, good);
    SCOPED_TRACE(Narrow(name));
    EXPECT_EQ(AllAnswers(plugin_, folder_.Host(name)), expected);
    const Children children = ChildrenOfThisProcess();
    EXPECT_EQ(children.running, 1);
    if (i == 0) workers = children.ids;
    EXPECT_EQ(children.ids, workers) << "a file within its time ended the worker";
  }
}

// A reply that comes in small pieces, a while apart, is put together.
TEST_F(WithFaultyWorker, AReplyInPiecesIsAnsweredWhole) {
  const std::string good = Sample(u"vp9_opus.mkv");
  folder_.Write(u"fault-slow.mkv", good);
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"fault-slow.mkv")),
            reference_.Of(Widen(Narrow(MediaFile(u"vp9_opus.mkv")))));
}

// A thousand workers that die or break their reply in every fast way, one
// after another: afterwards one worker runs, there is no zombie, and the
// process holds as many descriptors as before.
TEST_F(WithFaultyWorker, AThousandFaultsLeaveNoProcessZombieOrDescriptor) {
  folder_.Write(u"good.mp4", Sample(u"h264_aac.mp4"));
  const std::vector<Answer> expected = reference_.Of(folder_.Host(u"good.mp4"));
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"good.mp4")), expected);
  const int descriptors = OpenDescriptors();
  const char16_t* fast[] = {u"segv", u"abort", u"throw", u"exit", u"garbage", u"truncated",
                            u"oversized"};
  // Fewer under emulation (the ARM64 suite), where each worker's start
  // costs the emulator's: every kind of fault still comes many times.
  const int faults = static_cast<int>(FromEnvironment("AVF_WORKER_FAULTS", 1000));
  int answered = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < faults; ++i) {
    // Names of no file: nothing remembers them, so each is tried.
    const std::u16string path = folder_.Host(u"missing/fault-") + fast[i % std::size(fast)] +
                                u"-" + Widen(std::to_string(i)) + u".mp4";
    answered += Ask(plugin_, path, kFormatRequest).code == kFileError ? 1 : 0;
  }
  EXPECT_EQ(answered, faults);
  Figure(faults == 1000 ? std::string("a thousand fast faults")
                        : std::to_string(faults) + " fast faults",
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count()) +
             " ms");
  folder_.Write(u"good2.mp4", Sample(u"h264_aac.mp4"));
  EXPECT_EQ(AllAnswers(plugin_, folder_.Host(u"good2.mp4")), expected);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  const Children children = ChildrenOfThisProcess();
  EXPECT_EQ(children.running, 1);
  EXPECT_EQ(children.zombies, 0);
}

// A worker that could not load the library answers as the plugin did
// without it: the first request of a file is a file error, the text fields
// of the next ones name the missing library.
TEST(WorkerWithoutLibrary, AnswersAsThePluginWithoutTheLibrary) {
  AVF_SKIP_WITHOUT_WORKERS();
  Plugin worker(PluginIn(u"worker-unloadable"));
  Plugin in_process(PluginIn(u"unloadable"));
  ASSERT_TRUE(worker.Loaded());
  ASSERT_TRUE(in_process.Loaded());
  worker.SetDefaultParams();
  in_process.SetDefaultParams();
  // The worker's start comes with the first request; the files compared
  // come after it, as the requests of a run follow one another.
  EXPECT_EQ(Ask(worker, MediaFile(u"image.png"), kFormatRequest).code, kFileError);
  for (const char16_t* name : {u"h264_aac.mp4", u"audio.mp3"}) {
    const std::vector<Answer> expected = AllAnswers(in_process, MediaFile(name));
    ASSERT_EQ(expected.at(0).code, kFileError);
    ASSERT_EQ(expected.at(1).text, medialib::kLibraryMissingText);
    EXPECT_EQ(AllAnswers(worker, MediaFile(name)), expected);
  }
  EXPECT_EQ(ChildrenOfThisProcess().running, 1);
  worker.Unloading();
  in_process.Unloading();
}

// Where no worker starts, the library runs in the host's process, as before
// there were workers: the same answers, and no process.
struct NoWorker {
  const char16_t* scenario;
  const char* why;
  friend void PrintTo(const NoWorker& row, std::ostream* out) { *out << row.why; }
};

class WithoutWorker : public ::testing::TestWithParam<NoWorker> {};

TEST_P(WithoutWorker, TheLibraryAnswersInTheHostsProcess) {
  SCOPED_TRACE(GetParam().why);
  Plugin plugin(PluginIn(GetParam().scenario));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  Reference reference;
  for (const char16_t* name : {u"h264_aac.mp4", u"audio.mp3", u"not_media.txt"}) {
    EXPECT_EQ(AllAnswers(plugin, MediaFile(name)), reference.Of(MediaFile(name)));
  }
  const Children children = ChildrenOfThisProcess();
  EXPECT_EQ(children.running + children.zombies, 0);
  plugin.Unloading();
}

INSTANTIATE_TEST_SUITE_P(
    Worker, WithoutWorker,
    ::testing::Values(NoWorker{u"real", "no worker beside the module"},
                      NoWorker{u"worker-not-executable", "a worker file that may not be run"},
                      NoWorker{u"worker-exit-at-start", "a worker that exits before its hello"}),
    [](const ::testing::TestParamInfo<NoWorker>& info) {
      std::string name = Narrow(info.param.scenario);
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace avf::test
