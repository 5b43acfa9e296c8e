#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "medialib/media_library.h"

namespace avf::medialib {

// What a short look at the head of a file found.
enum class HeadFinding {
  kUnread,     // not a regular file the plugin could read: left to the library's own open
  kAnswered,   // no parser took the file within the bytes allowed, or one that names no
               // format of the library's table: the handle holds the pass's answer
  kClaimed,    // a parser took the file and named a format of the table: `format`
};

struct HeadPass {
  HeadFinding finding = HeadFinding::kUnread;
  std::wstring format;  // the library's general format, for kClaimed
};

// The most bytes the pass reads of a file that no parser claims.
inline constexpr std::uint64_t kHeadPassReadLimit = 1024 * 1024;

// Reads the head of the file at `path` once and hands it to the library's
// buffer interface on `handle`, where every parser looks at the same bytes,
// following the seeks the library asks for, until one parser accepts the
// file, all have given up, or kHeadPassReadLimit bytes are read. A claimed
// file leaves the handle closed; an answered one leaves the pass's answer on
// it. Throws nothing.
HeadPass PassOverHead(const EntryPoints& library, void* handle,
                      const std::filesystem::path& path) noexcept;

}  // namespace avf::medialib
