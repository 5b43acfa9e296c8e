// One value request through the plugin's exports, loaded from its staged
// folder beside the test double, which answers the request's queries with
// fuzzed texts. Beside the plugin runs a model of it as the host and the
// double see it: the file it holds, the library calls a request makes, and
// the value each field must answer for the double's texts passed through
// the conversions. Whatever the field, unit, buffer length, flags, path and
// answers: the code and the value are the model's, the double saw exactly
// the model's calls, nothing is written outside the value (guard bytes on
// both sides of the host's buffer), a text is well-formed UTF-16 and ends
// inside the buffer, a delayed request touches nothing, and the thread's
// floating-point masks come back with no exception pending.
//
// Input: field, unit, two bytes of buffer length (little-endian, signed),
// flags, then a byte of path and set-up: bits 0-2 a fixed path, bits 3-5
// how the path is made (0 the fixed path; otherwise two bytes of a number
// and a count of UTF-16LE units follow, see MakePath), bit 7 an unloading
// first, bit 6 after it no set-up, without it a set-up again. Then the answers: UTF-16LE units, a
// zero unit between two answers; the unit 0xFFFF takes the next two units as one raw 32-bit code
// unit of the library's wide text.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/conversions.h"
#include "base/result_codes.h"
#include "platform/fpenv.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/utf16.h"
#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace {

using namespace avf;
using namespace avf::test;

constexpr std::size_t kGuard = 64;
constexpr unsigned char kUntouched = 0xA5;
constexpr std::size_t kMaxAnswers = 8;
constexpr std::size_t kLongestPath = 8192;

// Paths chosen by the input; the double fails to open "missing", throws
// out of the open of "throw", and disturbs the floating-point state while
// it opens "fpu". The lone surrogate names no file.
const char16_t* const kPaths[] = {
    u"/fuzz/a.mp4",      u"/fuzz/b.mkv",   u"/fuzz/missing.avi",
    u"/fuzz/throw.mp4",  u"/fuzz/fpu.mp4", u"",
    u"/fuzz/\xD800.mp4", u"/fuzz/c.wav",
};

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

// What a request must give the host: its code, and the value's bytes (a
// text's units up to its terminator, excluded).
struct Expected {
  std::int32_t code = kFieldEmpty;
  std::vector<unsigned char> bytes;
  std::u16string text;
};

// The plugin as the host and the double see it.
struct Model {
  bool set_up = false;
  std::u16string current;              // the path last handed to the open; empty: none
  bool library_open = false;           // the double's handle holds a file
  bool current_failed = false;         // the open of the current path failed
  std::deque<std::u16string> answers;  // the double's queued answers, converted
  std::string calls;                   // the library calls made, as the double records them

  int set_ups = 0;  // set-ups not yet matched by an unloading

  void Dispose() {
    if (!set_up) return;
    if (!current.empty()) calls += "Close;";
    calls += "Delete;";
    current.clear();
    current_failed = false;
    library_open = false;
    set_up = false;
  }
  // Only the unloading that matches the first set-up left tears down.
  void Unload() {
    if (set_ups == 0) return;
    if (--set_ups == 0) Dispose();
  }
  void SetUp() {
    ++set_ups;
    Dispose();
    calls += std::string(kNewAnalyserEvents);
    set_up = true;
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
  // The first non-empty answer of the asks, in order.
  std::u16string First(const std::vector<Ask>& asks) {
    std::u16string text;
    for (const Ask& ask : asks) {
      text = Get(ask);
      if (!text.empty()) break;
    }
    return text;
  }

  // Whether the request's file is held; -2 when not. Makes the calls of
  // closing the previous file and opening this one when the path is not
  // exactly the current one (a prefix, a longer path, a near miss are not).
  // A file whose open failed is a file error on every request.
  bool Hold(const std::u16string& path) {
    if (path == current) return !current_failed;
    if (!current.empty()) {
      calls += "Close;";
      library_open = false;
    }
    current.clear();
    current_failed = false;
    bool opened = false;
    if (WellFormed(path)) {
      // The double records a call without details by its name alone.
      calls += path.empty() ? std::string("Open;") : "Open(" + AsRecorded(path) + ");";
      if (Names(path, u"throw")) return false;  // no path current after an error
      opened = !Names(path, u"missing");
      library_open = opened;
    }
    current = path;
    current_failed = !opened;
    return opened;
  }

  Expected Text(std::u16string_view text, std::int32_t maxlen) {
    Expected expected;
    if (maxlen < 2) return expected;
    expected.code = kFieldWideString;
    // Cut to the buffer's units less the terminator, never between the two
    // halves of a pair.
    expected.text = text.substr(0, WholeCharacters(text, static_cast<std::size_t>(maxlen / 2 - 1)));
    return expected;
  }

  template <class T>
  static Expected Value(std::int32_t code, const T& value) {
    Expected expected;
    expected.code = code;
    expected.bytes.resize(sizeof value);
    std::memcpy(expected.bytes.data(), &value, sizeof value);
    return expected;
  }

  Expected Answer(std::int32_t field, std::int32_t unit, std::int32_t maxlen) {
    const Plan& plan = Plans()[static_cast<std::size_t>(field)];
    switch (plan.kind) {
      case Kind::kText:
        return Text(First(plan.asks), maxlen);
      case Kind::kVideoFormat:
      case Kind::kAudioFormat: {
        if (unit < 0 || unit >= kDetails) return {};
        const bool video = plan.kind == Kind::kVideoFormat;
        const char* detail = (video ? kVideoDetails : kAudioDetails)[unit];
        return Text(Get({unit == 0 ? G : video ? V : A, detail}), maxlen);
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
        return Text(size, maxlen);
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
        const std::optional<HostDateTime> date = ParseDate(First(plan.asks));
        if (!date) return {};
        return Value(kFieldDateTime, *date);
      }
    }
    return {};
  }

  Expected Request(const std::u16string& path, std::int32_t field, std::int32_t unit,
                   std::int32_t maxlen) {
    Expected expected;
    expected.code = kFileError;
    if (!set_up || !Hold(path)) return expected;
    if (field < 0 || field >= static_cast<std::int32_t>(Plans().size())) {
      expected.code = kNoSuchField;
      return expected;
    }
    return Answer(field, unit, maxlen);
  }
};

struct Harness {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<FakeLibrary> fake;
  std::vector<FieldUnit> catalogue;  // to learn each field's type
  Model model;
  bool masks_stick = true;  // not under valgrind
};

// Kept alive to the end of the process: the plugin's analyser stays
// reachable, and the double stays loaded between requests.
Harness* g_harness = nullptr;

std::int32_t TypeOf(std::int32_t field) {
  for (const FieldUnit& entry : g_harness->catalogue) {
    if (entry.field == field) return entry.type;
  }
  return 0;
}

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

// The request's path by its kind: a fixed one; a prefix of the current path;
// the current path with units after it; a fixed one with units after it; a
// fixed one lengthened with its units repeated to a number of units; the
// units alone; the current path with one unit changed or removed; the
// current path itself. Up to its first zero unit, as the plugin reads it.
std::u16string MakePath(int kind, const char16_t* fixed, const std::u16string& current,
                        Reader& in) {
  std::u16string path = fixed;
  if (kind != 0) {
    const std::size_t number = in.Unit();
    std::u16string units;
    for (std::size_t n = in.Byte(); n > 0 && in.Left() >= 2; --n) units.push_back(in.Unit());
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
        if (units.empty()) units = u"x";
        const std::size_t length = number % (kLongestPath + 1);
        while (path.size() < length) path += units;
        path.resize(std::max(length, std::u16string(fixed).size()));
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new Harness;
  g_harness->plugin = std::make_unique<Plugin>(PluginIn(u"fake"));
  AVF_FUZZ_CHECK(g_harness->plugin->Loaded(), "the staged plugin loads");
  g_harness->fake =
      std::make_unique<FakeLibrary>(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  g_harness->plugin->SetDefaultParams();
  g_harness->model.set_up = true;
  g_harness->model.set_ups = 1;
  AVF_FUZZ_CHECK(g_harness->fake->Loaded(), "the test double has its controls");
  g_harness->catalogue = EveryFieldAndUnit(*g_harness->plugin);
  AVF_FUZZ_CHECK(!g_harness->catalogue.empty() && g_harness->catalogue.back().field + 1 ==
                                                      static_cast<std::int32_t>(Plans().size()),
                 "the model knows every field of the catalogue");
  g_harness->masks_stick = FloatingPointMasksStick();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_harness == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  Harness& h = *g_harness;
  Model& model = h.model;
  Reader in(data, size, 0);
  const std::int32_t field = in.Byte() % 27 - 2;
  const std::int32_t unit = in.Byte() % 16 - 2;
  const std::int32_t maxlen = static_cast<std::int16_t>(in.Unit());
  const std::uint8_t flag_byte = in.Byte();
  const std::int32_t flags = (flag_byte & 0xF0) == 0xF0 ? (flag_byte & 0x0F) | 1 : flag_byte & 0x0E;
  const std::uint8_t path_byte = in.Byte();

  // The set-up choice: as it is, unloaded and set up afresh, unloaded, or
  // set up again without an unloading.
  h.fake->ClearEvents();
  model.calls.clear();
  if ((path_byte & 0xC0) == 0x40) {
    h.plugin->SetDefaultParams();
    model.SetUp();
  } else if (path_byte & 0x80) {
    h.plugin->Unloading();
    model.Unload();
    if (!(path_byte & 0x40)) {
      h.plugin->SetDefaultParams();
      model.SetUp();
    }
  } else if (!model.set_up) {
    h.plugin->SetDefaultParams();
    model.SetUp();
  }
  if (h.fake->Events() != model.calls) {
    std::fprintf(stderr, "double: %s\nmodel:  %s\n", h.fake->Events().c_str(), model.calls.c_str());
  }
  AVF_FUZZ_CHECK(h.fake->Events() == model.calls,
                 "set-up and unloading make the model's library calls");

  const std::u16string path =
      MakePath(path_byte >> 3 & 7, kPaths[path_byte & 7], model.current, in);

  h.fake->ClearAnswers();
  model.answers.clear();
  std::vector<std::wstring> answers(1);
  while (in.Left() >= 2 && answers.size() <= kMaxAnswers) {
    std::uint32_t unit16 = in.Unit();
    if (unit16 == 0xFFFF && in.Left() >= 4) {
      unit16 = static_cast<std::uint32_t>(in.Unit()) << 16;
      unit16 |= in.Unit();
      if (unit16 != 0) answers.back().push_back(static_cast<wchar_t>(unit16));
    } else if (unit16 == 0) {
      answers.emplace_back();
    } else {
      answers.back().push_back(static_cast<wchar_t>(unit16));
    }
  }
  for (const std::wstring& answer : answers) {
    h.fake->QueueAnswer(answer.c_str());
    model.answers.push_back(FromCodePoints(answer));
  }
  h.fake->ClearEvents();
  model.calls.clear();

  const std::size_t room = static_cast<std::size_t>(std::max<std::int32_t>(maxlen, 8));
  std::vector<unsigned char> bytes(room + 2 * kGuard, kUntouched);
  unsigned char* value = bytes.data() + kGuard;
  std::u16string terminated = path;

  const platform::FpMasks host_masks{
      {platform::kFpAllExceptions & ~(platform::kFpInvalid | platform::kFpZeroDivide),
       platform::kFpAllExceptions & ~(platform::kFpZeroDivide | platform::kFpOverflow)}};
  platform::WriteFpMasks(host_masks);
  std::feclearexcept(FE_ALL_EXCEPT);
  const std::int32_t code =
      h.plugin->Exports().get_value_w(terminated.data(), field, unit, value, maxlen, flags);
  const platform::FpMasks masks_after = platform::ReadFpMasks();
  const int pending = std::fetestexcept(FE_ALL_EXCEPT);
  platform::WriteFpMasks({{platform::kFpAllExceptions, platform::kFpAllExceptions}});
  std::fesetround(FE_TONEAREST);

  if (h.masks_stick) {
    AVF_FUZZ_CHECK(
        masks_after.unit[0] == host_masks.unit[0] && masks_after.unit[1] == host_masks.unit[1],
        "the host's exception masks come back");
    AVF_FUZZ_CHECK(pending == 0, "no exception flag left pending");
  }

  Expected expected;
  if (flags & 1) {
    expected.code = kDelayed;
  } else {
    expected = model.Request(path, field, unit, maxlen);
  }
  if (h.fake->Events() != model.calls) {
    std::fprintf(stderr, "double: %s\nmodel:  %s\n", h.fake->Events().c_str(), model.calls.c_str());
  }
  AVF_FUZZ_CHECK(h.fake->Events() == model.calls, "the request makes the model's library calls");
  AVF_FUZZ_CHECK(code == expected.code, "the model's result code");
  const std::int32_t type = TypeOf(field);
  AVF_FUZZ_CHECK(code <= 0 || code == type, "a value of the field's own type");

  std::size_t written = 0;
  if (code == kFieldWideString) {
    const std::size_t units = static_cast<std::size_t>(maxlen) / 2;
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
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= kGuard && i < kGuard + written) continue;
    AVF_FUZZ_CHECK(bytes[i] == kUntouched, "nothing written outside the value");
  }
  return 0;
}
