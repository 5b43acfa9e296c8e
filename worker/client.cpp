#include "worker/client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>

#include "medialib/in_process_analysis.h"
#include "medialib/library_name.h"
#include "platform/mutex.h"
#include "worker/protocol.h"
#include "worker/queries.h"

namespace avf::worker {
namespace {

using platform::Transfer;

// A worker's entry in the list that stopping walks. Its fields are read and
// written under g_slots_lock only.
struct Slot {
  platform::ChildProcess* child = nullptr;
  std::u16string path;  // of the file in progress; empty between files
  bool stopped = false;
  Slot* next = nullptr;
};

constinit platform::Mutex g_slots_lock;
constinit Slot* g_slots = nullptr;

bool SamePath(const std::u16string& held, const char16_t* path) {
  std::size_t i = 0;
  for (; i < held.size(); ++i) {
    if (path[i] != held[i]) return false;
  }
  return path[i] == u'\0';
}

// Receives one whole frame of `kind` into `payload`, the first `had` bytes
// of its header already in `head`; kDone only for a frame whose header and
// size are sound. A worker that sends anything else is taken for broken, as
// one whose channel closed.
Transfer ReceiveFrame(platform::Channel& channel, MessageKind kind, platform::Deadline deadline,
                      std::vector<std::uint8_t>& payload,
                      std::array<std::uint8_t, kHeaderSize> head = {}, std::size_t had = 0) {
  const Transfer got =
      platform::ReceiveExactly(channel, head.data() + had, head.size() - had, deadline);
  if (got != Transfer::kDone) return got;
  const std::optional<Header> header = ReadHeader(head, kind);
  if (!header) return Transfer::kClosed;
  payload.resize(header->length);
  return platform::ReceiveExactly(channel, payload.data(), payload.size(), deadline);
}

// The least wait between two readings of a worker's processor time.
constexpr std::chrono::milliseconds kLeastBudgetCheck{50};

// Whether `child`, which had used `before` of processor time when its
// request went, has used more than kCpuBudget since; `left` gets what
// remains of it. False, with nothing left, where the system does not say;
// where it gives a time that does not grow (Wine) nothing is ever used up.
// Either way the time limit alone ends the file then.
bool OutOfBudget(platform::ChildProcess& child, std::optional<std::chrono::nanoseconds> before,
                 std::chrono::nanoseconds& left) {
  left = left.zero();
  const std::optional<std::chrono::nanoseconds> now = platform::ChildCpuTime(child);
  if (!before || !now) return false;
  left = kCpuBudget - (*now - *before);
  return left < left.zero();
}

// Receives the first byte of `child`'s reply into `first` before `deadline`,
// as long as the worker keeps within its processor time for the file:
// kTimedOut once it did not. Its time is read again when the rest of the
// budget could have run out (a worker's parse uses one thread), so a file
// answered within that wait costs no reading.
Transfer ReceiveWithinBudget(platform::ChildProcess& child,
                             std::optional<std::chrono::nanoseconds> before, std::uint8_t& first,
                             platform::Deadline deadline) {
  platform::Channel& channel = platform::ChannelOf(child);
  std::chrono::nanoseconds left = kCpuBudget;
  for (;;) {
    const platform::Deadline check =
        std::min(deadline, std::chrono::steady_clock::now() + std::max<std::chrono::nanoseconds>(
                                                                  left, kLeastBudgetCheck));
    const Transfer got = platform::ReceiveExactly(channel, &first, 1, check);
    if (got != Transfer::kTimedOut || check == deadline) return got;
    if (OutOfBudget(child, before, left)) return Transfer::kTimedOut;
    if (left == left.zero()) return platform::ReceiveExactly(channel, &first, 1, deadline);
  }
}

}  // namespace

// What the lanes of one installed analysis share: where the worker and the
// library are, and whether workers can be had at all.
struct Shared {
  std::u16string program;
  std::u16string library_path;
  // Set when a worker could not be started or was refused: then only the
  // first lane serves, with the library in the host's process.
  std::atomic<bool> unavailable{false};
};

// The lanes a worker analysis serves: one per core, within kMaxWorkers.
// Counted once: the count of cores is read from the system's files.
std::size_t LaneLimit() {
  static const std::size_t limit =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
  return limit;
}

class WorkerAnalysis final : public medialib::FileAnalysis {
 public:
  // `first`: the first lane's analysis, which alone may fall back to the
  // library in the host's process.
  WorkerAnalysis(std::shared_ptr<Shared> shared, bool first)
      : shared_(std::move(shared)), first_(first),
        program_(shared_->program), library_path_(shared_->library_path) {
    const platform::MutexScope lock(g_slots_lock);
    slot_.next = g_slots;
    g_slots = &slot_;
  }

  ~WorkerAnalysis() override {
    EndWorker();
    const platform::MutexScope lock(g_slots_lock);
    for (Slot** link = &g_slots; *link != nullptr; link = &(*link)->next) {
      if (*link == &slot_) {
        *link = slot_.next;
        break;
      }
    }
  }

  WorkerAnalysis(const WorkerAnalysis&) = delete;
  WorkerAnalysis& operator=(const WorkerAnalysis&) = delete;

  bool HasHandle() const override {
    return in_process_ != nullptr ? in_process_->HasHandle() : has_handle_;
  }

  std::size_t Lanes() const override { return shared_->unavailable ? 1 : LaneLimit(); }

  medialib::FileAnalysis* NewLane() override {
    return new (std::nothrow) WorkerAnalysis(shared_, false);
  }

  void Rest() override { EndWorker(); }

  medialib::OpenOutcome Open(const char16_t* path) override {
    opened_ = false;
    if (in_process_ != nullptr) return in_process_->Open(path);
    const std::u16string_view name(path);
    if (name.size() > kMaxPathUnits) return medialib::OpenOutcome::kFailed;
    const platform::Deadline deadline = std::chrono::steady_clock::now() + kTimeLimit;
    BeginFile(name);
    if (child_ == nullptr) {
      switch (StartWorker(deadline)) {
        case Start::kStarted:
          break;
        case Start::kStopped:
          EndFile();
          return medialib::OpenOutcome::kStopped;
        case Start::kUnavailable:
          EndFile();
          shared_->unavailable = true;
          // Another lane's file goes to the first lane next time.
          if (!first_) return medialib::OpenOutcome::kStopped;
          if (!FallBack()) return medialib::OpenOutcome::kFailed;
          return in_process_->Open(path);
      }
    }
    const medialib::OpenOutcome outcome = Exchange(name, deadline);
    const bool stopped = EndFile();
    // A stop kills the worker even when its whole reply came first: that
    // reply still holds.
    if (outcome == medialib::OpenOutcome::kGivenUp || stopped) EndWorker();
    if (stopped && outcome != medialib::OpenOutcome::kOpened) {
      return medialib::OpenOutcome::kStopped;
    }
    return outcome;
  }

  void Close() override {
    opened_ = false;
    if (in_process_ != nullptr) in_process_->Close();
  }

  void Get(medialib::StreamKind kind, const wchar_t* parameter, std::u16string& out) override {
    if (in_process_ != nullptr) return in_process_->Get(kind, parameter, out);
    if (!has_handle_) {
      out.assign(medialib::kLibraryMissingText);
      return;
    }
    const std::size_t index = QueryIndex(kind, parameter);
    if (!opened_ || index >= texts_.size()) {
      out.clear();
      return;
    }
    out = texts_[index];
  }

 private:
  enum class Start { kStarted, kStopped, kUnavailable };

  // Starts a worker and takes its hello. kUnavailable when there is no
  // worker to start, or the one started says nothing sound in time or is of
  // another build: nothing of the host's files has reached it then.
  Start StartWorker(platform::Deadline deadline) {
    if (program_.find_first_of(u"/\\") == std::u16string::npos) return Start::kUnavailable;
    platform::ChildProcess* child =
        platform::StartChildProcess(program_, {library_path_}, {kMemoryLimit});
    if (child == nullptr) return Start::kUnavailable;
    {
      const platform::MutexScope lock(g_slots_lock);
      slot_.child = child;
    }
    child_ = child;
    std::vector<std::uint8_t> payload;
    const Transfer got =
        ReceiveFrame(platform::ChannelOf(*child), MessageKind::kHello, deadline, payload);
    const std::optional<Hello> hello =
        got == Transfer::kDone ? ReadHello(payload) : std::nullopt;
    if (hello && SameBuild(*hello)) {
      has_handle_ = hello->has_handle;
      return Start::kStarted;
    }
    EndWorker();
    return Stopped() ? Start::kStopped : Start::kUnavailable;
  }

  // Sends the request for `name` and reads the reply.
  medialib::OpenOutcome Exchange(std::u16string_view name, platform::Deadline deadline) {
    platform::KeepOnCallersCpu(*child_);
    platform::Channel& channel = platform::ChannelOf(*child_);
    const std::vector<std::uint8_t> request = Frame(MessageKind::kRequest, WriteRequest(name));
    const std::optional<std::chrono::nanoseconds> cpu = platform::ChildCpuTime(*child_);
    if (platform::SendAll(channel, request.data(), request.size(), deadline) != Transfer::kDone) {
      return medialib::OpenOutcome::kGivenUp;
    }
    std::array<std::uint8_t, kHeaderSize> head{};
    if (ReceiveWithinBudget(*child_, cpu, head[0], deadline) != Transfer::kDone ||
        ReceiveFrame(channel, MessageKind::kReply, deadline, payload_, head, 1) !=
            Transfer::kDone) {
      return medialib::OpenOutcome::kGivenUp;
    }
    std::optional<Reply> reply = ReadReply(payload_, kQueryCount);
    if (!reply) return medialib::OpenOutcome::kGivenUp;
    if (!reply->opened) return medialib::OpenOutcome::kFailed;
    texts_ = std::move(reply->texts);
    opened_ = true;
    return medialib::OpenOutcome::kOpened;
  }

  bool FallBack() {
    in_process_.reset(medialib::InProcessAnalysis::Create(library_path_.c_str()));
    return in_process_ != nullptr;
  }

  void BeginFile(std::u16string_view name) {
    const platform::MutexScope lock(g_slots_lock);
    slot_.path.assign(name);
    slot_.stopped = false;
  }

  // Whether the file was stopped while in progress.
  bool EndFile() {
    const platform::MutexScope lock(g_slots_lock);
    slot_.path.clear();
    return slot_.stopped;
  }

  bool Stopped() {
    const platform::MutexScope lock(g_slots_lock);
    return slot_.stopped;
  }

  void EndWorker() {
    if (child_ == nullptr) return;
    {
      const platform::MutexScope lock(g_slots_lock);
      slot_.child = nullptr;
    }
    platform::EndChildProcess(child_);
    child_ = nullptr;
  }

  const std::shared_ptr<Shared> shared_;
  const bool first_;
  const std::u16string program_;
  const std::u16string library_path_;
  Slot slot_;
  platform::ChildProcess* child_ = nullptr;
  bool has_handle_ = true;
  bool opened_ = false;
  std::vector<std::u16string> texts_;
  std::vector<std::uint8_t> payload_;
  std::unique_ptr<medialib::InProcessAnalysis> in_process_;
};

bool WorkerAvailable(const std::u16string& worker_program) {
  if (worker_program.find_first_of(u"/\\") == std::u16string::npos) return false;
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::path(worker_program), error);
  using std::filesystem::perms;
  return !error && std::filesystem::is_regular_file(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
             perms::none;
}

medialib::FileAnalysis* NewWorkerAnalysis(const std::u16string& worker_program,
                                          const std::u16string& library_path) {
  try {
    auto shared = std::make_shared<Shared>();
    shared->program = worker_program;
    shared->library_path = library_path;
    return new WorkerAnalysis(std::move(shared), true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

template <class Chooses>
void Stop(Chooses chooses) {
  const platform::MutexScope lock(g_slots_lock);
  for (Slot* slot = g_slots; slot != nullptr; slot = slot->next) {
    if (slot->child == nullptr || slot->path.empty() || !chooses(*slot)) continue;
    slot->stopped = true;
    platform::InterruptChildProcess(*slot->child);
  }
}

}  // namespace

void StopFile(const char16_t* path) noexcept {
  Stop([path](const Slot& slot) { return SamePath(slot.path, path); });
}

void StopAll() noexcept {
  Stop([](const Slot&) { return true; });
}

}  // namespace avf::worker
