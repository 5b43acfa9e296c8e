/*
 * Hosts the plugin module by handing its UTF-8 path on as UTF-16.
 */
#include "bench/plugin_module.h"

#include "base/unicode.h"

namespace avf::bench {

PluginModule::PluginModule(const std::string& path) : plugin_(unicode::Utf8ToUtf16(path)) {}

}  // namespace avf::bench
