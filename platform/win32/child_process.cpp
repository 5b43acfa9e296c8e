// Windows starts no worker yet: every start fails, so the plugin runs the
// library in its own process, as before there were workers. The Windows
// side of platform/child_process.h replaces this file.
#include "platform/child_process.h"

namespace avf::platform {

struct Channel {};
struct ChildProcess {
  Channel channel;
};

ChildProcess* StartChildProcess(const std::u16string&, const std::vector<std::u16string>&,
                                const ChildOptions&) {
  return nullptr;
}

Channel& ChannelOf(ChildProcess& child) { return child.channel; }

Transfer SendAll(Channel&, const void*, std::size_t, Deadline) { return Transfer::kClosed; }

Transfer ReceiveExactly(Channel&, void*, std::size_t, Deadline) { return Transfer::kClosed; }

void InterruptChildProcess(ChildProcess&) {}

bool ChildProcessRunning(ChildProcess&) { return false; }

void EndChildProcess(ChildProcess* child) { delete child; }

Channel* TakeParentChannel(std::u16string_view) { return nullptr; }

bool ExitWhenParentCloses(Channel&) { return false; }

}  // namespace avf::platform
