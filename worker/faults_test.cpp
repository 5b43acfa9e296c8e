// The fault modes of the test build of the worker, one per way a worker can
// fail the plugin, chosen by the requested file's path.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "platform/process.h"
#include "worker/protocol.h"
#include "worker/worker_faults.h"

namespace avf::worker::faults {
namespace {

bool Names(const std::u16string& path, std::u16string_view fault) {
  return path.find(fault) != std::u16string::npos;
}

void SendRaw(platform::Channel& channel, const std::vector<std::uint8_t>& bytes) {
  platform::SendAll(channel, bytes.data(), bytes.size(), platform::kNoDeadline);
}

// Tells a test that waits on the FIFO `path`.inside, when there is one, that
// the worker is at work on `path`: the worker opens it for reading, which the
// confined worker may, and the test's open for writing then goes through.
void SignalInside(const std::u16string& path) {
  const std::filesystem::path inside(unicode::Utf16ToUtf8(path + u".inside"));
  std::error_code error;
  if (!std::filesystem::is_fifo(inside, error)) return;
  std::ifstream(inside).get();
}

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Works, using a core, as a parse that loops does, for `seconds` of this
// process's processor time (std::clock: on Windows' C runtime the time
// since start, which is never less), or for ever.
void Burn(double seconds) {
  const std::clock_t start = std::clock();
  volatile std::uint64_t sum = 0;
  while (seconds < 0 || static_cast<double>(std::clock() - start) < seconds * CLOCKS_PER_SEC) {
    for (int i = 0; i < 100000; ++i) sum = sum + static_cast<std::uint64_t>(i);
  }
}

// The processor time for one file, in seconds.
double Budget() { return std::chrono::duration<double>(kCpuBudget).count(); }

// Takes memory as a runaway parser does, page by page, until the allocator
// refuses; a safety stop where no limit is set (sanitizer builds).
[[noreturn]] void ExhaustMemory() {
  std::vector<std::unique_ptr<char[]>> taken;
  for (std::size_t total = 0; total < (std::size_t{8} << 30); total += 64u << 20) {
    taken.emplace_back(new char[64u << 20]);
    for (std::size_t at = 0; at < (64u << 20); at += 4096) taken.back()[at] = 1;
  }
  std::abort();
}

}  // namespace

void AtStart() {
  const std::filesystem::path program(unicode::Utf16ToUtf8(platform::ExecutableFileName()));
  std::error_code error;
  if (std::filesystem::exists(program.parent_path() / "fault-exit-at-start", error)) {
    std::_Exit(0);
  }
}

void BeforeOpen(const std::u16string& path, platform::Channel&) {
  if (Names(path, u"fault-hang")) {
    SignalInside(path);
    Hang();
  }
  if (Names(path, u"fault-spin")) {
    SignalInside(path);
    Burn(-1);
  }
  // Then the file is answered: only the plugin's budget gives it up.
  if (Names(path, u"fault-busy-twice")) Burn(2 * Budget());
  if (Names(path, u"fault-busy-half")) Burn(Budget() / 2);
  if (Names(path, u"fault-segv")) std::raise(SIGSEGV);
  if (Names(path, u"fault-abort")) std::abort();
  if (Names(path, u"fault-throw")) throw std::runtime_error("thrown out of the library");
  if (Names(path, u"fault-oom")) ExhaustMemory();
  if (Names(path, u"fault-exit")) std::_Exit(0);
}

bool InsteadOfReply(const std::u16string& path, platform::Channel& channel,
                    const std::vector<std::uint8_t>& reply) {
  const std::vector<std::uint8_t> frame = Frame(MessageKind::kReply, reply);
  if (Names(path, u"fault-garbage")) {
    std::vector<std::uint8_t> garbage(64);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37);
    SendRaw(channel, garbage);
    Hang();
  }
  if (Names(path, u"fault-truncated")) {
    SendRaw(channel, std::vector<std::uint8_t>(frame.begin(), frame.begin() + frame.size() / 2));
    std::_Exit(0);
  }
  if (Names(path, u"fault-oversized")) {
    std::vector<std::uint8_t> header(frame.begin(), frame.begin() + kHeaderSize);
    const std::uint32_t length = kMaxReplyBytes + 1;
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    SendRaw(channel, header);
    Hang();
  }
  if (Names(path, u"fault-slow")) {
    // The reply in pieces, a while apart: the plugin must put it together.
    for (std::size_t at = 0; at < frame.size(); at += 7) {
      const std::size_t end = std::min(frame.size(), at + 7);
      SendRaw(channel, std::vector<std::uint8_t>(frame.begin() + at, frame.begin() + end));
      if (at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  }
  return false;
}

}  // namespace avf::worker::faults
