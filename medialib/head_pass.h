#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>

#include "medialib/media_library.h"

namespace avf::medialib {

// What a short look at the head of a file found.
enum class HeadFinding {
  kUnread,     // not a file the plugin could read, or one a parser took without naming
               // its format in the bytes allowed: left to the library's own open
  kAnswered,   // no parser took the file within the bytes allowed, or one whose format
               // is no media format of the library's table: the handle holds the answer
  kClaimed,    // a parser took the file and named a media format of the table: `format`
};

struct HeadPass {
  HeadFinding finding = HeadFinding::kUnread;
  std::wstring format;  // the library's general format, for kClaimed
};

// The most bytes the pass reads of a file that no parser claims, beyond the
// large tags that lead it (LeadingTagSize).
inline constexpr std::uint64_t kHeadPassReadLimit = 1024 * 1024;

// Tags before the media of at most this size are handed to the library with
// the rest; the reader waits for a tag whole, and every parser would look
// through a larger one's bytes.
inline constexpr std::uint64_t kTagsReadOn = 64 * 1024;

// How a feed reads: a small first chunk (the parser that takes the file most
// often knows it by its first bytes, before every other parser has searched
// a whole chunk for a sign of its own), then chunks of kFeedChunk; a jump
// forward of less than kFeedReadOnJump is read through rather than sought,
// as the library's own reader does.
inline constexpr std::size_t kFeedFirstChunk = 4 * 1024;
inline constexpr std::size_t kFeedChunk = 64 * 1024;
inline constexpr std::uint64_t kFeedReadOnJump = 128 * 1024;
// The offset the buffer interface answers for "no seek wanted", and the
// size for "unknown".
inline constexpr std::uint64_t kBufferNoOffset = UINT64_MAX;

// Status bits the buffer interface answers: a parser has accepted the file;
// the library has finished with it.
inline constexpr std::size_t kBufferAccepted = 1;
inline constexpr std::size_t kBufferFinished = 8;

// When a feed of the buffer interface stops, beside the end of the file and
// its read limit: when the library has finished; or also when a parser has
// accepted the file; or also when one has accepted it and named its format.
enum class FeedUntil { kFinished, kAccepted, kNamed };

struct Feed {
  std::size_t status = 0;      // of the last call
  std::uint64_t position = 0;  // in the file, after the last bytes handed over
};

// Hands the `size` bytes of `file` from `start` on (the library sees a file
// that begins there) to the buffer interface on `handle`: the bytes `first`
// where they reach (those from `start` on, already read; the stream stands
// after them), the stream's elsewhere, following the seeks the library asks
// for, until `until` holds, `limit` bytes are handed over, or `quiet_limit`
// bytes are and no parser has taken the file. Does not finalise or close
// the handle. May throw (allocation).
Feed FeedFile(const EntryPoints& library, void* handle, std::istream& file, std::uint64_t size,
              std::uint64_t start, std::span<const std::uint8_t> first, std::uint64_t limit,
              FeedUntil until, std::uint64_t quiet_limit = UINT64_MAX);

// The size of a tag at the start of `bytes` that declares it, as the
// library's reader skips it before the media (ID3v2 and OpenMG's "ea3",
// APEv2, ID3v1 and its extension TAG+); 0 for none, or when `bytes` is too
// short to tell.
std::uint64_t LeadingTagSize(std::span<const std::uint8_t> bytes) noexcept;

// Whether `head` (a file's first bytes, or the whole of a shorter file)
// holds MPEG transport stream packets: a whole first packet, and a sync
// byte every 188 bytes, or every 192 (a time code before each packet), from
// one of the first packet's offsets on, at the first three packet starts
// within `head`.
bool HasTransportPackets(std::span<const std::uint8_t> head) noexcept;

// HasTransportPackets for the head of the file at `path` (the caller saw a
// regular file); false when it cannot be read. Throws nothing.
bool HeadHasTransportPackets(const std::filesystem::path& path) noexcept;

// Reads the head of the file at `path` (the caller saw a regular file) once
// and hands it to the library's buffer interface on `handle`, where every
// parser looks at the same bytes, until one parser has accepted the file
// and named its format, all have given up, or kHeadPassReadLimit bytes are
// read (FeedFile). Tags of more than kTagsReadOn bytes before the media are
// not handed over: the pass looks at what follows them, as if the file
// began there, and leaves a file whose media it does not find there to the
// library's own open. A claimed or unread file leaves the handle closed; an
// answered one leaves the pass's answer on it. Throws nothing.
HeadPass PassOverHead(const EntryPoints& library, void* handle,
                      const std::filesystem::path& path) noexcept;

}  // namespace avf::medialib
