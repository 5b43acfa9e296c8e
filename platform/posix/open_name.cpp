#include "platform/open_name.h"

namespace avf::platform {

// POSIX names have no length limit short of the file system's own.
std::u16string OpenName(std::u16string_view host_name) { return std::u16string(host_name); }

}  // namespace avf::platform
