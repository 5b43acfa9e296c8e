// What the worker process costs against the library in the host's process,
// side by side in one process: the built module is loaded twice, one copy
// beside the worker (which it then starts) and one alone (which then runs
// the library itself, as the module did before it had a worker). Each
// measurement runs both, alternating which goes first (for listings file by
// file, so that the machine's other work falls on both alike), over several
// rounds, and reports the medians, the median of the rounds' ratios (worker
// / in-process) and their quartiles; the thread runs report files per
// second against one thread of the same side.
//
//   avfields-worker-bench [--rounds N] [--folder-files N] [--only TEXT]
//
// --only runs only the measurements whose name holds TEXT ("threads" for
// the thread table).
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// The quarter points of `values`: the spread of a figure over the rounds.
struct Spread {
  double low;
  double median;
  double high;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t last = values.size() - 1;
  return {values[last / 4], values[last / 2], values[last - last / 4]};
}

// Only the measurements whose name holds this text run (--only); all when empty.
std::string g_only;

// Prints one row: the medians of the times and of the rounds' ratios, with
// the ratios' quartiles: the noise of a shared machine shows there.
void Report(const char* what, const std::vector<double>& worker,
            const std::vector<double>& in_process, const std::vector<double>& ratios) {
  const Spread ratio = SpreadOf(ratios);
  std::printf("| %s | %.2f ms | %.2f ms | %.3f | %.3f to %.3f |\n", what, Median(worker),
              Median(in_process), ratio.median, ratio.low, ratio.high);
  std::fflush(stdout);
}

// Times `run` on each side, `rounds` times, after `prepare` (untimed) each
// time; the two sides of a round run one after the other, alternating which
// goes first.
void Compare(const char* what, Sides sides, int rounds,
             const std::function<void(PluginModule&)>& prepare,
             const std::function<void(PluginModule&)>& run) {
  if (std::string_view(what).find(g_only) == std::string_view::npos) return;
  std::vector<double> worker;
  std::vector<double> in_process;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool worker_turn = (round + turn) % 2 == 0;
      PluginModule& plugin = worker_turn ? sides.worker : sides.in_process;
      prepare(plugin);
      const auto start = Clock::now();
      run(plugin);
      (worker_turn ? worker : in_process).push_back(Milliseconds(Clock::now() - start));
    }
    ratios.push_back(worker.back() / in_process.back());
  }
  Report(what, worker, in_process, ratios);
}

// Lists `files` on both sides, `rounds` times, each file on the one side and
// then at once on the other (which side goes first alternates by file and
// round), so that what else the machine does falls on both sides alike;
// with `renew`, every file is renewed before each round: a first visit.
void CompareListings(const char* what, Sides sides, int rounds, const std::vector<FileName>& files,
                     bool renew) {
  if (std::string_view(what).find(g_only) == std::string_view::npos) return;
  std::vector<double> worker;
  std::vector<double> in_process;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    if (renew) {
      for (const FileName& file : files) Renew(file);
    }
    Clock::duration totals[2] = {};
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::vector<FileName> one{files[i]};
      for (int turn = 0; turn < 2; ++turn) {
        const int side = (static_cast<std::size_t>(round) + i + turn) % 2;
        PluginModule& plugin = side == 0 ? sides.worker : sides.in_process;
        const auto start = Clock::now();
        List(plugin, one);
        totals[side] += Clock::now() - start;
      }
    }
    worker.push_back(Milliseconds(totals[0]));
    in_process.push_back(Milliseconds(totals[1]));
    ratios.push_back(worker.back() / in_process.back());
  }
  Report(what, worker, in_process, ratios);
}

// Runs `run` with the calling thread held on the CPU it is on and another
// thread spinning on that CPU all the while: a host whose other work keeps
// the asking thread's CPU busy. The worker, kept on the asking thread's CPU,
// then shares it with the spinning thread, as the library in the host's
// process shares it with the spinning thread there.
void WithBusyCpu(const std::function<void()>& run) {
  cpu_set_t saved;
  pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  std::atomic<bool> done{false};
  std::thread spinner([&done, &one] {
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    while (!done.load(std::memory_order_relaxed)) {
    }
  });
  run();
  done = true;
  spinner.join();
  pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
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
  // The first set-up and request in this process, before anything else: on
  // the one side the library's first load, which a host's first set-up pays
  // and later ones do not (the library stays loaded), on the other the
  // worker's start, which every set-up pays. Once each: a single figure.
  // Also sets both up when the set-up's own measurement is left out.
  double first_set_up[2];
  for (int side = 1; side >= 0; --side) {
    PluginModule& plugin = side == 0 ? worker : in_process;
    HostValue value;
    const auto start = Clock::now();
    plugin.SetUp();
    plugin.Value(sample_names.front().host.c_str(), 0, 0, value);
    first_set_up[side] = Milliseconds(Clock::now() - start);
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

  std::printf("| measured | worker | in the host's process | ratio | quartiles of the rounds' ratios |\n"
              "|---|---|---|---|---|\n");
  if (std::string_view("first set-up").find(g_only) != std::string_view::npos) {
    std::printf("| the first set-up and request in the process (the library's first load) | %.2f ms "
                "| %.2f ms | %.3f | one each |\n",
                first_set_up[0], first_set_up[1], first_set_up[0] / first_set_up[1]);
  }
  // A set-up, then the first file's first field: the worker's start-up on
  // the one side, a set-up that finds the library loaded on the other.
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
  CompareListings("first visit of the samples (every field)", sides, rounds, sample_names, true);
  CompareListings("first visit of a folder of copies", sides, rounds, folder, true);
  CompareListings("first visit of 50 files of 64 MiB", sides, rounds, large, true);
  CompareListings("second visit of the samples (the store)", sides, rounds, sample_names, false);
  WithBusyCpu([&] {
    CompareListings("first visit of the samples, the asking thread's CPU kept busy", sides, rounds,
                    sample_names, true);
  });

  // Threads, each on files of its own: files per second against one thread.
  if (std::string_view("threads").find(g_only) == std::string_view::npos) {
    worker.Unload();
    in_process.Unload();
    return 0;
  }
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
    if (option == "--only") avf::bench::g_only = argv[i + 1];
    if (option == "--folder-files") folder_files = static_cast<std::size_t>(std::atoll(argv[i + 1]));
  }
  return avf::bench::Run(std::max(1, rounds), folder_files);
}
