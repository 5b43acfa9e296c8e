// What a file that is not media costs, beside a media file: the files a
// file manager lists in a real folder (programs, libraries, archives,
// documents, texts, a large file, media under a wrong name), every field of
// each, through several ways of opening it, in one process. For each kind of
// file and each way: the opens of the file and the bytes read from it
// (counted inside this process by the counting library of the tests,
// testkit/file_opens.h), the values against today's open, and the time
// per file, warm, with its ratio to the same way's cost for the sample media;
// the programs also cold, beside reading each of them once.
//
// Ways:
//   today        the library's own open by name, as the plugin made it before
//                (the library called directly, with the plugin's option and
//                queries);
//   buffer       the buffer interface fed with the whole file, all parsers
//                side by side;
//   pass, forced a pass over at most 1 MiB of the head through the buffer
//                interface first, then the library's open by name with the
//                format found forced, for any format of the table: the
//                plugin's first try at this;
//   plugin       the built module, through its exports, as a host calls it;
//   plugin before  with --before=MODULE, another build of it (the module
//                before a change), side by side.
//
//   avfields-file-kinds [--media=FOLDER] [--plugin=MODULE] [--before=MODULE]
//                       [--rounds=N] [--no_large] [--no_cold]
// With AVF_TRACE set, each file's opens and bytes read per way go to the
// standard error, one line each.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/command_line.h"
#include "bench/direct_library.h"
#include "bench/plugin_module.h"
#include "bench/sample_files.h"
#include "extract/field_table.h"
#include "medialib/head_pass.h"
#include "testkit/file_opens.h"

namespace avf::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  fs::path media = AVF_BENCH_MEDIA;
  fs::path sources = AVF_BENCH_SOURCES;
  std::string plugin = AVF_BENCH_PLUGIN;
  std::string before;  // a module built before a change, listed beside the plugin
  int rounds = 5;
  bool large = true;
  bool cold = true;
};

struct Kind {
  std::string name;
  std::vector<FileName> files;
  bool in_mixed = true;  // false for the single files: the empty one, the large ones
};

// --- the corpus ---------------------------------------------------------------

std::string Bytes(double bytes) {
  char text[32];
  if (bytes >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else if (bytes >= 1e3) {
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  }
  return text;
}


bool StartsWith(const fs::path& path, const char* magic) {
  char head[4] = {};
  std::ifstream(path, std::ios::binary).read(head, 4);
  return std::memcmp(head, magic, std::strlen(magic)) == 0;
}

// Up to `count` regular files under `root` (recursively when `deep`) that
// `take` accepts, sorted by path.
std::vector<fs::path> Find(const fs::path& root, bool deep, std::size_t count,
                           const std::function<bool(const fs::path&)>& take) {
  std::vector<fs::path> found;
  std::error_code error;
  auto consider = [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored) && take(entry.path())) {
      found.push_back(entry.path());
    }
  };
  if (deep) {
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                             error),
         end;
         it != end; it.increment(error)) {
      consider(*it);
    }
  } else {
    for (fs::directory_iterator it(root, error), end; it != end; it.increment(error)) consider(*it);
  }
  std::sort(found.begin(), found.end());
  if (found.size() > count) {
    // Spread over the whole list rather than its first names.
    std::vector<fs::path> spread;
    for (std::size_t i = 0; i < count; ++i) spread.push_back(found[i * found.size() / count]);
    found = spread;
  }
  return found;
}

// The folder the system's files are copied to (set by MakeCorpus): each
// listing renews its file's time, so that the plugin's remembered answers
// do not answer it, which the system's own files must not undergo.
fs::path g_copies;

// Copies of the files at `paths` in g_copies, under their own names after a
// serial number.
std::vector<FileName> Names(const std::vector<fs::path>& paths) {
  static std::size_t serial = 0;
  std::vector<FileName> names;
  for (const fs::path& path : paths) {
    const fs::path copy = g_copies / (std::to_string(serial++) + "_" + path.filename().string());
    std::error_code error;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
    if (!error) names.push_back(NameOf(copy));
  }
  return names;
}


// A file of `size` bytes: a hole when `random` is false, else bytes of a
// fixed pseudo-random sequence.
void MakeLarge(const fs::path& path, std::uint64_t size, bool random) {
  std::ofstream out(path, std::ios::binary);
  if (!random) {
    out.close();
    fs::resize_file(path, size);
    return;
  }
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0; written < size; written += block.size() * 8) {
    for (std::uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
}

std::vector<Kind> MakeCorpus(const Options& options, const fs::path& scratch,
                             std::vector<FileName>& samples) {
  std::vector<Kind> kinds;
  g_copies = scratch / "copies";
  fs::create_directories(g_copies);
  std::vector<fs::path> media;
  for (const fs::path& sample : SampleFiles(options.media)) {
    if (sample.extension() != ".txt") media.push_back(sample);  // not_media.txt
  }
  samples = Names(media);
  kinds.push_back({"sample media", samples});

  Kind wrong{"media under a wrong name (.bin, none)", {}};
  fs::create_directories(scratch / "wrong");
  for (const FileName& sample : samples) {
    for (const std::string& suffix : {std::string(".bin"), std::string()}) {
      const fs::path copy = scratch / "wrong" / (sample.path.stem().string() + suffix);
      fs::copy_file(sample.path, copy, fs::copy_options::overwrite_existing);
      wrong.files.push_back(NameOf(copy));
    }
  }
  kinds.push_back(wrong);

  auto elf = [](const fs::path& path) { return StartsWith(path, "\x7f" "ELF"); };
  kinds.push_back({"programs (/usr/bin)", Names(Find("/usr/bin", false, 60, elf))});
  kinds.push_back({"shared libraries", Names(Find("/usr/lib/x86_64-linux-gnu", false, 30,
                                                  [&](const fs::path& path) {
                                                    return path.string().find(".so") !=
                                                               std::string::npos &&
                                                           elf(path);
                                                  }))});
  kinds.push_back({"changelog .gz (/usr/share/doc)",
                   Names(Find("/usr/share/doc", true, 60, [](const fs::path& path) {
                     return path.filename().string().rfind("changelog", 0) == 0 &&
                            path.extension() == ".gz";
                   }))});
  kinds.push_back({"PDF (/usr/share)", Names(Find("/usr/share", true, 20, [](const fs::path& p) {
                     return p.extension() == ".pdf";
                   }))});
  kinds.push_back({"HTML (/usr/share/doc)",
                   Names(Find("/usr/share/doc", true, 60, [](const fs::path& path) {
                     return path.extension() == ".html";
                   }))});
  kinds.push_back({"C headers (/usr/include)",
                   Names(Find("/usr/include", true, 60, [](const fs::path& path) {
                     return path.extension() == ".h";
                   }))});
  // TypeScript sources share the transport stream's extension; a kind per
  // size, a few files each.
  fs::create_directories(scratch / "typescript");
  for (const std::size_t size : {std::size_t{1000}, std::size_t{50'000}, std::size_t{1'000'000}}) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
      text += "export function greet" + std::to_string(i) +
              "(name: string): string { return `Good day, ${name}`; }  // GREETING\n";
    }
    text.resize(size);
    Kind typescript{"TypeScript under .ts, " + Bytes(static_cast<double>(size)) + " (made)", {}};
    for (int copy = 0; copy < 4; ++copy) {
      const fs::path path = scratch / "typescript" /
                            ("source-" + std::to_string(size) + "-" + std::to_string(copy) + ".ts");
      std::ofstream(path, std::ios::binary) << text;
      typescript.files.push_back(NameOf(path));
    }
    kinds.push_back(typescript);
  }
  kinds.push_back({"source and text files", Names(Find(options.sources, true, 60,
                                                       [](const fs::path& path) {
                                                         const fs::path e = path.extension();
                                                         return (e == ".cpp" || e == ".h" ||
                                                                 e == ".md" || e == ".py" ||
                                                                 e == ".txt") &&
                                                                path.string().find("/build/") ==
                                                                    std::string::npos;
                                                       }))});

  // Archives made here from files every machine has.
  const std::vector<fs::path> texts = Find("/usr/share/common-licenses", false, 10,
                                           [](const fs::path&) { return true; });
  Kind xz{"xz archives (made)", {}};
  Kind zip{"zip archives (made)", {}};
  Kind deb{"Debian packages (made)", {}};
  fs::create_directories(scratch / "archives");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const fs::path base = scratch / "archives" / texts[i].filename();
    if (RunProgram({"xz", "-c", texts[i].string()}, base.string() + ".xz")) {
      xz.files.push_back(NameOf(base.string() + ".xz"));
    }
    if (RunProgram({"python3", "-m", "zipfile", "-c", base.string() + ".zip", texts[i].string()})) {
      zip.files.push_back(NameOf(base.string() + ".zip"));
    }
    const fs::path tree = scratch / "tree" / std::to_string(i);
    fs::create_directories(tree / "DEBIAN");
    fs::create_directories(tree / "usr/share/doc/kind");
    fs::copy_file(texts[i], tree / "usr/share/doc/kind/text", fs::copy_options::overwrite_existing);
    std::ofstream(tree / "DEBIAN/control")
        << "Package: kind" << i << "\nVersion: 1.0\nArchitecture: all\n"
        << "Maintainer: Bench <bench@localhost>\nDescription: a package of one text\n";
    if (RunProgram({"dpkg-deb", "--root-owner-group", "-b", tree.string(), base.string() + ".deb"})) {
      deb.files.push_back(NameOf(base.string() + ".deb"));
    }
  }
  kinds.push_back(xz);
  kinds.push_back(zip);
  kinds.push_back(deb);

  // A single file under two names, listed in turn: the plugin keeps the
  // file it has open for the next request of the same name.
  auto twice = [&scratch](const char* name) {
    const fs::path second = scratch / (std::string("second-") + name);
    fs::create_hard_link(scratch / name, second);
    return std::vector<FileName>{NameOf(scratch / name), NameOf(second)};
  };
  std::ofstream(scratch / "empty");
  kinds.push_back({"empty file", twice("empty"), false});
  if (options.large) {
    MakeLarge(scratch / "sparse.img", 1ull << 30, false);
    kinds.push_back({"1 GiB sparse file", twice("sparse.img"), false});
    MakeLarge(scratch / "random.dat", 1ull << 30, true);
    kinds.push_back({"1 GiB of random bytes", twice("random.dat"), false});
  }
  return kinds;
}

// A download folder: one file in five media (samples and media under wrong
// names in turn), the others from the other kinds in turn.
Kind MixedFolder(const std::vector<Kind>& kinds) {
  Kind mixed{"mixed download folder (1 in 5 media)", {}};
  std::vector<const FileName*> media;
  std::vector<const FileName*> other;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (const FileName& file : kinds[k].files) {
      if (!kinds[k].in_mixed) continue;
      (k < 2 ? media : other).push_back(&file);
    }
  }
  // Interleave the other kinds rather than take them in order.
  std::vector<const FileName*> others;
  for (std::size_t round = 0; others.size() < 80 && round < other.size(); ++round) {
    others.push_back(other[(round * 37) % other.size()]);
  }
  for (std::size_t i = 0, m = 0, o = 0; i < 100; ++i) {
    if (i % 5 == 0 && !media.empty()) {
      mixed.files.push_back(*media[(m++ * 7) % media.size()]);
    } else if (!others.empty()) {
      mixed.files.push_back(*others[o++ % others.size()]);
    }
  }
  return mixed;
}

// --- the ways -------------------------------------------------------------------

// Feeds the file at `path` to the buffer interface from its start, with the
// plugin's own feed (medialib/head_pass.h), until `until` holds or `limit`
// bytes are read. The status of the last call.
std::size_t FeedFile(const DirectLibrary& library, void* handle, const fs::path& path,
                     std::uint64_t limit, medialib::FeedUntil until) {
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  if (!file || error) return 0;
  return medialib::FeedFile(library.Entries(), handle, file, size, 0, {}, limit, until).status;
}

enum class Way { kToday, kBuffer, kPassForced, kPlugin, kPluginBefore };
// The ways measured: these, and the module before a change with --before.
std::vector<Way> g_ways = {Way::kToday, Way::kBuffer, Way::kPassForced, Way::kPlugin};
const char* WayName(Way way) {
  switch (way) {
    case Way::kToday: return "today";
    case Way::kBuffer: return "buffer";
    case Way::kPassForced: return "pass, forced";
    case Way::kPlugin: return "plugin";
    case Way::kPluginBefore: return "plugin before";
  }
  return "";
}

struct Setting {
  DirectLibrary library;
  void* handle = nullptr;  // the library's own opens of named files
  // The buffer interface's: on a handle it left with a file no parser
  // finished, the library's next open of a named file crashes.
  void* buffer_handle = nullptr;
  PluginModule* plugin = nullptr;
  PluginModule* before = nullptr;  // the module before a change, with --before
};

// Opens `file` the way `way` does; the handle that holds its answers, or
// nullptr when the library holds nothing to ask.
void* OpenDirect(const Setting& setting, Way way, const FileName& file) {
  const DirectLibrary& library = setting.library;
  void* handle = setting.handle;
  void* buffer = setting.buffer_handle;
  if (way == Way::kToday) return library.Open(handle, file.library.c_str()) ? handle : nullptr;
  if (way == Way::kBuffer) {
    FeedFile(library, buffer, file.path, UINT64_MAX, medialib::FeedUntil::kFinished);
    library.BufferFinalize(buffer);
    return buffer;
  }
  const std::size_t status = FeedFile(library, buffer, file.path, medialib::kHeadPassReadLimit,
                                      medialib::FeedUntil::kAccepted);
  std::wstring format;
  bool known = false;
  if ((status & medialib::kBufferAccepted) != 0) {
    const wchar_t* text = library.Get(buffer, 0, L"Format");
    if (text != nullptr) format = text;
    text = library.Get(buffer, 0, L"Format/Extensions");
    known = !format.empty() && text != nullptr && text[0] != L'\0';
  }
  if (!known) {
    library.BufferFinalize(buffer);
    return buffer;
  }
  library.Close(buffer);
  library.Option(handle, L"File_ForceParser", format.c_str());
  const bool opened = library.Open(handle, file.library.c_str());
  library.Option(handle, L"File_ForceParser", L"");
  return opened ? handle : nullptr;
}

// Every field of `file` (first unit) the way `way` asks it; with `texts`, the
// direct answers of every field and unit are kept there.
void List(const Setting& setting, Way way, const FileName& file,
          std::vector<std::wstring>* texts = nullptr) {
  // A first visit for every way alike.
  Renew(file);
  if (way == Way::kPlugin || way == Way::kPluginBefore) {
    const PluginModule* module = way == Way::kPlugin ? setting.plugin : setting.before;
    HostValue value{};
    for (int field = 0; field < kFieldCount; ++field) {
      module->Value(file.host.c_str(), field, 0, value);
    }
    return;
  }
  void* opened = OpenDirect(setting, way, file);
  // A failed open: the plugin answers the first field with a file error and
  // asks nothing; the same queries on the handle, as the benchmark of the
  // samples does.
  void* handle = opened != nullptr ? opened : setting.handle;
  for (int field = opened != nullptr ? 0 : 1; field < kFieldCount; ++field) {
    if (texts == nullptr) {
      AskField(setting.library, handle, field, 0);
      continue;
    }
    const std::string_view units = Field(field).units;
    const int count = 1 + static_cast<int>(std::count(units.begin(), units.end(), '|'));
    for (int unit = 0; unit < count; ++unit) {
      texts->emplace_back();
      AskField(setting.library, handle, field, unit, &texts->back());
    }
  }
  setting.library.Close(handle);
}

// --- measuring ------------------------------------------------------------------

struct Figures {
  double opens = 0;
  std::uint64_t max_opens = 0;
  double bytes = 0;
  double max_read_ratio = 0;  // bytes read / file size, the highest
  std::size_t differing = 0;  // files whose direct answers differ from today's
  double seconds = 0;         // summed over the timed rounds
  std::size_t timed = 0;
};

double SecondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Count(const Setting& setting, const Kind& kind, std::map<Way, Figures>& figures) {
  for (const FileName& file : kind.files) {
    std::vector<std::wstring> today;
    List(setting, Way::kToday, file, &today);
    std::error_code error;
    const double size = static_cast<double>(fs::file_size(file.path, error));
    for (Way way : g_ways) {
      Figures& f = figures[way];
      std::vector<std::wstring> texts;
      avf_count_file(file.path.c_str());
      const bool module = way == Way::kPlugin || way == Way::kPluginBefore;
      List(setting, way, file, module ? nullptr : &texts);
      const std::uint64_t opens = avf_counted_opens();
      const std::uint64_t bytes = avf_counted_bytes();
      avf_count_file(nullptr);
      if (std::getenv("AVF_TRACE") != nullptr) {
        std::fprintf(stderr, "%s\t%s\t%llu\t%llu\n", WayName(way), file.path.c_str(),
                     static_cast<unsigned long long>(opens), static_cast<unsigned long long>(bytes));
      }
      f.opens += static_cast<double>(opens);
      f.max_opens = std::max(f.max_opens, opens);
      f.bytes += static_cast<double>(bytes);
      if (size > 0) f.max_read_ratio = std::max(f.max_read_ratio, static_cast<double>(bytes) / size);
      if (!module && texts != today) ++f.differing;
    }
  }
  for (auto& [way, f] : figures) {
    f.opens /= static_cast<double>(kind.files.size());
    f.bytes /= static_cast<double>(kind.files.size());
  }
}

// Every file of the kind, every way, `rounds` times, each listing followed
// by one of a sample media file the same way (the samples in turn), timed
// apart: the ratio of the two is measured under the same load of the
// machine. The ways' order turns with each file, so that none always comes
// first after another's reading.
void Time(const Setting& setting, const Kind& kind, const std::vector<FileName>& samples,
          int rounds, std::map<Way, Figures>& figures, std::map<Way, Figures>& beside) {
  std::size_t turn = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const FileName& file : kind.files) {
      // Neither this file nor the next of the kind (for the samples'
      // own kind): the plugin keeps the file it holds for the same name.
      const FileName* sample = &samples[(turn + 7) % samples.size()];
      for (std::size_t i = 0; i < g_ways.size(); ++i) {
        const Way way = g_ways[(i + turn) % g_ways.size()];
        Clock::time_point start = Clock::now();
        List(setting, way, file);
        figures[way].seconds += SecondsOf(Clock::now() - start);
        ++figures[way].timed;
        start = Clock::now();
        List(setting, way, *sample);
        beside[way].seconds += SecondsOf(Clock::now() - start);
        ++beside[way].timed;
      }
      ++turn;
    }
  }
}

void Evict(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Reads the file once, as cat does.
void ReadOnce(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<char> buffer(128 * 1024);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// The kind's files with their pages dropped from the cache before each
// listing (each file's alone: the machine's other work keeps its cache), per
// way and for one read of each file; seconds per file.
std::map<std::string, double> Cold(const Setting& setting, const Kind& kind, int rounds) {
  std::map<std::string, double> seconds;
  for (int round = 0; round < rounds; ++round) {
    for (const FileName& file : kind.files) {
      for (Way way : g_ways) {
        Evict(file.path);
        const Clock::time_point start = Clock::now();
        List(setting, way, file);
        seconds[WayName(way)] += SecondsOf(Clock::now() - start);
      }
      Evict(file.path);
      const Clock::time_point start = Clock::now();
      ReadOnce(file.path);
      seconds["read once"] += SecondsOf(Clock::now() - start);
    }
  }
  for (auto& [name, s] : seconds) s /= static_cast<double>(rounds * kind.files.size());
  return seconds;
}



int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (TakeOption(argv[i], "--media", value)) {
      options.media = value;
    } else if (TakeOption(argv[i], "--plugin", value)) {
      options.plugin = value;
    } else if (TakeOption(argv[i], "--before", value)) {
      options.before = value;
    } else if (TakeOption(argv[i], "--rounds", value)) {
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (std::strcmp(argv[i], "--no_large") == 0) {
      options.large = false;
    } else if (std::strcmp(argv[i], "--no_cold") == 0) {
      options.cold = false;
    } else {
      std::fprintf(stderr,
                   "avfields-file-kinds [--media=FOLDER] [--plugin=MODULE] [--before=MODULE] [--rounds=N] "
                   "[--no_large] [--no_cold]\n");
      return 2;
    }
  }
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return 1;
  Setting setting;
  if (!setting.library.Loaded()) {
    std::fprintf(stderr, "cannot load libmediainfo.so.0\n");
    return 1;
  }
  PluginModule plugin(options.plugin);
  if (!plugin.Loaded()) {
    std::fprintf(stderr, "cannot load the plugin %s\n", options.plugin.c_str());
    return 1;
  }
  plugin.SetUp();
  setting.plugin = &plugin;
  std::unique_ptr<PluginModule> before;
  if (!options.before.empty()) {
    before = std::make_unique<PluginModule>(options.before);
    if (!before->Loaded()) {
      std::fprintf(stderr, "cannot load the module %s\n", options.before.c_str());
      return 1;
    }
    before->SetUp();
    setting.before = before.get();
    g_ways.push_back(Way::kPluginBefore);
  }
  setting.handle = setting.library.NewAsThePluginDoes();
  setting.buffer_handle = setting.library.NewAsThePluginDoes();

  ScratchFolder scratch;
  std::vector<FileName> samples;
  std::vector<Kind> kinds = MakeCorpus(options, scratch.Path(), samples);
  kinds.push_back(MixedFolder(kinds));
  // The library's tables are read on its first open; no file's cost. The
  // last sample, so that the plugin holds none of the files counted first.
  for (Way way : g_ways) List(setting, way, samples.back());

  std::vector<std::map<Way, Figures>> figures(kinds.size());
  std::vector<std::map<Way, Figures>> beside(kinds.size());
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].files.empty()) continue;
    Count(setting, kinds[k], figures[k]);
    Time(setting, kinds[k], samples, options.rounds, figures[k], beside[k]);
  }

  std::printf("Per kind, every field of each file; the ways as in bench/file_kinds.cpp.\n\n");
  std::printf("| kind | files | mean size |");
  for (Way way : g_ways) std::printf(" %s: opens (max) | bytes read (max × size) |", WayName(way));
  std::printf("\n|---|---:|---:|");
  for (std::size_t i = 0; i < g_ways.size(); ++i) std::printf("---:|---:|");
  std::printf("\n");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].files.empty()) continue;
    double size = 0;
    for (const FileName& file : kinds[k].files) {
      std::error_code error;
      size += static_cast<double>(fs::file_size(file.path, error));
    }
    size /= static_cast<double>(kinds[k].files.size());
    std::printf("| %s | %zu | %s |", kinds[k].name.c_str(), kinds[k].files.size(),
                Bytes(size).c_str());
    for (Way way : g_ways) {
      const Figures& f = figures[k][way];
      std::printf(" %.1f (%llu) | %s (%.1f) |", f.opens,
                  static_cast<unsigned long long>(f.max_opens), Bytes(f.bytes).c_str(),
                  f.max_read_ratio);
    }
    std::printf("\n");
  }

  std::printf("\nTime per file, warm, mean of %d rounds, µs; in brackets the ratio to the same "
              "way's mean for the sample media listed in turn with the kind's files; last "
              "columns: plugin / today, and the files whose direct answers (every field and "
              "unit) differ from today's.\n\n",
              options.rounds);
  std::printf("| kind |");
  for (Way way : g_ways) std::printf(" %s |", WayName(way));
  std::printf(" plugin / today | differ: buffer | differ: pass, forced |\n|---|");
  for (std::size_t i = 0; i < g_ways.size() + 3; ++i) std::printf("---:|");
  std::printf("\n");
  auto mean = [](const Figures& f) { return f.seconds / static_cast<double>(f.timed); };
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].files.empty()) continue;
    std::printf("| %s |", kinds[k].name.c_str());
    for (Way way : g_ways) {
      std::printf(" %.0f (%.2f) |", mean(figures[k][way]) * 1e6,
                  mean(figures[k][way]) / mean(beside[k][way]));
    }
    std::printf(" %.2f | %zu | %zu |\n",
                mean(figures[k][Way::kPlugin]) / mean(figures[k][Way::kToday]),
                figures[k][Way::kBuffer].differing, figures[k][Way::kPassForced].differing);
  }

  if (options.cold && kinds.size() > 2 && !kinds[2].files.empty()) {
    const std::map<std::string, double> cold = Cold(setting, kinds[2], 1);
    std::printf("\nCold: %s, each file's pages dropped before each listing; ms per file, and "
                "the ratio to reading the file once.\n\n| way | ms per file | ÷ read once |\n"
                "|---|---:|---:|\n",
                kinds[2].name.c_str());
    const double once = cold.at("read once");
    for (Way way : g_ways) {
      const double s = cold.at(WayName(way));
      std::printf("| %s | %.2f | %.2f |\n", WayName(way), s * 1e3, s / once);
    }
    std::printf("| read once | %.2f | 1.00 |\n", once * 1e3);
  }
  setting.library.Delete(setting.buffer_handle);
  setting.library.Delete(setting.handle);
  plugin.Unload();
  if (before) before->Unload();
  return 0;
}

}  // namespace
}  // namespace avf::bench

int main(int argc, char** argv) { return avf::bench::Main(argc, argv); }
