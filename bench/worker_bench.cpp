// What the worker process costs against the library in the host's process,
// side by side in one process: the built module is loaded twice, one copy
// beside the worker (which it then starts) and one alone (which then runs
// the library itself, as the module did before it had a worker). Each
// measurement runs both, alternating which goes first, over several rounds,
// and reports the medians and their ratio (worker / in-process); the thread
// runs report files per second against one thread of the same side.
//
//   avfields-worker-bench [--rounds N] [--folder-files N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/plugin_module.h"
#include "bench/sample_files.h"
#include "extract/field_table.h"

namespace avf::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every field, each in its first unit, of every file: a column set's listing.
void List(PluginModule& plugin, const std::vector<FileName>& files) {
  HostValue value;
  for (const FileName& file : files) {
    for (int field = 0; field < kFieldCount; ++field) plugin.Value(file.host.c_str(), field, 0, value);
  }
}

struct Sides {
  PluginModule& worker;
  PluginModule& in_process;
};

// Times `run` on each side, `rounds` times, after `prepare` (untimed) each
// time; prints the medians and their ratio.
void Compare(const char* what, Sides sides, int rounds,
             const std::function<void(PluginModule&)>& prepare,
             const std::function<void(PluginModule&)>& run) {
  std::vector<double> worker;
  std::vector<double> in_process;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool worker_turn = (round + turn) % 2 == 0;
      PluginModule& plugin = worker_turn ? sides.worker : sides.in_process;
      prepare(plugin);
      const auto start = Clock::now();
      run(plugin);
      (worker_turn ? worker : in_process).push_back(Milliseconds(Clock::now() - start));
    }
  }
  const double w = Median(worker);
  const double p = Median(in_process);
  std::printf("| %s | %.2f ms | %.2f ms | %.3f |\n", what, w, p, w / p);
}

// Files per second of `threads` threads, each listing its own files once.
double FilesPerSecond(PluginModule& plugin, const std::vector<std::vector<FileName>>& lists,
                      std::size_t threads) {
  std::vector<std::thread> running;
  std::size_t files = 0;
  const auto start = Clock::now();
  for (std::size_t t = 0; t < threads; ++t) {
    files += lists[t].size();
    running.emplace_back([&plugin, &lists, t] { List(plugin, lists[t]); });
  }
  for (std::thread& thread : running) thread.join();
  return static_cast<double>(files) / std::chrono::duration<double>(Clock::now() - start).count();
}

int Run(int rounds, std::size_t folder_files) {
  ScratchFolder scratch;
  const fs::path with = scratch.Path() / "with-worker";
  const fs::path alone = scratch.Path() / "alone";
  fs::create_directories(with);
  fs::create_directories(alone);
  fs::copy_file(AVF_BENCH_PLUGIN, with / fs::path(AVF_BENCH_PLUGIN).filename());
  fs::copy_file(AVF_BENCH_WORKER, with / fs::path(AVF_BENCH_WORKER).filename());
  fs::copy_file(AVF_BENCH_PLUGIN, alone / fs::path(AVF_BENCH_PLUGIN).filename());
  PluginModule worker((with / fs::path(AVF_BENCH_PLUGIN).filename()).string());
  PluginModule in_process((alone / fs::path(AVF_BENCH_PLUGIN).filename()).string());
  if (!worker.Loaded() || !in_process.Loaded()) {
    std::fprintf(stderr, "the module did not load\n");
    return 1;
  }
  const Sides sides{worker, in_process};
  const std::vector<fs::path> samples = SampleFiles(AVF_BENCH_MEDIA);
  std::vector<FileName> sample_names;
  for (const fs::path& sample : samples) {
    const fs::path copy = scratch.Path() / sample.filename();
    fs::copy_file(sample, copy);
    sample_names.push_back(NameOf(copy));
  }
  const std::vector<FileName> folder = FillFolder(scratch.Path() / "folder", samples, folder_files);
  fs::path mp4;
  for (const fs::path& sample : samples) {
    if (sample.filename() == "h264_aac.mp4") mp4 = sample;
  }
  const std::vector<FileName> large =
      FillLargeFolder(scratch.Path() / "large", mp4, 50, std::uintmax_t{64} << 20);
  const auto renew = [](const std::vector<FileName>& files) {
    return [&files](PluginModule&) {
      for (const FileName& file : files) Renew(file);
    };
  };
  const auto nothing = [](PluginModule&) {};

  std::printf("| measured | worker | in the host's process | ratio |\n|---|---|---|---|\n");
  // A set-up, then the first file's first field: the worker's start-up on
  // the one side, the library's load on the other.
  const FileName& first = sample_names.front();
  Compare("set-up and the first request (the worker's start)", sides, rounds,
          [&first](PluginModule& plugin) {
            plugin.Unload();
            Renew(first);
          },
          [&first](PluginModule& plugin) {
            plugin.SetUp();
            HostValue value;
            plugin.Value(first.host.c_str(), 0, 0, value);
          });
  Compare("first visit of the samples (every field)", sides, rounds, renew(sample_names),
          [&](PluginModule& plugin) { List(plugin, sample_names); });
  Compare("first visit of a folder of copies", sides, std::max(1, rounds / 2), renew(folder),
          [&](PluginModule& plugin) { List(plugin, folder); });
  Compare("first visit of 50 files of 64 MiB", sides, rounds, renew(large),
          [&](PluginModule& plugin) { List(plugin, large); });
  Compare("second visit of the samples (the store)", sides, rounds, nothing,
          [&](PluginModule& plugin) { List(plugin, sample_names); });

  // Threads, each on files of its own: files per second against one thread.
  std::printf("\n| threads | worker: files/s | ratio to 1 thread | in the host's process: files/s | ratio to 1 thread |\n|---|---|---|---|---|\n");
  std::vector<std::vector<FileName>> lists;
  for (std::size_t t = 0; t < 4; ++t) {
    lists.push_back(FillFolder(scratch.Path() / ("thread" + std::to_string(t)), samples, 100));
  }
  double single[2] = {0, 0};
  for (std::size_t threads : {1u, 2u, 4u}) {
    std::vector<double> rates[2];
    for (int round = 0; round < rounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        PluginModule& plugin = side == 0 ? worker : in_process;
        for (const auto& list : lists) renew(list)(plugin);
        rates[side].push_back(FilesPerSecond(plugin, lists, threads));
      }
    }
    const double w = Median(rates[0]);
    const double p = Median(rates[1]);
    if (threads == 1) {
      single[0] = w;
      single[1] = p;
    }
    std::printf("| %zu | %.0f | %.2f | %.0f | %.2f |\n", threads, w, w / single[0], p,
                p / single[1]);
  }
  worker.Unload();
  in_process.Unload();
  return 0;
}

}  // namespace
}  // namespace avf::bench

int main(int argc, char** argv) {
  int rounds = 7;
  std::size_t folder_files = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (option == "--folder-files") folder_files = static_cast<std::size_t>(std::atoll(argv[i + 1]));
  }
  return avf::bench::Run(std::max(1, rounds), folder_files);
}
