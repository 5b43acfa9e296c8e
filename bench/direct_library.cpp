/*
 * Loads the MediaInfo shared library at run time and puts a field's queries to it with no plugin
 * in between. The constructor resolves the entry points, a handle comes from them, and AskField
 * then picks the queries by the field's conversion. Answers are copied out only when the caller
 * passes a text, so a timed run skips that cost.
 */
#include "bench/direct_library.h"

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <array>

namespace avf::bench {
namespace {

// Gives null when the module lacks the symbol. Nothing checks Fn against the real signature, so
// each caller has to name the matching type.
template <class Fn>
Fn Resolve(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

// Both dimensions of `kind`, height first as the plugin asks; true when
// either is not empty. The height's text is copied before the second query
// reuses the library's buffer.
bool AskSize(const DirectLibrary& library, void* handle, const Query& height_query,
             const Query& width_query, std::wstring* text) {
  const wchar_t* height =
      library.Get(handle, static_cast<int>(height_query.kind), height_query.parameter);
  const bool has_height = height != nullptr && *height != L'\0';
  std::wstring height_text;
  if (text != nullptr && height != nullptr) height_text = height;
  const wchar_t* width =
      library.Get(handle, static_cast<int>(width_query.kind), width_query.parameter);
  // Keeps the compiler from discarding the answer as unused.
  benchmark::DoNotOptimize(width);
  const bool has_width = width != nullptr && *width != L'\0';
  // Width comes first although it was asked second: 1920 and 1080 give "1920x1080". With both
  // empty the text is just "x", which the benchmark's comparison reads as no size.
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
  option_ = Resolve<OptionFn>(module_, "MediaInfo_Option");
  buffer_init_ = Resolve<BufferInitFn>(module_, "MediaInfo_Open_Buffer_Init");
  buffer_continue_ = Resolve<BufferContinueFn>(module_, "MediaInfo_Open_Buffer_Continue");
  buffer_goto_ = Resolve<BufferGoToFn>(module_, "MediaInfo_Open_Buffer_Continue_GoTo_Get");
  buffer_finalize_ = Resolve<BufferFinalizeFn>(module_, "MediaInfo_Open_Buffer_Finalize");
  GetFn get = Resolve<GetFn>(module_, "MediaInfo_Get");
  // get_ is assigned last, and only when all the other entry points resolved, so a partly resolved
  // library never gets it.
  if (new_ && delete_ && open_ && close_ && option_ && buffer_init_ && buffer_continue_ &&
      buffer_goto_ && buffer_finalize_) {
    get_ = get;
  }
}

void* DirectLibrary::NewAsThePluginDoes() const {
  void* handle = new_();
  // Set before the handle opens anything; with the default, a folder of numbered pictures is taken
  // for one sequence.
  if (handle != nullptr) option_(handle, L"File_TestContinuousFileNames", L"0");
  return handle;
}

// Handles must be deleted before this runs, as the code that frees them lives in the module.
DirectLibrary::~DirectLibrary() {
  if (module_ != nullptr) dlclose(module_);
}

void AskField(const DirectLibrary& library, void* handle, int field, int unit,
              std::wstring* text) {
  const FieldRow& row = Field(field);
  const auto& q = row.queries;
  if (row.conversion == Conversion::kFrameSize) {
    // The second pair is asked only when both dimensions of the first are empty; one known
    // dimension is enough to stop. The second call overwrites the "x" left in text.
    if (!AskSize(library, handle, q[0], q[1], text)) AskSize(library, handle, q[2], q[3], text);
    return;
  }
  if (row.conversion == Conversion::kFormatDetail) {
    // A unit outside the table asks nothing and leaves text untouched.
    if (unit < 0 || unit >= static_cast<int>(kFormatUnitCount)) return;
    const Query& query = (*row.format_units)[static_cast<std::size_t>(unit)].query;
    const wchar_t* answer = library.Get(handle, static_cast<int>(query.kind), query.parameter);
    benchmark::DoNotOptimize(answer);
    if (text != nullptr) *text = answer != nullptr ? answer : L"";
    return;
  }
  // Each answer overwrites text, so it ends up with the last one asked. The callback's result
  // tells WalkQueries whether that answer was non-empty; null counts as empty.
  WalkQueries(row.queries, [&](const Query& query) {
    const wchar_t* answer = library.Get(handle, static_cast<int>(query.kind), query.parameter);
    benchmark::DoNotOptimize(answer);
    if (text != nullptr) *text = answer != nullptr ? answer : L"";
    return answer != nullptr && *answer != L'\0';
  });
}

}  // namespace avf::bench
