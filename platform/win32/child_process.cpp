#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

#include "platform/child_process.h"
#include "platform/long_path.h"

namespace avf::platform {

// Both ends are overlapped named pipes, so that every wait can end at a
// deadline or at an interruption. `life` is a second pipe that carries no
// bytes: the started program keeps a read pending on it, which fails as soon
// as the plugin's end is closed (the data pipe cannot be watched so without
// taking bytes from it). `interrupt` is the plugin's: a manual-reset event
// that an interruption sets, waking a transfer on another thread;
// `interrupted` says the same without a call to the system (each is a trip
// to the server under Wine).
struct Channel {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE life = INVALID_HANDLE_VALUE;
  HANDLE read_done = nullptr;
  HANDLE write_done = nullptr;
  HANDLE interrupt = nullptr;
  std::atomic<bool> interrupted{false};
};

// `job` kills the program when the last handle to it closes: ours here, or
// the system's when the host ends in any way.
struct ChildProcess {
  Channel channel;
  HANDLE process = nullptr;
  HANDLE job = nullptr;
};

namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

constexpr std::u16string_view kChannelArgumentPrefix = u"--avf-channel=";
constexpr DWORD kPipeBufferSize = 64 * 1024;
// A transfer is cut into calls of at most this many bytes.
constexpr DWORD kMostPerCall = 1u << 30;
// A killed process is gone at once unless the kernel holds it in I/O that
// cannot be cancelled (a dead network share): it is then left to end on its
// own rather than holding the host's thread.
constexpr DWORD kEndWaitMs = 2000;

void CloseQuietly(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

void CloseChannel(Channel& channel) {
  CloseQuietly(channel.pipe);
  CloseQuietly(channel.life);
  CloseQuietly(channel.read_done);
  CloseQuietly(channel.write_done);
  CloseQuietly(channel.interrupt);
}

// Milliseconds from now to `deadline` for a wait, rounded up.
DWORD WaitTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

bool Interrupted(const Channel& channel) {
  return channel.interrupted.load(std::memory_order_acquire);
}

// One read or write of up to `size` bytes; `done` gets the count moved.
Transfer OneCall(Channel& channel, bool write, void* data, DWORD size, Deadline deadline,
                 DWORD& done) {
  done = 0;
  if (Interrupted(channel)) return Transfer::kClosed;
  OVERLAPPED overlapped{};
  // The call resets the event as it starts.
  overlapped.hEvent = write ? channel.write_done : channel.read_done;
  const BOOL started = write ? WriteFile(channel.pipe, data, size, nullptr, &overlapped)
                             : ReadFile(channel.pipe, data, size, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return Transfer::kClosed;
  Transfer outcome = Transfer::kDone;
  if (!started) {
    const HANDLE waited[2] = {overlapped.hEvent, channel.interrupt};
    const DWORD count = channel.interrupt != nullptr ? 2 : 1;
    for (;;) {
      const DWORD woken = WaitForMultipleObjects(count, waited, FALSE, WaitTimeout(deadline));
      if (woken == WAIT_OBJECT_0) break;
      // A wait's clock may run a little short of the deadline's.
      if (woken == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) continue;
      outcome = woken == WAIT_TIMEOUT ? Transfer::kTimedOut : Transfer::kClosed;
      // The call must be over before its buffer and OVERLAPPED go: a
      // cancelled pipe call ends at once.
      CancelIoEx(channel.pipe, &overlapped);
      break;
    }
  }
  const BOOL finished = GetOverlappedResult(channel.pipe, &overlapped, &done, TRUE);
  if (outcome != Transfer::kDone) return outcome;
  if (!finished) return Transfer::kClosed;
  // A read of nothing is the other end's orderly close; a write of nothing
  // would only come again.
  if (done == 0) return Transfer::kClosed;
  return Transfer::kDone;
}

Transfer Move(Channel& channel, bool write, char* bytes, std::size_t size, Deadline deadline) {
  while (size > 0) {
    const DWORD chunk = size > kMostPerCall ? kMostPerCall : static_cast<DWORD>(size);
    DWORD done = 0;
    const Transfer outcome = OneCall(channel, write, bytes, chunk, deadline, done);
    if (outcome != Transfer::kDone) return outcome;
    bytes += done;
    size -= done;
  }
  return Transfer::kDone;
}

std::u16string Hex(std::uintptr_t value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// Parses the hexadecimal `text` whole; false when it is not that.
bool ParseHex(std::u16string_view text, std::uintptr_t& value) {
  if (text.empty() || text.size() > 2 * sizeof value) return false;
  value = 0;
  for (const char16_t c : text) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uintptr_t>(digit);
  }
  return true;
}

// Appends `argument` to `line` as the C runtime's and CommandLineToArgvW's
// parsing takes it back: quoted, with quotes and the backslashes before them
// or before the closing quote doubled.
void AppendArgument(std::u16string& line, std::u16string_view argument) {
  if (!line.empty()) line += u' ';
  line += u'"';
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, u'\\');
  line += u'"';
}

// A pipe of one instance only, under a name no other pipe has: its first
// instance is ours, and once our client end is connected nobody else can
// connect to it. The server end stays with the plugin; the client end is
// made for the program and is not inheritable until it is handed over.
bool MakePipe(bool duplex, HANDLE& server, HANDLE& client) {
  static std::atomic<unsigned> serial{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::u16string name = u"\\\\.\\pipe\\avfields-" + Hex(GetCurrentProcessId()) + u"-" +
                              Hex(++serial) + u"-" +
                              Hex(static_cast<std::uintptr_t>(now.QuadPart));
  const DWORD open_mode = (duplex ? PIPE_ACCESS_DUPLEX : PIPE_ACCESS_OUTBOUND) |
                          FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
  server = CreateNamedPipeW(Wide(name.c_str()), open_mode,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                PIPE_REJECT_REMOTE_CLIENTS,
                            1, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return false;
  // Anonymous to the server: the plugin's end could not act as the program.
  client = CreateFileW(Wide(name.c_str()), duplex ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, 0,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                       nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    CloseQuietly(server);
    return false;
  }
  // The client's open has connected the pipe already; a connect confirms it.
  OVERLAPPED overlapped{};
  if (!ConnectNamedPipe(server, &overlapped) && GetLastError() == ERROR_PIPE_CONNECTED) {
    return true;
  }
  CancelIoEx(server, &overlapped);
  DWORD ignored = 0;
  GetOverlappedResult(server, &overlapped, &ignored, TRUE);
  CloseQuietly(server);
  CloseQuietly(client);
  return false;
}

// The device that reads as empty and takes every write, for the program's
// standard input and output.
HANDLE OpenNull() {
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// A copy of the host's standard error for the program, or the null device
// where there is none: a GUI host has none, and console handles of older
// systems are no kernel handles and cannot be handed over by list.
HANDLE StandardErrorCopy() {
  const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      (reinterpret_cast<std::uintptr_t>(own) & 3) != 3 &&
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  return OpenNull();
}

// The calls for the program's token live in advapi32, which the module
// does not import (it imports from kernel32 and the C runtime only): they
// are looked up in the system's copy when first needed.
struct TokenCalls {
  decltype(&OpenProcessToken) open_process_token = nullptr;
  decltype(&CreateRestrictedToken) create_restricted_token = nullptr;
  decltype(&SetTokenInformation) set_token_information = nullptr;
  decltype(&CreateProcessAsUserW) create_process_as_user = nullptr;
};

const TokenCalls& Advapi() {
  static const TokenCalls calls = [] {
    TokenCalls found;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return found;
    const std::wstring name = std::wstring(folder, length) + L"\\advapi32.dll";
    // Kept loaded for the process's life: every Windows process has it.
    const HMODULE module = LoadLibraryW(name.c_str());
    if (module == nullptr) return found;
    const auto find = [module](auto& entry, const char* symbol) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
          reinterpret_cast<void*>(GetProcAddress(module, symbol)));
    };
    find(found.open_process_token, "OpenProcessToken");
    find(found.create_restricted_token, "CreateRestrictedToken");
    find(found.set_token_information, "SetTokenInformation");
    find(found.create_process_as_user, "CreateProcessAsUserW");
    return found;
  }();
  return calls;
}

// The program's token: the host's with every privilege but the one to
// traverse folders dropped, at low integrity, so that the program can read
// what the user can but write nowhere the user can (files and folders are of
// medium integrity unless marked otherwise) nor reach the host's or other
// processes and windows. nullptr when the system cannot make it.
HANDLE MakeProgramToken() {
  const TokenCalls& calls = Advapi();
  if (calls.open_process_token == nullptr || calls.create_restricted_token == nullptr ||
      calls.set_token_information == nullptr || calls.create_process_as_user == nullptr) {
    return nullptr;
  }
  HANDLE own = nullptr;
  if (!calls.open_process_token(GetCurrentProcess(),
                                TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY |
                                    TOKEN_ADJUST_DEFAULT,
                                &own)) {
    return nullptr;
  }
  HANDLE restricted = nullptr;
  const BOOL made = calls.create_restricted_token(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0,
                                                  nullptr, 0, nullptr, &restricted);
  CloseHandle(own);
  if (!made) return nullptr;
  SID low{};
  low.Revision = SID_REVISION;
  low.SubAuthorityCount = 1;
  low.IdentifierAuthority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  low.SubAuthority[0] = SECURITY_MANDATORY_LOW_RID;
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Sid = &low;
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  if (!calls.set_token_information(restricted, TokenIntegrityLevel, &label,
                                   sizeof label + sizeof low)) {
    CloseHandle(restricted);
    return nullptr;
  }
  return restricted;
}

// The job the program runs in: it dies with the job's last handle, may start
// no process of its own, may commit no more than `memory_limit` bytes (0: no
// limit), ends without an error dialog on a crash, and may not touch the
// user's desktop, clipboard or system settings.
HANDLE MakeJob(std::uint64_t memory_limit) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  limits.BasicLimitInformation.ActiveProcessLimit = 1;
  if (memory_limit != 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit =
        memory_limit > SIZE_MAX ? SIZE_MAX : static_cast<SIZE_T>(memory_limit);
  }
  JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
  ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                           JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                           JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                           JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS |
                           JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Handles that the program gets, and nothing else: inheritable only for the
// moment of the start, so that another thread of the host starting a program
// of its own can hardly pick them up.
class HandedOver {
 public:
  explicit HandedOver(std::initializer_list<HANDLE> handles) : count_(0) {
    for (const HANDLE handle : handles) handles_[count_++] = handle;
  }
  ~HandedOver() {
    for (DWORD i = 0; i < count_; ++i) CloseQuietly(handles_[i]);
  }
  HandedOver(const HandedOver&) = delete;
  HandedOver& operator=(const HandedOver&) = delete;

  bool Valid() const {
    for (DWORD i = 0; i < count_; ++i) {
      if (handles_[i] == nullptr || handles_[i] == INVALID_HANDLE_VALUE) return false;
    }
    return true;
  }
  void Inheritable(bool on) {
    for (DWORD i = 0; i < count_; ++i) {
      SetHandleInformation(handles_[i], HANDLE_FLAG_INHERIT, on ? HANDLE_FLAG_INHERIT : 0);
    }
  }
  HANDLE* List() { return handles_; }
  DWORD Count() const { return count_; }
  HANDLE operator[](DWORD i) const { return handles_[i]; }

 private:
  HANDLE handles_[5] = {};
  DWORD count_;
};

// The program's folder of the moment: the system folder, which is short and
// always there. The host's would be whatever folder the user browses, and a
// process's current folder cannot be deleted while it runs.
std::u16string SystemFolder() {
  char16_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(Wide(folder), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(folder, length);
}

// The name to start `program` by. Programs start by ordinary names only
// (Wine and older Windows refuse the long form): a name past the ordinary
// limit goes with its folder in the short form where the volume keeps short
// names and the whole fits, else in the long form, which newer Windows take.
// The file's own name stays as it is, so that the program sees its real name.
std::u16string StartName(const std::u16string& program) {
  if (program.size() < kOrdinaryPathLimit) return program;
  const std::u16string long_form = LongPathForm(program);
  const std::size_t slash = long_form.find_last_of(u'\\');
  const std::u16string folder = long_form.substr(0, slash);
  const DWORD room = GetShortPathNameW(Wide(folder.c_str()), nullptr, 0);
  if (room == 0) return long_form;
  std::u16string short_form(room, u'\0');
  const DWORD length = GetShortPathNameW(Wide(folder.c_str()), Wide(short_form.data()), room);
  if (length == 0 || length >= room) return long_form;
  short_form.resize(length);
  if (short_form.starts_with(u"\\\\?\\UNC\\")) {
    short_form.replace(0, 8, u"\\\\");
  } else if (short_form.starts_with(u"\\\\?\\")) {
    short_form.erase(0, 4);
  }
  short_form += long_form.substr(slash);
  return short_form.size() < kOrdinaryPathLimit ? short_form : long_form;
}

// The process, started suspended and set going once the job holds it;
// nullptr when it cannot be started or put in the job.
HANDLE LaunchOnce(const std::u16string& program, std::u16string& command_line, HANDLE token,
                  HandedOver& handed, HANDLE job, DWORD extra_flags) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.List(),
                                handed.Count() * sizeof(HANDLE), nullptr, nullptr)) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handed[2];
    startup.StartupInfo.hStdOutput = handed[3];
    startup.StartupInfo.hStdError = handed[4];
    startup.lpAttributeList = attributes;
    const std::u16string folder = SystemFolder();
    const DWORD flags = CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW |
                        CREATE_UNICODE_ENVIRONMENT | extra_flags;
    const wchar_t* application = Wide(program.c_str());
    const wchar_t* current = folder.empty() ? nullptr : Wide(folder.c_str());
    handed.Inheritable(true);
    created = Advapi().create_process_as_user(token, application, Wide(command_line.data()),
                                              nullptr, nullptr, TRUE, flags, nullptr, current,
                                              &startup.StartupInfo, &started);
    handed.Inheritable(false);
  }
  DeleteProcThreadAttributeList(attributes);
  if (!created) return nullptr;
  if (!AssignProcessToJobObject(job, started.hProcess)) {
    TerminateProcess(started.hProcess, 1);
    WaitForSingleObject(started.hProcess, kEndWaitMs);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return nullptr;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return started.hProcess;
}

// Before Windows 8 a process in a job cannot join a second one: a host
// started in a job (by a launcher, or the compatibility assistant) gets its
// worker out of that job where the job lets it, and into ours.
HANDLE Launch(const std::u16string& program, std::u16string& command_line, HANDLE token,
              HandedOver& handed, HANDLE job) {
  if (const HANDLE process = LaunchOnce(program, command_line, token, handed, job, 0)) {
    return process;
  }
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return nullptr;
  return LaunchOnce(program, command_line, token, handed, job, CREATE_BREAKAWAY_FROM_JOB);
}

}  // namespace

ChildProcess* StartChildProcess(const std::u16string& program,
                                const std::vector<std::u16string>& arguments,
                                const ChildOptions& options) {
  if (program.empty()) return nullptr;
  auto* child = new (std::nothrow) ChildProcess;
  if (child == nullptr) return nullptr;
  Channel& channel = child->channel;
  HANDLE pipe_end = nullptr;
  HANDLE life_end = nullptr;
  HANDLE token = nullptr;
  bool ok = MakePipe(true, channel.pipe, pipe_end) && MakePipe(false, channel.life, life_end);
  channel.read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  channel.write_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  channel.interrupt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ok = ok && channel.read_done != nullptr && channel.write_done != nullptr &&
       channel.interrupt != nullptr;
  if (ok) child->job = MakeJob(options.memory_limit);
  if (ok && child->job != nullptr) token = MakeProgramToken();
  {
    HandedOver handed{pipe_end, life_end, OpenNull(), OpenNull(), StandardErrorCopy()};
    if (ok && child->job != nullptr && token != nullptr && handed.Valid()) {
      const std::u16string name = StartName(program);
      std::u16string command_line;
      AppendArgument(command_line, name);
      AppendArgument(command_line, std::u16string(kChannelArgumentPrefix) +
                                       Hex(reinterpret_cast<std::uintptr_t>(pipe_end)) + u"," +
                                       Hex(reinterpret_cast<std::uintptr_t>(life_end)));
      for (const std::u16string& argument : arguments) AppendArgument(command_line, argument);
      child->process = Launch(name, command_line, token, handed, child->job);
    }
  }  // the program holds its own copies now: ours go, so that its end's close is seen
  CloseQuietly(token);
  if (child->process == nullptr) {
    CloseChannel(channel);
    CloseQuietly(child->job);
    delete child;
    return nullptr;
  }
  return child;
}

Channel& ChannelOf(ChildProcess& child) { return child.channel; }

// The worker stays where Windows puts it: the cost this avoids on Linux (a
// halted processor woken for each request) was measured there alone, and
// a process affinity cannot follow a thread across processor groups.
void KeepOnCallersCpu(ChildProcess&) {}

Transfer SendAll(Channel& channel, const void* data, std::size_t size, Deadline deadline) {
  return Move(channel, true, static_cast<char*>(const_cast<void*>(data)), size, deadline);
}

Transfer ReceiveExactly(Channel& channel, void* data, std::size_t size, Deadline deadline) {
  return Move(channel, false, static_cast<char*>(data), size, deadline);
}

void InterruptChildProcess(ChildProcess& child) {
  TerminateProcess(child.process, 1);
  child.channel.interrupted.store(true, std::memory_order_release);
  SetEvent(child.channel.interrupt);
}

bool ChildProcessRunning(ChildProcess& child) {
  return WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT;
}

std::optional<std::chrono::nanoseconds> ChildCpuTime(ChildProcess& child) {
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(child.process, &created, &ended, &kernel, &user)) return std::nullopt;
  if (!ChildProcessRunning(child)) return std::nullopt;
  // Both in units of 100 ns.
  const auto units = [](const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  return std::chrono::nanoseconds((units(kernel) + units(user)) * 100);
}

void EndChildProcess(ChildProcess* child) {
  if (child == nullptr) return;
  TerminateProcess(child->process, 1);
  WaitForSingleObject(child->process, kEndWaitMs);
  CloseChannel(child->channel);
  CloseQuietly(child->job);
  CloseQuietly(child->process);
  delete child;
}

Channel* TakeParentChannel(std::u16string_view argument) {
  if (!argument.starts_with(kChannelArgumentPrefix)) return nullptr;
  argument.remove_prefix(kChannelArgumentPrefix.size());
  const std::size_t comma = argument.find(u',');
  std::uintptr_t pipe = 0;
  std::uintptr_t life = 0;
  if (comma == argument.npos || !ParseHex(argument.substr(0, comma), pipe) ||
      !ParseHex(argument.substr(comma + 1), life)) {
    return nullptr;
  }
  const HANDLE pipe_handle = reinterpret_cast<HANDLE>(pipe);
  const HANDLE life_handle = reinterpret_cast<HANDLE>(life);
  if (GetFileType(pipe_handle) != FILE_TYPE_PIPE || GetFileType(life_handle) != FILE_TYPE_PIPE) {
    return nullptr;
  }
  auto* taken = new (std::nothrow) Channel;
  if (taken == nullptr) return nullptr;
  taken->read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  taken->write_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (taken->read_done == nullptr || taken->write_done == nullptr) {
    CloseQuietly(taken->read_done);
    CloseQuietly(taken->write_done);
    delete taken;
    return nullptr;
  }
  taken->pipe = pipe_handle;
  taken->life = life_handle;
  return taken;
}

namespace {

// Reads from the life pipe, which the plugin never writes: the read ends
// only when the plugin's end is gone, and then the program ends at once.
DWORD WINAPI WatchParent(void* parameter) {
  const HANDLE life = static_cast<HANDLE>(parameter);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char byte = 0;
  DWORD ignored = 0;
  if (overlapped.hEvent != nullptr &&
      (ReadFile(life, &byte, 1, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING)) {
    GetOverlappedResult(life, &overlapped, &ignored, TRUE);
  }
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

}  // namespace

std::intptr_t ChannelDescriptor(const Channel& channel) {
  return reinterpret_cast<std::intptr_t>(channel.pipe);
}

bool ExitWhenParentCloses(Channel& channel) {
  const HANDLE thread = CreateThread(nullptr, 64 * 1024, WatchParent, channel.life,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

}  // namespace avf::platform
