// What the plugin adds to the analysis library's own work, measured side by
// side in one process: every paired benchmark runs the plugin (through its
// exports, as a file manager calls it) and the library called directly
// (the same queries on a handle of its own), alternating which goes first,
// and reports both times and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/command_line.h"
#include "bench/direct_library.h"
#include "bench/plugin_module.h"
#include "bench/sample_files.h"
#include "base/unicode.h"
#include "testkit/utf16.h"

namespace avf::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string plugin = AVF_BENCH_PLUGIN;
  fs::path media = AVF_BENCH_MEDIA;
  std::size_t folder_files = 1000;
  // 0: five copies of each sample, the same mix as the folder's.
  std::size_t tool_files = 0;
  // The locale the host runs in. Not C.UTF-8 by default: a process that
  // holds that one hides what the plugin pays to make its own.
  std::string host_locale = "en_US.UTF-8";
};

// What every benchmark shares; made once, before any of them runs.
struct Setting {
  explicit Setting(const Options& options) : plugin(options.plugin) {}
  PluginModule plugin;
  DirectLibrary library;
  void* handle = nullptr;  // the direct side's analyser
  ScratchFolder scratch;
  std::vector<FileName> samples;
  // Two names for each sample, so that every listing is a file switch.
  std::vector<FileName> first_copies;
  std::vector<FileName> second_copies;
  std::vector<FileName> folder;
  // Folders of numbered pictures, one of each of kNumberedSizes.
  std::vector<std::vector<FileName>> numbered;
  // The library with its default options, which take such a folder for one
  // picture sequence.
  void* default_handle = nullptr;
  // The sample whose fields the held-file requests ask: it has them all.
  std::size_t held = 0;
  // Large files: the MP4 grown to kLargeFileBytes.
  std::vector<FileName> large;
};
Setting* g_setting = nullptr;

// The fields a column set shows: every field in its first unit.
constexpr int kFirstUnit = 0;

// Pictures in the folders of numbered pictures: cost per file as the folder grows.
constexpr std::size_t kNumberedSizes[] = {10, 100, 1000};

// The folder of large files: 50 files of 2 GiB each (sparse).
constexpr std::size_t kLargeFiles = 50;
constexpr std::uintmax_t kLargeFileBytes = std::uintmax_t{2} << 30;

// Accumulates the two sides' times of a paired benchmark and reports them.
class Pair {
 public:
  // Runs `plugin` and `library` `batch` times each per iteration, the order
  // alternating, and reports nanoseconds per call of each and their ratio.
  template <class Plugin, class Library>
  static void Run(benchmark::State& state, std::int64_t batch, Plugin&& plugin,
                  Library&& library) {
    Clock::duration plugin_time{};
    Clock::duration library_time{};
    bool plugin_first = true;
    for (auto _ : state) {
      if (plugin_first) {
        plugin_time += Time(batch, plugin);
        library_time += Time(batch, library);
      } else {
        library_time += Time(batch, library);
        plugin_time += Time(batch, plugin);
      }
      plugin_first = !plugin_first;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(batch);
    const double plugin_ns = Nanoseconds(plugin_time) / calls;
    const double library_ns = Nanoseconds(library_time) / calls;
    state.counters["plugin_ns"] = plugin_ns;
    state.counters["library_ns"] = library_ns;
    state.counters["ratio"] = plugin_ns / library_ns;
  }

 private:
  template <class Work>
  static Clock::duration Time(std::int64_t batch, Work& work) {
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < batch; ++i) work();
    return Clock::now() - start;
  }
  static double Nanoseconds(Clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
};

// Every field of `file`, as on a first visit: the file is renewed first (see
// Renew), on both sides alike, so that what the plugin remembers of earlier
// listings does not answer this one.
void PluginListing(const FileName& file, HostValue& value) {
  Renew(file);
  for (int field = 0; field < kFieldCount; ++field) {
    benchmark::DoNotOptimize(
        g_setting->plugin.Value(file.host.c_str(), field, kFirstUnit, value));
  }
  benchmark::ClobberMemory();
}

// The work the plugin's listing causes in the library: the open (whose
// failure the plugin reports on the first field, which then asks nothing),
// the same queries, and the close the plugin makes on its next switch.
// `handle` is set up as the plugin's unless a caller asks otherwise.
void DirectListing(const FileName& file, void* handle = nullptr) {
  Renew(file);
  const DirectLibrary& library = g_setting->library;
  if (handle == nullptr) handle = g_setting->handle;
  const bool opened = library.Open(handle, file.library.c_str());
  for (int field = opened ? 0 : 1; field < kFieldCount; ++field) {
    AskField(library, handle, field, kFirstUnit);
  }
  library.Close(handle);
}

// One held-file request of the field `field` in `unit`, beside its queries.
void HeldRequest(benchmark::State& state, int field, int unit) {
  const FileName& file = g_setting->first_copies[g_setting->held];
  HostValue value{};
  g_setting->plugin.Value(file.host.c_str(), field, unit, value);  // makes the plugin hold it
  const DirectLibrary& library = g_setting->library;
  void* handle = library.NewAsThePluginDoes();
  library.Open(handle, file.library.c_str());
  Pair::Run(
      state, 1000,
      [&] { benchmark::DoNotOptimize(g_setting->plugin.Value(file.host.c_str(), field, unit, value)); },
      [&] { AskField(library, handle, field, unit); });
  library.Close(handle);
  library.Delete(handle);
}

void SampleListing(benchmark::State& state, std::size_t sample) {
  HostValue value{};
  std::size_t plugin_turn = 0;
  std::size_t library_turn = 0;
  auto name = [sample](std::size_t& turn) -> const FileName& {
    return (turn++ % 2 == 0 ? g_setting->first_copies : g_setting->second_copies)[sample];
  };
  Pair::Run(
      state, 1, [&] { PluginListing(name(plugin_turn), value); },
      [&] { DirectListing(name(library_turn)); });
}

void FolderListing(benchmark::State& state) {
  HostValue value{};
  const std::vector<FileName>& folder = g_setting->folder;
  std::size_t plugin_turn = 0;
  std::size_t library_turn = 0;
  Pair::Run(
      state, 1, [&] { PluginListing(folder[plugin_turn++ % folder.size()], value); },
      [&] { DirectListing(folder[library_turn++ % folder.size()]); });
  state.counters["plugin_files_per_s"] = 1e9 / state.counters["plugin_ns"];
  state.counters["library_files_per_s"] = 1e9 / state.counters["library_ns"];
}

// Every file of a folder of numbered pictures listed in turn, per file: the
// plugin, and the library with its default options on the same queries.
void NumberedListing(benchmark::State& state, std::size_t size) {
  const std::vector<FileName>& folder = g_setting->numbered[size];
  HostValue value{};
  std::size_t plugin_turn = 0;
  std::size_t library_turn = 0;
  Pair::Run(
      state, static_cast<std::int64_t>(folder.size()),
      [&] { PluginListing(folder[plugin_turn++ % folder.size()], value); },
      [&] { DirectListing(folder[library_turn++ % folder.size()], g_setting->default_handle); });
  state.counters["files"] = static_cast<double>(folder.size());
}

// A folder visited twice: every field of every file, first after each file
// was renewed (a first visit: the library's open and queries), then again
// unchanged (what the plugin remembers answers). Reports both passes per
// file and their ratio.
void Revisit(benchmark::State& state, const std::vector<FileName>* folder) {
  HostValue value{};
  Clock::duration first{};
  Clock::duration second{};
  auto pass = [&] {
    const Clock::time_point start = Clock::now();
    for (const FileName& file : *folder) {
      for (int field = 0; field < kFieldCount; ++field) {
        benchmark::DoNotOptimize(g_setting->plugin.Value(file.host.c_str(), field, kFirstUnit, value));
      }
    }
    return Clock::now() - start;
  };
  for (auto _ : state) {
    for (const FileName& file : *folder) Renew(file);
    AwaitSettled(*folder);  // untimed: a first visit of files changed a while ago
    first += pass();
    second += pass();
  }
  const double files = static_cast<double>(state.iterations()) * static_cast<double>(folder->size());
  auto per_file_us = [files](Clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
           files / 1000.0;
  };
  state.counters["files"] = static_cast<double>(folder->size());
  state.counters["first_us_per_file"] = per_file_us(first);
  state.counters["second_us_per_file"] = per_file_us(second);
  state.counters["second_to_first"] = per_file_us(second) / per_file_us(first);
}

// Runs `argv` with `file` appended, its output thrown away; false when it
// could not be started or failed.
bool RunTool(std::vector<std::string> argv, const fs::path& file) {
  argv.push_back(file.string());
  return RunProgram(argv);
}

// What a user runs per file without the plugin: one process per file on the
// first files of the folder.
void ToolListing(benchmark::State& state, std::vector<std::string> argv, std::size_t files) {
  std::size_t turn = 0;
  std::size_t failures = 0;
  for (auto _ : state) {
    if (!RunTool(argv, g_setting->folder[turn++ % files].path)) ++failures;
  }
  // Some samples are no media (mediainfo still succeeds on them, ffprobe
  // does not): a failure here is the tool's answer, not a fault.
  state.counters["failed_runs"] = static_cast<double>(failures);
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Delayed(benchmark::State& state) {
  HostValue value{};
  const char16_t* path = g_setting->first_copies[g_setting->held].host.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(g_setting->plugin.Value(path, 0, 0, value, 1));
}

// The delayed answer while another host thread keeps the plugin busy with
// the folder's listings: a delayed request that took the lock would wait.
void DelayedWhileBusy(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> listings{0};
  std::thread busy([&stop, &listings] {
    HostValue value{};
    const std::vector<FileName>& folder = g_setting->folder;
    for (std::size_t turn = 0; !stop.load(std::memory_order_relaxed); ++turn) {
      PluginListing(folder[turn % folder.size()], value);
      listings.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (listings.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  HostValue value{};
  const char16_t* path = g_setting->first_copies[g_setting->held].host.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(g_setting->plugin.Value(path, 0, 0, value, 1));
  stop.store(true, std::memory_order_relaxed);
  busy.join();
  state.counters["busy_listings"] = static_cast<double>(listings.load());
}

void FieldOutOfRange(benchmark::State& state) {
  HostValue value{};
  const char16_t* path = g_setting->first_copies[g_setting->held].host.c_str();
  g_setting->plugin.Value(path, 0, 0, value);
  for (auto _ : state) benchmark::DoNotOptimize(g_setting->plugin.Value(path, kFieldCount, 0, value));
}

// --- the check that both sides do the same work --------------------------

std::u16string PluginText(const HostValue& value) {
  return reinterpret_cast<const char16_t*>(value.bytes);
}

std::u16string LibraryText(const std::wstring& text) { return test::FromCodePoints(text); }

// `text` as the host's value buffer holds it: at most kValueBytes / 2 - 1
// code units, one fewer where the cut would split a surrogate pair.
std::u16string AsHostHoldsIt(std::u16string text) {
  text.resize(test::WholeCharacters(text, kValueBytes / 2 - 1));
  return text;
}

// Whether the plugin's answer `result`/`value` is what the direct answer
// `text` turns into; `why` says what differs.
bool Agrees(int field, std::int32_t result, const HostValue& value, const std::wstring& text,
            std::string& why) {
  auto number = [&text](long& out) {
    wchar_t* end = nullptr;
    out = std::wcstol(text.c_str(), &end, 10);
    return end != text.c_str();
  };
  long parsed = 0;
  switch (Field(field).conversion) {
    case Conversion::kText:
    case Conversion::kFormatDetail:
      if (result == 11 && PluginText(value) == AsHostHoldsIt(LibraryText(text))) return true;
      break;
    case Conversion::kFrameSize:
      if (text == L"x" ? result == -3
                       : result == 11 && PluginText(value) == AsHostHoldsIt(LibraryText(text))) {
        return true;
      }
      break;
    case Conversion::kNumber:
    case Conversion::kScaled: {
      std::int32_t plugin_number = 0;
      std::memcpy(&plugin_number, value.bytes, sizeof plugin_number);
      if (!number(parsed) ? result == -3 : result == 1 && plugin_number == parsed) return true;
      break;
    }
    case Conversion::kDuration: {
      std::uint16_t hms[3];
      std::memcpy(hms, value.bytes, sizeof hms);
      if (!number(parsed) ? result == -3
                          : result == 5 && hms[0] * 3600000L + hms[1] * 60000L +
                                                   hms[2] * 1000L ==
                                               parsed / 1000 * 1000) {
        return true;
      }
      break;
    }
    case Conversion::kDateTime:
      if (text.empty() ? result == -3 : result == 10 || result == -3) return true;
      break;
  }
  why = "plugin answered " + std::to_string(result) + ", library text \"" +
        unicode::Utf16ToUtf8(LibraryText(text)) + "\"";
  return false;
}

// Every field of every sample, both ways: a benchmark whose two sides did
// different work would measure nothing.
bool SidesAgree() {
  bool agree = true;
  const DirectLibrary& library = g_setting->library;
  void* handle = library.NewAsThePluginDoes();
  for (const FileName& file : g_setting->first_copies) {
    const bool opened = library.Open(handle, file.library.c_str());
    for (int field = 0; field < kFieldCount; ++field) {
      HostValue value{};
      const std::int32_t result = g_setting->plugin.Value(file.host.c_str(), field, 0, value);
      if (field == 0 && !opened) {
        if (result == -2) continue;
      }
      std::wstring text;
      AskField(library, handle, field, 0, &text);
      std::string why;
      if (!Agrees(field, result, value, text, why)) {
        std::fprintf(stderr, "%s, field %d: %s\n", file.path.filename().c_str(), field,
                     why.c_str());
        agree = false;
      }
    }
    library.Close(handle);
  }
  library.Delete(handle);
  return agree;
}

// --- set-up ---------------------------------------------------------------


// Removes this program's own options from `argv`; false on a bad value.
bool ParseOptions(int& argc, char** argv, Options& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (TakeOption(argv[i], "--plugin", value)) {
      options.plugin = value;
    } else if (TakeOption(argv[i], "--media", value)) {
      options.media = value;
    } else if (TakeOption(argv[i], "--host_locale", value)) {
      options.host_locale = value;
    } else if (TakeOption(argv[i], "--folder_files", value)) {
      options.folder_files = std::strtoul(value.c_str(), nullptr, 10);
      if (options.folder_files == 0) return false;
    } else if (TakeOption(argv[i], "--tool_files", value)) {
      options.tool_files = std::strtoul(value.c_str(), nullptr, 10);
    } else {
      if (std::strcmp(argv[i], "--help") == 0) {
        std::printf(
            "avfields-bench [--plugin=MODULE] [--media=FOLDER] [--host_locale=NAME]\n"
            "               [--folder_files=N] [--tool_files=N] [benchmark options]\n"
            "  --plugin        the module to load (default: this build's)\n"
            "  --media         the sample files (default: tests/media)\n"
            "  --host_locale   the locale the host runs in (default en_US.UTF-8,\n"
            "                  else C.UTF-8)\n"
            "  --folder_files  copies of the samples in the listed folder (1000)\n"
            "  --tool_files    of which mediainfo and ffprobe are run on (5 per sample)\n\n");
      }
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

void RegisterAll(const Options& options) {
  struct Held {
    const char* kind;
    int field;
    int unit;
  };
  // One field of each kind of conversion, on the MP4 that has them all.
  constexpr Held kHeld[] = {
      {"number/width", 9, 0},          {"scaled/overall_bitrate_kbps", 3, 1},
      {"time/duration", 0, 0},         {"date/encoded_date", 21, 0},
      {"string/video_codec", 2, 0},    {"frame_size", 11, 0},
      {"format_detail/video_profile", 15, 3},
  };
  for (const Held& held : kHeld) {
    benchmark::RegisterBenchmark((std::string("held/") + held.kind).c_str(), HeldRequest,
                                 held.field, held.unit);
  }
  for (std::size_t i = 0; i < g_setting->samples.size(); ++i) {
    const std::string name = "listing/" + g_setting->samples[i].path.filename().string();
    benchmark::RegisterBenchmark(name.c_str(), SampleListing, i)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("request/delayed", Delayed);
  benchmark::RegisterBenchmark("request/delayed_while_busy", DelayedWhileBusy);
  benchmark::RegisterBenchmark("request/field_out_of_range", FieldOutOfRange);
  const auto folder_files = static_cast<benchmark::IterationCount>(options.folder_files);
  benchmark::RegisterBenchmark("folder/plugin_vs_library", FolderListing)
      ->Iterations(folder_files)
      ->Unit(benchmark::kMillisecond);
  const std::size_t tool_files = std::min(options.tool_files, options.folder_files);
  const auto tool_runs = static_cast<benchmark::IterationCount>(tool_files);
  for (std::size_t i = 0; i < std::size(kNumberedSizes); ++i) {
    const std::string name = "numbered/" + std::to_string(kNumberedSizes[i]);
    benchmark::RegisterBenchmark(name.c_str(), NumberedListing, i)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("revisit/mixed", Revisit, &g_setting->folder)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("revisit/numbered_1000", Revisit, &g_setting->numbered.back())
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("revisit/large", Revisit, &g_setting->large)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("folder/mediainfo_cli", ToolListing,
                               std::vector<std::string>{"mediainfo"}, tool_files)
      ->Iterations(tool_runs)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "folder/ffprobe", ToolListing,
      std::vector<std::string>{"ffprobe", "-v", "error", "-show_format", "-show_streams"},
      tool_files)
      ->Iterations(tool_runs)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "bad value for --folder_files\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // File managers run in the user's locale, as a rule a UTF-8 one; called
  // directly, the library needs one to open names beyond ASCII.
  const char* host_locale = std::setlocale(LC_ALL, options.host_locale.c_str());
  if (host_locale == nullptr) host_locale = std::setlocale(LC_ALL, "C.UTF-8");
  if (host_locale == nullptr) {
    std::fprintf(stderr, "neither %s nor C.UTF-8 can be set\n", options.host_locale.c_str());
    return 1;
  }
  const std::string locale_name = host_locale;

  auto setting = std::make_unique<Setting>(options);
  g_setting = setting.get();
  if (!setting->plugin.Loaded()) {
    std::fprintf(stderr, "cannot load the plugin %s\n", options.plugin.c_str());
    return 1;
  }
  if (!setting->library.Loaded()) {
    std::fprintf(stderr, "cannot load libmediainfo.so.0\n");
    return 1;
  }
  setting->plugin.SetUp();
  setting->handle = setting->library.NewAsThePluginDoes();
  setting->default_handle = setting->library.New();
  const std::vector<fs::path> samples = SampleFiles(options.media);
  if (samples.empty()) {
    std::fprintf(stderr, "no sample files in %s\n", options.media.c_str());
    return 1;
  }
  for (const fs::path& sample : samples) setting->samples.push_back(NameOf(sample));
  const fs::path scratch = setting->scratch.Path();
  setting->first_copies = FillFolder(scratch / "a", samples, samples.size());
  setting->second_copies = FillFolder(scratch / "b", samples, samples.size());
  setting->folder = FillFolder(scratch / "folder", samples, options.folder_files);
  const std::vector<fs::path> pictures = SampleFiles(options.media / "numbered");
  if (pictures.empty()) {
    std::fprintf(stderr, "no numbered pictures in %s/numbered\n", options.media.c_str());
    return 1;
  }
  for (std::size_t size : kNumberedSizes) {
    setting->numbered.push_back(
        FillNumberedFolder(scratch / ("numbered-" + std::to_string(size)), pictures, size));
  }
  const auto held = std::find_if(samples.begin(), samples.end(), [](const fs::path& sample) {
    return sample.filename() == "h264_aac.mp4";
  });
  if (held == samples.end()) {
    std::fprintf(stderr, "no h264_aac.mp4 among the samples\n");
    return 1;
  }
  setting->held = static_cast<std::size_t>(held - samples.begin());
  setting->large = FillLargeFolder(scratch / "large", *held, kLargeFiles, kLargeFileBytes);
  if (options.tool_files == 0) options.tool_files = 5 * samples.size();
  if (!SidesAgree()) {
    std::fprintf(stderr, "the plugin and the direct calls disagree: nothing measured\n");
    return 1;
  }
  benchmark::AddCustomContext("plugin", options.plugin);
  benchmark::AddCustomContext("host_locale", locale_name);
  benchmark::AddCustomContext("folder_files", std::to_string(options.folder_files));
  benchmark::AddCustomContext("tool_files", std::to_string(std::min(options.tool_files,
                                                                    options.folder_files)));
  RegisterAll(options);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setting->library.Delete(setting->default_handle);
  setting->library.Delete(setting->handle);
  setting->plugin.Unload();
  return 0;
}

}  // namespace
}  // namespace avf::bench

int main(int argc, char** argv) { return avf::bench::Main(argc, argv); }
