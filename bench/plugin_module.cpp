#include "bench/plugin_module.h"

#include <dlfcn.h>

#include <cstring>

namespace avf::bench {

PluginModule::PluginModule(const std::string& path) {
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) return;
  auto* get_value_w = reinterpret_cast<GetValueW>(dlsym(module_, "ContentGetValueW"));
  set_default_params_ =
      reinterpret_cast<SetDefaultParams>(dlsym(module_, "ContentSetDefaultParams"));
  unloading_ = reinterpret_cast<Unloading>(dlsym(module_, "ContentPluginUnloading"));
  if (set_default_params_ != nullptr && unloading_ != nullptr) get_value_w_ = get_value_w;
}

PluginModule::~PluginModule() {
  Unload();
  if (module_ != nullptr) dlclose(module_);
}

void PluginModule::SetUp() {
  // The block Double Commander passes: three 32-bit words and a 4096-byte path.
  struct {
    std::int32_t size;
    std::uint32_t version_low;
    std::uint32_t version_high;
    char ini_name[4096];
  } params{};
  params.size = sizeof params;
  params.version_low = 50;
  params.version_high = 1;
  std::strcpy(params.ini_name, "/tmp/avfields-bench/wdx.ini");
  set_default_params_(&params);
  set_up_ = true;
}

void PluginModule::Unload() {
  if (!set_up_) return;
  unloading_();
  set_up_ = false;
}

}  // namespace avf::bench
