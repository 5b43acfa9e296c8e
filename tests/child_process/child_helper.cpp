// The program that the tests of the Windows child-process layer start: it
// takes its end of the channel as the worker does and then does what its
// mode names, answering with a Report where the mode has something to say.
//
//   child_helper CHANNEL echo            messages back until an empty one
//   child_helper CHANNEL exit            ends at once, with code 3
//   child_helper CHANNEL crash           writes through a null pointer
//   child_helper CHANNEL pid-hang        sends its process id, then hangs
//   child_helper CHANNEL burn            works without end, using a core
//   child_helper CHANNEL watch-hang      ends when the plugin's end goes, else hangs
//   child_helper CHANNEL spawn           tries to start a program
//   child_helper CHANNEL write FOLDER    tries to make a file in FOLDER
//   child_helper CHANNEL commit MIB      tries to commit MIB MiB of memory
//   child_helper CHANNEL integrity       reports its token's integrity level
//   child_helper CHANNEL privileges      reports how many privileges its token holds
//   child_helper CHANNEL signal HEX      sets the event HEX would be if inherited
//   child_helper CHANNEL arguments ...   sends back the arguments after its mode
//   child_helper host PROGRAM            starts PROGRAM in pid-hang mode, prints
//                                        its process id, then hangs
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/process.h"
#include "tests/child_process/report.h"

namespace {

using avf::platform::Channel;
using avf::platform::kNoDeadline;
using avf::test::Report;

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

int Send(Channel& channel, const void* data, std::size_t size) {
  return avf::platform::SendAll(channel, data, size, kNoDeadline) == avf::platform::Transfer::kDone
             ? 0
             : 2;
}

int SendReport(Channel& channel, bool ok, DWORD detail) {
  const Report report{ok ? 1u : 0u, detail};
  return Send(channel, &report, sizeof report);
}

int Echo(Channel& channel) {
  std::vector<char> bytes;
  for (;;) {
    std::uint32_t size = 0;
    if (ReceiveExactly(channel, &size, sizeof size, kNoDeadline) != avf::platform::Transfer::kDone) {
      return 2;
    }
    if (size == 0) return 0;
    bytes.resize(size);
    if (ReceiveExactly(channel, bytes.data(), size, kNoDeadline) != avf::platform::Transfer::kDone) {
      return 2;
    }
    if (Send(channel, bytes.data(), size) != 0) return 2;
  }
}

int Spawn(Channel& channel) {
  const std::u16string self = avf::platform::ExecutableFileName();
  std::u16string line = u"\"" + self + u"\" none exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(Wide(self), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    return SendReport(channel, false, GetLastError());
  }
  TerminateProcess(started.hProcess, 1);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return SendReport(channel, true, 0);
}

int Write(Channel& channel, const std::u16string& folder) {
  const std::u16string name = folder + u"\\written-by-the-child.txt";
  const HANDLE file = CreateFileW(Wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SendReport(channel, false, GetLastError());
  CloseHandle(file);
  return SendReport(channel, true, 0);
}

int Commit(Channel& channel, const std::u16string& mebibytes) {
  const SIZE_T size = static_cast<SIZE_T>(std::stoul(std::string(mebibytes.begin(), mebibytes.end())))
                      << 20;
  void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) return SendReport(channel, false, GetLastError());
  VirtualFree(memory, 0, MEM_RELEASE);
  return SendReport(channel, true, 0);
}

// Reads `what` of this process's token into `buffer`; the system's error
// code, 0 on success.
DWORD ReadOwnToken(TOKEN_INFORMATION_CLASS what, void* buffer, DWORD room) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD size = 0;
  const BOOL got = GetTokenInformation(token, what, buffer, room, &size);
  const DWORD error = got ? 0 : GetLastError();
  CloseHandle(token);
  return error;
}

int Integrity(Channel& channel) {
  alignas(8) unsigned char buffer[256];
  if (const DWORD error = ReadOwnToken(TokenIntegrityLevel, buffer, sizeof buffer)) {
    return SendReport(channel, false, error);
  }
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  return SendReport(channel, true, *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u));
}

int Privileges(Channel& channel) {
  alignas(8) unsigned char buffer[4096];
  if (const DWORD error = ReadOwnToken(TokenPrivileges, buffer, sizeof buffer)) {
    return SendReport(channel, false, error);
  }
  return SendReport(channel, true, reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer)->PrivilegeCount);
}

// Sets the event that the handle value `hex` names, if this process holds
// it: the test sees whether its own event was set, so that another handle
// that has the same value here cannot be taken for it.
int Signal(Channel& channel, const std::u16string& hex) {
  const auto value = std::stoull(std::string(hex.begin(), hex.end()), nullptr, 16);
  const bool set = SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value))) != 0;
  return SendReport(channel, set, set ? 0 : GetLastError());
}

int Arguments(Channel& channel, const std::vector<std::u16string>& arguments) {
  const auto count = static_cast<std::uint32_t>(arguments.size() - 2);
  if (Send(channel, &count, sizeof count) != 0) return 2;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const auto length = static_cast<std::uint32_t>(arguments[i].size());
    if (Send(channel, &length, sizeof length) != 0 ||
        Send(channel, arguments[i].data(), length * sizeof(char16_t)) != 0) {
      return 2;
    }
  }
  return 0;
}

// Not started by the layer, so in no job: a stand-in for the host that the
// test can kill.
int Host(const std::u16string& program) {
  avf::platform::ChildProcess* child =
      avf::platform::StartChildProcess(program, {u"pid-hang"}, {});
  if (child == nullptr) return 2;
  DWORD pid = 0;
  if (ReceiveExactly(ChannelOf(*child), &pid, sizeof pid, kNoDeadline) !=
      avf::platform::Transfer::kDone) {
    return 2;
  }
  std::printf("%lu\n", static_cast<unsigned long>(pid));
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::u16string> arguments = avf::platform::CommandLineArguments(argc, argv);
  if (arguments.size() < 2) return 2;
  if (arguments[0] == u"host") return Host(arguments[1]);
  const std::u16string& mode = arguments[1];
  if (mode == u"exit") return 3;
  Channel* channel = avf::platform::TakeParentChannel(arguments[0]);
  if (channel == nullptr) return 2;
  const std::u16string parameter = arguments.size() > 2 ? arguments[2] : u"";
  if (mode == u"echo") return Echo(*channel);
  if (mode == u"crash") {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
  }
  if (mode == u"hang") Sleep(INFINITE);
  if (mode == u"burn") {
    volatile std::uint64_t sum = 0;
    for (std::uint64_t i = 0;; ++i) sum = sum + i;
  }
  if (mode == u"pid-hang") {
    const DWORD pid = GetCurrentProcessId();
    if (Send(*channel, &pid, sizeof pid) != 0) return 2;
    Sleep(INFINITE);
  }
  if (mode == u"watch-hang") {
    if (!avf::platform::ExitWhenParentCloses(*channel)) return 2;
    if (SendReport(*channel, true, 0) != 0) return 2;
    Sleep(INFINITE);
  }
  if (mode == u"spawn") return Spawn(*channel);
  if (mode == u"write") return Write(*channel, parameter);
  if (mode == u"commit") return Commit(*channel, parameter);
  if (mode == u"integrity") return Integrity(*channel);
  if (mode == u"privileges") return Privileges(*channel);
  if (mode == u"signal") return Signal(*channel, parameter);
  if (mode == u"arguments") return Arguments(*channel, arguments);
  return 2;
}
