#include "medialib/media_library.h"

#include <iterator>
#include <string_view>

namespace avf::medialib {

constinit MediaLibrary g_media_library{};

namespace {

// Every name the library must export, in the order they are resolved. The
// plugin calls only ten of them, but a module that lacks any is not the
// library it was built for.
constexpr const char* kRequiredNames[] = {
    "MediaInfo_New",
    "MediaInfoList_New",
    "MediaInfo_Delete",
    "MediaInfoList_Delete",
    "MediaInfo_Open",
    "MediaInfoList_Open",
    "MediaInfo_Open_Buffer_Init",
    "MediaInfo_Open_Buffer_Continue",
    "MediaInfo_Open_Buffer_Continue_GoTo_Get",
    "MediaInfo_Open_Buffer_Finalize",
    "MediaInfo_Open_NextPacket",
    "MediaInfo_Close",
    "MediaInfoList_Close",
    "MediaInfo_Inform",
    "MediaInfoList_Inform",
    "MediaInfo_GetI",
    "MediaInfoList_GetI",
    "MediaInfo_Get",
    "MediaInfoList_Get",
    "MediaInfo_Output_Buffer_Get",
    "MediaInfo_Output_Buffer_GetI",
    "MediaInfo_Option",
    "MediaInfoList_Option",
    "MediaInfo_State_Get",
    "MediaInfoList_State_Get",
    "MediaInfo_Count_Get",
    "MediaInfoList_Count_Get",
    "MediaInfoList_Count_Get_Files",
};
static_assert(std::size(kRequiredNames) == 28);

// Position of `name` among the required names; a name not among them does not compile.
consteval std::size_t IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kRequiredNames); ++i) {
    if (name == kRequiredNames[i]) return i;
  }
  throw "not a required name";
}

template <class Fn>
Fn As(void* address) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace

bool MediaLibrary::Load(const char16_t* path) {
  // An empty name would make the loader hand back the host program itself.
  if (path == nullptr || path[0] == u'\0') return false;
  platform::ModuleHandle module = platform::LoadModule(path);
  if (module == nullptr) return false;
  void* resolved[std::size(kRequiredNames)];
  bool complete = true;
  for (std::size_t i = 0; i < std::size(kRequiredNames); ++i) {
    resolved[i] = platform::ResolveSymbol(module, kRequiredNames[i]);
    complete = complete && resolved[i] != nullptr;
  }
  if (!complete) {
    platform::ReleaseModule(module);
    return false;
  }
  entries_ = {
      .media_info_new = As<NewFn>(resolved[IndexOf("MediaInfo_New")]),
      .media_info_delete = As<DeleteFn>(resolved[IndexOf("MediaInfo_Delete")]),
      .media_info_open = As<OpenFn>(resolved[IndexOf("MediaInfo_Open")]),
      .media_info_close = As<CloseFn>(resolved[IndexOf("MediaInfo_Close")]),
      .media_info_get = As<GetFn>(resolved[IndexOf("MediaInfo_Get")]),
      .media_info_option = As<OptionFn>(resolved[IndexOf("MediaInfo_Option")]),
      .open_buffer_init = As<BufferInitFn>(resolved[IndexOf("MediaInfo_Open_Buffer_Init")]),
      .open_buffer_continue =
          As<BufferContinueFn>(resolved[IndexOf("MediaInfo_Open_Buffer_Continue")]),
      .open_buffer_goto_get =
          As<BufferGoToFn>(resolved[IndexOf("MediaInfo_Open_Buffer_Continue_GoTo_Get")]),
      .open_buffer_finalize =
          As<BufferFinalizeFn>(resolved[IndexOf("MediaInfo_Open_Buffer_Finalize")]),
  };
  module_ = module;
  return true;
}

void MediaLibrary::Unload() {
  if (module_ == nullptr) return;
  platform::ReleaseModule(module_);
  module_ = nullptr;
  entries_ = {};
}

}  // namespace avf::medialib
