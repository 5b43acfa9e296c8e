#pragma once

// Paths into the stage the build lays out for the tests: a folder per
// scenario (the plugin with the test double, with the real library, with a
// broken one, alone, ...) and the sample media.

#include <initializer_list>
#include <string>
#include <vector>

#include "medialib/library_name.h"
#include "platform/module.h"
#include "tests/support/plugin_host.h"

namespace avf::test {

inline std::u16string PluginIn(std::u16string_view scenario) {
  return Join(StageFolder(scenario), AVF_PLUGIN_FILE_NAME);
}

inline std::u16string LibraryIn(std::u16string_view scenario) {
  return Join(StageFolder(scenario), medialib::kLibraryFileName);
}

inline std::u16string MediaFile(std::u16string_view name) {
  return Join(StageFolder(u"media"), name);
}

inline std::vector<std::u16string> MediaFiles(std::initializer_list<const char16_t*> names) {
  std::vector<std::u16string> files;
  for (const char16_t* name : names) files.push_back(MediaFile(name));
  return files;
}

}  // namespace avf::test
