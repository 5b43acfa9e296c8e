/*
 * Resolves a module's exports into function pointers and makes the host's set-up and unloading
 * calls through them. Set-ups raise an atomic count and unloadings lower it; release drains it
 * while the module's code is still mapped.
 */
#include "hostside/loaded_plugin.h"

#include <cstring>
#include <type_traits>

#include "platform/process.h"

namespace avf::hostside {

LoadedPlugin::LoadedPlugin(const std::u16string& module_path) {
  module_ = platform::LoadModuleAt(module_path);
  if (module_ == nullptr) return;
  complete_ = true;
  auto resolve = [this](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        platform::ResolveSymbol(module_, name));
    // complete_ is still true only at the first failure, so later absent names do not replace it.
    if (slot == nullptr && complete_) missing_ = name;
    complete_ = complete_ && slot != nullptr;
  };
  resolve(exports_.get_detect_string, "ContentGetDetectString");
  resolve(exports_.get_supported_field, "ContentGetSupportedField");
  resolve(exports_.get_value, "ContentGetValue");
  resolve(exports_.get_value_w, "ContentGetValueW");
  resolve(exports_.set_default_params, "ContentSetDefaultParams");
  resolve(exports_.stop_get_value, "ContentStopGetValue");
  resolve(exports_.stop_get_value_w, "ContentStopGetValueW");
  resolve(exports_.plugin_unloading, "ContentPluginUnloading");
}

LoadedPlugin::~LoadedPlugin() { ReleaseModule(); }

void LoadedPlugin::ReleaseModule() {
  // Lets the destructor follow an explicit release.
  if (module_ == nullptr) return;
  while (unbalanced_set_ups_.load() > 0) Unloading();
  platform::ReleaseModule(module_);
  module_ = nullptr;
}

void LoadedPlugin::SetDefaultParams() {
  // Double Commander's block: three 32-bit words and a 4096-byte path.
  struct {
    ContentDefaultParamStruct head;
    // Extends the 260-byte path by 3836 bytes, so size becomes 12 + 4096 = 4108.
    char rest[4096 - sizeof(ContentDefaultParamStruct::default_ini_name)];
  } params{};
  params.head.size = sizeof params;
  params.head.plugin_interface_version_low = 50;
  params.head.plugin_interface_version_high = 1;
  std::strcpy(params.head.default_ini_name, "/tmp/avfields/wdx.ini");
  exports_.set_default_params(&params.head);
  ++unbalanced_set_ups_;
}

void LoadedPlugin::Unloading() {
  exports_.plugin_unloading();
  int left = unbalanced_set_ups_.load();
  // A failed exchange reloads left, so concurrent unloadings each take off one and the count never
  // passes below zero.
  while (left > 0 && !unbalanced_set_ups_.compare_exchange_weak(left, left - 1)) {
  }
}

}  // namespace avf::hostside
