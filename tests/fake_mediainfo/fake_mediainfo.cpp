// A stand-in for the analysis library, built only for the tests: it exports
// the library's flat functions with their real signatures, answers queries
// from a table the test fills in, records every call, and can misbehave on
// demand (fail an open, throw, disturb the floating-point environment, not
// come back from an open).
// Built once with all names and once lacking one (FAKE_OMIT_ONE_NAME).
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/callconv.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif
#define FAKE_API extern "C" FAKE_EXPORT

namespace {

struct Handle {
  bool open = false;
  std::wstring path;
};

struct State {
  // (path or L"*", stream kind, parameter) -> answer
  std::map<std::tuple<std::wstring, int, std::wstring>, std::wstring> answers;
  std::map<std::string, int> counts;
  std::string events;
  std::string log_file;
  std::wstring answer;  // reused by every query, as the library does
  std::deque<std::wstring> queued;  // answered in order, ahead of the table
  bool derived = false;             // answer what the table lacks from the query itself
  bool no_handle = false;           // MediaInfo_New gives none, as a library out of memory
  bool null_answers = false;        // MediaInfo_Get answers with a null pointer
  std::wstring version = L"MediaInfoLib - v23.04";  // its answer to "Info_Version"
  ~State() {
    if (log_file.empty()) return;
    if (std::FILE* file = std::fopen(log_file.c_str(), "ab")) {
      std::fputs("unload\n", file);
      std::fclose(file);
    }
  }
};

State& S() {
  static State state;
  return state;
}

// Opens of the path the test named wait here until the test lets them go,
// as an open that loops inside the library would, but never for longer than
// kEndlessCap, so that a failing test cannot hang its run. Only a test's
// call arms it: no path alone makes an open endless.
constexpr auto kEndlessCap = std::chrono::seconds(120);
struct Endless {
  std::mutex mutex;
  std::condition_variable let_go;
  std::condition_variable entered;  // an open began to wait
  std::wstring path;  // empty: none
  bool released = false;
  std::atomic<bool> armed{false};
  std::atomic<int> inside{0};
};

Endless& E() {
  static Endless endless;
  return endless;
}

// Waits as described above when `path` is the endless one.
void WaitIfEndless(const std::wstring& path) {
  Endless& e = E();
  if (!e.armed.load()) return;
  std::unique_lock lock(e.mutex);
  if (path != e.path) return;
  ++e.inside;
  e.entered.notify_all();
  e.let_go.wait_for(lock, kEndlessCap, [&e] { return e.released; });
  --e.inside;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  }
  return out;
}

void Record(const std::string& name, const std::string& detail = {}) {
  ++S().counts[name];
  S().events += detail.empty() ? name : name + "(" + detail + ")";
  S().events += ';';
}

bool Contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

// Raises flags, changes the rounding mode and unmasks exceptions, as a
// careless library might while it opens a file.
void DisturbFloatingPoint() {
  volatile double zero = 0.0;
  volatile double one = 1.0;
  volatile double result = one / zero;  // divide by zero
  result = one / 3.0;                   // inexact
  (void)result;
  std::fesetround(FE_TOWARDZERO);
}

// A text that differs for every path, stream kind and parameter, and that
// every kind of field can use: a leading number for the number fields (the
// rest is ignored there), a date text where the parameter names a date.
std::wstring Derived(const std::wstring& path, int kind, const std::wstring& parameter) {
  const std::size_t hash =
      std::hash<std::wstring>{}(path + L'|' + std::to_wstring(kind) + L'|' + parameter);
  const std::wstring tail = L" " + path + L" " + std::to_wstring(kind) + L" " + parameter;
  if (Contains(parameter, L"Date")) {
    auto part = [hash](std::size_t divisor, std::size_t range) {
      return static_cast<unsigned>(hash / divisor % range);
    };
    wchar_t date[40];
    std::swprintf(date, 40, L"UTC %04u-%02u-%02u %02u:%02u:%02u", 1601 + part(1, 800),
                  1 + part(7, 12), 1 + part(11, 28), part(13, 24), part(17, 60), part(19, 60));
    return date + tail;
  }
  return std::to_wstring(hash % 100'000'000) + tail;
}

}  // namespace

// --- control surface for the tests ---------------------------------------

FAKE_API void FakeMediaInfo_SetAnswer(const wchar_t* path, int kind, const wchar_t* parameter,
                                      const wchar_t* answer) {
  S().answers[{path, kind, parameter}] = answer;
}

FAKE_API int FakeMediaInfo_Count(const char* name) { return S().counts[name]; }

FAKE_API const char* FakeMediaInfo_Events() { return S().events.c_str(); }

FAKE_API void FakeMediaInfo_ClearEvents() {
  S().events.clear();
  S().counts.clear();
}

// Queues `answer` for the next query that finds the file open, whatever it
// asks; queued answers go first, in order, before the table is consulted.
FAKE_API void FakeMediaInfo_QueueAnswer(const wchar_t* answer) { S().queued.push_back(answer); }

// Forgets every answer: the table and the queue.
FAKE_API void FakeMediaInfo_ClearAnswers() {
  S().answers.clear();
  S().queued.clear();
}

// With `on`, a query the table has no answer for gets one made from its
// path, stream kind and parameter (see Derived) instead of the empty text.
FAKE_API void FakeMediaInfo_SetDerivedAnswers(int on) { S().derived = on != 0; }

// With `on`, MediaInfo_New gives no handle.
FAKE_API void FakeMediaInfo_SetNoHandle(int on) { S().no_handle = on != 0; }

// With `on`, MediaInfo_Get answers a null pointer instead of a text.
FAKE_API void FakeMediaInfo_SetNullAnswers(int on) { S().null_answers = on != 0; }

// Answers `version` to "Info_Version" from now on.
FAKE_API void FakeMediaInfo_SetVersion(const wchar_t* version) { S().version = version; }

// Opens of exactly `path` wait until FakeMediaInfo_EndEndlessOpens, then open.
FAKE_API void FakeMediaInfo_MakeEndless(const wchar_t* path) {
  const std::lock_guard lock(E().mutex);
  E().path = path;
  E().released = false;
  E().armed = true;
}

// How many opens are waiting inside an endless open now; safe from any thread.
FAKE_API int FakeMediaInfo_EndlessOpensInside() { return E().inside.load(); }

// Waits until `count` opens wait inside an endless open (at most
// kEndlessCap, so that a failing test cannot hang), and gives how many do.
FAKE_API int FakeMediaInfo_AwaitEndlessOpens(int count) {
  Endless& e = E();
  std::unique_lock lock(e.mutex);
  e.entered.wait_for(lock, kEndlessCap, [&e, count] { return e.inside.load() >= count; });
  return e.inside.load();
}

// Lets every endless open, waiting or still to come, return.
FAKE_API void FakeMediaInfo_EndEndlessOpens() {
  {
    const std::lock_guard lock(E().mutex);
    E().released = true;
  }
  E().let_go.notify_all();
}


// Appends "unload" to `path` when the module is unloaded.
FAKE_API void FakeMediaInfo_SetLogFile(const char* path) { S().log_file = path; }

// --- the library's flat interface ------------------------------------------

FAKE_API void* AVF_LIBRARY_CALL MediaInfo_New() {
  Record("New");
  return S().no_handle ? nullptr : new Handle;
}

FAKE_API void AVF_LIBRARY_CALL MediaInfo_Delete(void* handle) {
  Record("Delete");
  delete static_cast<Handle*>(handle);
}

// Paths naming "missing" fail to open; "throw" throws; "fpu" disturbs the
// floating-point environment; the endless path waits (see WaitIfEndless).
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Open(void* handle, const wchar_t* file) {
  Handle& h = *static_cast<Handle*>(handle);
  const std::wstring path = file;
  Record("Open", Narrow(file));
  if (Contains(path, L"fpu")) DisturbFloatingPoint();
  if (Contains(path, L"throw")) throw std::runtime_error("open failed loudly");
  WaitIfEndless(path);
  h.open = !Contains(path, L"missing");
  h.path = h.open ? path : std::wstring();
  return h.open ? 1 : 0;
}

FAKE_API void AVF_LIBRARY_CALL MediaInfo_Close(void* handle) {
  Record("Close");
  Handle& h = *static_cast<Handle*>(handle);
  h.open = false;
  h.path.clear();
}

FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfo_Get(void* handle, int stream_kind,
                                                       std::size_t stream_number,
                                                       const wchar_t* parameter, int info_kind,
                                                       int search_kind) {
  Handle& h = *static_cast<Handle*>(handle);
  Record("Get", std::to_string(stream_kind) + "," + std::to_string(stream_number) + "," +
                    Narrow(parameter) + "," + std::to_string(info_kind) + "," +
                    std::to_string(search_kind));
  State& s = S();
  s.answer.clear();
  if (h.open && !s.queued.empty()) {
    s.answer = std::move(s.queued.front());
    s.queued.pop_front();
  } else if (s.null_answers) {
    return nullptr;
  } else if (h.open) {
    auto found = s.answers.find({h.path, stream_kind, parameter});
    if (found == s.answers.end()) found = s.answers.find({L"*", stream_kind, parameter});
    if (found != s.answers.end()) {
      s.answer = found->second;
    } else if (s.derived) {
      s.answer = Derived(h.path, stream_kind, parameter);
    }
  }
  return s.answer.c_str();
}

// Recorded with whether it was meant for one handle or for the whole library.
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfo_Option(void* handle, const wchar_t* option,
                                                          const wchar_t* value) {
  Record("Option", std::string(handle != nullptr ? "handle," : "library,") + Narrow(option) +
                       "=" + Narrow(value));
  if (std::wstring_view(option) == L"Info_Version") return S().version.c_str();
  return L"";
}

// The rest of the interface: present because the plugin requires it, never
// called by it.
FAKE_API void* AVF_LIBRARY_CALL MediaInfoList_New() { Record("MediaInfoList_New"); return nullptr; }
FAKE_API void AVF_LIBRARY_CALL MediaInfoList_Delete(void*) { Record("MediaInfoList_Delete"); }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfoList_Open(void*, const wchar_t*, int) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Open_Buffer_Init(void*, std::uint64_t, std::uint64_t) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Open_Buffer_Continue(void*, std::uint8_t*, std::size_t) { return 0; }
FAKE_API std::uint64_t AVF_LIBRARY_CALL MediaInfo_Open_Buffer_Continue_GoTo_Get(void*) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Open_Buffer_Finalize(void*) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Open_NextPacket(void*) { return 0; }
FAKE_API void AVF_LIBRARY_CALL MediaInfoList_Close(void*, std::size_t) {}
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfo_Inform(void*, std::size_t) { return L""; }
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfoList_Inform(void*, std::size_t, std::size_t) { return L""; }
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfo_GetI(void*, int, std::size_t, std::size_t, int) { return L""; }
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfoList_GetI(void*, std::size_t, int, std::size_t, std::size_t, int) { return L""; }
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfoList_Get(void*, std::size_t, int, std::size_t, const wchar_t*, int, int) { return L""; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Output_Buffer_Get(void*, const wchar_t*) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Output_Buffer_GetI(void*, std::size_t) { return 0; }
#if !defined(FAKE_OMIT_ONE_NAME)
FAKE_API const wchar_t* AVF_LIBRARY_CALL MediaInfoList_Option(void*, const wchar_t*, const wchar_t*) { return L""; }
#endif
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_State_Get(void*) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfoList_State_Get(void*) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfo_Count_Get(void*, int, std::size_t) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfoList_Count_Get(void*, std::size_t, int, std::size_t) { return 0; }
FAKE_API std::size_t AVF_LIBRARY_CALL MediaInfoList_Count_Get_Files(void*) { return 0; }
