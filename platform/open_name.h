#pragma once

#include <string>
#include <string_view>

namespace avf::platform {

// The name under which the analysis library is asked to open the host's file
// `host_name`: where ordinary names have a length limit (Windows), a name at
// or beyond it in the long form that lifts the limit; otherwise `host_name`
// as it stands.
std::u16string OpenName(std::u16string_view host_name);

}  // namespace avf::platform
