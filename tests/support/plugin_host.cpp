#include "tests/support/plugin_host.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/process.h"
#include "platform/unicode.h"

namespace avf::test {

std::u16string ProgramFolder() {
  const std::u16string exe = platform::ExecutableFileName();
  return exe.substr(0, exe.find_last_of(u"\\/") + 1);
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  const char16_t separator = folder.find(u'\\') != std::u16string_view::npos ? u'\\' : u'/';
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path.push_back(separator);
  for (char16_t unit : name) path.push_back(unit == u'/' ? separator : unit);
  return path;
}

std::u16string StageFolder(std::u16string_view scenario) {
  std::u16string folder = Join(ProgramFolder(), u"stage/");
  folder = Join(folder, scenario);
  folder.push_back(folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/');
  return folder;
}

std::string Narrow(std::u16string_view text) { return unicode::Utf16ToUtf8(text); }
std::u16string Widen(std::string_view text) { return unicode::Utf8ToUtf16(text); }

std::pair<std::int32_t, std::u16string> Plugin::Text(std::u16string_view path,
                                                     std::int32_t field, std::int32_t unit) {
  GuardedBuffer buffer(hostside::kValueBytes);
  const std::int32_t code = Value(path, field, unit, buffer.data(), buffer.size());
  return {code, code == kFieldWideString ? buffer.Text() : std::u16string()};
}

bool GuardedBuffer::UntouchedFrom(std::size_t from) const {
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const bool inside = i >= guard_ && i < guard_ + from;
    if (!inside && bytes_[i] != kGuard) return false;
  }
  return true;
}

std::u16string GuardedBuffer::Text() const {
  std::u16string text;
  for (std::size_t i = guard_; i + 1 < guard_ + size_; i += 2) {
    char16_t unit;
    std::memcpy(&unit, bytes_.data() + i, sizeof unit);
    if (unit == 0) return text;
    text.push_back(unit);
  }
  return text + u"<unterminated>";
}

template <class Fn>
Fn FakeLibrary::Resolve(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(platform::ResolveSymbol(module, name));
}

namespace {

// Runs `use` with a second load of the fake library, if it is loaded.
template <class Use>
bool WithModule(const std::u16string& path, Use&& use) {
  platform::ModuleHandle module = platform::LoadModule(path.c_str());
  if (module == nullptr) return false;
  use(module);
  platform::ReleaseModule(module);
  return true;
}

}  // namespace

bool FakeLibrary::SetAnswer(std::wstring_view path, int kind, std::wstring_view parameter,
                            std::wstring_view answer) {
  using Fn = void (*)(const wchar_t*, int, const wchar_t*, const wchar_t*);
  return WithModule(path_, [&](platform::ModuleHandle module) {
    Resolve<Fn>(module, "FakeMediaInfo_SetAnswer")(std::wstring(path).c_str(), kind,
                                                   std::wstring(parameter).c_str(),
                                                   std::wstring(answer).c_str());
  });
}

int FakeLibrary::Count(const char* name) {
  int count = -1;
  WithModule(path_, [&](platform::ModuleHandle module) {
    count = Resolve<int (*)(const char*)>(module, "FakeMediaInfo_Count")(name);
  });
  return count;
}

std::string FakeLibrary::Events() {
  std::string events = "<not loaded>";
  WithModule(path_, [&](platform::ModuleHandle module) {
    events = Resolve<const char* (*)()>(module, "FakeMediaInfo_Events")();
  });
  return events;
}

void FakeLibrary::ClearEvents() {
  WithModule(path_, [&](platform::ModuleHandle module) {
    Resolve<void (*)()>(module, "FakeMediaInfo_ClearEvents")();
  });
}

void FakeLibrary::SetLogFile(const std::string& file) {
  WithModule(path_, [&](platform::ModuleHandle module) {
    Resolve<void (*)(const char*)>(module, "FakeMediaInfo_SetLogFile")(file.c_str());
  });
}

}  // namespace avf::test
