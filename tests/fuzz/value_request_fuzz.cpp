// Value requests through the plugin's exports, loaded from its staged
// folder beside the test double, which answers the requests' queries with
// fuzzed texts. Beside the plugin runs a model of it as the host and the
// double see it: the file it holds, the runs of requests and the answers it
// remembers, the library calls a request makes, and the value each field
// must answer for the double's texts passed through the conversions.
// Whatever the fields, units, buffer lengths, flags, paths and answers: the
// code and the value are the model's, the double saw exactly the model's
// calls, nothing is written outside the value (guard bytes on both sides of
// the host's buffer), a text is well-formed UTF-16 and ends inside the
// buffer, a delayed request touches nothing, and the thread's
// floating-point masks come back with no exception pending.
//
// Each input starts from the same state, the plugin set up once with
// nothing asked (every set-up balanced by unloadings, then one set-up), and
// is a sequence of up to kMaxRequests requests. A request: field, unit, two
// bytes of buffer length (little-endian, signed), flags, then a byte of
// path and set-up: bits 0-2 a fixed path, bits 3-5 how the path is made (0
// the fixed path; otherwise two bytes of a number and a count of UTF-16LE
// units follow, see MakePath), bit 7 an unloading first, bit 6 after it no
// set-up, without it a set-up again. Then the answers: UTF-16LE units, a
// zero unit between two answers; the unit 0xFFFF takes the next two units
// as one raw 32-bit code unit of the library's wide text; the unit 0xFFFE
// ends the request, and the next one follows. An input without it is one
// request, as inputs of one request always were.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract/answer_store.h"
#include "extract/conversions.h"
#include "base/result_codes.h"
#include "platform/file_stamp.h"
#include "platform/fpenv.h"
#include "tests/fuzz/fuzz_check.h"
#include "testkit/utf16.h"
#include "tests/reliability/reliability.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"

namespace {

using namespace avf;
using namespace avf::test;

constexpr std::size_t kGuard = 64;
constexpr unsigned char kUntouched = 0xA5;
constexpr std::size_t kMaxAnswers = 8;
constexpr std::size_t kMaxRequests = 16;
constexpr std::size_t kLongestPath = 8192;
constexpr std::uint16_t kNextRequest = 0xFFFE;

// Paths chosen by the input; the double fails to open "missing", throws
// out of the open of "throw", and disturbs the floating-point state while
// it opens "fpu". The lone surrogate names no file. The files at kStored
// are made in a scratch folder, unchanging and settled, so that the plugin
// reads their stamps and remembers their answers; the others do not exist.
const char16_t* const kNames[] = {
    u"a.mp4",      u"/fuzz/b.mkv", u"/fuzz/missing.avi", u"/fuzz/throw.mp4",
    u"/fuzz/fpu.mp4", u"",         u"/fuzz/\xD800.mp4",  u"c.wav",
};
constexpr int kStored[] = {0, 7};

// What each field asks and how its answer becomes the value, written down
// here on its own rather than read from the plugin's field table, so that a
// change to the table shows as a difference: the streams and parameters in
// the order they are tried, each on an empty answer only.
enum class Kind {
  kText,
  kNumber,
  kScaled,
  kDuration,
  kDate,
  kFrameSize,
  kVideoFormat,
  kAudioFormat
};
constexpr int G = 0, V = 1, A = 2, I = 5;
struct Ask {
  int stream;
  const char* parameter;
};
struct Plan {
  Kind kind;
  std::vector<Ask> asks;
  int units = 0;  // the units a scaled field lists
};
const std::vector<Plan>& Plans() {
  static const std::vector<Plan> plans = {
      {Kind::kDuration, {{G, "Duration"}}},
      {Kind::kText, {{A, "CodecID"}}},
      {Kind::kText, {{V, "CodecID"}}},
      {Kind::kScaled, {{G, "OverallBitRate"}}, 3},
      {Kind::kScaled, {{V, "BitRate"}}, 3},
      {Kind::kScaled, {{A, "BitRate"}}, 3},
      {Kind::kText, {{A, "BitRate_Mode"}}},
      {Kind::kText, {{A, "Channel(s)"}}},
      {Kind::kScaled, {{A, "SamplingRate"}}, 2},
      {Kind::kNumber, {{V, "Width"}, {I, "Width"}}},
      {Kind::kNumber, {{V, "Height"}, {I, "Height"}}},
      {Kind::kFrameSize, {{V, "Height"}, {V, "Width"}, {I, "Height"}, {I, "Width"}}},
      {Kind::kNumber, {{V, "Resolution"}, {V, "BitDepth"}, {I, "Resolution"}, {I, "BitDepth"}}},
      {Kind::kText, {{V, "DisplayAspectRatio"}}},
      {Kind::kText, {{V, "FrameRate"}}},
      {Kind::kVideoFormat, {}},
      {Kind::kAudioFormat, {}},
      {Kind::kText, {{V, "Encoded_Library"}}},
      {Kind::kText, {{V, "Encoded_Library_Settings"}}},
      {Kind::kText, {{G, "Format"}}},
      {Kind::kText, {{V, "Title"}}},
      {Kind::kDate, {{V, "Encoded_Date"}, {G, "Encoded_Date"}}},
      {Kind::kDate, {{V, "Recorded_Date"}, {G, "Recorded_Date"}}},
  };
  return plans;
}
// The format fields' units: the format's name from the General stream's
// list, then details of the field's own stream.
const char* const kVideoDetails[] = {"Video_Format_List",
                                     "Format/Info",
                                     "Format_Version",
                                     "Format_Profile",
                                     "Format_Settings_BVOP",
                                     "Format_Settings_QPel",
                                     "Format_Settings_GMC",
                                     "Format_Settings_Matrix",
                                     "Format_Settings_Matrix_Data",
                                     "Format_Settings_CABAC",
                                     "Format_Settings_RefFrames",
                                     "Format_Settings_Pulldown"};
const char* const kAudioDetails[] = {
    "Audio_Format_List",     "Format/Info",          "Format_Version",
    "Format_Profile",        "Format_Settings_SBR",  "Format_Settings_PS",
    "Format_Settings_Floor", "Format_Settings_Firm", "Format_Settings_Endianness",
    "Format_Settings_Sign",  "Format_Settings_Law",  "Format_Settings_ITU"};
constexpr std::int32_t kDetails = 12;

// A path as the double records its open: one character a code point,
// '?' for all but ASCII. Only well-formed paths reach the library.
std::string AsRecorded(std::u16string_view path) {
  std::string recorded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsHighSurrogate(path[i]) && i + 1 < path.size() && IsLowSurrogate(path[i + 1])) ++i;
    recorded.push_back(path[i] < 0x80 ? static_cast<char>(path[i]) : '?');
  }
  return recorded;
}

bool Names(std::u16string_view path, std::u16string_view word) {
  return path.find(word) != std::u16string_view::npos;
}

// What a field answers before it reaches the host's buffer: the code, a
// value's bytes, a text whole (the store keeps it so, and each buffer gets
// its own cut).
struct Whole {
  std::int32_t code = kFieldEmpty;
  std::vector<unsigned char> bytes;
  std::u16string text;
};

// What a request must give the host: its code, and the value's bytes (a
// text's units up to its terminator, excluded).
struct Expected {
  std::int32_t code = kFieldEmpty;
  std::vector<unsigned char> bytes;
  std::u16string text;
};

using FieldAndUnit = std::pair<std::int32_t, std::int32_t>;

// The plugin as the host and the double see it.
struct Model {
  // The lifecycle.
  bool set_up = false;
  int set_ups = 0;  // set-ups not yet matched by an unloading
  // The held file (extract/current_file.cpp).
  std::u16string current;              // the path last handed to the open; empty: none
  std::optional<platform::FileStamp> current_stamp;
  bool library_open = false;           // the double's handle holds a file
  bool current_failed = false;         // the open of the current path failed
  bool current_unsettled = false;      // opened while its stamp could repeat
  // The store and its run of requests (extract/answer_store.cpp).
  bool store_on = false;
  bool in_run = false;
  std::u16string run_path;
  std::optional<platform::FileStamp> run_stamp;
  std::vector<FieldAndUnit> run_asked;
  struct Stored {
    platform::FileStamp stamp;
    std::vector<std::pair<FieldAndUnit, Whole>> answers;
  };
  std::map<std::u16string, Stored> store;
  // The double.
  std::deque<std::u16string> answers;  // its queued answers, converted
  std::string calls;                   // the library calls made, as the double records them

  void ResetStore(bool on) {
    store_on = on;
    in_run = false;
    run_path.clear();
    run_stamp.reset();
    run_asked.clear();
    store.clear();
  }
  void Dispose() {
    if (!set_up) return;
    if (!current.empty()) calls += "Close;";
    calls += "Delete;";
    current.clear();
    current_stamp.reset();
    current_failed = false;
    current_unsettled = false;
    library_open = false;
    set_up = false;
  }
  // Only the unloading that matches the first set-up left tears down; the
  // store is shut first.
  void Unload() {
    if (set_ups == 0) return;
    if (--set_ups > 0) return;
    ResetStore(false);
    Dispose();
  }
  void SetUp() {
    ++set_ups;
    Dispose();
    calls += std::string(kNewAnalyserEvents);
    set_up = true;
    ResetStore(true);
  }

  // The store's visit: the stamp of the request's run, and whether the
  // request began the run (read the stamp). A run goes on while the same
  // path asks fields and units it has not asked yet.
  struct Visit {
    std::optional<platform::FileStamp> stamp;
    bool began = false;
  };
  Visit StartVisit(const std::u16string& path, FieldAndUnit request) {
    Visit visit;
    if (!store_on) return visit;
    const bool asked =
        std::find(run_asked.begin(), run_asked.end(), request) != run_asked.end();
    if (in_run && run_path == path && !asked && run_asked.size() < kRunRequestLimit) {
      run_asked.push_back(request);
      visit.stamp = run_stamp;
      return visit;
    }
    visit.began = true;
    visit.stamp = platform::ReadFileStamp(path);
    in_run = true;
    run_path = path;
    run_stamp = visit.stamp;
    run_asked.assign(1, request);
    const auto found = store.find(path);
    if (found != store.end() && !(visit.stamp && found->second.stamp == *visit.stamp)) {
      store.erase(found);
    }
    return visit;
  }
  const Whole* Recall(const std::u16string& path, const platform::FileStamp& stamp,
                      FieldAndUnit request) const {
    const auto found = store.find(path);
    if (found == store.end() || !(found->second.stamp == stamp)) return nullptr;
    for (const auto& [asked, whole] : found->second.answers) {
      if (asked == request) return &whole;
    }
    return nullptr;
  }
  void Remember(const std::u16string& path, const platform::FileStamp& stamp, FieldAndUnit request,
                const Whole& whole) {
    Stored& stored = store[path];
    if (!(stored.stamp == stamp)) stored = Stored{stamp, {}};
    if (Recall(path, stamp, request) == nullptr && stored.answers.size() < kStoreAnswersPerFile) {
      stored.answers.emplace_back(request, whole);
    }
  }

  std::u16string Get(const Ask& ask) {
    // A handle that holds no file is not asked.
    if (!library_open) return {};
    calls += "Get(" + std::to_string(ask.stream) + ",0," + ask.parameter + ",1,0);";
    if (answers.empty()) return {};
    std::u16string answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  // The first of the asks' answers that is not empty nor, by `says_nothing`,
  // as good as empty; the empty text when there is none.
  template <class Predicate>
  std::u16string First(const std::vector<Ask>& asks, Predicate says_nothing) {
    for (const Ask& ask : asks) {
      std::u16string text = Get(ask);
      if (!text.empty() && !says_nothing(text)) return text;
    }
    return {};
  }
  std::u16string First(const std::vector<Ask>& asks) {
    return First(asks, [](const std::u16string&) { return false; });
  }

  // Whether the request's file is held; the file error when not. The path
  // last tried at the same stamp is held as it is, unless a new run begins
  // and its open failed or was unsettled; any other (a prefix, a longer
  // path, a near miss) closes the previous file and opens this one. A file
  // whose open failed is a file error on every request of its run.
  // `remembers` tells whether the answer may be kept.
  bool Hold(const std::u16string& path, const Visit& visit, bool& remembers) {
    remembers = false;
    if (path == current && visit.stamp == current_stamp &&
        !((current_failed || current_unsettled) && visit.began)) {
      remembers = !current_failed && !current_unsettled;
      return !current_failed;
    }
    if (!current.empty()) calls += "Close;";
    // The analyser holds nothing that may be asked from here on, also when
    // the open throws (as after the open of the empty path, which closes
    // nothing before it).
    library_open = false;
    current.clear();
    current_failed = false;
    current_unsettled = false;
    const bool unsettled =
        visit.stamp && platform::MayRepeat(*visit.stamp, platform::ReadFileClock());
    bool opened = false;
    if (WellFormed(path)) {
      // The double records a call without details by its name alone.
      calls += path.empty() ? std::string("Open;") : "Open(" + AsRecorded(path) + ");";
      if (Names(path, u"throw")) return false;  // no path current after an error
      opened = !Names(path, u"missing");
      library_open = opened;
    }
    current = path;
    current_stamp = visit.stamp;
    current_failed = !opened;
    current_unsettled = unsettled;
    remembers = opened && !unsettled;
    return opened;
  }

  static Whole Text(std::u16string text) {
    Whole whole;
    whole.code = kFieldWideString;
    whole.text = std::move(text);
    return whole;
  }
  template <class T>
  static Whole Value(std::int32_t code, const T& value) {
    Whole whole;
    whole.code = code;
    whole.bytes.resize(sizeof value);
    std::memcpy(whole.bytes.data(), &value, sizeof value);
    return whole;
  }

  Whole Answer(std::int32_t field, std::int32_t unit) {
    const Plan& plan = Plans()[static_cast<std::size_t>(field)];
    switch (plan.kind) {
      case Kind::kText:
        return Text(First(plan.asks));
      case Kind::kVideoFormat:
      case Kind::kAudioFormat: {
        if (unit < 0 || unit >= kDetails) return {};
        const bool video = plan.kind == Kind::kVideoFormat;
        const char* detail = (video ? kVideoDetails : kAudioDetails)[unit];
        return Text(Get({unit == 0 ? G : video ? V : A, detail}));
      }
      case Kind::kFrameSize: {
        // Width "x" height of the video stream, else of the picture.
        const auto& a = plan.asks;
        std::u16string height = Get(a[0]);
        std::u16string size = Get(a[1]) + u"x" + height;
        if (size == u"x") {
          height = Get(a[2]);
          size = Get(a[3]) + u"x" + height;
        }
        if (size == u"x") return {};
        return Text(size);
      }
      case Kind::kNumber:
      case Kind::kDuration: {
        const std::optional<std::int32_t> number = ParseInteger(First(plan.asks));
        if (!number) return {};
        if (plan.kind == Kind::kNumber) return Value(kFieldNumber, *number);
        return Value(kFieldTime, SplitDuration(*number));
      }
      case Kind::kScaled: {
        // Read whole in 64 bits, then divided: a count past 32 bits answers
        // in every unit it fits once divided, and no other.
        if (unit < 0 || unit >= plan.units) return {};
        const std::optional<std::int64_t> number = ParseInteger64(First(plan.asks));
        if (!number) return {};
        const std::int64_t scaled = ScaleToUnit(*number, unit);
        if (scaled < INT32_MIN || scaled > INT32_MAX) return {};
        return Value(kFieldNumber, static_cast<std::int32_t>(scaled));
      }
      case Kind::kDate: {
        // A clock's zero instant is no date: the next ask is tried, as after
        // an empty answer; an answer that is no date at all ends the walk.
        std::optional<HostDateTime> date;
        const std::u16string text = First(plan.asks, [&date](const std::u16string& answer) {
          date = ParseDate(answer);
          return date && IsClockZero(*date);
        });
        if (text.empty() || !date) return {};
        return Value(kFieldDateTime, *date);
      }
    }
    return {};
  }

  // What the host's buffer of `maxlen` bytes gets of `whole`: a text cut to
  // the buffer's units less the terminator, never between the two halves of
  // a pair; nothing in a buffer too small for the terminator.
  static Expected Deliver(const Whole& whole, std::int32_t maxlen) {
    Expected expected;
    if (whole.code == kFieldWideString) {
      if (maxlen < 2) return expected;
      expected.code = kFieldWideString;
      expected.text = whole.text.substr(
          0, WholeCharacters(whole.text, static_cast<std::size_t>(maxlen / 2 - 1)));
      return expected;
    }
    expected.code = whole.code;
    expected.bytes = whole.bytes;
    return expected;
  }

  // The road of one request (extract/value_request.cpp).
  Expected Request(const std::u16string& path, std::int32_t field, std::int32_t unit,
                   std::int32_t maxlen, std::int32_t flags) {
    Expected expected;
    if (flags & 1) {
      expected.code = kDelayed;
      return expected;
    }
    const Visit visit = StartVisit(path, {field, unit});
    if (set_up && visit.stamp) {
      if (const Whole* stored = Recall(path, *visit.stamp, {field, unit})) {
        return Deliver(*stored, maxlen);
      }
    }
    expected.code = kFileError;
    bool remembers = false;
    if (!set_up || !Hold(path, visit, remembers)) return expected;
    if (field < 0 || field >= static_cast<std::int32_t>(Plans().size())) {
      expected.code = kNoSuchField;
      return expected;
    }
    const Whole whole = Answer(field, unit);
    if (remembers && visit.stamp && store_on) Remember(path, *visit.stamp, {field, unit}, whole);
    return Deliver(whole, maxlen);
  }
};

// --- Input decoding ---------------------------------------------------------

// Reads the input from `at` on.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size, std::size_t at)
      : data_(data), size_(size), at_(at) {}
  std::size_t Left() const { return size_ - at_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Unit() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::size_t At() const { return at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;
};

// How a request's path is made, as the input says; the path itself needs
// the model's current path (see MakePath).
struct PathChoice {
  int kind = 0;
  int fixed = 0;
  std::size_t number = 0;
  std::u16string units;
};

// One request as the input gives it.
struct Input {
  std::int32_t field = 0;
  std::int32_t unit = 0;
  std::int32_t maxlen = 0;
  std::int32_t flags = 0;
  std::uint8_t lifecycle = 0;  // the path byte's bits 6 and 7
  PathChoice path;
  std::vector<std::wstring> answers;  // at least one, possibly empty
};

Input DecodeRequest(Reader& in) {
  Input request;
  request.field = in.Byte() % 27 - 2;
  request.unit = in.Byte() % 16 - 2;
  request.maxlen = static_cast<std::int16_t>(in.Unit());
  const std::uint8_t flag_byte = in.Byte();
  request.flags = (flag_byte & 0xF0) == 0xF0 ? (flag_byte & 0x0F) | 1 : flag_byte & 0x0E;
  const std::uint8_t path_byte = in.Byte();
  request.lifecycle = path_byte & 0xC0;
  request.path.fixed = path_byte & 7;
  request.path.kind = path_byte >> 3 & 7;
  if (request.path.kind != 0) {
    request.path.number = in.Unit();
    for (std::size_t n = in.Byte(); n > 0 && in.Left() >= 2; --n) {
      request.path.units.push_back(in.Unit());
    }
  }
  request.answers.resize(1);
  while (in.Left() >= 2) {
    std::uint32_t unit16 = in.Unit();
    if (unit16 == kNextRequest) break;
    if (request.answers.size() > kMaxAnswers) continue;  // read past, unused
    if (unit16 == 0xFFFF && in.Left() >= 4) {
      unit16 = static_cast<std::uint32_t>(in.Unit()) << 16;
      unit16 |= in.Unit();
      if (unit16 != 0) request.answers.back().push_back(static_cast<wchar_t>(unit16));
    } else if (unit16 == 0) {
      request.answers.emplace_back();
    } else {
      request.answers.back().push_back(static_cast<wchar_t>(unit16));
    }
  }
  if (request.answers.size() > kMaxAnswers) request.answers.resize(kMaxAnswers + 1);
  return request;
}

std::vector<Input> Decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size, 0);
  std::vector<Input> requests;
  do {
    requests.push_back(DecodeRequest(in));
  } while (in.Left() > 0 && requests.size() < kMaxRequests);
  return requests;
}

// The request's path by its kind: a fixed one; a prefix of the current path;
// the current path with units after it; a fixed one with units after it; a
// fixed one lengthened with its units repeated to a number of units; the
// units alone; the current path with one unit changed or removed; the
// current path itself. Up to its first zero unit, as the plugin reads it.
std::u16string MakePath(const PathChoice& choice, const std::u16string& fixed,
                        const std::u16string& current) {
  std::u16string path = fixed;
  const int kind = choice.kind;
  const std::size_t number = choice.number;
  const std::u16string& units = choice.units;
  if (kind != 0) {
    switch (kind) {
      case 1:
        path = current.substr(0, number % (current.size() + 1));
        break;
      case 2:
        path = current + units;
        break;
      case 3:
        path += units;
        break;
      case 4: {
        const std::u16string piece = units.empty() ? std::u16string(u"x") : units;
        const std::size_t length = number % (kLongestPath + 1);
        while (path.size() < length) path.append(piece);
        path.resize(std::max(length, fixed.size()));
        break;
      }
      case 5:
        path = units;
        break;
      case 6:
        path = current;
        if (!path.empty()) {
          const std::size_t at = number % path.size();
          if (units.empty()) {
            path.erase(at, 1);
          } else {
            path[at] = units[0];
          }
        }
        break;
      default:
        path = current;
        break;
    }
  }
  return path.substr(0, path.find(u'\0'));
}

// --- The plugin beside the model ----------------------------------------------

struct Harness {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<FakeLibrary> fake;
  std::vector<FieldUnit> catalogue;  // to learn each field's type
  std::vector<std::u16string> paths;  // kNames, the stored ones in the scratch folder
  Model model;
  bool masks_stick = true;  // not under valgrind
};

// Kept alive to the end of the process: the plugin's analyser stays
// reachable, and the double stays loaded between requests. The scratch
// folder goes at the process's end.
Harness* g_harness = nullptr;
ScratchFolder* g_files = nullptr;

std::int32_t TypeOf(std::int32_t field) {
  for (const FieldUnit& entry : g_harness->catalogue) {
    if (entry.field == field) return entry.type;
  }
  return 0;
}

void ExpectModelCalls(const char* what) {
  Harness& h = *g_harness;
  const std::string events = h.fake->Events();
  if (events != h.model.calls) {
    std::fprintf(stderr, "double: %s\nmodel:  %s\n", events.c_str(), h.model.calls.c_str());
  }
  AVF_FUZZ_CHECK(events == h.model.calls, what);
}

void StartCounting() {
  g_harness->fake->ClearEvents();
  g_harness->model.calls.clear();
}

// Every set-up balanced by an unloading, then one set-up: the state each
// input starts from, whatever the inputs before it left.
void StartAfresh() {
  Harness& h = *g_harness;
  StartCounting();
  while (h.model.set_ups > 0) {
    h.plugin->Unloading();
    h.model.Unload();
  }
  h.plugin->SetDefaultParams();
  h.model.SetUp();
  ExpectModelCalls("a fresh start makes the model's library calls");
}

// The set-up choice: as it is, unloaded and set up afresh, unloaded, or
// set up again without an unloading.
void ApplyLifecycle(std::uint8_t lifecycle) {
  Harness& h = *g_harness;
  StartCounting();
  if (lifecycle == 0x40) {
    h.plugin->SetDefaultParams();
    h.model.SetUp();
  } else if (lifecycle & 0x80) {
    h.plugin->Unloading();
    h.model.Unload();
    if (!(lifecycle & 0x40)) {
      h.plugin->SetDefaultParams();
      h.model.SetUp();
    }
  } else if (!h.model.set_up) {
    h.plugin->SetDefaultParams();
    h.model.SetUp();
  }
  ExpectModelCalls("set-up and unloading make the model's library calls");
}

void QueueAnswers(const std::vector<std::wstring>& answers) {
  Harness& h = *g_harness;
  h.fake->ClearAnswers();
  h.model.answers.clear();
  for (const std::wstring& answer : answers) {
    h.fake->QueueAnswer(answer.c_str());
    h.model.answers.push_back(FromCodePoints(answer));
  }
}

// What the plugin gave: its code, the host's buffer with its guards, and
// the floating-point state it left.
struct Outcome {
  std::int32_t code = 0;
  std::vector<unsigned char> bytes;
  platform::FpMasks masks_after{};
  platform::FpMasks host_masks{};
  int pending = 0;
  const unsigned char* Value() const { return bytes.data() + kGuard; }
};

Outcome CallPlugin(const std::u16string& path, const Input& request) {
  Outcome outcome;
  const std::size_t room = static_cast<std::size_t>(std::max<std::int32_t>(request.maxlen, 8));
  outcome.bytes.assign(room + 2 * kGuard, kUntouched);
  std::u16string terminated = path;
  outcome.host_masks = {
      {platform::kFpAllExceptions & ~(platform::kFpInvalid | platform::kFpZeroDivide),
       platform::kFpAllExceptions & ~(platform::kFpZeroDivide | platform::kFpOverflow)}};
  platform::WriteFpMasks(outcome.host_masks);
  std::feclearexcept(FE_ALL_EXCEPT);
  outcome.code = g_harness->plugin->Exports().get_value_w(
      terminated.data(), request.field, request.unit, outcome.bytes.data() + kGuard,
      request.maxlen, request.flags);
  outcome.masks_after = platform::ReadFpMasks();
  outcome.pending = std::fetestexcept(FE_ALL_EXCEPT);
  platform::WriteFpMasks({{platform::kFpAllExceptions, platform::kFpAllExceptions}});
  std::fesetround(FE_TONEAREST);
  return outcome;
}

void CheckOutcome(const Outcome& outcome, const Expected& expected, const Input& request) {
  if (g_harness->masks_stick) {
    AVF_FUZZ_CHECK(outcome.masks_after.unit[0] == outcome.host_masks.unit[0] &&
                       outcome.masks_after.unit[1] == outcome.host_masks.unit[1],
                   "the host's exception masks come back");
    AVF_FUZZ_CHECK(outcome.pending == 0, "no exception flag left pending");
  }
  ExpectModelCalls("the request makes the model's library calls");
  const std::int32_t code = outcome.code;
  AVF_FUZZ_CHECK(code == expected.code, "the model's result code");
  AVF_FUZZ_CHECK(code <= 0 || code == TypeOf(request.field), "a value of the field's own type");

  const unsigned char* value = outcome.Value();
  std::size_t written = 0;
  if (code == kFieldWideString) {
    const std::size_t units = static_cast<std::size_t>(request.maxlen) / 2;
    std::u16string text;
    bool terminated_inside = false;
    for (std::size_t i = 0; i < units; ++i) {
      char16_t unit16;
      std::memcpy(&unit16, value + 2 * i, 2);
      if (unit16 == 0) {
        terminated_inside = true;
        break;
      }
      text.push_back(unit16);
    }
    AVF_FUZZ_CHECK(terminated_inside, "the text is terminated inside the buffer");
    AVF_FUZZ_CHECK(WellFormed(text), "the text is well-formed UTF-16");
    AVF_FUZZ_CHECK(text == expected.text, "the text is the model's");
    written = 2 * (text.size() + 1);
  } else if (code > 0) {
    written = ValueSize(code);
    AVF_FUZZ_CHECK(
        written == expected.bytes.size() && std::memcmp(value, expected.bytes.data(), written) == 0,
        "the value is the model's");
  }
  for (std::size_t i = 0; i < outcome.bytes.size(); ++i) {
    if (i >= kGuard && i < kGuard + written) continue;
    AVF_FUZZ_CHECK(outcome.bytes[i] == kUntouched, "nothing written outside the value");
  }
}

void RunRequest(const Input& request) {
  Harness& h = *g_harness;
  ApplyLifecycle(request.lifecycle);
  const std::u16string path =
      MakePath(request.path, h.paths[static_cast<std::size_t>(request.path.fixed)], h.model.current);
  QueueAnswers(request.answers);
  StartCounting();
  const Outcome outcome = CallPlugin(path, request);
  const Expected expected =
      h.model.Request(path, request.field, request.unit, request.maxlen, request.flags);
  CheckOutcome(outcome, expected, request);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static ScratchFolder files;
  g_files = &files;
  g_harness = new Harness;
  for (const char16_t* name : kNames) g_harness->paths.emplace_back(name);
  for (int stored : kStored) {
    const std::u16string name = g_harness->paths[static_cast<std::size_t>(stored)];
    files.Write(name, "not read: the double answers for it");
    g_harness->paths[static_cast<std::size_t>(stored)] = files.Host(name);
  }
  files.Settle();
  g_harness->plugin = std::make_unique<Plugin>(PluginIn(u"fake"));
  AVF_FUZZ_CHECK(g_harness->plugin->Loaded(), "the staged plugin loads");
  g_harness->fake =
      std::make_unique<FakeLibrary>(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  AVF_FUZZ_CHECK(g_harness->fake->Loaded(), "the test double has its controls");
  g_harness->plugin->SetDefaultParams();
  g_harness->model.SetUp();
  g_harness->catalogue = EveryFieldAndUnit(*g_harness->plugin);
  AVF_FUZZ_CHECK(!g_harness->catalogue.empty() && g_harness->catalogue.back().field + 1 ==
                                                      static_cast<std::int32_t>(Plans().size()),
                 "the model knows every field of the catalogue");
  g_harness->masks_stick = FloatingPointMasksStick();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_harness == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::vector<Input> requests = Decode(data, size);
  StartAfresh();
  for (const Input& request : requests) RunRequest(request);
  return 0;
}
