#pragma once

// The version of the analysis library the tests run against, asked of the
// library itself, so that values which differ between its releases are
// expected per release rather than pinned to one.

#include <compare>
#include <string>

namespace avf::test {

struct LibraryVersion {
  int major = 0;
  int minor = 0;
  auto operator<=>(const LibraryVersion&) const = default;
};

// The version the library at `path` (loaded as the plugin loads it, the
// system's when no file is there) reports for "Info_Version", e.g. {25, 4}
// for "MediaInfoLib - v25.04"; {0, 0} when it cannot be loaded or read.
LibraryVersion VersionOfLibraryAt(const std::u16string& path);

}  // namespace avf::test
