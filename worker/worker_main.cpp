// avfields-worker: runs the analysis library for the plugin, in a process of
// its own, so that a file that hangs, crashes or takes over the library takes
// nothing of the host with it. Started by the plugin (worker/client.cpp)
// with its end of the channel and the library's path; it says hello, then
// answers one request per file until the plugin's end closes, and ends at
// once when that end goes, even while the library is busy.
//
// Built a second time for the tests with AVF_WORKER_FAULTS: then a file
// whose path holds "fault-<kind>" makes it misbehave that way, and a file
// named fault-exit-at-start beside the program makes it exit before its
// hello.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "medialib/analyser.h"
#include "platform/child_process.h"
#include "platform/file_name_locale.h"
#include "platform/process.h"
#include "platform/sandbox.h"
#include "worker/protocol.h"
#include "worker/queries.h"
#include "worker/worker_faults.h"

namespace avf::worker {
namespace {

using platform::Transfer;

bool Send(platform::Channel& channel, MessageKind kind, const std::vector<std::uint8_t>& payload) {
  const std::vector<std::uint8_t> frame = Frame(kind, payload);
  return platform::SendAll(channel, frame.data(), frame.size(), platform::kNoDeadline) ==
         Transfer::kDone;
}

// The next request's path; nothing once the plugin is gone or sent nonsense.
std::optional<std::u16string> NextRequest(platform::Channel& channel) {
  std::array<std::uint8_t, kHeaderSize> head;
  if (platform::ReceiveExactly(channel, head.data(), head.size(), platform::kNoDeadline) !=
      Transfer::kDone) {
    return std::nullopt;
  }
  const std::optional<Header> header = ReadHeader(head, MessageKind::kRequest);
  if (!header) return std::nullopt;
  std::vector<std::uint8_t> payload(header->length);
  if (platform::ReceiveExactly(channel, payload.data(), payload.size(), platform::kNoDeadline) !=
      Transfer::kDone) {
    return std::nullopt;
  }
  return ReadRequest(payload);
}

// The CPU time one file may take before the system ends the worker: twice
// the plugin's time limit, so that the plugin's own limit ends a looping
// parse first and this one only a worker whose plugin stopped watching.
constexpr std::uint32_t kCpuSecondsPerFile =
    2 * std::chrono::duration_cast<std::chrono::seconds>(kTimeLimit).count();

// Where the worker gives up what it does not need, once the library is
// loaded and before it reads any file of the host's: from then on it reads
// files and talks over `channel`, nothing else. The plugin set its address
// space at the start. What the running system cannot enforce is said on
// standard error, the one thing the worker shares with the host.
void LockDown(platform::Channel& channel) {
  const platform::SandboxReport report = platform::EnterSandbox(
      {.channel = platform::ChannelDescriptor(channel), .cpu_seconds = kCpuSecondsPerFile});
  if (!report.missing.empty()) {
    std::fprintf(stderr, "avfields-worker: confined, but without:\n%s", report.missing.c_str());
    std::fflush(stderr);
  }
}

int Serve(const std::vector<std::u16string>& arguments) {
  if (arguments.size() != 2) return 2;
  platform::Channel* channel = platform::TakeParentChannel(arguments[0]);
  if (channel == nullptr) return 2;
  faults::AtStart();
  medialib::Analyser* analyser = medialib::Analyser::Create(arguments[1].c_str());
  if (analyser == nullptr) return 3;
  // The worker's own process: the library may skip what no query reads.
  analyser->LeaveOutReadableTexts();
  LockDown(*channel);
  // After the confinement: it holds only for the threads started after it.
  if (!platform::ExitWhenParentCloses(*channel)) return 2;
  if (!Send(*channel, MessageKind::kHello, WriteHello(OwnHello(analyser->HasHandle())))) return 0;
  std::vector<std::u16string> texts(kQueryCount);
  for (;;) {
    const std::optional<std::u16string> path = NextRequest(*channel);
    if (!path) return 0;
    faults::BeforeOpen(*path, *channel);
    bool opened = false;
    {
      // The library turns wide names into the bytes the system opens by the
      // character-type locale.
      const platform::FileNameLocaleScope locale;
      opened = analyser->Open(path->c_str());
      if (opened) {
        for (std::size_t i = 0; i < kQueryCount; ++i) {
          analyser->Get(kQueries[i].kind, kQueries[i].parameter, texts[i]);
        }
      }
      analyser->Close();
    }
    std::vector<std::uint8_t> reply = WriteReply(opened, texts);
    if (!faults::InsteadOfReply(*path, *channel, reply) &&
        !Send(*channel, MessageKind::kReply, reply)) {
      return 0;
    }
    // The next file's CPU time, after the reply rather than on the plugin's
    // wait: nothing runs between the two but waiting for the request. The
    // file's close stays before the reply, so that a fault in it (a heap
    // that the file damaged) is charged to this file, not the next.
    platform::RenewCpuTimeLimit(kCpuSecondsPerFile);
  }
}

}  // namespace
}  // namespace avf::worker

int main(int argc, char** argv) {
  return avf::worker::Serve(avf::platform::CommandLineArguments(argc, argv));
}
