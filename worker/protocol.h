#pragma once

// The messages between the plugin and its worker. Each is a frame: a fixed
// header (magic, protocol version, kind, payload length, all little-endian)
// and its payload. Every size is capped and every field is checked against
// the bytes there are: the plugin reads what a worker sends as untrusted
// input, since a worker may have been taken over by the file it read.
//
//   hello    worker -> plugin, once at start: the build token, the query
//            table's size and hash, whether the library was had
//   request  plugin -> worker: the host's name of one file
//   reply    worker -> plugin: whether it opened, then, when it did, the
//            text of every query of worker/queries.h, in its order

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avf::worker {

// How long the worker may take for one file, from the request to its whole
// reply, and for its hello at start. The slowest real open measured is under
// a second cold (a 929 MB transport stream): five times that is room for a
// slow disk or a loaded machine, and still a short wait for a host thread.
// It bounds a worker that waits without working (a file swapped for a FIFO,
// a hung mount); one that works is bounded sooner by kCpuBudget.
inline constexpr std::chrono::milliseconds kTimeLimit{5000};

// How much processor time the worker may use on one file, from the request
// to its reply, as the plugin reads it from the system (not as the worker
// says). The real files that cost the worker most, large transport streams,
// take up to 0.6 s of it, on a busy machine too (docs/reliability.md); a
// parse that loops uses a core and is given up after twice that, well before
// the time limit, so that a host that waits for its threads to come out of
// ours (Double Commander as it quits) is not kept long.
// Where the build runs slower code (sanitizers) it sets a larger budget;
// where it is larger than the time limit, the time limit alone ends a
// looping worker.
#ifndef AVF_WORKER_CPU_BUDGET_MS
#define AVF_WORKER_CPU_BUDGET_MS 1200
#endif
inline constexpr std::chrono::milliseconds kCpuBudget{AVF_WORKER_CPU_BUDGET_MS};

inline constexpr std::uint32_t kMagic = 0x57465641;  // "AVFW"
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;

enum class MessageKind : std::uint16_t { kHello = 1, kRequest = 2, kReply = 3 };

// The caps. A path is longer than any the platforms allow; the worker cuts
// each text to kMaxTextUnits, so that its reply always fits kMaxReplyBytes.
inline constexpr std::size_t kMaxTokenBytes = 256;
inline constexpr std::size_t kMaxPathUnits = 65536;
inline constexpr std::size_t kMaxTextUnits = 65536;
inline constexpr std::size_t kMaxReplyBytes = 8u << 20;

struct Header {
  MessageKind kind;
  std::uint32_t length;  // of the payload, in bytes
};

struct Hello {
  std::string token;
  std::uint32_t query_count = 0;
  std::uint32_t query_hash = 0;
  bool has_handle = false;
  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Reply {
  bool opened = false;
  std::vector<std::u16string> texts;  // one per query when opened, else none
};

// The hello this build sends: its token, its query table, and `has_handle`.
Hello OwnHello(bool has_handle);
// Whether `hello` comes from a worker of this very build.
bool SameBuild(const Hello& hello);

// A whole frame of `kind` around `payload`.
std::vector<std::uint8_t> Frame(MessageKind kind, const std::vector<std::uint8_t>& payload);

std::vector<std::uint8_t> WriteHello(const Hello& hello);
std::vector<std::uint8_t> WriteRequest(std::u16string_view path);
// Each text is cut to kMaxTextUnits (at a code point's boundary).
std::vector<std::uint8_t> WriteReply(bool opened, std::span<const std::u16string> texts);

// The header in `bytes`, when it has this protocol's magic and version, the
// kind `expected` and a length within that kind's cap; otherwise nothing.
std::optional<Header> ReadHeader(std::span<const std::uint8_t, kHeaderSize> bytes,
                                 MessageKind expected);
// The payloads; nothing when a field runs past the bytes, passes its cap,
// or bytes are left over.
std::optional<Hello> ReadHello(std::span<const std::uint8_t> payload);
std::optional<std::u16string> ReadRequest(std::span<const std::uint8_t> payload);
// A reply must hold exactly `query_count` texts when it says it opened, and
// none when it did not.
std::optional<Reply> ReadReply(std::span<const std::uint8_t> payload, std::size_t query_count);

}  // namespace avf::worker
