#include "platform/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace avf::platform {
namespace {

void Mark(SandboxReport& report, SandboxPart part) {
  report.in_force |= 1U << static_cast<int>(part);
}

void Miss(SandboxReport& report, SandboxPart part, std::string_view why) {
  report.missing += SandboxPartName(part);
  report.missing += ": ";
  report.missing += why;
  report.missing += '\n';
}

std::string ErrorText(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : std::to_string(error);
}

// The process's thread count from /proc; 0 when it cannot be read.
int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// ---- descriptors, environment, folder ----

// Closes every descriptor from `first` to `last`, both included.
void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  // Before Linux 5.9 (or where an emulator lacks the call): one by one, up
  // to the descriptor limit.
  rlimit limit{};
  unsigned end = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < end) {
    end = static_cast<unsigned>(limit.rlim_cur);
  }
  for (unsigned fd = first; fd <= last && fd < end; ++fd) close(static_cast<int>(fd));
}

// Standard input and output read from /dev/null (nothing comes in; a write
// to standard output fails), every other descriptor but the channel and
// standard error closed.
bool ReduceDescriptors(int channel) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool replaced = null >= 0;
  for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
    if (standard == channel || standard == null) continue;
    if (null < 0 || dup2(null, standard) < 0) replaced = false;
  }
  if (null > STDERR_FILENO && null != channel) close(null);
  const unsigned first = STDERR_FILENO + 1;
  if (channel < static_cast<int>(first)) {
    CloseRange(first, ~0U);
  } else {
    CloseRange(first, static_cast<unsigned>(channel) - 1);
    CloseRange(static_cast<unsigned>(channel) + 1, ~0U);
  }
  return replaced;
}

// What the C library and the analysis library read from the environment:
// the locale and the time zone. Everything else (paths, the user's folders,
// the loader's and the desktop's settings) goes.
constexpr std::string_view kKeptVariables[] = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE",
                                               "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                                               "LC_MESSAGES", "TZ", "TZDIR"};

bool IsKept(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view kept : kKeptVariables) {
    if (name == kept) return true;
  }
  return false;
}

bool ReduceEnvironment() {
  std::vector<std::pair<std::string, std::string>> kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !IsKept(text)) continue;
    kept.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  if (clearenv() != 0) return false;
  bool all = true;
  for (const auto& [name, value] : kept) all = setenv(name.c_str(), value.c_str(), 1) == 0 && all;
  return chdir("/") == 0 && all;
}

// ---- resource limits ----

// CPU seconds used so far by the process, rounded up.
rlim_t CpuSecondsUsed() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const long long micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return static_cast<rlim_t>((micros + 999999) / 1000000);
}

// Sets `resource` to `soft` and `hard` and reads it back: an emulator may
// accept a limit it does not pass on.
bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit wanted{soft, hard};
  if (setrlimit(resource, &wanted) != 0) return false;
  rlimit now{};
  return getrlimit(resource, &now) == 0 && now.rlim_cur == soft && now.rlim_max == hard;
}

// AddressSanitizer and ThreadSanitizer reserve terabytes of shadow memory at
// start: under them any limit of the address space would refuse every later
// mapping, so a sanitized build leaves it out (and says so).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

void SetLimits(const SandboxOptions& options, SandboxReport& report) {
  std::string failed;
  if (!SetLimit(RLIMIT_CORE, 0, 0)) failed += " core dumps";
  if (options.address_space_limit != 0 && kShadowMemory) {
    failed += " address space (a sanitizer's shadow memory)";
  } else if (options.address_space_limit != 0) {
    // Soft and hard alike: the process cannot raise it again.
    const rlim_t bytes = static_cast<rlim_t>(options.address_space_limit);
    if (!SetLimit(RLIMIT_AS, bytes, bytes)) failed += " address space";
  }
  if (options.cpu_seconds != 0) {
    // The hard limit stays where it was, so that RenewCpuTimeLimit can move
    // the soft one on; at the soft one the system sends SIGXCPU, which ends
    // the process (it is never caught here, and no core is written).
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0 ||
        !SetLimit(RLIMIT_CPU, CpuSecondsUsed() + options.cpu_seconds, cpu.rlim_max)) {
      failed += " CPU time";
    }
  }
  if (failed.empty()) {
    Mark(report, SandboxPart::kLimits);
  } else {
    Miss(report, SandboxPart::kLimits, "not in force:" + failed);
  }
}

// ---- Landlock ----

// The kernel's interface, declared here so that the build does not depend on
// how new the installed kernel headers are; the numbers are the kernel's.
struct LandlockRulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4 and later
  std::uint64_t scoped;              // ABI 6 and later
};
constexpr unsigned kLandlockCreateRulesetVersion = 1U << 0;
constexpr std::uint64_t kFsExecute = 1ULL << 0;
constexpr std::uint64_t kFsWriteFile = 1ULL << 1;
// Bits 2 and 3 are reading files and folders: never handled, always allowed.
constexpr std::uint64_t kFsRemoveDir = 1ULL << 4;
constexpr std::uint64_t kFsMakeSym = 1ULL << 12;  // bits 5 to 12: remove a file, make each kind
constexpr std::uint64_t kFsRefer = 1ULL << 13;      // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;   // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;   // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;    // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

// A ruleset that handles every right of the kernel's ABI that changes
// anything (writing, making, removing, renaming, truncating, running, device
// controls, TCP, signals out, abstract sockets out) and holds no rule: none
// of them is granted anywhere, while reading stays as the file modes allow.
void EnterLandlock(SandboxReport& report) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockCreateRulesetVersion);
  if (abi < 1) {
    const std::string why = abi < 0 ? ErrorText(errno) : "no ABI";
    const std::string text =
        "Landlock unavailable (" + why + "): the kernel lacks it (before 5.13), it is off, or "
        "an emulator does not pass it on; the system-call filter, where in force, still refuses "
        "every write";
    Miss(report, SandboxPart::kFileSystem, text);
    Miss(report, SandboxPart::kNetwork,
         "needs Landlock; the system-call filter, where in force, refuses sockets");
    Miss(report, SandboxPart::kSignalScope,
         "needs Landlock; the system-call filter, where in force, refuses signals to other "
         "processes");
    return;
  }
  report.landlock_abi = static_cast<int>(abi);
  LandlockRulesetAttr attr{};
  attr.handled_access_fs = kFsExecute | kFsWriteFile;
  for (std::uint64_t bit = kFsRemoveDir; bit <= kFsMakeSym; bit <<= 1) attr.handled_access_fs |= bit;
  if (abi >= 2) attr.handled_access_fs |= kFsRefer;
  if (abi >= 3) attr.handled_access_fs |= kFsTruncate;
  if (abi >= 5) attr.handled_access_fs |= kFsIoctlDev;
  std::size_t size = sizeof attr.handled_access_fs;
  if (abi >= 4) {
    attr.handled_access_net = kNetBindTcp | kNetConnectTcp;
    size = offsetof(LandlockRulesetAttr, scoped);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size = sizeof attr;
  }
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, size, 0U);
  if (ruleset < 0) {
    Miss(report, SandboxPart::kFileSystem, "Landlock refused the ruleset: " + ErrorText(errno));
    return;
  }
  const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0U);
  const int error = errno;
  close(static_cast<int>(ruleset));
  if (restricted != 0) {
    Miss(report, SandboxPart::kFileSystem, "Landlock refused to restrict: " + ErrorText(error));
    return;
  }
  Mark(report, SandboxPart::kFileSystem);
  if (abi >= 4) {
    Mark(report, SandboxPart::kNetwork);
  } else {
    Miss(report, SandboxPart::kNetwork,
         "Landlock ABI " + std::to_string(abi) +
             " has no network rights (kernel 6.7); the system-call filter refuses sockets");
  }
  if (abi >= 6) {
    Mark(report, SandboxPart::kSignalScope);
  } else {
    Miss(report, SandboxPart::kSignalScope,
         "Landlock ABI " + std::to_string(abi) +
             " has no signal scope (kernel 6.12); the system-call filter refuses signals to "
             "other processes");
  }
}

// ---- seccomp ----

// The calls allowed with any arguments. Measured (tests/sandbox/measure-calls:
// strace -f -c on the samples and on files from Debian packages, x86-64 and
// ARM64), the analysis library and the C library under it make, while
// opening files and answering queries, read, pread64, lseek, openat,
// newfstatat, close, mmap, munmap, mprotect, brk, futex and getrandom, and
// write for the answers. Around those, what the C library may reach for on
// other paths (other forms of reading and status, folder listing), the
// worker's channel (waiting, receiving), threads, clocks and its own
// signals. Names the architecture lacks (open, stat, poll, ... on ARM64) are
// skipped.
constexpr const char* kAllowed[] = {
    // files, read-only (opening is allowed below, for reading alone)
    "read", "readv", "pread64", "preadv", "preadv2", "lseek", "_llseek", "close", "fstat",
    "newfstatat", "stat", "lstat", "statx", "fstatfs", "statfs", "getdents64", "getdents",
    "readlink", "readlinkat", "access", "faccessat", "faccessat2", "getcwd", "chdir", "fchdir",
    "fadvise64", "fcntl", "dup", "dup3", "dup2", "flock",
    // memory
    "mmap", "munmap", "mremap", "mprotect", "madvise", "brk", "mincore",
    // threads and their locks
    "futex", "set_robust_list", "get_robust_list", "rseq", "set_tid_address", "sched_yield",
    "sched_getaffinity", "sched_getparam", "sched_getscheduler", "membarrier",
    // time
    "nanosleep", "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
    // who the process is
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getgroups",
    "getresuid", "getresgid", "uname", "sysinfo", "getrandom", "getrusage", "times",
    "getpriority",
    // its own signals
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigpending", "rt_sigtimedwait",
    "rt_sigsuspend", "sigaltstack", "restart_syscall",
    // the channel: waiting on it and receiving from it
    "poll", "ppoll", "select", "pselect6", "epoll_create1", "epoll_ctl", "epoll_wait",
    "epoll_pwait", "epoll_pwait2", "recvfrom", "recvmsg", "shutdown",
    // ending
    "exit", "exit_group",
};

// The condition that argument `index` compares by `op` with `value`; for
// SCMP_CMP_MASKED_EQ `value` is the mask and `masked` what the argument
// under it must equal.
scmp_arg_cmp Arg(unsigned index, scmp_compare op, scmp_datum_t value, scmp_datum_t masked = 0) {
  return scmp_arg_cmp{index, op, value, masked};
}

// Adds `rule` for `name` when the architecture has the call; false when
// libseccomp refused a call it knows.
template <class... Conditions>
bool Allow(scmp_filter_ctx filter, const char* name, Conditions... conditions) {
  const int call = seccomp_syscall_resolve_name(name);
  if (call == __NR_SCMP_ERROR) return true;
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, sizeof...(conditions), conditions...) == 0;
}

bool Refuse(scmp_filter_ctx filter, const char* name, int error) {
  const int call = seccomp_syscall_resolve_name(name);
  if (call == __NR_SCMP_ERROR) return true;
  return seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call, 0) == 0;
}

bool AddRules(scmp_filter_ctx filter, int channel) {
  bool ok = true;
  for (const char* name : kAllowed) ok = Allow(filter, name) && ok;
  const auto self = static_cast<scmp_datum_t>(getpid());
  const auto out = static_cast<scmp_datum_t>(channel);
  const scmp_datum_t error_out = STDERR_FILENO;
  // Writing and sending: to the channel and standard error alone.
  for (const char* name : {"write", "writev", "pwrite64", "pwritev", "pwritev2"}) {
    ok = Allow(filter, name, Arg(0, SCMP_CMP_EQ, out)) && ok;
    if (out != error_out) ok = Allow(filter, name, Arg(0, SCMP_CMP_EQ, error_out)) && ok;
  }
  for (const char* name : {"sendto", "sendmsg", "sendmmsg"}) {
    ok = Allow(filter, name, Arg(0, SCMP_CMP_EQ, out)) && ok;
  }
  // Opening for reading alone: no writing access, no creating, no truncating.
  const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC;
  ok = Allow(filter, "openat", Arg(2, SCMP_CMP_MASKED_EQ, writing, 0)) && ok;
  ok = Allow(filter, "open", Arg(1, SCMP_CMP_MASKED_EQ, writing, 0)) && ok;
  // openat2 and clone3 pass their arguments in a structure the filter cannot
  // see: "not implemented" makes the C library fall back to openat and clone.
  ok = Refuse(filter, "openat2", ENOSYS) && ok;
  ok = Refuse(filter, "clone3", ENOSYS) && ok;
  // Threads, never processes.
  ok = Allow(filter, "clone", Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) && ok;
  // Signals to itself and its own threads alone (the library's abort).
  ok = Allow(filter, "kill", Arg(0, SCMP_CMP_EQ, self)) && ok;
  ok = Allow(filter, "tgkill", Arg(0, SCMP_CMP_EQ, self)) && ok;
  ok = Allow(filter, "rt_sigqueueinfo", Arg(0, SCMP_CMP_EQ, self)) && ok;
  ok = Allow(filter, "rt_tgsigqueueinfo", Arg(0, SCMP_CMP_EQ, self)) && ok;
  // Limits: any read of its own; of changes only the CPU limit, which
  // RenewCpuTimeLimit moves (the others' hard limits are down already, and a
  // process running as root could raise them again).
  ok = Allow(filter, "prlimit64", Arg(0, SCMP_CMP_EQ, 0), Arg(2, SCMP_CMP_EQ, 0)) && ok;
  ok = Allow(filter, "prlimit64", Arg(0, SCMP_CMP_EQ, 0), Arg(1, SCMP_CMP_EQ, RLIMIT_CPU)) && ok;
  ok = Allow(filter, "getrlimit") && ok;
  ok = Allow(filter, "setrlimit", Arg(0, SCMP_CMP_EQ, RLIMIT_CPU)) && ok;
  // Of the process controls, its threads' names and what it may ask.
  for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_NO_NEW_PRIVS, PR_GET_DUMPABLE}) {
    ok = Allow(filter, "prctl", Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(option))) && ok;
  }
  return ok;
}

// Every call not allowed fails with EPERM: a library that meets a refusal
// gets an error it can handle, and the file fails to open, where a killed
// worker would cost a restart. Calls of another architecture's numbering
// (32-bit calls from a 64-bit process) kill the process.
void EnterSeccomp(int channel, SandboxReport& report) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) {
    Miss(report, SandboxPart::kSystemCalls, "libseccomp could not make a filter");
    return;
  }
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
  // Every thread the process already has gets the filter too.
  ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && ok;
  // The calls sorted into a binary tree: some seven comparisons a call
  // instead of a walk along the hundred-odd rules (libseccomp 2.5 and
  // later; an older one keeps the walk).
  seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
  ok = AddRules(filter, channel) && ok;
  const int loaded = ok ? seccomp_load(filter) : -EINVAL;
  seccomp_release(filter);
  if (loaded != 0) {
    Miss(report, SandboxPart::kSystemCalls,
         "the filter was not loaded (" + ErrorText(-loaded) +
             "): the kernel lacks seccomp filters, or an emulator does not pass them on");
    return;
  }
  Mark(report, SandboxPart::kSystemCalls);
}

}  // namespace

SandboxReport EnterSandbox(const SandboxOptions& options) {
  SandboxReport report;
  const int channel = static_cast<int>(options.channel);
  const int threads = ThreadCount();
  if (threads > 1) {
    report.missing += "threads: " + std::to_string(threads) +
                      " already running; Landlock holds for the calling thread alone\n";
  }
  if (ReduceDescriptors(channel)) {
    Mark(report, SandboxPart::kDescriptors);
  } else {
    Miss(report, SandboxPart::kDescriptors, "standard input and output could not be emptied");
  }
  if (ReduceEnvironment()) {
    Mark(report, SandboxPart::kEnvironment);
  } else {
    Miss(report, SandboxPart::kEnvironment, "the environment or the folder could not be set");
  }
  SetLimits(options, report);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
    Mark(report, SandboxPart::kNoNewPrivileges);
  } else {
    Miss(report, SandboxPart::kNoNewPrivileges, "refused: " + ErrorText(errno));
  }
  EnterLandlock(report);
  // Last: the filter refuses the calls the steps above make.
  EnterSeccomp(channel, report);
  return report;
}

bool RenewCpuTimeLimit(std::uint32_t seconds) {
  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) != 0) return false;
  rlim_t soft = CpuSecondsUsed() + seconds;
  if (cpu.rlim_max != RLIM_INFINITY && soft > cpu.rlim_max) soft = cpu.rlim_max;
  return SetLimit(RLIMIT_CPU, soft, cpu.rlim_max);
}

}  // namespace avf::platform
