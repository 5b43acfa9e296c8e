#include "tests/reliability/reliability.h"

#include "platform/fpenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace avf::test {

std::vector<FieldUnit> EveryFieldAndUnit(const Plugin& plugin) {
  std::vector<FieldUnit> requests;
  for (std::int32_t field = 0;; ++field) {
    char name[256] = {};
    char units[256] = {};
    const std::int32_t type =
        plugin.Exports().get_supported_field(field, name, units, sizeof name);
    if (type == 0) break;
    std::int32_t count = 1;
    for (const char* c = units; *c != '\0'; ++c) count += *c == '|';
    for (std::int32_t unit = 0; unit < count; ++unit) requests.push_back({field, unit, type});
  }
  return requests;
}

std::size_t ValueSize(std::int32_t code) {
  switch (code) {
    case kFieldNumber: return 4;
    case kFieldTime: return 6;
    case kFieldDateTime: return 8;
    default: return 0;
  }
}

Answer Ask(Plugin& plugin, std::u16string_view path, const FieldUnit& request) {
  GuardedBuffer buffer(kValueBytes);
  Answer answer;
  answer.code = plugin.Value(path, request.field, request.unit, buffer.data(), buffer.size());
  const auto where = [&] {
    return Narrow(path.substr(0, 200)) + " field " + std::to_string(request.field) + " unit " +
           std::to_string(request.unit) + " code " + std::to_string(answer.code);
  };
  if (answer.code == kFieldWideString) {
    answer.text = buffer.Text();
    if (answer.text.ends_with(u"<unterminated>")) ADD_FAILURE() << "unterminated: " << where();
    if (!buffer.UntouchedFrom(2 * (answer.text.size() + 1))) {
      ADD_FAILURE() << "written past the terminator: " << where();
    }
  } else if (const std::size_t size = ValueSize(answer.code); size != 0) {
    const auto* bytes = static_cast<const unsigned char*>(buffer.data());
    answer.bytes.assign(bytes, bytes + size);
    if (!buffer.UntouchedFrom(size)) ADD_FAILURE() << "written past the value: " << where();
  } else if (!buffer.Untouched()) {
    ADD_FAILURE() << "written without a value: " << where();
  }
  return answer;
}

std::string Describe(const Answer& answer) {
  std::string text = "code " + std::to_string(answer.code);
  if (answer.code == kFieldWideString) text += " \"" + Narrow(answer.text) + "\"";
  for (unsigned char byte : answer.bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  return text;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AVF_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AVF_SANITIZED 1
#endif

bool ResidentMemoryIsMeaningful() {
#if defined(AVF_SANITIZED)
  return false;
#else
  // Valgrind preloads its own allocator into the programs it runs.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload == nullptr || std::strstr(preload, "vgpreload") == nullptr;
#endif
}

bool FloatingPointMasksStick() {
  const platform::FpMasks held = platform::ReadFpMasks();
  const platform::FpMasks probe{{platform::kFpAllExceptions & ~platform::kFpZeroDivide,
                                 platform::kFpAllExceptions & ~platform::kFpOverflow}};
  platform::WriteFpMasks(probe);
  const platform::FpMasks read = platform::ReadFpMasks();
  platform::WriteFpMasks(held);
  return read.unit[0] == probe.unit[0] && read.unit[1] == probe.unit[1];
}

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
  mkdir(folder.c_str(), 0755);
  const std::string file =
      folder + "/" + test->test_suite_name() + "." + test->name() + ".txt";
  if (std::FILE* out = std::fopen(file.c_str(), file == last_file ? "a" : "w")) {
    std::fprintf(out, "%s: %s\n", name.c_str(), value.c_str());
    std::fclose(out);
  }
  last_file = file;
}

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

void Watchdog::Arm(std::string what) {
  {
    std::lock_guard lock(mutex_);
    what_ = std::move(what);
    deadline_ = std::chrono::steady_clock::now() + limit_;
    armed_ = true;
  }
  changed_.notify_all();
}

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
      std::_Exit(3);
    }
  }
}

}  // namespace avf::test
