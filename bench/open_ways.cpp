// Whether the analysis library offers a way to bound or stop an open that
// does not come back, and what each way costs: today's open beside opens
// with the library's options that sound like bounds, beside its buffer
// interface (this program reads the file and hands it over chunk by chunk,
// so it could stop between two chunks), beside a request to terminate made
// from another thread while the open runs.
//
// Three tables, in Markdown:
//   values  for every sample and damaged copy, whether each way answers
//           every query the plugin makes (all fields, every unit) with the
//           text today's open answers;
//   speed   the median time of one open with all its queries, per way and
//           sample, and its ratio to today's open;
//   hangs   on files today's open does not finish, how long each way takes
//           to give control back, each in a process of its own with a time
//           and a memory limit.
//
//   avfields-open-ways [--media=FOLDER] [--hangs=FOLDER] [--rounds=N]
//                      [--damaged=N] [--hang_seconds=S] [--only=values|speed|hangs]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/command_line.h"
#include "bench/direct_library.h"
#include "bench/sample_files.h"
#include "extract/field_table.h"
#include "medialib/head_pass.h"
#include "testkit/media_mutator.h"

namespace avf::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Options {
  fs::path media = AVF_BENCH_MEDIA;
  fs::path hangs = AVF_BENCH_HANGS;
  int rounds = 100;
  std::uint32_t damaged = 200;  // damaged copies of each sample in the values table
  int hang_seconds = 30;
  std::string only;
};

// How a way opens: the library's own open of the named file, or the buffer
// interface fed by this program.
enum class Feed { kOpen, kBuffer };

struct Way {
  const char* name;
  Feed feed;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> options;  // set before the open
  // Buffer only: first the parser the file's extension names, as the
  // library's own file reader tries it first, then all of them.
  bool extension_parser_first = false;
};

const std::vector<Way>& Ways() {
  static const std::vector<Way> ways = {
      {"open (today)", Feed::kOpen, {}},
      {"open, File_ParseSpeed=0", Feed::kOpen, {{L"File_ParseSpeed", L"0"}}},
      {"open, File_ParseSpeed=1", Feed::kOpen, {{L"File_ParseSpeed", L"1"}}},
      {"open, Timeout=1", Feed::kOpen, {{L"Timeout", L"1"}}},
      {"open, File_TimeToLive=1", Feed::kOpen, {{L"File_TimeToLive", L"1"}}},
      {"open, File_IsSeekable=0", Feed::kOpen, {{L"File_IsSeekable", L"0"}}},
      {"open, File_Partial_End=1048576", Feed::kOpen, {{L"File_Partial_End", L"1048576"}}},
      {"buffer", Feed::kBuffer, {}},
      {"buffer, extension's parser first", Feed::kBuffer, {}, true},
  };
  return ways;
}

// The way of that name among Ways(); the names are the table's own words.
const Way& WayNamed(std::string_view name) {
  const std::vector<Way>& ways = Ways();
  const auto found =
      std::find_if(ways.begin(), ways.end(), [name](const Way& way) { return way.name == name; });
  if (found == ways.end()) std::abort();
  return *found;
}

// The parsers the library's file reader tries first for these extensions,
// by the names File_ForceParser takes: the first entry of the library's own
// format table (23.04, by format name) that lists the extension. The
// samples' extensions only, which is as far as this measurement needs; the
// table has some 300 formats, and no option answers it. WebM's entry names
// a parser that does not exist ("Mkv"), so the library's reader, and this
// program, go on as for an extension it does not know.
const wchar_t* ParserForExtension(const fs::path& path) {
  static const std::map<std::string, const wchar_t*> parsers = {
      {".mp4", L"Mpeg4"}, {".mov", L"Mpeg4"},  {".mkv", L"Mk"},     {".webm", L"Mkv"},
      {".avi", L"Riff"},  {".wav", L"Riff"},   {".mp3", L"Mpega"},  {".png", L"Png"},
      {".jpg", L"Jpeg"},  {".aac", L"Adts"},   {".flac", L"Flac"},  {".mpg", L"MpegPs"},
      {".ts", L"MpegTs"}, {".ogg", L"Ogg"},    {".txt", L"Other"},
  };
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = parsers.find(extension);
  return found == parsers.end() ? nullptr : found->second;
}

// What a buffer feed saw: the longest time inside one library call (the
// longest a stop between chunks would wait), and the number of calls.
struct FeedTrace {
  double longest_call = 0;
  std::size_t calls = 0;
};

// The plugin's feed's chunks and jumps (medialib/head_pass.h).
constexpr std::size_t kChunk = medialib::kFeedChunk;
constexpr std::uint64_t kNoJump = medialib::kFeedReadOnJump;

// Feeds `bytes` to the library as its file reader would: from the start,
// following each seek it asks for, until it has finished or the bytes are
// used up. True when a parser accepted the file; stops early when `stop`
// is set.
bool FeedBuffer(const DirectLibrary& library, void* handle, const std::string& bytes,
                const std::atomic<bool>* stop, FeedTrace& trace) {
  const std::uint64_t size = bytes.size();
  library.BufferInit(handle, size, 0);
  std::uint64_t position = 0;
  std::size_t status = 0;
  while (stop == nullptr || !stop->load()) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - position));
    const Clock::time_point start = Clock::now();
    status = library.BufferContinue(
        handle, reinterpret_cast<const unsigned char*>(bytes.data()) + position, count);
    trace.longest_call = std::max(trace.longest_call, Seconds(Clock::now() - start));
    ++trace.calls;
    position += count;
    const std::uint64_t wanted = library.BufferGoTo(handle);
    if (wanted != DirectLibrary::kUnknown) {
      if (wanted >= size) break;
      if (!(wanted > position && wanted < position + kNoJump)) {
        position = wanted;
        library.BufferInit(handle, DirectLibrary::kUnknown, wanted);
      }
      continue;
    }
    if ((status & medialib::kBufferFinished) != 0 || count == 0) break;
  }
  library.BufferFinalize(handle);
  return (status & medialib::kBufferAccepted) != 0;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A handle as the plugin makes it, with the way's options.
void* NewHandle(const DirectLibrary& library, const Way& way) {
  void* handle = library.NewAsThePluginDoes();
  for (const auto& [option, value] : way.options) library.Option(handle, option, value);
  return handle;
}

// Opens `file` on `handle` (which has the way's options) the way `way` does.
bool OpenWay(const DirectLibrary& library, void* handle, const Way& way, const FileName& file,
             const std::atomic<bool>* stop, FeedTrace& trace) {
  if (way.feed == Feed::kOpen) return library.Open(handle, file.library.c_str());
  const std::string bytes = Slurp(file.path);
  if (way.extension_parser_first) {
    if (const wchar_t* parser = ParserForExtension(file.path)) {
      library.Option(handle, L"File_ForceParser", parser);
      const bool accepted = FeedBuffer(library, handle, bytes, stop, trace);
      library.Option(handle, L"File_ForceParser", L"");
      if (accepted) return true;
      library.Close(handle);
    }
  }
  return FeedBuffer(library, handle, bytes, stop, trace);
}

// Every request the host can make: each field with each of its units.
std::vector<std::pair<int, int>> Requests() {
  std::vector<std::pair<int, int>> requests;
  for (int field = 0; field < kFieldCount; ++field) {
    const std::string_view units = Field(field).units;
    const int count = 1 + static_cast<int>(std::count(units.begin(), units.end(), '|'));
    for (int unit = 0; unit < count; ++unit) requests.emplace_back(field, unit);
  }
  return requests;
}

// The texts of every request, in the order of Requests(); "(no open)" alone
// when the open failed.
std::vector<std::wstring> Answers(const DirectLibrary& library, const Way& way,
                                  const FileName& file) {
  void* handle = NewHandle(library, way);
  FeedTrace trace;
  std::vector<std::wstring> texts;
  if (!OpenWay(library, handle, way, file, nullptr, trace)) {
    texts.push_back(L"(no open)");
  } else {
    for (const auto& [field, unit] : Requests()) {
      AskField(library, handle, field, unit, &texts.emplace_back());
    }
  }
  library.Close(handle);
  library.Delete(handle);
  return texts;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return narrow;
}

// Runs `child` in a process of its own, whose standard output comes back as
// the text, with at most `seconds` of wall time and 4 GiB of address space.
// `finished` is false when it was stopped at its limit.
std::string InChild(int seconds, bool& finished, const std::function<void()>& child) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &memory);
    child();
    std::fflush(stdout);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string output;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  finished = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      finished = true;
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipe_ends[0]);
  return output;
}

// --- values -----------------------------------------------------------------

// The answers of `way` to every request of `file`, from a process of its own
// (some options of the library are the whole process's, whatever the handle
// they are set on); empty when it did not finish within 10 s.
std::vector<std::wstring> AnswersApart(const DirectLibrary& library, const Way& way,
                                       const FileName& file) {
  bool finished = false;
  const std::string output = InChild(10, finished, [&] {
    for (const std::wstring& text : Answers(library, way, file)) {
      for (wchar_t c : text) std::printf("%x ", static_cast<unsigned>(c));
      std::printf("\n");
    }
    std::printf("end\n");
  });
  std::vector<std::wstring> answers;
  if (!finished || !output.ends_with("end\n")) return answers;
  std::wstring text;
  for (std::size_t at = 0; at < output.size();) {
    if (output.compare(at, 4, "end\n") == 0) break;
    if (output[at] == '\n') {
      answers.push_back(text);
      text.clear();
      ++at;
      continue;
    }
    char* end = nullptr;
    text.push_back(static_cast<wchar_t>(std::strtoul(output.c_str() + at, &end, 16)));
    at = static_cast<std::size_t>(end - output.c_str()) + 1;
  }
  return answers;
}

void ValuesTable(const DirectLibrary& library, const Options& options) {
  const std::vector<Way>& ways = Ways();
  const std::vector<std::pair<int, int>> requests = Requests();
  ScratchFolder scratch;
  std::vector<fs::path> files = SampleFiles(options.media);
  const std::size_t sample_count = files.size();
  for (std::size_t s = 0; s < sample_count; ++s) {
    const std::string bytes = Slurp(files[s]);
    for (std::uint32_t seed = 1; seed <= options.damaged; ++seed) {
      const fs::path copy =
          scratch.Path() / (std::to_string(seed) + "-" + files[s].filename().string());
      std::ofstream(copy, std::ios::binary) << test::MutateMedia(bytes, seed);
      files.push_back(copy);
    }
  }
  // Per way: files whose answers all agree, files with a difference, files
  // the way did not finish within the limit, and some differences.
  struct Tally {
    std::size_t same = 0, different = 0, unfinished = 0;
    std::vector<std::string> examples;
  };
  std::vector<Tally> tallies(ways.size());
  std::size_t compared = 0, skipped = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const FileName file = NameOf(files[f]);
    const std::vector<std::wstring> today = AnswersApart(library, WayNamed("open (today)"), file);
    if (today.empty()) {  // nothing to compare with
      ++skipped;
      continue;
    }
    ++compared;
    for (std::size_t w = 1; w < ways.size(); ++w) {
      Tally& tally = tallies[w];
      const std::vector<std::wstring> answers = AnswersApart(library, ways[w], file);
      if (answers.empty()) {
        ++tally.unfinished;
        continue;
      }
      std::string differences;
      if (today.size() == 1 || answers.size() == 1) {
        if (today != answers) differences = today.size() == 1 ? " opens" : " does not open";
      } else {
        for (std::size_t r = 0; r < requests.size(); ++r) {
          if (today[r] == answers[r]) continue;
          differences +=
              " " + std::to_string(requests[r].first) + "/" + std::to_string(requests[r].second);
          if (f < sample_count) {
            std::fprintf(stderr, "  %s, %s, field %d unit %d: \"%s\" -> \"%s\"\n",
                         files[f].filename().c_str(), ways[w].name, requests[r].first,
                         requests[r].second, Narrow(today[r]).substr(0, 60).c_str(),
                         Narrow(answers[r]).substr(0, 60).c_str());
          }
        }
      }
      if (differences.empty()) {
        ++tally.same;
        continue;
      }
      ++tally.different;
      if (f < sample_count || tally.examples.size() < 2) {
        tally.examples.push_back(files[f].filename().string() + ":" + differences);
      }
    }
  }
  std::printf(
      "\n## Values: every request of %zu files (%zu samples, %u damaged copies of each)"
      " against today's open\n\n",
      compared, sample_count, options.damaged);
  if (skipped != 0) {
    std::printf("%zu files left out: today's open did not finish within 10 s.\n\n", skipped);
  }
  std::printf(
      "| way | same | different | not finished in 10 s | differences (file: field/unit) |\n"
      "|---|---|---|---|---|\n");
  for (std::size_t w = 1; w < ways.size(); ++w) {
    const Tally& t = tallies[w];
    std::string examples;
    for (const std::string& e : t.examples) examples += (examples.empty() ? "" : "; ") + e;
    std::printf("| %s | %zu | %zu | %zu | %s |\n", ways[w].name, t.same, t.different, t.unfinished,
                examples.c_str());
  }
}

// --- speed ------------------------------------------------------------------

void SpeedTable(const DirectLibrary& library, const Options& options) {
  const std::vector<Way>& ways = Ways();
  const std::vector<std::pair<int, int>> requests = Requests();
  std::vector<FileName> files;
  for (const fs::path& path : SampleFiles(options.media)) files.push_back(NameOf(path));
  // times[way][file]: one entry a round. Each way runs in a process of its
  // own (some options are the process's), in blocks of rounds taken in turn
  // with the other ways', in an order that changes from block to block.
  std::vector<std::vector<std::vector<double>>> times(
      ways.size(), std::vector<std::vector<double>>(files.size()));
  constexpr int kBlocks = 5;
  const int rounds_a_block = std::max(1, options.rounds / kBlocks);
  for (int block = 0; block < kBlocks; ++block) {
    for (std::size_t i = 0; i < ways.size(); ++i) {
      const std::size_t w = (i * (block % 2 == 0 ? 1 : ways.size() - 1) + block) % ways.size();
      bool finished = false;
      const std::string output = InChild(600, finished, [&] {
        void* handle = NewHandle(library, ways[w]);
        for (int round = 0; round < rounds_a_block; ++round) {
          for (std::size_t f = 0; f < files.size(); ++f) {
            FeedTrace trace;
            const Clock::time_point start = Clock::now();
            if (OpenWay(library, handle, ways[w], files[f], nullptr, trace)) {
              for (const auto& [field, unit] : requests) AskField(library, handle, field, unit);
            }
            library.Close(handle);
            std::printf("%zu %.9f\n", f, Seconds(Clock::now() - start));
          }
        }
        library.Delete(handle);
      });
      std::size_t f = 0;
      double t = 0;
      int used = 0;
      for (const char* at = output.c_str(); std::sscanf(at, "%zu %lf\n%n", &f, &t, &used) == 2;
           at += used) {
        if (f < files.size()) times[w][f].push_back(t);
      }
    }
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "\n## Speed: median of %d rounds, one open with all %zu requests and the close,"
      " in microseconds (ratio to today's open)\n\n| way |",
      kBlocks * rounds_a_block, requests.size());
  for (const FileName& file : files) std::printf(" %s |", file.path.filename().c_str());
  std::printf(" geometric mean of the ratios |\n|---|");
  for (std::size_t f = 0; f <= files.size(); ++f) std::printf("---|");
  std::printf("\n");
  for (std::size_t w = 0; w < ways.size(); ++w) {
    std::printf("| %s |", ways[w].name);
    double log_sum = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
      const double mine = median(times[w][f]);
      const double today = median(times[0][f]);
      log_sum += std::log(mine / today);
      std::printf(" %.0f (%.2f) |", mine * 1e6, mine / today);
    }
    std::printf(" %.2f |\n", std::exp(log_sum / static_cast<double>(files.size())));
  }
}

// --- hangs ------------------------------------------------------------------

struct HangFile {
  std::string what;
  fs::path path;
};

// The reproducers kept with the tests, and damaged samples found by the
// search of docs/reliability.md (sample, seed), one of each kind there.
std::vector<HangFile> HangFiles(const Options& options, const fs::path& scratch) {
  std::vector<HangFile> files;
  if (fs::is_directory(options.hangs)) {
    for (const fs::path& path : SampleFiles(options.hangs)) {
      files.push_back({"kept: " + path.filename().string(), path});
    }
  }
  const struct {
    const char* sample;
    std::uint32_t seed;
    const char* kind;
  } damaged[] = {
      {"vp9_opus.mkv", 1475, "seek loop"},
      {"truncated.mp4", 619, "loop inside one parse, ends"},
      {"h264_aac.mp4", 3894, "loop inside one parse"},
      {"truncated.mp4", 83, "allocation without end"},
  };
  for (const auto& d : damaged) {
    const fs::path sample = options.media / d.sample;
    if (!fs::exists(sample)) continue;
    const fs::path copy = scratch / (std::to_string(d.seed) + "-" + d.sample);
    std::ofstream(copy, std::ios::binary) << test::MutateMedia(Slurp(sample), d.seed);
    files.push_back(
        {std::string(d.sample) + " seed " + std::to_string(d.seed) + " (" + d.kind + ")", copy});
  }
  return files;
}

// One cell of the hangs table: the way on `file`, in a child process; with
// `stop_after` > 0 a second thread asks the open to stop after that many
// seconds: through the library's File_RequestTerminate for an open, through
// a flag checked between chunks for a buffer feed.
std::string HangCell(const DirectLibrary& library, const Way& way, const FileName& file,
                     int seconds, double stop_after) {
  bool finished = false;
  const std::string output = InChild(seconds, finished, [&] {
    void* handle = NewHandle(library, way);
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    double asked_at = 0, asking_took = -1;
    const Clock::time_point start = Clock::now();
    std::thread stopper;
    if (stop_after > 0) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(stop_after));
        if (done) return;
        asked_at = Seconds(Clock::now() - start);
        if (way.feed == Feed::kOpen) library.Option(handle, L"File_RequestTerminate", L"");
        stop = true;
        asking_took = Seconds(Clock::now() - start) - asked_at;
        std::printf("asked %.3f\n", asking_took);
        std::fflush(stdout);
      });
    }
    FeedTrace trace;
    const bool opened = OpenWay(library, handle, way, file, &stop, trace);
    done = true;
    const double took = Seconds(Clock::now() - start);
    std::printf("open %d %.3f %.3f %zu\n", opened ? 1 : 0, took, trace.longest_call, trace.calls);
    std::fflush(stdout);
    if (stopper.joinable()) stopper.join();
  });
  int opened = 0;
  double took = 0, longest = 0, asking = -1;
  std::size_t calls = 0;
  const bool returned = std::sscanf(output.c_str() + std::min(output.find("open "), output.size()),
                                    "open %d %lf %lf %zu", &opened, &took, &longest, &calls) == 4;
  if (const std::size_t at = output.find("asked "); at != std::string::npos) {
    std::sscanf(output.c_str() + at, "asked %lf", &asking);
  }
  char cell[160];
  if (!returned) {
    std::snprintf(cell, sizeof cell, "%s within %d s%s", finished ? "failed" : "not back", seconds,
                  asking < 0 && stop_after > 0 ? ", stop request still waiting" : "");
    return cell;
  }
  int n = std::snprintf(cell, sizeof cell, "back after %.2f s", took);
  if (way.feed == Feed::kBuffer) {
    n += std::snprintf(cell + n, sizeof cell - n, ", longest call %.2f s of %zu", longest, calls);
  }
  if (asking >= 0 && way.feed == Feed::kOpen) {
    std::snprintf(cell + n, sizeof cell - n, ", stop request took %.2f s", asking);
  }
  return cell;
}

void HangsTable(const DirectLibrary& library, const Options& options) {
  ScratchFolder scratch;
  const std::vector<HangFile> files = HangFiles(options, scratch.Path());
  const std::vector<Way>& ways = Ways();
  std::printf(
      "\n## Hangs: each way on files today's open does not finish, in a process of its"
      " own (at most %d s, 4 GiB of address space)\n\n| way |",
      options.hang_seconds);
  for (const HangFile& file : files) std::printf(" %s |", file.what.c_str());
  std::printf("\n|---|");
  for (std::size_t f = 0; f < files.size(); ++f) std::printf("---|");
  std::printf("\n");
  struct Row {
    std::string name;
    const Way* way;
    double stop_after;
  };
  std::vector<Row> rows;
  for (const Way& way : ways) rows.push_back({way.name, &way, 0});
  rows.push_back({"open, File_RequestTerminate from another thread after 1 s",
                  &WayNamed("open (today)"), 1});
  rows.push_back({"buffer, stop between chunks after 1 s", &WayNamed("buffer"), 1});
  rows.push_back({"buffer, extension's parser first, stop between chunks after 1 s",
                  &WayNamed("buffer, extension's parser first"), 1});
  for (const Row& row : rows) {
    std::printf("| %s |", row.name.c_str());
    for (const HangFile& file : files) {
      std::printf(" %s |", HangCell(library, *row.way, NameOf(file.path), options.hang_seconds,
                                    row.stop_after)
                               .c_str());
      std::fflush(stdout);
    }
    std::printf("\n");
  }
}


int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (TakeOption(argv[i], "--media", value)) {
      options.media = value;
    } else if (TakeOption(argv[i], "--hangs", value)) {
      options.hangs = value;
    } else if (TakeOption(argv[i], "--rounds", value)) {
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (TakeOption(argv[i], "--damaged", value)) {
      options.damaged = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (TakeOption(argv[i], "--hang_seconds", value)) {
      options.hang_seconds = std::max(2, std::atoi(value.c_str()));
    } else if (TakeOption(argv[i], "--only", value)) {
      options.only = value;
    } else {
      std::fprintf(stderr,
                   "usage: avfields-open-ways [--media=FOLDER] [--hangs=FOLDER] [--rounds=N]\n"
                   "         [--damaged=N] [--hang_seconds=S] [--only=values|speed|hangs]\n");
      return 2;
    }
  }
  // The library takes file names to the locale's multibyte form; the
  // plugin opens in a UTF-8 locale of its own, so this program runs in one.
  std::setlocale(LC_ALL, "C.UTF-8");
  const DirectLibrary library;
  if (!library.Loaded()) {
    std::fprintf(stderr, "libmediainfo.so.0 not loaded\n");
    return 1;
  }
  void* handle = library.New();
  std::printf("# Ways to bound an open: %s\n",
              Narrow(library.Option(handle, L"Info_Version", L"")).c_str());
  library.Delete(handle);
  if (options.only.empty() || options.only == "values") ValuesTable(library, options);
  if (options.only.empty() || options.only == "speed") SpeedTable(library, options);
  if (options.only.empty() || options.only == "hangs") HangsTable(library, options);
  return 0;
}

}  // namespace
}  // namespace avf::bench

int main(int argc, char** argv) { return avf::bench::Main(argc, argv); }
