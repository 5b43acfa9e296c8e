#pragma once

// What the reliability tests share: every request a host can make of a file,
// an answer as the host sees it, the fake library's extra controls, the
// process's resident memory, a watchdog for requests that hang, and the
// figures each run reports.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "tests/support/plugin_host.h"

namespace avf::test {

// Bytes of the host's value buffer in these tests, as Double Commander gives.
inline constexpr std::int32_t kValueBytes = 2048;

// One request a host can make of a file: a field and one of its units.
struct FieldUnit {
  std::int32_t field;
  std::int32_t unit;
  std::int32_t type;  // the catalogue's type of the field
};

// Every field with every unit the plugin's catalogue lists (unit 0 for a
// field without units), read through ContentGetSupportedField.
std::vector<FieldUnit> EveryFieldAndUnit(const Plugin& plugin);

// A value request's outcome as the host sees it: the code, and what was
// written (the text of a string field, the bytes of any other value).
struct Answer {
  std::int32_t code = 0;
  std::u16string text;
  std::vector<unsigned char> bytes;
  bool operator==(const Answer&) const = default;
};

// Bytes a value of the result code's type takes; 0 for the other codes.
std::size_t ValueSize(std::int32_t code);

// Asks `request` of `path` into a guarded buffer of kValueBytes. Adds a test
// failure (naming `path`) when anything is written outside the value's own
// bytes, when a text is not terminated, or when something is written without
// a type being returned.
Answer Ask(Plugin& plugin, std::u16string_view path, const FieldUnit& request);

// The code, and the value if there is one, for messages.
std::string Describe(const Answer& answer);
inline void PrintTo(const Answer& answer, std::ostream* out) { *out << Describe(answer); }

// The process's resident memory in bytes, from /proc/self/statm.
std::size_t ResidentBytes();

// Whether resident memory tells anything about leaks in this process: not
// under a sanitizer or valgrind, which keep freed memory in quarantine and
// shadow every byte (their own leak checkers look there instead).
bool ResidentMemoryIsMeaningful();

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
