#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "medialib/media_library.h"

namespace avf::medialib {

// What a short look at the head of a file found.
enum class HeadFinding {
  kUnread,     // not a regular file the plugin could read, or one a parser took without
               // naming its format in the bytes allowed: left to the library's own open
  kAnswered,   // no parser took the file within the bytes allowed, or one whose format
               // is no media format of the library's table: the handle holds the answer
  kClaimed,    // a parser took the file and named a media format of the table: `format`
};

struct HeadPass {
  HeadFinding finding = HeadFinding::kUnread;
  std::wstring format;  // the library's general format, for kClaimed
};

// The most bytes the pass reads of a file that no parser claims.
inline constexpr std::uint64_t kHeadPassReadLimit = 1024 * 1024;

// Reads the head of the file at `path` once and hands it to the library's
// buffer interface on `handle`, where every parser looks at the same bytes,
// following the seeks the library asks for, until one parser has accepted
// the file and named its format, all have given up, or kHeadPassReadLimit
// bytes are read. A claimed or unread file leaves the handle closed; an
// answered one leaves the pass's answer on it. Throws nothing.
HeadPass PassOverHead(const EntryPoints& library, void* handle,
                      const std::filesystem::path& path) noexcept;

}  // namespace avf::medialib
