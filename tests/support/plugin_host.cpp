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

Plugin::Plugin(const std::u16string& module_path) {
  module_ = platform::LoadModule(module_path.c_str());
  if (module_ == nullptr) return;
  auto resolve = [this](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        platform::ResolveSymbol(module_, name));
    return slot != nullptr;
  };
  // Every name is looked up, so that a test's message can name each missing one.
  const bool found[] = {
      resolve(exports_.get_detect_string, "ContentGetDetectString"),
      resolve(exports_.get_supported_field, "ContentGetSupportedField"),
      resolve(exports_.get_value, "ContentGetValue"),
      resolve(exports_.get_value_w, "ContentGetValueW"),
      resolve(exports_.set_default_params, "ContentSetDefaultParams"),
      resolve(exports_.stop_get_value, "ContentStopGetValue"),
      resolve(exports_.stop_get_value_w, "ContentStopGetValueW"),
      resolve(exports_.plugin_unloading, "ContentPluginUnloading"),
  };
  complete_ = std::all_of(std::begin(found), std::end(found), [](bool f) { return f; });
}

Plugin::~Plugin() { ReleaseModule(); }

void Plugin::ReleaseModule() {
  if (module_ != nullptr) platform::ReleaseModule(module_);
  module_ = nullptr;
}

void Plugin::SetDefaultParams() {
  // Double Commander's block: three 32-bit words and a 4096-byte path.
  struct {
    ContentDefaultParamStruct head;
    char rest[4096 - sizeof(ContentDefaultParamStruct::default_ini_name)];
  } params{};
  params.head.size = 4108;
  params.head.plugin_interface_version_low = 50;
  params.head.plugin_interface_version_high = 1;
  std::strcpy(params.head.default_ini_name, "/tmp/avfields-test/wdx.ini");
  exports_.set_default_params(&params.head);
}

void Plugin::Unloading() { exports_.plugin_unloading(); }

std::int32_t Plugin::Value(std::u16string_view path, std::int32_t field, std::int32_t unit,
                           void* value, std::int32_t maxlen, std::int32_t flags) {
  std::u16string terminated(path);
  return exports_.get_value_w(terminated.data(), field, unit, value, maxlen, flags);
}

std::pair<std::int32_t, std::u16string> Plugin::Text(std::u16string_view path,
                                                     std::int32_t field, std::int32_t unit) {
  GuardedBuffer buffer(2049);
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
