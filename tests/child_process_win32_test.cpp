// The Windows side of platform/child_process.h on its own, with a helper
// program (tests/child_process/child_helper.cpp) in the worker's place:
// the channel, its deadlines and interruption, the job the program runs in,
// its token and the handles it gets. Where Wine does not enforce a limit
// that Windows does, the case checks what it can, then says so and is
// skipped there; on Windows it judges.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/long_path.h"
#include "platform/process.h"
#include "tests/child_process/report.h"
#include "testkit/scratch.h"

namespace avf {
namespace {

using platform::ChildProcess;
using platform::kNoDeadline;
using platform::Transfer;
using test::Report;

// A bound on waits for what must happen: far beyond any machine's time,
// there only so that a fault fails the case instead of hanging it.
constexpr DWORD kGuardMs = 60000;

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::u16string HelperPath() {
  std::u16string self = platform::ExecutableFileName();
  self.resize(self.find_last_of(u"\\/") + 1);
  return self + u"avf-child-helper.exe";
}

// A started helper, ended with the case.
struct Started {
  ChildProcess* child = nullptr;
  explicit Started(std::vector<std::u16string> arguments, std::uint64_t memory_limit = 0,
                   const std::u16string& program = HelperPath()) {
    platform::ChildOptions options;
    options.memory_limit = memory_limit;
    child = platform::StartChildProcess(program, arguments, options);
  }
  ~Started() { platform::EndChildProcess(child); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  platform::Channel& Channel() { return ChannelOf(*child); }
};

Report Probe(const std::vector<std::u16string>& arguments, std::uint64_t memory_limit = 0) {
  Started started(arguments, memory_limit);
  Report report{2, 0};
  EXPECT_NE(started.child, nullptr);
  if (started.child == nullptr) return report;
  EXPECT_EQ(ReceiveExactly(started.Channel(), &report, sizeof report, kNoDeadline), Transfer::kDone);
  return report;
}

// Sends `message` to an echoing helper and checks that it comes back whole.
void ExpectEcho(platform::Channel& channel, const std::string& message) {
  const auto size = static_cast<std::uint32_t>(message.size());
  ASSERT_EQ(SendAll(channel, &size, sizeof size, kNoDeadline), Transfer::kDone);
  ASSERT_EQ(SendAll(channel, message.data(), message.size(), kNoDeadline), Transfer::kDone);
  std::string back(message.size(), '\0');
  ASSERT_EQ(ReceiveExactly(channel, back.data(), back.size(), kNoDeadline), Transfer::kDone);
  EXPECT_TRUE(back == message) << message.size() << " bytes came back changed";
}

// The helper's process, opened by the id it sends first.
HANDLE OpenReportedProcess(platform::Channel& channel) {
  DWORD pid = 0;
  if (ReceiveExactly(channel, &pid, sizeof pid, kNoDeadline) != Transfer::kDone) return nullptr;
  return OpenProcess(SYNCHRONIZE, FALSE, pid);
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(WindowsChildProcess, EchoesMessagesOfEverySize) {
  Started started({u"echo"});
  ASSERT_NE(started.child, nullptr);
  const struct {
    std::size_t size;
    const char* why;
  } cases[] = {
      {1, "a single byte"},
      {64 * 1024, "exactly the pipe's buffer"},
      {64 * 1024 + 1, "one byte more than the pipe holds: the write waits for the reader"},
      {3 * 1024 * 1024, "a large reply, read in many pieces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectEcho(started.Channel(), Pattern(c.size));
  }
  EXPECT_TRUE(ChildProcessRunning(*started.child));
}

// Arguments with the characters that quoting must carry through the
// command line, which Windows passes as one text.
TEST(WindowsChildProcess, ArgumentsArriveAsGiven) {
  const std::vector<std::u16string> given = {
      u"plain",
      u"with space",
      u"",                              // an empty argument still counts
      u"say \"quoted\"",                // quotes inside
      u"C:\\folder\\",                 // a trailing backslash before the closing quote
      u"back\\\\\"slashes",              // backslashes before a quote
      u"\u00e9t\u00e9 \u65e5\u672c \U0001F3AC",  // beyond ASCII and the BMP
  };
  std::vector<std::u16string> arguments = {u"arguments"};
  arguments.insert(arguments.end(), given.begin(), given.end());
  Started started(arguments);
  ASSERT_NE(started.child, nullptr);
  std::uint32_t count = 0;
  ASSERT_EQ(ReceiveExactly(started.Channel(), &count, sizeof count, kNoDeadline), Transfer::kDone);
  ASSERT_EQ(count, given.size());
  for (const std::u16string& expected : given) {
    std::uint32_t length = 0;
    ASSERT_EQ(ReceiveExactly(started.Channel(), &length, sizeof length, kNoDeadline),
              Transfer::kDone);
    std::u16string got(length, u'\0');
    ASSERT_EQ(ReceiveExactly(started.Channel(), got.data(), length * sizeof(char16_t), kNoDeadline),
              Transfer::kDone);
    EXPECT_TRUE(got == expected) << "argument " << (&expected - given.data()) << " changed";
  }
}

TEST(WindowsChildProcess, ReceiveTimesOutOnAHangAndTheInterruptionEndsIt) {
  Started started({u"pid-hang"});
  ASSERT_NE(started.child, nullptr);
  const HANDLE process = OpenReportedProcess(started.Channel());
  ASSERT_NE(process, nullptr) << GetLastError();
  char byte = 0;
  // The helper never sends again: the deadline must end the wait.
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  EXPECT_EQ(ReceiveExactly(started.Channel(), &byte, 1, soon), Transfer::kTimedOut);
  EXPECT_TRUE(ChildProcessRunning(*started.child));
  InterruptChildProcess(*started.child);
  EXPECT_EQ(WaitForSingleObject(process, kGuardMs), WAIT_OBJECT_0);
  EXPECT_FALSE(ChildProcessRunning(*started.child));
  // Once interrupted, a channel moves nothing.
  EXPECT_EQ(SendAll(started.Channel(), &byte, 1, kNoDeadline), Transfer::kClosed);
  InterruptChildProcess(*started.child);  // again: harmless
  CloseHandle(process);
}

// The processor time the plugin reads for a child grows while the child
// works and stays put while it waits, and there is none once it ended. Wine
// answers GetProcessTimes for another process with times that do not grow:
// there the case says so, and the worker's time limit alone ends a worker
// that loops.
TEST(WindowsChildProcess, TheProcessorTimeOfAChildGrowsWhileItWorks) {
  using std::chrono::milliseconds;
  Started waiting({u"hang"});
  Started working({u"burn"});
  ASSERT_NE(waiting.child, nullptr);
  ASSERT_NE(working.child, nullptr);
  const std::optional<std::chrono::nanoseconds> waited = platform::ChildCpuTime(*waiting.child);
  const std::optional<std::chrono::nanoseconds> first = platform::ChildCpuTime(*working.child);
  ASSERT_TRUE(waited.has_value());
  ASSERT_TRUE(first.has_value());
  if (UnderWine()) {
    GTEST_SKIP() << "Wine gives another process's processor time as it was at its start: the "
                    "worker's processor-time bound does not apply there";
  }
  // A bound only so that a fault fails the case instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + milliseconds(kGuardMs);
  std::optional<std::chrono::nanoseconds> now = first;
  while (now && *now - *first < milliseconds(200) && std::chrono::steady_clock::now() < give_up) {
    Sleep(10);
    now = platform::ChildCpuTime(*working.child);
  }
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(*now - *first, milliseconds(200)) << "the working child's time did not grow";
  const std::optional<std::chrono::nanoseconds> still = platform::ChildCpuTime(*waiting.child);
  ASSERT_TRUE(still.has_value());
  EXPECT_LT(*still - *waited, milliseconds(100)) << "a waiting child's time grew";
  InterruptChildProcess(*working.child);
  for (auto end = std::chrono::steady_clock::now() + milliseconds(kGuardMs);
       ChildProcessRunning(*working.child) && std::chrono::steady_clock::now() < end;) {
    Sleep(10);
  }
  EXPECT_FALSE(platform::ChildCpuTime(*working.child).has_value()) << "an ended child has a time";
}

// A transfer that waits without deadline, on another thread, for a helper
// that neither reads nor writes: only the interruption can end it.
TEST(WindowsChildProcess, AnInterruptionWakesAWaitingTransfer) {
  const std::string bytes = Pattern(1024 * 1024);  // beyond what the pipe holds
  const struct {
    bool send;
    const char* why;
  } cases[] = {
      {false, "a receive of a reply that never comes"},
      {true, "a send that the helper never reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Started started({u"pid-hang"});
    ASSERT_NE(started.child, nullptr);
    const HANDLE process = OpenReportedProcess(started.Channel());
    ASSERT_NE(process, nullptr) << GetLastError();
    Transfer waited = Transfer::kDone;
    std::thread waiter([&] {
      char byte = 0;
      waited = c.send ? SendAll(started.Channel(), bytes.data(), bytes.size(), kNoDeadline)
                      : ReceiveExactly(started.Channel(), &byte, 1, kNoDeadline);
    });
    InterruptChildProcess(*started.child);
    waiter.join();
    EXPECT_EQ(waited, Transfer::kClosed);
    EXPECT_EQ(WaitForSingleObject(process, kGuardMs), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

TEST(WindowsChildProcess, EndingAHangingChildEndsItsProcess) {
  Started started({u"pid-hang"});
  ASSERT_NE(started.child, nullptr);
  const HANDLE process = OpenReportedProcess(started.Channel());
  ASSERT_NE(process, nullptr) << GetLastError();
  platform::EndChildProcess(started.child);
  started.child = nullptr;
  // Killed, not merely let go of: the helper would hang for ever.
  EXPECT_EQ(WaitForSingleObject(process, kGuardMs), WAIT_OBJECT_0);
  CloseHandle(process);
}

TEST(WindowsChildProcess, ASendThatCannotGoTimesOut) {
  Started started({u"hang"});
  ASSERT_NE(started.child, nullptr);
  // More than the pipe's buffer, which a helper that reads nothing never
  // empties.
  const std::string bytes = Pattern(1024 * 1024);
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  EXPECT_EQ(SendAll(started.Channel(), bytes.data(), bytes.size(), soon), Transfer::kTimedOut);
}

// A program that ends, however, closes the channel: a crash must end it
// too, without an error dialog that would keep it (and its end) open.
TEST(WindowsChildProcess, AClosedChannelIsSeen) {
  const struct {
    const char16_t* mode;
    const char* why;
  } cases[] = {
      {u"exit", "the program returns"},
      {u"crash", "the program crashes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Started started({c.mode});
    ASSERT_NE(started.child, nullptr);
    char byte = 0;
    EXPECT_EQ(ReceiveExactly(started.Channel(), &byte, 1, kNoDeadline), Transfer::kClosed);
    EXPECT_EQ(SendAll(started.Channel(), &byte, 1, kNoDeadline), Transfer::kClosed);
  }
}

TEST(WindowsChildProcess, AProgramThatCannotStartIsNoChild) {
  test::ScratchFolder scratch;
  const struct {
    std::u16string program;
    const char* why;
  } cases[] = {
      {u"", "no name"},
      {scratch.Host(u"missing.exe"), "no such file"},
      {scratch.Host(u""), "a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(platform::StartChildProcess(c.program, {u"echo"}, {}), nullptr);
  }
}

TEST(WindowsChildProcess, StartsFromAFolderWithALongName) {
  test::ScratchFolder scratch;
  std::u16string folder = scratch.Host(u"");
  while (folder.size() < platform::kOrdinaryPathLimit + 20) {
    folder += u"\\a folder name of fifty characters for the long path";
    ASSERT_TRUE(CreateDirectoryW(Wide(platform::LongPathForm(folder)), nullptr)) << GetLastError();
  }
  const std::u16string program = folder + u"\\avf-child-helper.exe";
  ASSERT_TRUE(CopyFileW(Wide(platform::LongPathForm(HelperPath())),
                        Wide(platform::LongPathForm(program)), FALSE))
      << GetLastError();
  {
    Started started({u"echo"}, 0, program);
    if (started.child == nullptr && UnderWine()) {
      GTEST_SKIP() << "Wine starts no program whose name is " << platform::kOrdinaryPathLimit
                   << " characters or longer, in the long form or (but now and then) by the "
                      "short form of its folder";
    }
    ASSERT_NE(started.child, nullptr);
    ExpectEcho(started.Channel(), "from the long folder");
  }
  // ScratchFolder's removal cannot take names this long: the long form can.
  ASSERT_TRUE(DeleteFileW(Wide(platform::LongPathForm(program))));
  while (folder.size() > scratch.Host(u"").size()) {
    RemoveDirectoryW(Wide(platform::LongPathForm(folder)));
    folder.resize(folder.find_last_of(u'\\'));
  }
}

// The test stands in for the user's session, the helper in host mode for
// the file manager: the host is killed, and with its handles the job goes,
// and the worker with it.
TEST(WindowsChildProcess, TheWorkerDiesWithTheHost) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::u16string helper = HelperPath();
  std::u16string line = u"\"" + helper + u"\" host \"" + helper + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(CreateProcessW(Wide(helper), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                             nullptr, TRUE, 0, nullptr, nullptr, &startup, &host))
      << GetLastError();
  CloseHandle(write_end);
  CloseHandle(host.hThread);
  std::string text;
  char c = 0;
  DWORD read = 0;
  while (ReadFile(read_end, &c, 1, &read, nullptr) && read == 1 && c != '\n') text += c;
  CloseHandle(read_end);
  ASSERT_FALSE(text.empty()) << "the host helper started no worker";
  const HANDLE worker = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(text));
  ASSERT_NE(worker, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT) << "the worker should run yet";
  TerminateProcess(host.hProcess, 9);
  EXPECT_EQ(WaitForSingleObject(host.hProcess, kGuardMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(worker, kGuardMs), WAIT_OBJECT_0)
      << "the worker outlived its host";
  TerminateProcess(worker, 1);  // one that outlived it must not outlive the test
  CloseHandle(worker);
  CloseHandle(host.hProcess);
}

// A pipe pair as the layer makes it, the client end inheritable.
void MakeHandMadePipe(const wchar_t* name, DWORD server_access, DWORD client_access,
                      HANDLE& server, HANDLE& client) {
  server = CreateNamedPipeW(name, server_access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  client = CreateFileW(name, client_access, 0, &inherit, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

// The program's own watch of the plugin's end, apart from the job that
// would end it too: the helper is started here by hand, with a channel
// made as the layer makes one, in no job, and only the channel's close is
// left to end it.
TEST(WindowsChildProcess, TheProgramEndsWhenThePluginsEndCloses) {
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = nullptr, pipe_end = nullptr, life = nullptr, life_end = nullptr;
  MakeHandMadePipe((L"\\\\.\\pipe\\avf-test-data-" + tag).c_str(), PIPE_ACCESS_DUPLEX,
                   GENERIC_READ | GENERIC_WRITE, pipe, pipe_end);
  MakeHandMadePipe((L"\\\\.\\pipe\\avf-test-life-" + tag).c_str(), PIPE_ACCESS_OUTBOUND,
                   GENERIC_READ, life, life_end);
  ASSERT_NE(pipe_end, INVALID_HANDLE_VALUE);
  ASSERT_NE(life_end, INVALID_HANDLE_VALUE);
  const std::u16string helper = HelperPath();
  wchar_t channel[64];
  swprintf(channel, 64, L"--avf-channel=%llx,%llx",
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pipe_end)),
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(life_end)));
  std::wstring line = L"\"" + std::wstring(Wide(helper)) + L"\" " + channel + L" watch-hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(Wide(helper), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &started))
      << GetLastError();
  CloseHandle(started.hThread);
  CloseHandle(pipe_end);
  CloseHandle(life_end);
  // Its report says that the watch is in place.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report report{};
  DWORD read = 0;
  if (!ReadFile(pipe, &report, sizeof report, nullptr, &overlapped)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(GetOverlappedResult(pipe, &overlapped, &read, TRUE));
  ASSERT_EQ(read, sizeof report);
  CloseHandle(overlapped.hEvent);
  EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), WAIT_TIMEOUT) << "it should wait yet";
  CloseHandle(pipe);
  CloseHandle(life);
  EXPECT_EQ(WaitForSingleObject(started.hProcess, kGuardMs), WAIT_OBJECT_0)
      << "the program outlived the plugin's end";
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  EXPECT_EQ(code, 0u);
  TerminateProcess(started.hProcess, 1);
  CloseHandle(started.hProcess);
}

TEST(WindowsChildProcess, TheWorkerStartsNoProgram) {
  const Report report = Probe({u"spawn"});
  if (report.ok == 1 && UnderWine()) {
    GTEST_SKIP() << "Wine does not enforce a job's limit of active processes";
  }
  EXPECT_EQ(report.ok, 0u) << "the worker started a program";
  EXPECT_EQ(report.detail, static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_QUOTA));
}

TEST(WindowsChildProcess, TheWorkerRunsAtLowIntegrity) {
  const Report report = Probe({u"integrity"});
  ASSERT_EQ(report.ok, 1u) << "no integrity level to read: error " << report.detail;
  if (report.detail != SECURITY_MANDATORY_LOW_RID && UnderWine()) {
    GTEST_SKIP() << "Wine keeps a token's integrity level: setting it succeeds and changes "
                    "nothing, the worker runs at the host's level ("
                 << std::hex << report.detail << ")";
  }
  EXPECT_EQ(report.detail, static_cast<std::uint32_t>(SECURITY_MANDATORY_LOW_RID));
}

// Every privilege is dropped but the one to pass through folders, which
// every token has and reading files needs.
TEST(WindowsChildProcess, TheWorkerHoldsNoPrivilegeButTraversal) {
  const Report report = Probe({u"privileges"});
  ASSERT_EQ(report.ok, 1u) << "no privileges to read: error " << report.detail;
  if (report.detail > 1 && UnderWine()) {
    GTEST_SKIP() << "Wine starts the program with the host's privileges (" << report.detail
                 << "), not with the restricted token it was given";
  }
  EXPECT_LE(report.detail, 1u);
}

TEST(WindowsChildProcess, TheWorkerWritesNowhereTheUserCan) {
  test::ScratchFolder scratch;
  const std::u16string folder = scratch.Host(u"");
  // The test, as the user, can write there.
  const std::u16string own = folder + u"\\written-by-the-test.txt";
  const HANDLE file = CreateFileW(Wide(own), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
  const Report report = Probe({u"write", folder});
  if (report.ok == 1 && UnderWine()) {
    GTEST_SKIP() << "Wine does not enforce integrity levels on files";
  }
  EXPECT_EQ(report.ok, 0u) << "the worker wrote into the user's folder";
  EXPECT_EQ(report.detail, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

TEST(WindowsChildProcess, TheWorkerCommitsNoMoreThanItsLimit) {
  constexpr std::uint64_t kLimit = 256ull << 20;
  const Report within = Probe({u"commit", u"64"}, kLimit);
  EXPECT_EQ(within.ok, 1u) << "64 MiB under a 256 MiB limit failed: error " << within.detail;
  const Report beyond = Probe({u"commit", u"512"}, kLimit);
  if (beyond.ok == 1 && UnderWine()) {
    GTEST_SKIP() << "Wine does not enforce a job's limit of process memory";
  }
  EXPECT_EQ(beyond.ok, 0u) << "512 MiB under a 256 MiB limit were committed";
}

// An inheritable handle of the host's that is not the channel's must not
// reach the worker: hosts leave such handles about.
TEST(WindowsChildProcess, TheWorkerInheritsOnlyTheChannel) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  wchar_t hex[32];
  swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  Probe({u"signal", std::u16string(reinterpret_cast<char16_t*>(hex))});
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the worker holds the host's event";
  CloseHandle(event);
}

TEST(WindowsChildProcess, ManyStartsLeaveNoHandleBehind) {
  // One round first: the layer's first use loads what it keeps for good.
  { Started warm({u"echo"}); }
  DWORD before = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  for (int round = 0; round < 60; ++round) {
    switch (round % 3) {
      case 0: {
        Started started({u"echo"});
        ASSERT_NE(started.child, nullptr);
        ExpectEcho(started.Channel(), "round");
        break;
      }
      case 1: {
        Started started({u"hang"});
        ASSERT_NE(started.child, nullptr);
        InterruptChildProcess(*started.child);
        break;
      }
      default: {
        Started started({u"exit"});
        ASSERT_NE(started.child, nullptr);
        char byte = 0;
        EXPECT_EQ(ReceiveExactly(started.Channel(), &byte, 1, kNoDeadline), Transfer::kClosed);
      }
    }
  }
  DWORD after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
}

TEST(WindowsChildProcess, AChannelArgumentIsTakenOnlyWhenItNamesPipes) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t hex[32];
  swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  const std::u16string not_a_pipe(reinterpret_cast<char16_t*>(hex));
  const struct {
    std::u16string argument;
    const char* why;
  } cases[] = {
      {u"", "empty"},
      {u"echo", "a mode, not a channel"},
      {u"--avf-channel=", "no handles"},
      {u"--avf-channel=4", "one handle of two"},
      {u"--avf-channel=zz,4", "not hexadecimal"},
      {u"--avf-channel=" + not_a_pipe + u"," + not_a_pipe, "handles that are no pipes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(platform::TakeParentChannel(c.argument), nullptr);
  }
  CloseHandle(event);
}

}  // namespace
}  // namespace avf
