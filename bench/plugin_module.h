#pragma once

// The plugin as a file manager sees it: a module loaded by path and reached
// only through its exported functions.

#include <cstdint>
#include <string>

namespace avf::bench {

// Double Commander's maxlen for a value buffer, in bytes.
inline constexpr std::int32_t kHostValueBytes = 2049;

// The value buffer of one request, aligned for every value form.
struct HostValue {
  alignas(8) unsigned char bytes[kHostValueBytes + 7];
};

class PluginModule {
 public:
  // Loads the module at `path` and resolves its exports; Loaded() says
  // whether all of them were found.
  explicit PluginModule(const std::string& path);
  // Calls the teardown (when set up) and releases the module.
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool Loaded() const { return get_value_w_ != nullptr; }
  // The host's set-up call; the plugin finds its library here.
  void SetUp();
  // The host's last call before it releases the module.
  void Unload();

  // One ContentGetValueW call on the terminated `path`; the plugin's result code.
  std::int32_t Value(const char16_t* path, std::int32_t field, std::int32_t unit,
                     HostValue& value, std::int32_t flags = 0) const {
    return get_value_w_(const_cast<char16_t*>(path), field, unit, value.bytes, kHostValueBytes,
                        flags);
  }

 private:
  using GetValueW = std::int32_t (*)(char16_t*, std::int32_t, std::int32_t, void*, std::int32_t,
                                     std::int32_t);
  using SetDefaultParams = void (*)(void*);
  using Unloading = void (*)();

  void* module_ = nullptr;
  GetValueW get_value_w_ = nullptr;
  SetDefaultParams set_default_params_ = nullptr;
  Unloading unloading_ = nullptr;
  bool set_up_ = false;
};

}  // namespace avf::bench
