#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace avf::platform {

// Windows' ordinary file names end before this many units; longer ones reach
// the file system only in the long form.
inline constexpr std::size_t kOrdinaryPathLimit = 260;

// The long form ("\\?\C:\...", "\\?\UNC\server\share\...") of the absolute
// Windows path `path`, with "/" made "\", repeated separators, "." and ".."
// segments and trailing dots and spaces resolved as Windows resolves them for
// ordinary names (the long form leaves all of that to the file system).
// Names already in a device form, relative names and names that lack a
// share are returned as they stand.
std::u16string LongPathForm(std::u16string_view path);

}  // namespace avf::platform
