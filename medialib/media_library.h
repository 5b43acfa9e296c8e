#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/callconv.h"
#include "platform/module.h"

namespace avf::medialib {

// The library's stream selector; only these four are asked for.
enum class StreamKind : int { General = 0, Video = 1, Audio = 2, Image = 5 };

// The flat functions the plugin calls, with the library's own signatures.
// Wide text is the library's wchar_t on every platform.
using NewFn = void*(AVF_LIBRARY_CALL*)();
using DeleteFn = void(AVF_LIBRARY_CALL*)(void* handle);
using OpenFn = std::size_t(AVF_LIBRARY_CALL*)(void* handle, const wchar_t* file);
using CloseFn = void(AVF_LIBRARY_CALL*)(void* handle);
using GetFn = const wchar_t*(AVF_LIBRARY_CALL*)(void* handle, int stream_kind,
                                                 std::size_t stream_number,
                                                 const wchar_t* parameter, int info_kind,
                                                 int search_kind);
using OptionFn = const wchar_t*(AVF_LIBRARY_CALL*)(void* handle, const wchar_t* option,
                                                    const wchar_t* value);
// The buffer interface, where the caller reads the file and hands its bytes over.
using BufferInitFn = std::size_t(AVF_LIBRARY_CALL*)(void* handle, std::uint64_t file_size,
                                                     std::uint64_t file_offset);
using BufferContinueFn = std::size_t(AVF_LIBRARY_CALL*)(void* handle, const std::uint8_t* bytes,
                                                         std::size_t size);
using BufferGoToFn = std::uint64_t(AVF_LIBRARY_CALL*)(void* handle);
using BufferFinalizeFn = std::size_t(AVF_LIBRARY_CALL*)(void* handle);

struct EntryPoints {
  NewFn media_info_new;
  DeleteFn media_info_delete;
  OpenFn media_info_open;
  CloseFn media_info_close;
  GetFn media_info_get;
  OptionFn media_info_option;
  BufferInitFn open_buffer_init;
  BufferContinueFn open_buffer_continue;
  BufferGoToFn open_buffer_goto_get;
  BufferFinalizeFn open_buffer_finalize;
};

// The loaded library module and its entry points. The analyser that loads
// it releases it (medialib/analyser.h); set-up and teardown, which make and
// destroy analysers, run under the analyser's lock, so no lock of its own.
class MediaLibrary {
 public:
  // Loads the module at the terminated `path` and resolves all of its
  // required names; call only while none is loaded. False leaves no module
  // loaded, and so does an empty path.
  bool Load(const char16_t* path);
  // Releases the module; nothing when none is loaded.
  void Unload();
  bool IsLoaded() const { return module_ != nullptr; }
  // Valid only while loaded.
  const EntryPoints& Entries() const { return entries_; }

 private:
  platform::ModuleHandle module_;
  EntryPoints entries_;
};

// The one module-wide binding, zero at load.
extern constinit MediaLibrary g_media_library;

}  // namespace avf::medialib
