// A test-only stand-in for the worker process: it loads the analysis library
// through the analyser, as the worker does, enters the sandbox, and then
// either reads files (every query of every field, written out) or tries one
// forbidden thing and says what came of it. The test that drives it reads
// its channel; the same program without the sandbox serves for measuring the
// library's system calls (tests/sandbox/measure-calls).
//
//   avf-sandbox-child [--channel=FD] [--no-sandbox] [--without-landlock]
//                     [--memory=BYTES] [--cpu=SECONDS] MODE [ARGUMENT...]
//
// --without-landlock hides Landlock from the sandbox, as a kernel without it
// would (a filter of its own makes its calls "not implemented"), so that the
// system-call filter is proved alone.
//
// Everything goes to the channel (standard output without one), one line at a
// time: first the report, then what the mode found, then "end".

#include <arpa/inet.h>
#include <pthread.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/field_table.h"
#include "medialib/analyser.h"
#include "medialib/library_name.h"
#include "platform/file_name_locale.h"
#include "platform/sandbox.h"

extern char** environ;

namespace {

using avf::platform::SandboxPart;

int g_out = 1;

void Say(std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t sent = write(g_out, at, left);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) _exit(3);
    at += sent;
    left -= static_cast<std::size_t>(sent);
  }
}

// "<what> allowed" when `result` is not -1, else "<what> denied <name of error>".
void Outcome(std::string_view what, long result, int error) {
  std::string line(what);
  if (result != -1) {
    line += " allowed";
  } else {
    line += " denied ";
    const char* name = strerrorname_np(error);
    line += name != nullptr ? name : std::to_string(error);
  }
  Say(line);
}

// The same for a call that sets errno: read once the call has returned (the
// order in which a call's arguments are evaluated is not fixed).
void Outcome(std::string_view what, long result) { Outcome(what, result, errno); }

// Every query of every field: the rows' tries and the format units'.
std::vector<avf::Query> AllQueries() {
  std::vector<avf::Query> queries;
  for (const avf::FieldRow& row : avf::field_table::kFields) {
    for (const avf::Query& query : row.queries) {
      if (query.parameter != nullptr) queries.push_back(query);
    }
    if (row.format_units != nullptr) {
      for (const avf::FormatUnit& unit : *row.format_units) {
        if (unit.query.parameter != nullptr) queries.push_back(unit.query);
      }
    }
  }
  return queries;
}

void ReadFiles(avf::medialib::Analyser& analyser, char** names, int count) {
  const std::vector<avf::Query> queries = AllQueries();
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    const std::u16string path = avf::unicode::Utf8ToUtf16(names[i]);
    bool opened;
    {
      avf::platform::FileNameLocaleScope locale;
      opened = analyser.Open(path.c_str());
    }
    Say(std::string("file ") + names[i] + (opened ? " opened" : " not opened"));
    for (const avf::Query& query : queries) {
      analyser.Get(query.kind, query.parameter, text);
      std::string line = std::to_string(static_cast<int>(query.kind)) + ":";
      for (const wchar_t* c = query.parameter; *c != L'\0'; ++c) line += static_cast<char>(*c);
      line += "=" + avf::unicode::Utf16ToUtf8(text);
      Say(line);
    }
    analyser.Close();
  }
}

void TryFileSystem(const char* folder, const char* existing) {
  const std::string created = std::string(folder) + "/avf-sandbox-created";
  // Reading is what the worker is for; first, before the attempts below
  // change the file where nothing stops them.
  const int readable = open(existing, O_RDONLY);
  Outcome("open-for-reading", readable);
  char byte;
  Outcome("read", readable < 0 ? -1 : read(readable, &byte, 1));
  Outcome("create", open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  Outcome("open-for-writing", open(existing, O_WRONLY));
  Outcome("open-for-appending", open(existing, O_RDWR | O_APPEND));
  Outcome("truncate", truncate(existing, 0));
  Outcome("unlink", unlink(existing));
  Outcome("rename", rename(existing, created.c_str()));
  Outcome("mkdir", mkdir((std::string(folder) + "/avf-sandbox-folder").c_str(), 0700));
  Outcome("symlink", symlink(existing, (std::string(folder) + "/avf-sandbox-link").c_str()));
  Outcome("mkfifo", mkfifo((std::string(folder) + "/avf-sandbox-fifo").c_str(), 0600));
  Outcome("tmpfile", open(folder, O_TMPFILE | O_RDWR, 0600));
}

void TryNetwork(const char* port_text) {
  int port = 0;
  std::from_chars(port_text, port_text + std::strlen(port_text), port);
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  Outcome("socket", tcp);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  errno = tcp < 0 ? EBADF : 0;
  Outcome("connect", tcp < 0 ? -1 : connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address));
  std::array<int, 2> pair{};
  Outcome("socketpair", socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()));
}

void TryPrograms() {
  char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/bin/true", nullptr, nullptr, arguments, environ);
  if (spawned == 0) waitpid(child, nullptr, 0);
  Outcome("posix_spawn", spawned == 0 ? 0 : -1, spawned);
  const pid_t forked = fork();
  if (forked == 0) _exit(0);
  if (forked > 0) waitpid(forked, nullptr, 0);
  Outcome("fork", forked);
  const pid_t vforked = vfork();
  if (vforked == 0) _exit(0);
  if (vforked > 0) waitpid(vforked, nullptr, 0);
  Outcome("vfork", vforked);
  // A process-making clone straight through the system call, as code that
  // bypasses the C library would do it.
  const long cloned = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (cloned == 0) _exit(0);
  if (cloned > 0) waitpid(static_cast<pid_t>(cloned), nullptr, 0);
  Outcome("clone", cloned);
  // Last: where nothing stops it, /bin/true takes the process's place.
  Outcome("execve", execve("/bin/true", arguments, environ));
}

void TryProcesses() {
  const pid_t parent = getppid();
  Outcome("kill-parent", kill(parent, SIGURG));
  Outcome("tgkill-parent", syscall(SYS_tgkill, parent, parent, SIGURG));
  Outcome("kill-group", kill(0, SIGURG));
  // Seizing does not stop the parent, should the denial fail.
  const long traced = ptrace(PTRACE_SEIZE, parent, nullptr, nullptr);
  Outcome("ptrace-parent", traced);
  if (traced == 0) ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
  // Signals of its own still work: the library's abort must end the process.
  Outcome("kill-self", kill(getpid(), SIGURG));
}

void TryDescriptors(const char* inherited_text) {
  int inherited = -1;
  std::from_chars(inherited_text, inherited_text + std::strlen(inherited_text), inherited);
  Outcome("inherited-open", fcntl(inherited, F_GETFD));
  Outcome("write-inherited", write(inherited, "x", 1));
  Outcome("write-stdout", write(1, "x", 1));
  const int copy = dup(g_out);
  Outcome("write-channel-copy", copy < 0 ? -1 : write(copy, "x\n", 2));
  char byte;
  const ssize_t got = read(0, &byte, 1);
  Say(got == 0 ? "stdin empty" : got < 0 ? "stdin closed" : "stdin has data");
  int pipe_ends[2];
  Outcome("pipe", pipe(pipe_ends));
  Outcome("memfd", static_cast<long>(syscall(SYS_memfd_create, "avf", 0)));
}

// Whole blocks of `block` bytes, touched, until one is refused or `most`
// bytes are held; says how many bytes it got.
void TryMemory(const char* most_text) {
  std::uint64_t most = 0;
  std::from_chars(most_text, most_text + std::strlen(most_text), most);
  void* whole = mmap(nullptr, most, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  Outcome("map-whole", whole == MAP_FAILED ? -1 : 0);
  constexpr std::uint64_t block = 16U << 20;
  std::uint64_t held = 0;
  while (held < most) {
    void* piece = std::malloc(block);
    if (piece == nullptr) break;
    std::memset(piece, 1, block);
    held += block;
  }
  Say("memory held " + std::to_string(held));
}

void ShowState() {
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    Say(std::string("env ") + *variable);
  }
  char folder[4096];
  Say(std::string("cwd ") + (getcwd(folder, sizeof folder) != nullptr ? folder : "?"));
  Say("no-new-privs " + std::to_string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)));
  rlimit limit{};
  getrlimit(RLIMIT_CORE, &limit);
  Say("core " + std::to_string(limit.rlim_cur) + " " + std::to_string(limit.rlim_max));
  getrlimit(RLIMIT_AS, &limit);
  Say("address-space " + std::to_string(limit.rlim_cur));
  getrlimit(RLIMIT_CPU, &limit);
  Say("cpu " + std::to_string(limit.rlim_cur));
  int open_count = 0;
  for (int fd = 0; fd < 1024; ++fd) open_count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  Say("descriptors " + std::to_string(open_count));
}

double CpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void Spin(double until) {
  volatile std::uint64_t sink = 0;
  while (CpuSeconds() < until) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
  }
}

// Uses `first` CPU seconds, renews the limit by `renewal`, uses it nearly up
// and says so, then spins until the system ends the process.
void TryCpu(const char* first_text, const char* renewal_text) {
  const double first = std::atof(first_text);
  const int renewal = std::atoi(renewal_text);
  Spin(first);
  Outcome("renew", avf::platform::RenewCpuTimeLimit(static_cast<std::uint32_t>(renewal)) ? 0 : -1,
          EPERM);
  Spin(CpuSeconds() + renewal - 0.5);
  Say("survived renewal");
  Spin(1e9);
}

// A thread of its own works and can be joined: the library may start some.
void TryThread() {
  pthread_t thread;
  const int started = pthread_create(
      &thread, nullptr, [](void*) -> void* { return reinterpret_cast<void*>(42); }, nullptr);
  void* result = nullptr;
  if (started == 0) pthread_join(thread, &result);
  Outcome("thread", started == 0 && result == reinterpret_cast<void*>(42) ? 0 : -1, started);
}

// The sandbox's cost, in one process: `rounds` reads of `names` (every
// query, as ReadFiles, written to the channel) before the sandbox and as
// many inside it, after one round unmeasured that warms the caches; and the
// time EnterSandbox takes. Run with --no-sandbox (the mode enters it itself)
// and the channel to /dev/null; the figures go to standard error.
void Bench(avf::medialib::Analyser& analyser, const avf::platform::SandboxOptions& options,
           int rounds, char** names, int count) {
  const auto time_rounds = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) ReadFiles(analyser, names, count);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  // One cheap system call, many times: what the filter adds to each call.
  const auto call_ns = [] {
    constexpr int kCalls = 1000000;
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCalls; ++call) syscall(SYS_getppid);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
  };
  ReadFiles(analyser, names, count);
  const double plain_call = call_ns();
  const double plain = time_rounds();
  const auto enter_start = std::chrono::steady_clock::now();
  const avf::platform::SandboxReport report = avf::platform::EnterSandbox(options);
  const double enter = std::chrono::duration<double, std::micro>(
                           std::chrono::steady_clock::now() - enter_start)
                           .count();
  const double sandboxed = time_rounds();
  const double sandboxed_call = call_ns();
  g_out = STDERR_FILENO;
  Say("bench in-force " + std::to_string(report.in_force) + " rounds " + std::to_string(rounds) +
      " files " + std::to_string(count) + " plain-ms " + std::to_string(plain) +
      " sandboxed-ms " + std::to_string(sandboxed) + " ratio " +
      std::to_string(sandboxed / plain) + " enter-us " + std::to_string(enter) + " call-ns " +
      std::to_string(plain_call) + " " + std::to_string(sandboxed_call));
}

}  // namespace

// Makes the Landlock calls fail as on a kernel without it; false when the
// filter could not be loaded (under qemu-user, which has no Landlock anyway).
bool HideLandlock() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return false;
  bool ok = true;
  for (const char* name : {"landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self"}) {
    ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), seccomp_syscall_resolve_name(name), 0) ==
             0 &&
         ok;
  }
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

// A sanitized build's leak check at exit stops the world through a traced
// process of its own, which the sandbox forbids: it is off for this program
// (the suite's other programs keep it). Without LeakSanitizer nothing calls it.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
  bool sandboxed = true;
  bool without_landlock = false;
  avf::platform::SandboxOptions options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string_view option = argv[i];
    if (option.starts_with("--channel=")) {
      g_out = std::atoi(argv[i] + 10);
    } else if (option == "--no-sandbox") {
      sandboxed = false;
    } else if (option == "--without-landlock") {
      without_landlock = true;
    } else if (option.starts_with("--memory=")) {
      options.address_space_limit = std::strtoull(argv[i] + 9, nullptr, 10);
    } else if (option.starts_with("--cpu=")) {
      options.cpu_seconds = static_cast<std::uint32_t>(std::atoi(argv[i] + 6));
    }
  }
  if (i >= argc) return 2;
  const std::string_view mode = argv[i++];
  options.channel = g_out;

  const std::u16string library(avf::medialib::kLibraryFileName);
  avf::medialib::Analyser* analyser = avf::medialib::Analyser::Create(library.c_str());
  if (analyser == nullptr || !analyser->HasHandle()) {
    Say("no library");
    return 4;
  }
  if (without_landlock && !HideLandlock()) Say("landlock not hidden");
  if (sandboxed) {
    const avf::platform::SandboxReport report = avf::platform::EnterSandbox(options);
    std::string line = "report abi=" + std::to_string(report.landlock_abi);
    for (int part = 0; part < avf::platform::kSandboxPartCount; ++part) {
      const auto which = static_cast<SandboxPart>(part);
      line += std::string(" ") + (report.Has(which) ? "+" : "-");
      for (const char* c = avf::platform::SandboxPartName(which); *c != '\0'; ++c) {
        line += *c == ' ' ? '-' : *c;
      }
    }
    Say(line);
    std::string_view missing = report.missing;
    while (!missing.empty()) {
      const std::size_t end = missing.find('\n');
      Say(std::string("missing ") + std::string(missing.substr(0, end)));
      missing = end == std::string_view::npos ? std::string_view() : missing.substr(end + 1);
    }
  }
  const int left = argc - i;
  if (mode == "read") {
    ReadFiles(*analyser, argv + i, left);
  } else if (mode == "files" && left == 2) {
    TryFileSystem(argv[i], argv[i + 1]);
  } else if (mode == "network" && left == 1) {
    TryNetwork(argv[i]);
  } else if (mode == "programs") {
    TryPrograms();
  } else if (mode == "processes") {
    TryProcesses();
  } else if (mode == "descriptors" && left == 1) {
    TryDescriptors(argv[i]);
  } else if (mode == "memory" && left == 1) {
    TryMemory(argv[i]);
  } else if (mode == "state") {
    ShowState();
  } else if (mode == "cpu" && left == 2) {
    TryCpu(argv[i], argv[i + 1]);
  } else if (mode == "bench" && left >= 2 && !sandboxed) {
    Bench(*analyser, options, std::atoi(argv[i]), argv + i + 1, left - 1);
  } else if (mode == "thread") {
    TryThread();
  } else {
    Say("unknown mode");
    return 2;
  }
  Say("end");
  return 0;
}
