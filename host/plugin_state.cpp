#include "host/plugin_state.h"

#include <algorithm>

#include "extract/answer_store.h"
#include "extract/current_file.h"
#include "medialib/library_name.h"
#include "platform/module.h"

namespace avf {

namespace {

// Written by the set-up only, under the analyser's lock (see ReplaceAnalyser).
constinit char16_t g_library_path[kLibraryPathRoom] = {};

medialib::Analyser* MakeAnalyser() {
  char16_t module_name[kModuleNameRoom];
  std::size_t length = platform::OwnModuleFileName(module_name, kModuleNameRoom);
  // The folder of a cut name would be another folder.
  if (length + 1 >= kModuleNameRoom) length = 0;
  // Without a whole name of its own the plugin asks for the library's bare
  // name, which the platform's loader looks for only in its safe places.
  BuildLibraryPath({module_name, length}, medialib::kLibraryFileName, g_library_path);
  return medialib::Analyser::Create(g_library_path);
}

}  // namespace

void BuildLibraryPath(std::u16string_view module_name, std::u16string_view file_name,
                      char16_t (&library_path)[kLibraryPathRoom]) {
  const std::size_t drive = module_name.size() >= 2 && module_name[1] == u':' ? 2 : 0;
  const std::size_t last_separator = module_name.find_last_of(u"\\/");
  std::size_t directory = 0;
  if (last_separator != std::u16string_view::npos && last_separator >= drive) {
    directory = last_separator + 1 - drive;
  }
  std::u16string_view folder = module_name.substr(0, drive + directory);
  // A long folder is no reason to look elsewhere: the library beside the
  // plugin is the one it was installed with.
  if (folder.size() + file_name.size() >= kLibraryPathRoom) folder = {};
  file_name = file_name.substr(0, kLibraryPathRoom - 1);
  char16_t* end = std::copy(folder.begin(), folder.end(), library_path);
  end = std::copy(file_name.begin(), file_name.end(), end);
  *end = u'\0';
}

// A repeated set-up is not what hosts do, but one that happens must not leak
// the installed analyser's handle and file: the replacement disposes of it.
void SetUp() {
  ReplaceAnalyser(&MakeAnalyser);
  EnableStore();
}

// The store goes first: a request still inside the library when the
// analyser goes can no longer leave answers in it.
void TearDown() {
  DisableStore();
  RemoveAnalyser();
}

}  // namespace avf
