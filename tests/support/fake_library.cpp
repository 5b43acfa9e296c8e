/*
 * Steers a fake library through its exported C functions, looked up by name on each call. Every
 * control hands a callback to With, which runs it on the handle held since construction or on one
 * loaded for that call alone. The settings and counts live in the loaded module and not in this
 * object, so under the per-call hold they last only while something else keeps the module loaded.
 */
#include "tests/support/fake_library.h"

#include <utility>

#include "platform/process.h"

namespace avf::test {
namespace {

// Fn must match the export's real signature, because the cast checks nothing.
template <class Fn>
Fn Find(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(platform::ResolveSymbol(module, name));
}

}  // namespace

// The load reads path_, since module_path has already been moved from. If it fails, held_ stays
// null and With tries a load on each call instead.
FakeLibrary::FakeLibrary(std::u16string module_path, Hold hold) : path_(std::move(module_path)) {
  if (hold == Hold::kWhileAlive) held_ = platform::LoadModuleAt(path_);
}

FakeLibrary::~FakeLibrary() {
  if (held_ != nullptr) platform::ReleaseModule(held_);
}

// The result says whether `use` ran; what the fake itself answered comes back only through the
// callback's captures.
template <class Use>
bool FakeLibrary::With(Use&& use) const {
  if (held_ != nullptr) {
    use(held_);
    return true;
  }
  // The release below balances this load, so a per-call control leaves no hold that would keep the
  // module loaded after the plugin lets go.
  platform::ModuleHandle module = platform::LoadModuleAt(path_);
  if (module == nullptr) return false;
  use(module);
  platform::ReleaseModule(module);
  return true;
}

// Under the per-call hold this tries a load of its own, so true means that the module can be
// loaded, not that the plugin has it loaded now.
bool FakeLibrary::Loaded() const {
  return With([](platform::ModuleHandle) {});
}

bool FakeLibrary::SetAnswer(std::wstring_view path, int kind, std::wstring_view parameter,
                            std::wstring_view answer) {
  using Fn = void (*)(const wchar_t*, int, const wchar_t*, const wchar_t*);
  return With([&](platform::ModuleHandle module) {
    // A string_view need not end in a null, so each text is copied into a temporary string. The
    // temporaries live until the call returns and no longer.
    Find<Fn>(module, "FakeMediaInfo_SetAnswer")(std::wstring(path).c_str(), kind,
                                                std::wstring(parameter).c_str(),
                                                std::wstring(answer).c_str());
  });
}

bool FakeLibrary::QueueAnswer(const wchar_t* answer) {
  return With([&](platform::ModuleHandle module) {
    Find<void (*)(const wchar_t*)>(module, "FakeMediaInfo_QueueAnswer")(answer);
  });
}

bool FakeLibrary::ClearAnswers() {
  return With([](platform::ModuleHandle module) {
    Find<void (*)()>(module, "FakeMediaInfo_ClearAnswers")();
  });
}

bool FakeLibrary::SetDerivedAnswers(bool on) {
  return With([on](platform::ModuleHandle module) {
    Find<void (*)(int)>(module, "FakeMediaInfo_SetDerivedAnswers")(on ? 1 : 0);
  });
}

bool FakeLibrary::SetNoHandle(bool on) {
  return With([on](platform::ModuleHandle module) {
    Find<void (*)(int)>(module, "FakeMediaInfo_SetNoHandle")(on ? 1 : 0);
  });
}

bool FakeLibrary::SetNullAnswers(bool on) {
  return With([on](platform::ModuleHandle module) {
    Find<void (*)(int)>(module, "FakeMediaInfo_SetNullAnswers")(on ? 1 : 0);
  });
}

bool FakeLibrary::SetVersion(const wchar_t* version) {
  return With([version](platform::ModuleHandle module) {
    Find<void (*)(const wchar_t*)>(module, "FakeMediaInfo_SetVersion")(version);
  });
}

int FakeLibrary::Count(const char* name) {
  // Stays -1 when the callback never runs, which keeps "not reached" apart from a count of zero.
  int count = -1;
  With([&](platform::ModuleHandle module) {
    count = Find<int (*)(const char*)>(module, "FakeMediaInfo_Count")(name);
  });
  return count;
}

std::string FakeLibrary::Events() {
  std::string events = "<not loaded>";
  With([&](platform::ModuleHandle module) {
    // The text is copied into `events` inside the callback, while the module that returned the
    // pointer is still loaded.
    events = Find<const char* (*)()>(module, "FakeMediaInfo_Events")();
  });
  return events;
}

bool FakeLibrary::ClearEvents() {
  return With([](platform::ModuleHandle module) {
    Find<void (*)()>(module, "FakeMediaInfo_ClearEvents")();
  });
}

bool FakeLibrary::MakeEndless(std::wstring_view path) {
  return With([&](platform::ModuleHandle module) {
    Find<void (*)(const wchar_t*)>(module, "FakeMediaInfo_MakeEndless")(std::wstring(path).c_str());
  });
}

int FakeLibrary::EndlessOpensInside() {
  int inside = -1;
  With([&](platform::ModuleHandle module) {
    inside = Find<int (*)()>(module, "FakeMediaInfo_EndlessOpensInside")();
  });
  return inside;
}

int FakeLibrary::AwaitEndlessOpens(int count) {
  int inside = -1;
  With([&](platform::ModuleHandle module) {
    // With releases the module only after the callback returns, so it stays loaded for the whole
    // wait.
    inside = Find<int (*)(int)>(module, "FakeMediaInfo_AwaitEndlessOpens")(count);
  });
  return inside;
}

bool FakeLibrary::EndEndlessOpens() {
  return With([](platform::ModuleHandle module) {
    Find<void (*)()>(module, "FakeMediaInfo_EndEndlessOpens")();
  });
}

bool FakeLibrary::SetLogFile(const std::string& file) {
  return With([&](platform::ModuleHandle module) {
    Find<void (*)(const char*)>(module, "FakeMediaInfo_SetLogFile")(file.c_str());
  });
}

}  // namespace avf::test
