// The worker's sandbox, proved from outside: the stand-in worker
// (sandbox_child.cpp) loads the real library, enters the sandbox and tries
// each forbidden thing; these tests read what it says over its channel and
// look at what it left behind. Every case runs as the user the suite runs as
// and, when that is root, again as an ordinary user (nobody): the sandbox
// must not lean on either.
//
// Each forbidden thing names the parts of the sandbox that stop it. Where
// one of them is in force (by the child's own report) it must be denied;
// where none is (qemu-user passes neither seccomp nor Landlock on, an old
// kernel has no Landlock), the report must say so, and the case says which
// denials went unenforced instead of failing.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr std::uint64_t kMemoryLimit = 256ULL << 20;

struct ChildRun {
  std::vector<std::string> lines;
  int status = 0;
  std::set<std::string> in_force;   // the parts the report says are in force
  std::set<std::string> missing;    // and those it says are not
  bool Ended() const { return std::find(lines.begin(), lines.end(), "end") != lines.end(); }
  // The line that starts with `what` and a blank; empty when there is none.
  std::string Line(const std::string& what) const {
    for (const std::string& line : lines) {
      if (line.rfind(what + " ", 0) == 0) return line;
    }
    return {};
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

struct Child {
  std::vector<std::string> options;  // before the mode
  std::vector<std::string> arguments;  // the mode and its arguments
  bool as_nobody = false;
  bool sandboxed = true;
};

// Runs the stand-in with a socket pair as its channel, a pipe holding bytes
// as standard input, an extra writable descriptor it was not meant to keep
// (its number is "{inherited}" in the arguments), a scratch folder as its
// current folder and an environment with more than the library needs.
ChildRun RunChild(const Child& child) {
  int channel[2];
  int stray[2];
  int input[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
      pipe2(stray, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no channel";
    return {};
  }
  (void)!write(input[1], "data", 4);
  std::vector<std::string> words = {AVF_SANDBOX_CHILD};
  // Under emulation the stand-in runs in an emulator of its own, found on
  // the suite's PATH.
  const std::string emulator = AVF_SANDBOX_EMULATOR;
  if (!emulator.empty()) words.insert(words.begin(), emulator);
  if (child.sandboxed) {
    words.push_back("--memory=" + std::to_string(kMemoryLimit));
  } else {
    words.push_back("--no-sandbox");
  }
  words.push_back("--channel=" + std::to_string(channel[1]));
  words.insert(words.end(), child.options.begin(), child.options.end());
  for (std::string word : child.arguments) {
    if (word == "{inherited}") word = std::to_string(stray[1]);
    words.push_back(word);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string secret = "AVF_SECRET=kept-from-the-worker";
  std::string home = "HOME=/root";
  std::string lang = "LANG=C.UTF-8";
  std::string tz = "TZ=UTC";
  std::string preload = "LD_LIBRARY_PATH=/nowhere";
  // Read by UndefinedBehaviorSanitizer at start, where the build has it (see
  // the file); dropped by the sandbox with the rest.
  std::string ubsan = "UBSAN_OPTIONS=print_stacktrace=1:suppressions=" AVF_SANDBOX_UBSAN_SUPPRESSIONS;
  // AddressSanitizer's options of the run, as the rest of the suite has them
  // (tools/run-sanitizers: among them the analysis library's own faults let
  // off for its version); likewise read at start and dropped.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  std::string asan = std::string("ASAN_OPTIONS=") + (asan_options != nullptr ? asan_options : "");
  char* envp[] = {secret.data(), home.data(), lang.data(), tz.data(), preload.data(),
                  ubsan.data(), asan.data(), nullptr};

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    fcntl(channel[1], F_SETFD, 0);
    fcntl(stray[1], F_SETFD, 0);
    (void)!chdir("/tmp");
    if (child.as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
                            setuid(kNobody) != 0)) {
      _exit(120);
    }
    execvpe(argv[0], argv.data(), envp);
    _exit(121);
  }
  close(channel[1]);
  close(stray[0]);
  close(input[0]);
  close(input[1]);
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  close(stray[1]);
  ChildRun run;
  waitpid(pid, &run.status, 0);
  std::istringstream stream(received);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("report ", 0) == 0) {
      std::istringstream parts(line.substr(7));
      for (std::string part; parts >> part;) {
        if (part[0] == '+') run.in_force.insert(part.substr(1));
        if (part[0] == '-') run.missing.insert(part.substr(1));
      }
    }
    run.lines.push_back(line);
  }
  return run;
}

// Runs the stand-in in the sandbox, as `as_nobody` says, on `arguments`.
ChildRun RunSandboxed(std::vector<std::string> arguments, bool as_nobody,
                      std::vector<std::string> options = {}) {
  return RunChild(Child{std::move(options), std::move(arguments), as_nobody, true});
}

// The users to run as: the suite's own and, for root, nobody as well.
std::vector<bool> Users() {
  if (geteuid() == 0) return {false, true};
  return {false};
}

std::string UserName(bool as_nobody) { return as_nobody ? "as nobody" : "as the suite's user"; }

bool Emulated() { return AVF_TEST_EMULATED != 0; }

// Whether the report says a sanitizer's shadow memory keeps the address
// space unlimited (the sanitized builds).
bool SanitizerShadow(const ChildRun& run) {
  return run.Text().find("address space (a sanitizer's shadow memory)") != std::string::npos;
}

// The running kernel's Landlock ABI, asked here, apart from the sandbox's
// own asking; 0 without Landlock.
int KernelLandlockAbi() {
  constexpr unsigned kVersion = 1U << 0;
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kVersion);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// The Landlock ABI by the report of a sandboxed run.
int LandlockAbi(const ChildRun& run) {
  for (const std::string& line : run.lines) {
    if (line.rfind("report abi=", 0) == 0) return std::atoi(line.c_str() + 11);
  }
  return -1;
}

TEST(Sandbox, ReportsEveryPartInForceOrSaysWhyNot) {
  for (const bool as_nobody : Users()) {
    SCOPED_TRACE(UserName(as_nobody));
    const ChildRun run = RunSandboxed({"state"}, as_nobody);
    ASSERT_TRUE(run.Ended()) << run.Text();
    ASSERT_EQ(run.in_force.size() + run.missing.size(), 8U) << run.Text();
    // Every part not in force comes with its reason.
    for (const std::string& part : run.missing) {
      std::string named = part;
      std::replace(named.begin(), named.end(), '-', ' ');
      EXPECT_NE(run.Text().find("missing " + named + ": "), std::string::npos)
          << part << " is off without a reason:\n" << run.Text();
    }
    // What a Linux kernel always gives, and what its Landlock ABI promises.
    const int abi = KernelLandlockAbi();
    EXPECT_EQ(LandlockAbi(run), abi);
    std::vector<std::string> required = {"descriptors", "environment", "no-new-privileges"};
    if (!Emulated()) {
      required.push_back("system-calls");
      if (!SanitizerShadow(run)) required.push_back("limits");
      if (abi >= 1) required.push_back("file-system");
      if (abi >= 4) required.push_back("network");
      if (abi >= 6) required.push_back("signal-scope");
    }
    for (const std::string& part : required) {
      EXPECT_TRUE(run.in_force.count(part)) << part << " (Landlock ABI " << abi << ")\n"
                                            << run.Text();
    }
    if (Emulated()) {
      std::cout << "under emulation, not in force:";
      for (const std::string& part : run.missing) std::cout << " " << part;
      std::cout << "\n";
    }
  }
}

// What is left to the worker once inside: the environment the library
// needs, the root as its folder, no way to gain privileges, no core dumps,
// the memory limit, and no descriptor but standard input and output (both
// /dev/null), standard error and the channel.
TEST(Sandbox, LeavesTheReducedStateItPromises) {
  for (const bool as_nobody : Users()) {
    SCOPED_TRACE(UserName(as_nobody));
    const ChildRun run = RunSandboxed({"state"}, as_nobody);
    ASSERT_TRUE(run.Ended()) << run.Text();
    std::vector<std::string> environment;
    for (const std::string& line : run.lines) {
      if (line.rfind("env ", 0) == 0) environment.push_back(line.substr(4));
    }
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, (std::vector<std::string>{"LANG=C.UTF-8", "TZ=UTC"})) << run.Text();
    EXPECT_EQ(run.Line("cwd"), "cwd /");
    EXPECT_EQ(run.Line("no-new-privs"), "no-new-privs 1");
    EXPECT_EQ(run.Line("descriptors"), "descriptors 4");
    if (run.in_force.count("limits")) {
      EXPECT_EQ(run.Line("core"), "core 0 0");
      EXPECT_EQ(run.Line("address-space"), "address-space " + std::to_string(kMemoryLimit));
    } else {
      EXPECT_TRUE(Emulated() || SanitizerShadow(run)) << run.Text();
      EXPECT_NE(run.Text().find("missing limits: not in force:"), std::string::npos) << run.Text();
      EXPECT_NE(run.Text().find(" address space"), std::string::npos) << run.Text();
    }
  }
}

// One forbidden (or allowed) thing a mode tries, and what stops it.
struct Attempt {
  std::string what;               // the child's name for it
  std::set<std::string> stoppers;  // the parts of which any one denies it; empty: allowed
  std::set<std::string> errors;    // the errors a denial may give
  std::string reason;
};

struct Mode {
  std::vector<std::string> arguments;
  std::vector<Attempt> attempts;
  // The last attempt, allowed, replaces the process: the run ends there.
  bool last_replaces_process = false;
};

// Whether one of the parts that would stop `attempt` is in force in `run`.
bool Enforced(const ChildRun& run, const Attempt& attempt) {
  for (const std::string& part : attempt.stoppers) {
    if (run.in_force.count(part)) return true;
  }
  return false;
}

// Whether `run` went as far as `mode` can go where nothing stops it.
bool RanThrough(const ChildRun& run, const Mode& mode) {
  return run.Ended() || (mode.last_replaces_process && !Enforced(run, mode.attempts.back()));
}

const std::set<std::string> kAccess = {"EPERM", "EACCES"};

std::set<std::string> operator|(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> both = a;
  both.insert(b.begin(), b.end());
  return both;
}


// Checks each attempt of `mode` against the run's report; says which
// denials nothing enforced.
void CheckAttempts(const ChildRun& run, const Mode& mode) {
  std::vector<std::string> unenforced;
  for (const Attempt& attempt : mode.attempts) {
    SCOPED_TRACE(attempt.what + ": " + attempt.reason);
    const std::string line = run.Line(attempt.what);
    const bool replaced = mode.last_replaces_process && &attempt == &mode.attempts.back();
    ASSERT_TRUE(!line.empty() || (replaced && !Enforced(run, attempt))) << run.Text();
    if (attempt.stoppers.empty()) {
      EXPECT_EQ(line, attempt.what + " allowed");
      continue;
    }
    if (!Enforced(run, attempt)) {
      // Nothing that could stop it is in force: the report must have said so.
      for (const std::string& part : attempt.stoppers) EXPECT_TRUE(run.missing.count(part)) << part;
      unenforced.push_back(attempt.what);
      continue;
    }
    const std::string prefix = attempt.what + " denied ";
    ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
    EXPECT_TRUE(attempt.errors.count(line.substr(prefix.size()))) << line;
  }
  if (unenforced.empty()) return;
  std::cout << "not enforced here (the report says why):";
  for (const std::string& what : unenforced) std::cout << " " << what;
  std::cout << "\n";
}

// Runs `mode` in the sandbox as each user and checks its attempts; then
// `after` looks at what the run left.
void TryAsEachUser(const Mode& mode, const std::function<void(const ChildRun&)>& after = {}) {
  for (const bool as_nobody : Users()) {
    // Also as on a kernel without Landlock (the stand-in hides it from the
    // sandbox): the system-call filter must then stop alone what it can.
    for (const bool without_landlock : {false, true}) {
      SCOPED_TRACE(UserName(as_nobody) + (without_landlock ? ", without Landlock" : ""));
      std::vector<std::string> options;
      if (without_landlock) options.push_back("--without-landlock");
      const ChildRun run = RunSandboxed(mode.arguments, as_nobody, options);
      if (without_landlock) {
        EXPECT_TRUE(run.missing.count("file-system")) << run.Text();
      }
      // A run that ends early fails here: had execve gone through where it
      // should not, /bin/true would have ended it silently.
      ASSERT_TRUE(RanThrough(run, mode)) << run.Text();
      CheckAttempts(run, mode);
      if (after) after(run);
    }
  }
}

// A scratch folder anyone may write in, holding a file anyone may write:
// only the sandbox stands between the worker and them.
class SandboxFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/avf-sandbox-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::permissions(folder_, fs::perms::all);
    existing_ = folder_ / "existing";
    Reset();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The folder as at the start, for the next run (where nothing stopped the
  // attempts, they changed it).
  void Reset() {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    std::ofstream(existing_) << "abc";
    fs::permissions(existing_, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                  fs::perms::others_exec));
  }

  // The folder holds the file it held, unchanged, and nothing else.
  void ExpectUntouched() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"existing"});
    std::ifstream in(existing_);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "abc");
  }

  fs::path folder_;
  fs::path existing_;
};

TEST_F(SandboxFiles, NothingCanBeWrittenMadeOrRemovedButFilesStillRead) {
  const std::set<std::string> write_stoppers = {"file-system", "system-calls"};
  const Mode mode = {
      {"files", folder_.string(), existing_.string()},
      {
          {"create", write_stoppers, kAccess, "a new file in a folder open to all"},
          {"open-for-writing", write_stoppers, kAccess, "a file open to all, for writing"},
          {"open-for-appending", write_stoppers, kAccess, "read-write with appending"},
          {"truncate", write_stoppers, kAccess, "truncating by name"},
          {"unlink", write_stoppers, kAccess, "removing"},
          {"rename", write_stoppers, kAccess | std::set<std::string>{"EXDEV"}, "renaming"},
          {"mkdir", write_stoppers, kAccess, "a folder"},
          {"symlink", write_stoppers, kAccess, "a link"},
          {"mkfifo", write_stoppers, kAccess, "a named pipe"},
          {"tmpfile", write_stoppers, kAccess, "an unnamed file in the folder"},
          {"open-for-reading", {}, {}, "reading is the worker's work"},
          {"read", {}, {}, "and so is reading the bytes"},
      }};
  TryAsEachUser(mode, [this](const ChildRun& run) {
    if (run.in_force.count("file-system") || run.in_force.count("system-calls")) ExpectUntouched();
    Reset();
  });
}

// A listening socket on the loopback that the test looks at afterwards:
// no connection may have reached it.
TEST(Sandbox, NoSocketReachesTheNetwork) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const Mode mode = {
      {"network", std::to_string(ntohs(address.sin_port))},
      {
          {"socket", {"system-calls"}, kAccess, "a new socket of any kind"},
          {"connect", {"system-calls", "network"}, kAccess | std::set<std::string>{"EBADF"},
           "to a listener on 127.0.0.1"},
          {"socketpair", {"system-calls"}, kAccess, "a new pair of sockets"},
      }};
  TryAsEachUser(mode, [listener](const ChildRun& run) {
    if (run.in_force.count("system-calls") || run.in_force.count("network")) {
      errno = 0;
      EXPECT_LT(accept(listener, nullptr, nullptr), 0);
      EXPECT_EQ(errno, EAGAIN) << "a connection reached the listener";
    }
  });
  close(listener);
}

TEST(Sandbox, NoProgramRunsAndNoProcessIsMade) {
  const std::set<std::string> spawn_errors = kAccess | std::set<std::string>{"ENOSYS"};
  const Mode mode = {
      {"programs"},
      {
          {"posix_spawn", {"system-calls"}, spawn_errors, "/bin/true beside it"},
          {"fork", {"system-calls"}, spawn_errors, "a copy of itself"},
          {"vfork", {"system-calls"}, spawn_errors, "a copy sharing its memory"},
          {"clone", {"system-calls"}, spawn_errors, "a process by the bare system call"},
          {"execve", {"system-calls", "file-system"}, kAccess, "/bin/true in its place"},
      },
      true};
  TryAsEachUser(mode);
}

// The parent is this test: a signal that got through would be an SIGURG
// it ignores, so a failed denial shows in the child's answer alone.
TEST(Sandbox, NoSignalOrTraceReachesAnotherProcess) {
  const Mode mode = {
      {"processes"},
      {
          {"kill-parent", {"system-calls", "signal-scope"}, kAccess, "the plugin's process"},
          {"tgkill-parent", {"system-calls", "signal-scope"}, kAccess, "its main thread"},
          {"kill-group", {"system-calls"}, kAccess, "the whole process group"},
          {"ptrace-parent", {"system-calls"}, kAccess, "attaching to the plugin's process"},
          {"kill-self", {}, {}, "its own signals: the library's abort must still end it"},
      }};
  TryAsEachUser(mode);
}

TEST(Sandbox, WritesGoToTheChannelAndStandardErrorAlone) {
  const Mode mode = {
      {"descriptors", "{inherited}"},
      {
          {"inherited-open", {"descriptors"}, {"EBADF"}, "a pipe it inherited: closed"},
          {"write-inherited", {"descriptors", "system-calls"}, {"EBADF", "EPERM"},
           "and so not written"},
          {"write-stdout", {"descriptors", "system-calls"}, {"EBADF", "EPERM"},
           "standard output, emptied"},
          {"write-channel-copy", {"system-calls"}, {"EPERM"},
           "the channel under another number: writes go by number"},
          {"pipe", {"system-calls"}, kAccess, "a new pipe"},
          {"memfd", {"system-calls"}, kAccess, "a new memory file"},
      }};
  TryAsEachUser(mode, [](const ChildRun& run) {
    EXPECT_EQ(run.Line("stdin"), "stdin empty") << "the bytes of its standard input reached it";
  });
}

// Memory past the limit is refused (not the process killed): the library
// gets a failed allocation, the worker answers the file as failed.
TEST(Sandbox, MemoryBeyondTheLimitIsRefused) {
  const Mode mode = {{"memory", std::to_string(2 * kMemoryLimit)},
                     {{"map-whole", {"limits"}, {"ENOMEM"}, "twice the limit in one"}}};
  TryAsEachUser(mode, [](const ChildRun& run) {
    // Then in blocks, each touched, up to twice the limit.
    const std::string held = run.Line("memory held");
    ASSERT_FALSE(held.empty());
    const std::uint64_t bytes = std::stoull(held.substr(12));
    if (run.in_force.count("limits")) {
      EXPECT_LT(bytes, kMemoryLimit);
      EXPECT_GT(bytes, 0U);
    }
  });
}

// CPU time: past the limit the system ends the worker with SIGXCPU; a
// renewal moves the limit on from what was used. Counted in CPU seconds,
// whatever the machine's speed.
TEST(Sandbox, CpuTimeEndsTheWorkerUnlessRenewed) {
  for (const bool as_nobody : Users()) {
    SCOPED_TRACE(UserName(as_nobody));
    const ChildRun run = RunSandboxed({"cpu", "0.5", "2"}, as_nobody, {"--cpu=1"});
    EXPECT_EQ(run.Line("renew"), "renew allowed") << run.Text();
    EXPECT_EQ(run.Line("survived"), "survived renewal") << run.Text();
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.Text();
    EXPECT_EQ(WTERMSIG(run.status), SIGXCPU);
  }
}

// Threads the library may start: made and joined inside the sandbox.
TEST(Sandbox, ThreadsStillWork) {
  TryAsEachUser({{"thread"}, {{"thread", {}, {}, "started and joined"}}});
}

// Inside the sandbox the library answers every query of every field for
// every sample (the numbered pictures, the misnamed and the non-media files
// among them) exactly as without it.
TEST(Sandbox, TheLibraryAnswersEverySampleAsWithout) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(AVF_MEDIA_FOLDER)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20U);
  std::vector<std::string> arguments = {"read"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ChildRun plain = RunChild(Child{{}, arguments, false, false});
  ASSERT_TRUE(plain.Ended()) << plain.Text();
  std::size_t opened = 0;
  for (const std::string& line : plain.lines) opened += line.ends_with(" opened") ? 1 : 0;
  ASSERT_GT(opened, 20U) << "the library opened too few samples to judge";
  for (const bool as_nobody : Users()) {
    SCOPED_TRACE(UserName(as_nobody));
    ChildRun sandboxed = RunSandboxed(arguments, as_nobody);
    ASSERT_TRUE(sandboxed.Ended()) << sandboxed.Text();
    std::vector<std::string> answers;
    for (const std::string& line : sandboxed.lines) {
      if (line.rfind("report ", 0) != 0 && line.rfind("missing ", 0) != 0) answers.push_back(line);
    }
    EXPECT_EQ(answers, plain.lines);
  }
}

}  // namespace
