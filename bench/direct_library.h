#pragma once

// The analysis library called directly, as a program that links it would:
// the floor against which the plugin's cost is measured.

#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/field_table.h"
#include "medialib/media_library.h"

namespace avf::bench {

class DirectLibrary {
 public:
  // Loads the system's libmediainfo.so.0 and resolves the functions used;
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
  // The library's answer to setting `option` to `value` on `handle` (the
  // empty text when accepted, "Option not known" otherwise), owned as Get's.
  const wchar_t* Option(void* handle, const wchar_t* option, const wchar_t* value) const {
    return option_(handle, option, value);
  }

  // The buffer interface, where the caller reads the file: Init before the
  // first bytes (and, with an unknown size, after each seek), Continue with
  // the bytes at the current offset (the status bits: 1 accepted, 2 filled,
  // 4 updated, 8 finished), GoTo the offset the library wants next
  // (kUnknown for none), Finalize after the last bytes.
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  void BufferInit(void* handle, std::uint64_t size, std::uint64_t offset) const {
    buffer_init_(handle, size, offset);
  }
  std::size_t BufferContinue(void* handle, const unsigned char* bytes, std::size_t size) const {
    return buffer_continue_(handle, bytes, size);
  }
  std::uint64_t BufferGoTo(void* handle) const { return buffer_goto_(handle); }
  void BufferFinalize(void* handle) const { buffer_finalize_(handle); }
  // The same functions as the plugin's analyser holds them, for the code it
  // shares with the benchmark (medialib/head_pass.h).
  medialib::EntryPoints Entries() const {
    return {new_, delete_, open_, close_, get_, option_,
            buffer_init_, buffer_continue_, buffer_goto_, buffer_finalize_};
  }

 private:
  using NewFn = void* (*)();
  using DeleteFn = void (*)(void*);
  using OpenFn = std::size_t (*)(void*, const wchar_t*);
  using CloseFn = void (*)(void*);
  using GetFn = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);
  using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
  using BufferInitFn = std::size_t (*)(void*, std::uint64_t, std::uint64_t);
  using BufferContinueFn = std::size_t (*)(void*, const unsigned char*, std::size_t);
  using BufferGoToFn = std::uint64_t (*)(void*);
  using BufferFinalizeFn = std::size_t (*)(void*);

  void* module_ = nullptr;
  NewFn new_ = nullptr;
  DeleteFn delete_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  GetFn get_ = nullptr;
  OptionFn option_ = nullptr;
  BufferInitFn buffer_init_ = nullptr;
  BufferContinueFn buffer_continue_ = nullptr;
  BufferGoToFn buffer_goto_ = nullptr;
  BufferFinalizeFn buffer_finalize_ = nullptr;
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
