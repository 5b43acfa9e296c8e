#pragma once

// What the reliability tests share beyond every request a host can make of a
// file and an answer as the host sees it (tests/support/answers.h): the
// process's resident memory, a watchdog for requests that hang, and the
// figures each run reports.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "tests/support/answers.h"
#include "tests/support/plugin_host.h"

namespace avf::test {

// The process's resident memory in bytes, from /proc/self/statm.
std::size_t ResidentBytes();

// Whether resident memory tells anything about leaks in this process: not
// under a sanitizer or valgrind, which keep freed memory in quarantine and
// shadow every byte (their own leak checkers look there instead), nor under
// an emulator, whose own memory it is.
bool ResidentMemoryIsMeaningful();

// Whether a sanitizer's runtime (ASan or TSan) is in the program.
bool Sanitized();

// The bytes the program holds from its allocator, by the allocator's own count: the
// sanitizer's under AddressSanitizer or ThreadSanitizer, else the C library's (in use in
// its arenas plus the blocks it mapped one by one). Unlike resident memory this is the
// program's own under an emulator too. Empty under valgrind, whose allocator stands in
// for the C library's and keeps its count to itself.
std::optional<std::size_t> AllocatedBytes();

// Whether the calling thread's floating-point exception masks keep what is
// written to them; valgrind, for one, does not model them.
bool FloatingPointMasksStick();

// A number from the environment variable `name`, or `fallback` when unset.
long FromEnvironment(const char* name, long fallback);

// Prints "figure: name: value", records it as a property of the running
// test, and writes it to figures/<suite>.<test>.txt beside the test
// program (figures-$AVF_RUN/ when that is set; rewritten by each run of the
// test), for the run's report.
void Figure(const std::string& name, const std::string& value);

// Runs `body` in a child process that first gives up root's privileges (to
// the user and group "nobody"; as any other user it keeps its own), as an
// ordinary user's file manager asks the plugin; the child's failed
// expectations, and a crash or any other end, fail the calling test.
void RunUnprivileged(const std::function<void()>& body);

// Ends the process with a message when a request runs past its limit: a
// request that hangs fails its test at once instead of at the test's
// time-out, and says which input it was.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Arm(std::string what);
  void Disarm();

 private:
  void Watch();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace avf::test
