// Resident memory of a host process after many file switches: the plugin
// through its exports, or, for comparison, the library called directly. One
// side per process, so that neither sees the other's memory. With
// --distinct every switch is to a file not listed before (hard links to the
// samples), so that the plugin's store of answers fills to its bounds.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/direct_library.h"
#include "bench/plugin_module.h"
#include "bench/sample_files.h"

namespace avf::bench {
namespace {

namespace fs = std::filesystem;

// The process's resident set and its peak, in KiB, from /proc; 0 when unread.
struct Resident {
  long now_kib = 0;
  long peak_kib = 0;
};

Resident ReadResident() {
  Resident resident;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) resident.now_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("VmHWM:")) resident.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return resident;
}

int Main(int argc, char** argv) {
  std::string side = "plugin";
  std::string plugin_path = AVF_BENCH_PLUGIN;
  fs::path media = AVF_BENCH_MEDIA;
  std::size_t folder_files = 1000;
  bool distinct = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--library") {
      side = "library";
    } else if (argument == "--distinct") {
      distinct = true;
    } else if (argument.starts_with("--plugin=")) {
      plugin_path = argument.substr(9);
    } else if (argument.starts_with("--media=")) {
      media = argument.substr(8);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--library] [--distinct] [--plugin=MODULE] [--media=FOLDER]\n",
                   argv[0]);
      return 2;
    }
  }
  // As the benchmark: the user's UTF-8 locale, C.UTF-8 where there is none.
  if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  ScratchFolder scratch;
  if (distinct) folder_files = 100000;
  const std::vector<FileName> folder =
      distinct ? FillLinkedFolder(scratch.Path() / "links", SampleFiles(media), folder_files)
               : FillFolder(scratch.Path() / "folder", SampleFiles(media), folder_files);

  PluginModule plugin(plugin_path);
  DirectLibrary library;
  void* handle = nullptr;
  if (side == "plugin") {
    if (!plugin.Loaded()) {
      std::fprintf(stderr, "cannot load the plugin %s\n", plugin_path.c_str());
      return 1;
    }
    plugin.SetUp();
  } else {
    if (!library.Loaded() || (handle = library.NewAsThePluginDoes()) == nullptr) {
      std::fprintf(stderr, "cannot load libmediainfo.so.0\n");
      return 1;
    }
  }

  // A switch is a listing of every field of the next file of the folder.
  HostValue value{};
  auto switch_to = [&](const FileName& file) {
    if (side == "plugin") {
      for (int field = 0; field < kFieldCount; ++field) plugin.Value(file.host.c_str(), field, 0, value);
    } else {
      const bool opened = library.Open(handle, file.library.c_str());
      for (int field = opened ? 0 : 1; field < kFieldCount; ++field) {
        AskField(library, handle, field, 0);
      }
      library.Close(handle);
    }
  };

  const std::vector<std::size_t> marks =
      distinct ? std::vector<std::size_t>{0, 1000, 10000, 20000, 100000}
               : std::vector<std::size_t>{0, 100, 10000};
  std::printf("{\"side\": \"%s\", \"folder_files\": %zu, \"marks\": [", side.c_str(), folder_files);
  std::size_t done = 0;
  for (std::size_t m = 0; m < marks.size(); ++m) {
    for (; done < marks[m]; ++done) switch_to(folder[done % folder.size()]);
    const Resident resident = ReadResident();
    std::printf("%s{\"switches\": %zu, \"rss_kib\": %ld, \"peak_kib\": %ld}", m == 0 ? "" : ", ",
                done, resident.now_kib, resident.peak_kib);
  }
  std::printf("]}\n");
  if (handle != nullptr) library.Delete(handle);
  plugin.Unload();
  return 0;
}

}  // namespace
}  // namespace avf::bench

int main(int argc, char** argv) { return avf::bench::Main(argc, argv); }
