#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <new>
#include <string>
#include <thread>

#include "base/unicode.h"

extern char** environ;

namespace avf::platform {

// `wake` is the plugin's: an eventfd that an interruption makes readable, so
// that a transfer waiting on another thread returns at once; -1 in the
// started program.
struct Channel {
  int socket = -1;
  int wake = -1;
};

struct ChildProcess {
  Channel channel;
  pid_t pid = -1;
  // Names the process itself, not its id: a signal through it can never
  // reach another process that got the id after a reap by the host. -1 on a
  // kernel without pidfds (before 5.3).
  int pidfd = -1;
  // The CPU the program was last kept on; -1 before the first time.
  int cpu = -1;
};

namespace {

// The program's end of the channel in the program.
constexpr int kChildChannelDescriptor = 3;
constexpr std::string_view kChannelArgumentPrefix = "--avf-channel=";

void CloseQuietly(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Sends SIGKILL to the child, by its pidfd where there is one. Without one,
// by id, which is safe only until the process is reaped: the plugin reaps
// only in EndChildProcess, after its last signal.
void Kill(const ChildProcess& child) {
#ifdef SYS_pidfd_send_signal
  if (child.pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0);
    return;
  }
#endif
  kill(child.pid, SIGKILL);
}

// Milliseconds from now to `deadline` for poll, rounded up; -1 for none.
int PollTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// Waits until the channel is ready for `events`; kDone when it is (or has
// hung up: the transfer itself then sees that), else why not.
Transfer AwaitReady(const Channel& channel, short events, Deadline deadline) {
  for (;;) {
    pollfd descriptors[2] = {{channel.socket, events, 0}, {channel.wake, POLLIN, 0}};
    const nfds_t count = channel.wake >= 0 ? 2 : 1;
    const int ready = poll(descriptors, count, PollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Transfer::kClosed;
    }
    if (count == 2 && descriptors[1].revents != 0) return Transfer::kClosed;
    if (descriptors[0].revents != 0) return Transfer::kDone;
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return Transfer::kTimedOut;
  }
}

}  // namespace

ChildProcess* StartChildProcess(const std::u16string& program,
                                const std::vector<std::u16string>& arguments,
                                const ChildOptions& options) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  // The program's end moves to its fixed number by a dup2 in the child,
  // which clears close-on-exec; on the number itself it would not.
  if (ends[1] == kChildChannelDescriptor) {
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kChildChannelDescriptor + 1);
    close(ends[1]);
    ends[1] = moved;
    if (moved < 0) {
      close(ends[0]);
      return nullptr;
    }
  }
  ChildProcess* child = new (std::nothrow) ChildProcess;
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (child == nullptr || wake < 0) {
    delete child;
    CloseQuietly(wake);
    close(ends[0]);
    close(ends[1]);
    return nullptr;
  }
  child->channel = {ends[0], wake};

  const std::string path = unicode::Utf16ToUtf8(program);
  std::vector<std::string> texts = {path, std::string(kChannelArgumentPrefix) +
                                              std::to_string(kChildChannelDescriptor)};
  for (const std::u16string& argument : arguments) texts.push_back(unicode::Utf16ToUtf8(argument));
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kChildChannelDescriptor);
  // Whatever the host left open without close-on-exec stays with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelDescriptor + 1);
  // The host's signal mask and handlers are its own: the program starts
  // with none blocked and every one at its default.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (failed != 0) {
    close(ends[0]);
    close(wake);
    delete child;
    return nullptr;
  }
  child->pid = pid;
  child->pidfd = OpenPidfd(pid);
  if (child->pidfd >= 0) fcntl(child->pidfd, F_SETFD, FD_CLOEXEC);
  if (options.memory_limit != 0) {
    const rlimit limit{options.memory_limit, options.memory_limit};
    prlimit(pid, RLIMIT_AS, &limit, nullptr);
  }
  return child;
}

Channel& ChannelOf(ChildProcess& child) { return child.channel; }

void KeepOnCallersCpu(ChildProcess& child) {
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu == child.cpu) return;
  // The system moves a process by its id alone: only while it runs, so that
  // the id is still its own, also in a host that reaps children itself.
  if (!ChildProcessRunning(child)) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(child.pid, sizeof set, &set) == 0) child.cpu = cpu;
}

Transfer SendAll(Channel& channel, const void* data, std::size_t size, Deadline deadline) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(channel.socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Transfer ready = AwaitReady(channel, POLLOUT, deadline);
      if (ready != Transfer::kDone) return ready;
      continue;
    }
    return Transfer::kClosed;
  }
  return Transfer::kDone;
}

Transfer ReceiveExactly(Channel& channel, void* data, std::size_t size, Deadline deadline) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    // Waiting first lets an interruption win over bytes already there.
    const Transfer ready = AwaitReady(channel, POLLIN, deadline);
    if (ready != Transfer::kDone) return ready;
    const ssize_t received = recv(channel.socket, bytes, size, MSG_DONTWAIT);
    if (received > 0) {
      bytes += received;
      size -= static_cast<std::size_t>(received);
      continue;
    }
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Transfer::kClosed;
  }
  return Transfer::kDone;
}

void InterruptChildProcess(ChildProcess& child) {
  Kill(child);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(child.channel.wake, &one, sizeof one);
}

bool ChildProcessRunning(ChildProcess& child) {
  if (child.pidfd >= 0) {
    // A pidfd turns readable when its process ends.
    pollfd descriptor{child.pidfd, POLLIN, 0};
    return poll(&descriptor, 1, 0) == 0;
  }
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;  // reaped by the host already
  }
  return info.si_pid == 0;
}

std::optional<std::chrono::nanoseconds> ChildCpuTime(ChildProcess& child) {
  clockid_t clock{};
  timespec used{};
  if (clock_getcpuclockid(child.pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
    return std::nullopt;
  }
  // The clock is found by the id, which names another process once a host
  // that reaps children itself reaped this one: a child still running after
  // the reading was the one read.
  if (!ChildProcessRunning(child)) return std::nullopt;
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void EndChildProcess(ChildProcess* child) {
  if (child == nullptr) return;
  Kill(*child);
  close(child->channel.socket);
  close(child->channel.wake);
  siginfo_t info{};
  if (child->pidfd >= 0) {
    // A killed process ends at once unless the kernel holds it in a read
    // that cannot be interrupted (a dead network share): then it is left to
    // end later rather than holding the host's thread.
    pollfd descriptor{child->pidfd, POLLIN, 0};
    while (poll(&descriptor, 1, 2000) < 0 && errno == EINTR) {
    }
    // P_PIDFD: reaps exactly this process; ECHILD when the host reaped it.
    waitid(static_cast<idtype_t>(3), static_cast<id_t>(child->pidfd), &info, WEXITED | WNOHANG);
    close(child->pidfd);
  } else {
    while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  delete child;
}

Channel* TakeParentChannel(std::u16string_view argument) {
  const std::string text = unicode::Utf16ToUtf8(argument);
  if (!std::string_view(text).starts_with(kChannelArgumentPrefix)) return nullptr;
  int descriptor = -1;
  const char* first = text.data() + kChannelArgumentPrefix.size();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, descriptor);
  if (error != std::errc() || end != last || descriptor < 0) return nullptr;
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return nullptr;
  }
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return new (std::nothrow) Channel{descriptor, -1};
}

std::intptr_t ChannelDescriptor(const Channel& channel) { return channel.socket; }

bool ExitWhenParentCloses(Channel& channel) {
  const int descriptor = channel.socket;
  try {
    std::thread([descriptor] {
      for (;;) {
        // Only the other end's going wakes this: never the bytes that come.
        pollfd watched{descriptor, POLLRDHUP, 0};
        if (poll(&watched, 1, -1) < 0) {
          if (errno == EINTR) continue;
          _exit(0);
        }
        if (watched.revents != 0) _exit(0);
      }
    }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace avf::platform
