#include "host/plugin_state.h"

#include <algorithm>

#include "extract/current_file.h"
#include "platform/module.h"

namespace avf {

constinit medialib::Analyser* g_analyser = nullptr;

namespace {

constinit char16_t g_library_path[kLibraryPathRoom] = {};

// Drive room and directory room, terminator included.
constexpr std::size_t kDriveRoom = 3;
constexpr std::size_t kDirectoryRoom = 260;

// Steps 2 to 5 of the teardown, without the lock.
void DisposeOfAnalyser() {
  if (!g_current_path.empty() && g_analyser != nullptr) g_analyser->Close();
  g_current_path.clear();
  if (g_analyser != nullptr) medialib::Analyser::Destroy(g_analyser);
  g_analyser = nullptr;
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
  static_assert(kDriveRoom - 1 + kDirectoryRoom - 1 + 14 < kLibraryPathRoom);
  char16_t* end = std::copy(folder.begin(), folder.end(), library_path);
  const std::size_t name_room = kLibraryPathRoom - 1 - folder.size();
  end = std::copy_n(file_name.begin(), std::min(file_name.size(), name_room), end);
  *end = u'\0';
}

void SetUp() {
  char16_t module_name[kModuleNameRoom];
  const std::size_t length = platform::OwnModuleFileName(module_name, kModuleNameRoom);
  if (length != 0) {
    BuildLibraryPath({module_name, length}, platform::MediaLibraryFileName(), g_library_path);
  }
  if (!g_analyser_lock.exists) {
    g_analyser_lock.mutex.Make();
    g_analyser_lock.exists = true;
  }
  // A repeated set-up is outside the host's order of calls; disposing of the
  // installed analyser first keeps it from leaking its handle and its file.
  DisposeOfAnalyser();
  g_analyser = medialib::Analyser::Create(g_library_path);
}

void TearDown() {
  const bool locked = g_analyser_lock.exists;
  if (locked) g_analyser_lock.mutex.Take();
  DisposeOfAnalyser();
  if (locked) {
    g_analyser_lock.mutex.Release();
    g_analyser_lock.mutex.Destroy();
  }
  g_analyser_lock.exists = false;
}

}  // namespace avf
