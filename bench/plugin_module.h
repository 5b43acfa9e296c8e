#pragma once

// The plugin as a file manager sees it, for the timed runs: the module is
// hosted through the same class the tests and the command-line host use.

#include <cstdint>
#include <string>

#include "hostside/loaded_plugin.h"

namespace avf::bench {

using hostside::kValueBytes;

// The value buffer of one request, aligned for every value form.
struct HostValue {
  alignas(8) unsigned char bytes[kValueBytes];
};

class PluginModule {
 public:
  // Loads the module at `path`; Loaded() says whether all its exports were found.
  explicit PluginModule(const std::string& path);
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool Loaded() const { return plugin_.Loaded(); }
  // The host's set-up call; the plugin finds its library here.
  void SetUp() { plugin_.SetDefaultParams(); }
  // The host's last call before it releases the module, which the release
  // makes too when the benchmark did not (hostside/loaded_plugin.h).
  void Unload() { plugin_.Unloading(); }

  // One ContentGetValueW call on the terminated `path`; the plugin's result code.
  std::int32_t Value(const char16_t* path, std::int32_t field, std::int32_t unit,
                     HostValue& value, std::int32_t flags = 0) const {
    return plugin_.Value(path, field, unit, value.bytes, kValueBytes, flags);
  }

 private:
  hostside::LoadedPlugin plugin_;
};

}  // namespace avf::bench
