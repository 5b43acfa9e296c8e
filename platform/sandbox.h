#pragma once

// The confinement the worker process enters once it has loaded the analysis
// library and before it reads any file: from then on it may read files and
// talk over its channel to the plugin, and nothing else. One call puts all of
// it in place; what the running system could not enforce is said in the
// report rather than failed on, so that the worker can tell the plugin.

#include <cstdint>
#include <string>

namespace avf::platform {

struct SandboxOptions {
  // The worker's end of the channel to the plugin: a descriptor on POSIX, a
  // HANDLE's value on Windows. It stays open and writable.
  std::intptr_t channel = -1;
  // The most address space the process may map, in bytes; 0 leaves it as it is.
  std::uint64_t address_space_limit = 0;
  // CPU seconds the process may use from now on before the system ends it;
  // 0 for no limit. RenewCpuTimeLimit moves it on per request.
  std::uint32_t cpu_seconds = 0;
};

// One part of the confinement and whether it is in force.
enum class SandboxPart {
  kDescriptors,    // every descriptor closed but the channel and standard error
  kEnvironment,    // the environment reduced, the current folder the root
  kNoNewPrivileges,
  kLimits,         // address space, CPU time, no core dumps
  kFileSystem,     // the whole file system read-only (Landlock)
  kNetwork,        // no TCP bind or connect (Landlock, kernel 6.7 and later)
  kSignalScope,    // no signal to a process outside (Landlock, kernel 6.12 and later)
  kSystemCalls,    // the allowed system calls alone (seccomp)
};
inline constexpr int kSandboxPartCount = 8;

struct SandboxReport {
  // Bit (1 << part) set for each part in force.
  std::uint32_t in_force = 0;
  // The Landlock ABI of the running kernel; 0 when it has none.
  int landlock_abi = 0;
  // One line per part that is not in force, saying why; empty when all are.
  std::string missing;

  bool Has(SandboxPart part) const { return (in_force >> static_cast<int>(part)) & 1U; }
};

// Confines the calling process as described above, for good. Call it once,
// from the process's only thread (threads started later inherit it).
SandboxReport EnterSandbox(const SandboxOptions& options);

// Lets the confined process use `seconds` more CPU time from now, counted
// from what it has used so far; false when the limit could not be moved.
bool RenewCpuTimeLimit(std::uint32_t seconds);

// A part's name for reports, in lower-case words.
constexpr const char* SandboxPartName(SandboxPart part) {
  switch (part) {
    case SandboxPart::kDescriptors: return "descriptors";
    case SandboxPart::kEnvironment: return "environment";
    case SandboxPart::kNoNewPrivileges: return "no new privileges";
    case SandboxPart::kLimits: return "limits";
    case SandboxPart::kFileSystem: return "file system";
    case SandboxPart::kNetwork: return "network";
    case SandboxPart::kSignalScope: return "signal scope";
    case SandboxPart::kSystemCalls: return "system calls";
  }
  return "?";
}

}  // namespace avf::platform
