// One value request through the plugin's exports, loaded from its staged
// folder beside the test double, which answers the request's queries with
// fuzzed texts. Whatever the field, unit, buffer length, flags, path and
// answers: the code is one the host knows for that field, nothing is written
// outside the value (guard bytes on both sides of the host's buffer stay as
// they were), a text is cut to the buffer and terminated, a delayed request
// touches nothing, and the thread's floating-point masks come back with no
// exception pending.
//
// Input: field, unit, two bytes of buffer length (little-endian, signed),
// flags, a choice of path and of set-up, then the answers: UTF-16LE units,
// a zero unit between two answers; the unit 0xFFFF takes the next two
// units as one raw 32-bit code unit of the library's wide text.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/result_codes.h"
#include "platform/fpenv.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/reliability/reliability.h"
#include "tests/support/stage.h"

namespace {

using namespace avf;
using namespace avf::test;

constexpr std::size_t kGuard = 64;
constexpr unsigned char kUntouched = 0xA5;
constexpr std::size_t kMaxAnswers = 8;

// Paths chosen by the input; the double fails to open "missing", throws
// out of the open of "throw", and disturbs the floating-point state while
// it opens "fpu". The lone surrogate names no file.
const char16_t* const kPaths[] = {
    u"/fuzz/a.mp4",     u"/fuzz/b.mkv", u"/fuzz/missing.avi", u"/fuzz/throw.mp4",
    u"/fuzz/fpu.mp4",   u"",            u"/fuzz/\xD800.mp4",  u"/fuzz/c.wav",
};
constexpr std::size_t kFailingPaths[] = {2, 3, 6};

struct Harness {
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<FakeLibrary> fake;
  std::vector<FieldUnit> catalogue;  // to learn each field's type
  bool set_up = false;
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new Harness;
  g_harness->plugin = std::make_unique<Plugin>(PluginIn(u"fake"));
  AVF_FUZZ_CHECK(g_harness->plugin->Loaded(), "the staged plugin loads");
  g_harness->plugin->SetDefaultParams();
  g_harness->set_up = true;
  g_harness->fake = std::make_unique<FakeLibrary>(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  AVF_FUZZ_CHECK(g_harness->fake->Loaded(), "the test double has its controls");
  g_harness->catalogue = EveryFieldAndUnit(*g_harness->plugin);
  g_harness->masks_stick = FloatingPointMasksStick();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_harness == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  Harness& h = *g_harness;
  std::uint8_t head[6] = {};
  std::memcpy(head, data, std::min(size, sizeof head));
  const std::int32_t field = head[0] % 27 - 2;
  const std::int32_t unit = head[1] % 16 - 2;
  const std::int32_t maxlen = static_cast<std::int16_t>(head[2] | head[3] << 8);
  const std::int32_t flags = (head[4] & 0xF0) == 0xF0 ? (head[4] & 0x0F) | 1 : head[4] & 0x0E;
  const std::size_t path_choice = head[5] & 7;
  const std::u16string path = kPaths[path_choice];

  // The set-up choice: as it is, unloaded and set up afresh, or unloaded.
  if (head[5] & 0x80) {
    h.plugin->Unloading();
    h.set_up = false;
    if (!(head[5] & 0x40)) {
      h.plugin->SetDefaultParams();
      h.set_up = true;
    }
  } else if (!h.set_up) {
    h.plugin->SetDefaultParams();
    h.set_up = true;
  }

  h.fake->ClearAnswers();
  std::vector<std::wstring> answers(1);
  for (std::size_t i = sizeof head; i + 1 < size && answers.size() <= kMaxAnswers; i += 2) {
    std::uint32_t unit16 = data[i] | data[i + 1] << 8;
    if (unit16 == 0xFFFF && i + 5 < size) {
      unit16 = (data[i + 2] | data[i + 3] << 8) << 16 | (data[i + 4] | data[i + 5] << 8);
      i += 4;
      if (unit16 != 0) answers.back().push_back(static_cast<wchar_t>(unit16));
    } else if (unit16 == 0) {
      answers.emplace_back();
    } else {
      answers.back().push_back(static_cast<wchar_t>(unit16));
    }
  }
  for (const std::wstring& answer : answers) h.fake->QueueAnswer(answer.c_str());
  h.fake->ClearEvents();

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
    AVF_FUZZ_CHECK(masks_after.unit[0] == host_masks.unit[0] &&
                       masks_after.unit[1] == host_masks.unit[1],
                   "the host's exception masks come back");
    AVF_FUZZ_CHECK(pending == 0, "no exception flag left pending");
  }

  const std::int32_t type = TypeOf(field);
  bool may_fail_to_open = !h.set_up;
  for (std::size_t failing : kFailingPaths) may_fail_to_open |= path_choice == failing;
  if (flags & 1) {
    AVF_FUZZ_CHECK(code == kDelayed, "a delayed request answers 0");
    AVF_FUZZ_CHECK(h.fake->Events().empty(), "a delayed request calls no library function");
  } else if (code == kFileError) {
    AVF_FUZZ_CHECK(may_fail_to_open, "a file error only where the open can fail");
  } else if (type == 0) {
    AVF_FUZZ_CHECK(code == kNoSuchField, "no such field outside the catalogue");
  } else {
    AVF_FUZZ_CHECK(code == type || code == kFieldEmpty, "the field's type or no value");
  }

  std::size_t written = 0;
  if (code == kFieldWideString) {
    AVF_FUZZ_CHECK(maxlen >= 2, "a text only where its terminator fits");
    const std::size_t units = static_cast<std::size_t>(maxlen) / 2;
    std::size_t length = 0;
    char16_t unit16 = 1;
    for (; length < units; ++length) {
      std::memcpy(&unit16, value + 2 * length, 2);
      if (unit16 == 0) break;
    }
    AVF_FUZZ_CHECK(unit16 == 0 && length < units, "the text is terminated inside the buffer");
    written = 2 * (length + 1);
  } else if (code == kFieldNumber) {
    written = 4;
  } else if (code == kFieldTime) {
    written = 6;
  } else if (code == kFieldDateTime) {
    written = 8;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= kGuard && i < kGuard + written) continue;
    AVF_FUZZ_CHECK(bytes[i] == kUntouched, "nothing written outside the value");
  }
  return 0;
}
