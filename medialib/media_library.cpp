#include "medialib/media_library.h"

#include <iterator>

namespace avf::medialib {

constinit MediaLibrary g_media_library{};

namespace {

// Every name the library must export, in the order they are resolved. The
// plugin calls only five of them, but a module that lacks any is not the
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

enum Index : std::size_t { kNew = 0, kDelete = 2, kOpen = 4, kClose = 11, kGet = 17 };

template <class Fn>
Fn As(void* address) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace

bool MediaLibrary::Load(const char16_t* path) {
  if (count_ > 0) {
    ++count_;
    return true;
  }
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
  entries_ = {As<NewFn>(resolved[kNew]), As<DeleteFn>(resolved[kDelete]),
              As<OpenFn>(resolved[kOpen]), As<CloseFn>(resolved[kClose]),
              As<GetFn>(resolved[kGet])};
  module_ = module;
  count_ = 1;
  return true;
}

void MediaLibrary::Unload() {
  if (count_ == 0) return;
  if (--count_ == 0) {
    platform::ReleaseModule(module_);
    module_ = nullptr;
    entries_ = {};
  }
}

}  // namespace avf::medialib
