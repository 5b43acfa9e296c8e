#include "platform/open_name.h"

#include "platform/long_path.h"

namespace avf::platform {

// Shorter names keep the ordinary processing, which is what the host had in
// mind when it formed them; longer ones would not open at all.
std::u16string OpenName(std::u16string_view host_name) {
  if (host_name.size() < kOrdinaryPathLimit) return std::u16string(host_name);
  return LongPathForm(host_name);
}

}  // namespace avf::platform
