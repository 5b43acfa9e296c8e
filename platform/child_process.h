#pragma once

// A program of ours started by the plugin, and the bidirectional byte channel
// between the two. The plugin's side starts, talks to, interrupts and ends
// the process; the program's side takes its end of the channel from its
// command line and ends itself once the plugin's end is gone. Neither side
// ever gets a signal from a broken channel, and no call waits past the
// deadline it is given.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avf::platform {

// One end of the channel. Defined per platform.
struct Channel;
// A started program, its end of the channel held by the plugin. Defined per
// platform.
struct ChildProcess;

using Deadline = std::chrono::steady_clock::time_point;
// A deadline that never comes.
inline constexpr Deadline kNoDeadline = Deadline::max();

// What became of a transfer over the channel.
enum class Transfer {
  kDone,      // every byte went (or came)
  kTimedOut,  // the deadline came first; part of the bytes may have gone
  kClosed,    // the other end closed, the channel broke, or it was interrupted
};

struct ChildOptions {
  // The most address space the program may map, in bytes; 0 for no limit.
  // In force before the program gets its first message.
  std::uint64_t memory_limit = 0;
};

// Starts the program at `program` (a full path) with `arguments`, preceded by
// one argument of the platform's own that names the program's end of the
// channel (see TakeParentChannel). Nothing is inherited but that end and
// the standard error; standard input and output are empty. No fork of the
// calling process: safe in a threaded host. nullptr when it cannot be
// started (missing, not executable, out of resources).
ChildProcess* StartChildProcess(const std::u16string& program,
                                const std::vector<std::u16string>& arguments,
                                const ChildOptions& options);

// The plugin's end of the channel to `child`; lives as long as `child`.
Channel& ChannelOf(ChildProcess& child);

// Keeps `child` on the CPU the calling thread runs on (moved only when that
// changed since the last call), so that a request and its reply wake no idle
// CPU. A placement only: nothing where the platform keeps its own.
void KeepOnCallersCpu(ChildProcess& child);

// Sends the `size` bytes at `data`, all of them, before `deadline`.
Transfer SendAll(Channel& channel, const void* data, std::size_t size, Deadline deadline);

// Receives exactly `size` bytes into `data` before `deadline`.
Transfer ReceiveExactly(Channel& channel, void* data, std::size_t size, Deadline deadline);

// Kills `child` at once and wakes a transfer on its channel waiting on
// another thread, which then returns kClosed; reaps nothing and frees
// nothing. Safe from any thread while another uses `child`, and repeatedly.
void InterruptChildProcess(ChildProcess& child);

// Whether `child` is still running (false once it ended, however).
bool ChildProcessRunning(ChildProcess& child);

// The processor time `child` has used so far, all its threads, user and
// system; nothing once it ended or where the system does not say.
std::optional<std::chrono::nanoseconds> ChildCpuTime(ChildProcess& child);

// Kills `child` at once, reaps it and frees everything of it, channel
// included; nullptr does nothing. Never touches another process, even when
// the host reaped `child` itself and its id was given to another process.
void EndChildProcess(ChildProcess* child);

// In the started program: its end of the channel, from the argument that
// StartChildProcess put first; nullptr when `argument` names none.
Channel* TakeParentChannel(std::u16string_view argument);

// The system's own name for `channel`'s end in this process (a descriptor, a
// handle's value), for a confinement that must leave exactly it open.
std::intptr_t ChannelDescriptor(const Channel& channel);

// In the started program: ends this process at once (no clean-up, no
// destructors) as soon as the other end of `channel` is gone, also while
// the program's own threads are busy or stuck. Starts a thread of its own
// for that where the platform needs one; false when it cannot.
bool ExitWhenParentCloses(Channel& channel);

}  // namespace avf::platform
