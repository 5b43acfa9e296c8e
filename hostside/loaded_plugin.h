#pragma once

// A program's side of the plugin, as a file manager sees it: the module is
// loaded by path and reached only through its eight exports, with the set-up
// block and the buffer sizes a host gives. The tests, the command-line host
// and the benchmark all host the plugin through this one class.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "interface/content_plugin.h"
#include "platform/module.h"

namespace avf::hostside {

// Bytes of the value buffer, and of the name and units buffers, that the
// hosts give (Double Commander's sizes).
inline constexpr std::int32_t kValueBytes = 2048;
inline constexpr std::int32_t kNameBytes = 256;

struct PluginExports {
  decltype(&ContentGetDetectString) get_detect_string = nullptr;
  decltype(&ContentGetSupportedField) get_supported_field = nullptr;
  decltype(&ContentGetValue) get_value = nullptr;
  decltype(&ContentGetValueW) get_value_w = nullptr;
  decltype(&ContentSetDefaultParams) set_default_params = nullptr;
  decltype(&ContentStopGetValue) stop_get_value = nullptr;
  decltype(&ContentStopGetValueW) stop_get_value_w = nullptr;
  decltype(&ContentPluginUnloading) plugin_unloading = nullptr;
};

// One loaded plugin module, as one host object holds it. Its release (by
// ReleaseModule or the destructor) first balances every set-up made through
// it that no unloading has, as a host object unloads before it frees its
// load: the one rule for every program that hosts the plugin.
class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::u16string& module_path);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Whether the module loaded and has all eight exports.
  bool Loaded() const { return module_ != nullptr && complete_; }
  // The first export the module lacks; empty when it has all (or did not load).
  const std::string& MissingExport() const { return missing_; }
  const PluginExports& Exports() const { return exports_; }

  // The host's set-up call, with the parameter block Double Commander passes.
  void SetDefaultParams();
  // The host's unloading call; made also without a set-up to balance.
  void Unloading();

  // A value request on the terminated `path`; `value` holds `maxlen` bytes.
  std::int32_t Value(const char16_t* path, std::int32_t field, std::int32_t unit, void* value,
                     std::int32_t maxlen, std::int32_t flags = 0) const {
    return exports_.get_value_w(const_cast<char16_t*>(path), field, unit, value, maxlen, flags);
  }
  std::int32_t Value(std::u16string_view path, std::int32_t field, std::int32_t unit,
                     void* value, std::int32_t maxlen, std::int32_t flags = 0) const {
    return Value(std::u16string(path).c_str(), field, unit, value, maxlen, flags);
  }

  // Balances the set-ups left, then releases the module now; nothing may be
  // called afterwards.
  void ReleaseModule();

 private:
  platform::ModuleHandle module_ = nullptr;
  // Tests make set-ups of one object on several threads at once.
  std::atomic<int> unbalanced_set_ups_{0};
  bool complete_ = false;
  std::string missing_;
  PluginExports exports_;
};

}  // namespace avf::hostside
