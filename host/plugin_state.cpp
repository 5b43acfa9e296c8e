#include "host/plugin_state.h"

#include <algorithm>

#include "extract/current_file.h"
#include "medialib/library_name.h"
#include "platform/module.h"

namespace avf {

namespace {

// Written by the set-up only, under the analyser's lock (see ReplaceAnalyser).
constinit char16_t g_library_path[kLibraryPathRoom] = {};

// Drive room and directory room, terminator included.
constexpr std::size_t kDriveRoom = 3;
constexpr std::size_t kDirectoryRoom = 260;

medialib::Analyser* MakeAnalyser() {
  char16_t module_name[kModuleNameRoom];
  const std::size_t length = platform::OwnModuleFileName(module_name, kModuleNameRoom);
  if (length != 0) {
    BuildLibraryPath({module_name, length}, medialib::kLibraryFileName, g_library_path);
  }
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
  if (directory >= kDirectoryRoom) folder = {};
  // The longest folder kept (drive and directory, without their terminators)
  // plus "MediaInfo.dll" and its terminator (14 units) always fits: the
  // library's name is never cut.
  static_assert(kDriveRoom - 1 + kDirectoryRoom - 1 + 14 < kLibraryPathRoom);
  char16_t* end = std::copy(folder.begin(), folder.end(), library_path);
  const std::size_t name_room = kLibraryPathRoom - 1 - folder.size();
  end = std::copy_n(file_name.begin(), std::min(file_name.size(), name_room), end);
  *end = u'\0';
}

// A repeated set-up is not what hosts do, but one that happens must not leak
// the installed analyser's handle and file: the replacement disposes of it.
void SetUp() { ReplaceAnalyser(&MakeAnalyser); }

void TearDown() { RemoveAnalyser(); }

}  // namespace avf
