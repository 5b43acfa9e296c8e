#include "host/plugin_state.h"

#include <algorithm>
#include <cstdint>

#include "extract/answer_store.h"
#include "extract/current_file.h"
#include "medialib/in_process_analysis.h"
#include "medialib/library_name.h"
#include "platform/module.h"
#include "platform/mutex.h"
#include "worker/client.h"

namespace avf {

namespace {

// A host may load the module more than once and give each of its objects a
// set-up and an unloading of its own (Double Commander's options dialog
// works on a copy of its plugin list): the plugin stays set up until the
// last of them has unloaded. The count changes under g_lifecycle only,
// which also keeps a set-up and an unloading from running at once.
constinit platform::Mutex g_lifecycle;
constinit std::uint32_t g_set_ups = 0;

// The worker program's file name, beside the module.
constexpr std::u16string_view kWorkerFileName = AVF_WORKER_FILE;

medialib::FileAnalysis* MakeAnalyser() {
  char16_t module_name[kModuleNameRoom];
  std::size_t length = platform::OwnModuleFileName(module_name, kModuleNameRoom);
  // The folder of a cut name would be another folder.
  if (length + 1 >= kModuleNameRoom) length = 0;
  // Without a whole name of its own the plugin asks for the library's bare
  // name, which the platform's loader looks for only in its safe places.
  char16_t library_path[kLibraryPathRoom];
  BuildLibraryPath({module_name, length}, medialib::kLibraryFileName, library_path);
  // The same rule names the worker. Without one to start the library is
  // loaded into this process now, as before there were workers.
  char16_t worker_path[kLibraryPathRoom];
  BuildLibraryPath({module_name, length}, kWorkerFileName, worker_path);
  if (!worker::WorkerAvailable(worker_path)) {
    return medialib::InProcessAnalysis::Create(library_path);
  }
  return worker::NewWorkerAnalysis(worker_path, library_path);
}

// Once requests are refused: the store shuts, and every worker's file in
// progress ends, so that the unloading waits for no library.
void ShutRequests() {
  DisableStore();
  worker::StopAll();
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
  // Any folder a whole module name can have fits the room, so the library
  // beside the plugin is the one asked for, however long its folder; only a
  // name too long to be had whole reaches here, and then the bare name goes
  // to the platform's own safe search.
  if (folder.size() + file_name.size() >= kLibraryPathRoom) folder = {};
  file_name = file_name.substr(0, kLibraryPathRoom - 1);
  char16_t* end = std::copy(folder.begin(), folder.end(), library_path);
  end = std::copy(file_name.begin(), file_name.end(), end);
  *end = u'\0';
}

void StopFile(const char16_t* path) noexcept { worker::StopFile(path); }

// A repeated set-up must not leak the installed analyser's handle and file:
// the replacement disposes of it.
void SetUp() {
  const platform::MutexScope lifecycle(g_lifecycle);
  ++g_set_ups;
  // The answers stay as long as the analyser they came from.
  if (ReplaceAnalyser(&MakeAnalyser, &worker::StopAll)) EnableStore();
}

// The store is shut as soon as requests are refused, before the analyser
// goes: no request answers from it after the call, and one still inside
// the library when the analyser goes can no longer leave answers in it.
void TearDown() {
  const platform::MutexScope lifecycle(g_lifecycle);
  if (g_set_ups == 0) return;
  if (--g_set_ups > 0) return;
  RemoveAnalyser(&ShutRequests);
}

}  // namespace avf
