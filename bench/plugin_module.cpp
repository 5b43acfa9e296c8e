#include "bench/plugin_module.h"

#include "base/unicode.h"

namespace avf::bench {

PluginModule::PluginModule(const std::string& path) : plugin_(unicode::Utf8ToUtf16(path)) {}

PluginModule::~PluginModule() { Unload(); }

void PluginModule::SetUp() {
  plugin_.SetDefaultParams();
  set_up_ = true;
}

void PluginModule::Unload() {
  if (!set_up_) return;
  plugin_.Unloading();
  set_up_ = false;
}

}  // namespace avf::bench
