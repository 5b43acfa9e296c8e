#pragma once

// The analysis library called directly, as a program that links it would:
// the floor against which the plugin's cost is measured.

#include <cstddef>
#include <string>

#include "extract/field_table.h"

namespace avf::bench {

class DirectLibrary {
 public:
  // Loads the system's libmediainfo.so.0 and resolves the six functions used;
  // Loaded() says whether that worked.
  DirectLibrary();
  ~DirectLibrary();
  DirectLibrary(const DirectLibrary&) = delete;
  DirectLibrary& operator=(const DirectLibrary&) = delete;

  bool Loaded() const { return get_ != nullptr; }
  // A new analyser handle with the library's default options; nullptr on failure.
  void* New() const { return new_(); }
  // A new analyser handle with the option the plugin sets on its own: the
  // files of a folder of numbered pictures are each described as themselves,
  // not as the frames of one sequence. nullptr on failure.
  void* NewAsThePluginDoes() const;
  void Delete(void* handle) const { delete_(handle); }
  // False when the library did not open the terminated `path`.
  bool Open(void* handle, const wchar_t* path) const { return open_(handle, path) != 0; }
  void Close(void* handle) const { close_(handle); }
  // The text of `parameter` of the first stream of `kind`, owned by the
  // library until its next call on `handle`.
  const wchar_t* Get(void* handle, int kind, const wchar_t* parameter) const {
    return get_(handle, kind, 0, parameter, 1, 0);
  }

 private:
  using NewFn = void* (*)();
  using DeleteFn = void (*)(void*);
  using OpenFn = std::size_t (*)(void*, const wchar_t*);
  using CloseFn = void (*)(void*);
  using GetFn = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);
  using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);

  void* module_ = nullptr;
  NewFn new_ = nullptr;
  DeleteFn delete_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  GetFn get_ = nullptr;
  OptionFn option_ = nullptr;
};

// Makes on `handle` the library queries the plugin makes for `field` and
// `unit`, read from the plugin's own field table, in the same order and with
// the same retries on an empty answer.
// With `text` the answer the plugin converts is stored there (for frame size:
// width, "x", height), so that the two sides can be compared; the timed runs
// pass nullptr and keep only the library's pointer.
void AskField(const DirectLibrary& library, void* handle, int field, int unit,
              std::wstring* text = nullptr);

}  // namespace avf::bench
