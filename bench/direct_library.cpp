#include "bench/direct_library.h"

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <array>

namespace avf::bench {
namespace {

struct Query {
  int kind;
  const wchar_t* parameter;  // nullptr: no further query
};

struct FieldPlan {
  ValueKind kind;
  std::array<Query, 4> queries;
};

// The plugin's field rows, seen from the library's side: what is asked, in
// which order. Kept in step with extract/value_request.cpp by the check that
// the benchmark runs before it measures anything.
constexpr std::array<FieldPlan, kFieldCount> kPlans = {{
    {ValueKind::kDuration, {{{kGeneral, L"Duration"}}}},
    {ValueKind::kText, {{{kAudio, L"CodecID"}}}},
    {ValueKind::kText, {{{kVideo, L"CodecID"}}}},
    {ValueKind::kScaled, {{{kGeneral, L"OverallBitRate"}}}},
    {ValueKind::kScaled, {{{kVideo, L"BitRate"}}}},
    {ValueKind::kScaled, {{{kAudio, L"BitRate"}}}},
    {ValueKind::kText, {{{kAudio, L"BitRate_Mode"}}}},
    {ValueKind::kText, {{{kAudio, L"Channel(s)"}}}},
    {ValueKind::kScaled, {{{kAudio, L"SamplingRate"}}}},
    {ValueKind::kNumber, {{{kVideo, L"Width"}, {kImage, L"Width"}}}},
    {ValueKind::kNumber, {{{kVideo, L"Height"}, {kImage, L"Height"}}}},
    {ValueKind::kFrameSize, {}},
    {ValueKind::kNumber,
     {{{kVideo, L"Resolution"}, {kVideo, L"BitDepth"}, {kImage, L"Resolution"},
       {kImage, L"BitDepth"}}}},
    {ValueKind::kText, {{{kVideo, L"DisplayAspectRatio"}}}},
    {ValueKind::kText, {{{kVideo, L"FrameRate"}}}},
    {ValueKind::kFormat, {}},
    {ValueKind::kFormat, {}},
    {ValueKind::kText, {{{kVideo, L"Encoded_Library"}}}},
    {ValueKind::kText, {{{kVideo, L"Encoded_Library_Settings"}}}},
    {ValueKind::kText, {{{kGeneral, L"Format"}}}},
    {ValueKind::kText, {{{kVideo, L"Title"}}}},
    {ValueKind::kDate, {{{kVideo, L"Encoded_Date"}}}},
    {ValueKind::kDate, {{{kVideo, L"Recorded_Date"}}}},
}};

constexpr std::array<Query, 12> kVideoFormatUnits = {{
    {kGeneral, L"Video_Format_List"},
    {kVideo, L"Format/Info"},
    {kVideo, L"Format_Version"},
    {kVideo, L"Format_Profile"},
    {kVideo, L"Format_Settings_BVOP"},
    {kVideo, L"Format_Settings_QPel"},
    {kVideo, L"Format_Settings_GMC"},
    {kVideo, L"Format_Settings_Matrix"},
    {kVideo, L"Format_Settings_Matrix_Data"},
    {kVideo, L"Format_Settings_CABAC"},
    {kVideo, L"Format_Settings_RefFrames"},
    {kVideo, L"Format_Settings_Pulldown"},
}};

constexpr std::array<Query, 12> kAudioFormatUnits = {{
    {kGeneral, L"Audio_Format_List"},
    {kAudio, L"Format/Info"},
    {kAudio, L"Format_Version"},
    {kAudio, L"Format_Profile"},
    {kAudio, L"Format_Settings_SBR"},
    {kAudio, L"Format_Settings_PS"},
    {kAudio, L"Format_Settings_Floor"},
    {kAudio, L"Format_Settings_Firm"},
    {kAudio, L"Format_Settings_Endianness"},
    {kAudio, L"Format_Settings_Sign"},
    {kAudio, L"Format_Settings_Law"},
    {kAudio, L"Format_Settings_ITU"},
}};

template <class Fn>
Fn Resolve(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

// Both dimensions of `kind`, height first as the plugin asks; true when
// either is not empty. The height's text is copied before the second query
// reuses the library's buffer.
bool AskSize(const DirectLibrary& library, void* handle, int kind, std::wstring* text) {
  const wchar_t* height = library.Get(handle, kind, L"Height");
  const bool has_height = height != nullptr && *height != L'\0';
  std::wstring height_text;
  if (text != nullptr && height != nullptr) height_text = height;
  const wchar_t* width = library.Get(handle, kind, L"Width");
  benchmark::DoNotOptimize(width);
  const bool has_width = width != nullptr && *width != L'\0';
  if (text != nullptr) *text = (width != nullptr ? width : L"") + (L"x" + height_text);
  return has_height || has_width;
}

}  // namespace

DirectLibrary::DirectLibrary() {
  module_ = dlopen("libmediainfo.so.0", RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) return;
  new_ = Resolve<NewFn>(module_, "MediaInfo_New");
  delete_ = Resolve<DeleteFn>(module_, "MediaInfo_Delete");
  open_ = Resolve<OpenFn>(module_, "MediaInfo_Open");
  close_ = Resolve<CloseFn>(module_, "MediaInfo_Close");
  GetFn get = Resolve<GetFn>(module_, "MediaInfo_Get");
  if (new_ && delete_ && open_ && close_) get_ = get;
}

DirectLibrary::~DirectLibrary() {
  if (module_ != nullptr) dlclose(module_);
}

ValueKind KindOf(int field) { return kPlans[static_cast<std::size_t>(field)].kind; }

void AskField(const DirectLibrary& library, void* handle, int field, int unit,
              std::wstring* text) {
  const FieldPlan& plan = kPlans[static_cast<std::size_t>(field)];
  if (plan.kind == ValueKind::kFrameSize) {
    if (!AskSize(library, handle, kVideo, text)) AskSize(library, handle, kImage, text);
    return;
  }
  if (plan.kind == ValueKind::kFormat) {
    if (unit < 0 || unit >= 12) return;
    const Query& query = (field == 15 ? kVideoFormatUnits : kAudioFormatUnits)[unit];
    const wchar_t* answer = library.Get(handle, query.kind, query.parameter);
    benchmark::DoNotOptimize(answer);
    if (text != nullptr) *text = answer != nullptr ? answer : L"";
    return;
  }
  for (const Query& query : plan.queries) {
    if (query.parameter == nullptr) break;
    const wchar_t* answer = library.Get(handle, query.kind, query.parameter);
    benchmark::DoNotOptimize(answer);
    if (text != nullptr) *text = answer != nullptr ? answer : L"";
    if (answer != nullptr && *answer != L'\0') break;
  }
}

}  // namespace avf::bench
