/*
 * Defines fault hooks that do nothing; the false result reports that nothing replaced the reply.
 */
#include "worker/worker_faults.h"

namespace avf::worker::faults {

void AtStart() {}
void BeforeOpen(const std::u16string&, platform::Channel&) {}
bool InsteadOfReply(const std::u16string&, platform::Channel&, const std::vector<std::uint8_t>&) {
  return false;
}

}  // namespace avf::worker::faults
