// A recording stand-in for the plugin, for the test in the real file manager:
// the host loads this module in the plugin's place; it loads the real module
// named by AVF_RECORD_TARGET, passes every call on unchanged and writes each
// call with its answer, one JSON object a line, to the file AVF_RECORD_LOG.
// A host may set the module up more than once (one set-up per object that
// loaded it, each with an unloading of its own): after the unloading that
// balances the set-ups it releases the real module, as the loader would
// free the last load, and logs whether that left the process; its own
// unloading is the log's last line. The exports that the plugin declares
// noexcept are noexcept here too: should recording fail, the test's host
// ends at once, which the test sees.
//
// Texts and values go into the log as hex of their bytes (UTF-16LE for wide
// texts, the host's byte encoding for narrow ones, the value's own bytes for
// values), so that the log carries exactly what crossed, lone surrogates and
// all, and needs no escaping. The analysis is the test script's.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "interface/content_plugin.h"
#include "base/unicode.h"
#include "tests/support/plugin_host.h"
#include "hostside/loaded_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plugin's field types, by the codes a value request returns.
constexpr int kNumber = 1;
constexpr int kTime = 5;
constexpr int kDateTime = 10;
constexpr int kWideString = 11;

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string WideHex(const char16_t* text, std::size_t room) {
  if (text == nullptr) return "";
  std::size_t length = 0;
  while (length < room && text[length] != 0) ++length;
  return Hex(text, length * sizeof(char16_t));
}

std::string NarrowHex(const char* text, std::size_t room) {
  if (text == nullptr) return "";
  return Hex(text, strnlen(text, room));
}

// The answer's bytes for the type it names, as many as the host reads:
// numbers 4, time 6 (three 16-bit words), date-time 8 (two 32-bit halves),
// wide strings up to their terminator; empty for codes that carry none.
std::string ValueHex(std::int32_t code, const void* value, std::int32_t maxlen) {
  if (value == nullptr || maxlen <= 0) return "";
  const auto room = static_cast<std::size_t>(maxlen);
  switch (code) {
    case kNumber: return Hex(value, 4);
    case kTime: return Hex(value, 6);
    case kDateTime: return Hex(value, 8);
    case kWideString: return WideHex(static_cast<const char16_t*>(value), room / 2);
    default: return "";
  }
}

using Exports = avf::test::PluginExports;

class Recorder {
 public:
  Recorder() : start_(Clock::now()) {
    const char* log = std::getenv("AVF_RECORD_LOG");
    const char* target = std::getenv("AVF_RECORD_TARGET");
    if (log != nullptr) log_ = std::fopen(log, "a");
    if (target != nullptr) target_ = target;
    std::string why = "AVF_RECORD_TARGET is not set";
    if (!target_.empty()) {
      real_ = std::make_unique<avf::hostside::LoadedPlugin>(avf::unicode::Utf8ToUtf16(target_));
      const char* error = dlerror();
      why = real_->Loaded() ? ""
            : !real_->MissingExport().empty() ? "lacks " + real_->MissingExport()
            : error != nullptr ? error : "cannot be loaded";
      if (!real_->Loaded()) real_.reset();
    }
    Write("\"call\": \"load\", \"pid\": " + std::to_string(getpid()) + ", \"target\": \"" +
          Hex(target_.data(), target_.size()) + "\", \"loaded\": " + (real_ ? "true" : "false") +
          ", \"error\": \"" + (real_ ? "" : Hex(why.data(), why.size())) + "\"");
  }

  // Whether the host unloaded this module (or its process ended) without a
  // crash on the way.
  ~Recorder() {
    Write("\"call\": \"unload\"");
    if (log_ != nullptr) std::fclose(log_);
  }

  // Runs `call` with the real module's exports while the module is there;
  // returns false (nothing run) once it has been released.
  template <class Call>
  bool Forward(Call&& call) {
    std::shared_lock<std::shared_mutex> hold(release_);
    if (real_ == nullptr) return false;
    call(real_->Exports());
    return true;
  }

  // One more host object has set the module up.
  void SetUp() {
    std::lock_guard<std::mutex> hold(count_mutex_);
    ++set_ups_;
  }

  // One host object has unloaded the module: once every set-up is balanced
  // the real module is released at once, and the line says whether it then
  // left the process: nothing of it may stay.
  void Unloaded() {
    {
      std::lock_guard<std::mutex> hold(count_mutex_);
      if (--set_ups_ > 0) return;
    }
    Release();
  }

  // Releases the real module and logs whether that left the process.
  void Release() {
    std::unique_lock<std::shared_mutex> hold(release_);
    if (real_ == nullptr) return;
    real_.reset();
    void* still = dlopen(target_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) dlclose(still);
    hold.unlock();
    Write(std::string("\"call\": \"release\", \"real_module_gone\": ") +
          (still == nullptr ? "true" : "false"));
  }

  // One log line: the fields given, with the time and the calling thread.
  void Write(const std::string& fields) {
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    std::lock_guard<std::mutex> hold(log_mutex_);
    if (log_ == nullptr) return;
    std::fprintf(log_, "{\"ms\": %.3f, \"thread\": %ld, %s}\n", ms, static_cast<long>(gettid()),
                 fields.c_str());
    std::fflush(log_);
  }

 private:
  Clock::time_point start_;
  std::mutex log_mutex_;
  std::shared_mutex release_;
  std::mutex count_mutex_;
  long set_ups_ = 0;
  std::FILE* log_ = nullptr;
  std::string target_;
  std::unique_ptr<avf::hostside::LoadedPlugin> real_;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

// Made at load, before the host's first call.
[[maybe_unused]] const Recorder& kMadeAtLoad = TheRecorder();

std::string Number(long long value) { return std::to_string(value); }

// The answer of a forwarded call: its code, or -1 when there was no module
// (never loaded, or released) to forward to.
template <class Call>
std::int32_t Answer(Call&& call) {
  std::int32_t code = -1;
  const bool forwarded = TheRecorder().Forward([&](const Exports& real) { code = call(real); });
  return forwarded ? code : -1;
}

}  // namespace

extern "C" {

AVF_EXPORT std::int32_t ContentGetDetectString(char* detect_string, std::int32_t maxlen) noexcept {
  const std::int32_t code =
      Answer([&](const Exports& real) { return real.get_detect_string(detect_string, maxlen); });
  TheRecorder().Write("\"call\": \"ContentGetDetectString\", \"maxlen\": " + Number(maxlen) +
                      ", \"code\": " + Number(code) + ", \"text\": \"" +
                      NarrowHex(detect_string, static_cast<std::size_t>(maxlen > 0 ? maxlen : 0)) + "\"");
  return code;
}

AVF_EXPORT std::int32_t ContentGetSupportedField(std::int32_t field_index, char* field_name,
                                                 char* units, std::int32_t maxlen) noexcept {
  const std::int32_t code = Answer([&](const Exports& real) {
    return real.get_supported_field(field_index, field_name, units, maxlen);
  });
  const std::size_t room = static_cast<std::size_t>(maxlen > 0 ? maxlen : 0);
  TheRecorder().Write("\"call\": \"ContentGetSupportedField\", \"field\": " + Number(field_index) +
                      ", \"maxlen\": " + Number(maxlen) + ", \"code\": " + Number(code) +
                      ", \"name\": \"" + (code > 0 ? NarrowHex(field_name, room) : "") +
                      "\", \"units\": \"" + (code > 0 ? NarrowHex(units, room) : "") + "\"");
  return code;
}

AVF_EXPORT std::int32_t ContentGetValue(char* file_name, std::int32_t field_index,
                                        std::int32_t unit_index, void* field_value,
                                        std::int32_t maxlen, std::int32_t flags) noexcept {
  const std::string path = NarrowHex(file_name, 4096);
  const std::int32_t code = Answer([&](const Exports& real) {
    return real.get_value(file_name, field_index, unit_index, field_value, maxlen, flags);
  });
  TheRecorder().Write("\"call\": \"ContentGetValue\", \"path\": \"" + path + "\", \"field\": " +
                      Number(field_index) + ", \"unit\": " + Number(unit_index) + ", \"flags\": " +
                      Number(flags) + ", \"maxlen\": " + Number(maxlen) + ", \"code\": " +
                      Number(code) + ", \"value\": \"" + ValueHex(code, field_value, maxlen) + "\"");
  return code;
}

AVF_EXPORT std::int32_t ContentGetValueW(char16_t* file_name, std::int32_t field_index,
                                         std::int32_t unit_index, void* field_value,
                                         std::int32_t maxlen, std::int32_t flags) {
  const std::string path = WideHex(file_name, 4096);
  const auto begun = Clock::now();
  const std::int32_t code = Answer([&](const Exports& real) {
    return real.get_value_w(file_name, field_index, unit_index, field_value, maxlen, flags);
  });
  const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.3f", ms);
  TheRecorder().Write("\"call\": \"ContentGetValueW\", \"path\": \"" + path + "\", \"field\": " +
                      Number(field_index) + ", \"unit\": " + Number(unit_index) + ", \"flags\": " +
                      Number(flags) + ", \"maxlen\": " + Number(maxlen) + ", \"code\": " +
                      Number(code) + ", \"value\": \"" + ValueHex(code, field_value, maxlen) +
                      "\", \"took_ms\": " + took);
  return code;
}

AVF_EXPORT void ContentSetDefaultParams(ContentDefaultParamStruct* params) {
  std::string fields = "\"call\": \"ContentSetDefaultParams\"";
  if (params != nullptr) {
    fields += ", \"size\": " + Number(params->size) + ", \"version\": \"" +
              Number(params->plugin_interface_version_high) + "." +
              Number(params->plugin_interface_version_low) + "\", \"ini\": \"" +
              NarrowHex(params->default_ini_name, sizeof params->default_ini_name) + "\"";
  }
  TheRecorder().SetUp();
  TheRecorder().Forward([&](const Exports& real) { real.set_default_params(params); });
  TheRecorder().Write(fields);
}

AVF_EXPORT void ContentStopGetValue(char* file_name) noexcept {
  TheRecorder().Write("\"call\": \"ContentStopGetValue\", \"path\": \"" + NarrowHex(file_name, 4096) + "\"");
  TheRecorder().Forward([&](const Exports& real) { real.stop_get_value(file_name); });
}

AVF_EXPORT void ContentStopGetValueW(char16_t* file_name) noexcept {
  TheRecorder().Write("\"call\": \"ContentStopGetValueW\", \"path\": \"" + WideHex(file_name, 4096) + "\"");
  TheRecorder().Forward([&](const Exports& real) { real.stop_get_value_w(file_name); });
}

AVF_EXPORT void ContentPluginUnloading(void) {
  const bool forwarded = TheRecorder().Forward([](const Exports& real) { real.plugin_unloading(); });
  TheRecorder().Write(std::string("\"call\": \"ContentPluginUnloading\", \"forwarded\": ") +
                      (forwarded ? "true" : "false"));
  TheRecorder().Unloaded();
}

}  // extern "C"
