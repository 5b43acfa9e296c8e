#include "platform/sandbox.h"

// On Windows the worker's confinement (its job object, its token, the
// handles it inherits) is set by the plugin when it creates the process; a
// process cannot put those on itself afterwards, so nothing is done here.

namespace avf::platform {

SandboxReport EnterSandbox(const SandboxOptions&) {
  SandboxReport report;
  report.missing = "in-process confinement: none on Windows; the job object and token are set "
                   "when the worker is created\n";
  return report;
}

bool RenewCpuTimeLimit(std::uint32_t) { return false; }

}  // namespace avf::platform
