/*
 * Measures the test process's memory, reports figures, runs test bodies in a child process without
 * root, and ends the process when a request hangs. The preprocessor decides at build time whether
 * a sanitizer's allocator or the C library's is asked for its count, and the memory functions
 * follow that one choice. Valgrind is detected at run time instead, from the environment. The
 * watchdog has its own thread, which shares the deadline and two flags with the arming thread
 * under one mutex.
 */
#include "tests/reliability/reliability.h"

#include "platform/fpenv.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AVF_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Clang answers through __has_feature, GCC through these macros. Where both hold, defining the
// name twice with the same value is allowed.
#define AVF_SANITIZED 1
#endif

#if defined(AVF_SANITIZED)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace avf::test {

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  // The second field of statm counts pages: 2,560 pages of 4,096 bytes give 10 MiB. If the file
  // cannot be read, the result is 0.
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if !defined(AVF_SANITIZED)
namespace {

// Valgrind preloads its own allocator into the programs it runs.
bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

}  // namespace
#endif

bool Sanitized() {
#if defined(AVF_SANITIZED)
  return true;
#else
  return false;
#endif
}

bool ResidentMemoryIsMeaningful() {
#if defined(AVF_SANITIZED)
  return false;
#else
  // Under qemu-user the resident memory is the emulator's, and its cache of
  // translated code grows with every module loaded.
  if (AVF_TEST_EMULATED) return false;
  return !UnderValgrind();
#endif
}

std::optional<std::size_t> AllocatedBytes() {
#if defined(AVF_SANITIZED)
  return __sanitizer_get_current_allocated_bytes();
#else
  if (UnderValgrind()) return std::nullopt;
  const struct mallinfo2 counts = mallinfo2();
  return counts.uordblks + counts.hblkhd;
#endif
}

bool FloatingPointMasksStick() {
  const platform::FpMasks held = platform::ReadFpMasks();
  // Each unit leaves out a different exception, so a read that gave one unit's mask for both would
  // not match.
  const platform::FpMasks probe{{platform::kFpAllExceptions & ~platform::kFpZeroDivide,
                                 platform::kFpAllExceptions & ~platform::kFpOverflow}};
  platform::WriteFpMasks(probe);
  const platform::FpMasks read = platform::ReadFpMasks();
  platform::WriteFpMasks(held);
  return read.unit[0] == probe.unit[0] && read.unit[1] == probe.unit[1];
}

// An empty variable counts as unset, but text without a leading number gives 0, not the fallback.
long FromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 10);
}

void Figure(const std::string& name, const std::string& value) {
  testing::Test::RecordProperty(name, value);
  std::printf("figure: %s: %s\n", name.c_str(), value.c_str());
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  static std::string last_file;  // rewritten at its test's first figure
  // A run under a tool names itself, so that its figures stand apart.
  const char* run = std::getenv("AVF_RUN");
  const std::string folder =
      Narrow(ProgramFolder()) + "figures" + (run != nullptr && *run ? std::string("-") + run : "");
  // The result is ignored because the folder usually exists already; if no file can be opened
  // below, the printed line and the property remain.
  mkdir(folder.c_str(), 0755);
  // Parameterised tests have a "/" in their names.
  std::string test_name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(test_name.begin(), test_name.end(), '/', '-');
  const std::string file = folder + "/" + test_name + ".txt";
  if (std::FILE* out = std::fopen(file.c_str(), file == last_file ? "a" : "w")) {
    std::fprintf(out, "%s: %s\n", name.c_str(), value.c_str());
    std::fclose(out);
  }
  last_file = file;
}

void RunUnprivileged(const std::function<void()>& body) {
  // Output still buffered here would be copied into the child and printed a second time by its own
  // flush.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << "fork";
  if (child == 0) {
    // "nobody" and "nogroup" on Debian.
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNoGroup = 65534;
    // The order matters: once the user is changed, the process may no longer change its groups.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) {
      std::perror("giving up root");
      _exit(2);
    }
    body();
    // _exit does not flush stdio, and it keeps the child from returning into the parent's
    // remaining tests.
    std::fflush(nullptr);
    // What failed was printed as it failed; the parent learns only whether.
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the unprivileged process was killed by signal " << WTERMSIG(status);
  } else if (WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the unprivileged process failed (see above), exit " << WEXITSTATUS(status);
  }
}

// The thread starts here and uses the mutex and flags at once, so thread_ must stay the last
// member declared.
Watchdog::Watchdog(std::chrono::milliseconds limit)
    : limit_(limit), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// The notification makes the watcher take up the new deadline. With a limit of 5,000 ms, arming at
// 0, disarming at 100 and arming at 200 moves the end from 5,000 to 5,200.
void Watchdog::Arm(std::string what) {
  {
    std::lock_guard lock(mutex_);
    what_ = std::move(what);
    deadline_ = std::chrono::steady_clock::now() + limit_;
    armed_ = true;
  }
  changed_.notify_all();
}

// No notification is needed: a watcher that wakes at the old deadline finds armed_ false and goes
// back to waiting.
void Watchdog::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

void Watchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
               std::chrono::steady_clock::now() >= deadline_) {
      std::fprintf(stderr, "request still running after %lld ms: %s\n",
                   static_cast<long long>(limit_.count()), what_.c_str());
      std::fflush(stderr);
      // Ends at once without destructors or exit handlers, since the hanging request may still be
      // using what they would tear down.
      std::_Exit(3);
    }
  }
}

}  // namespace avf::test
