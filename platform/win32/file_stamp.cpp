#include "platform/file_stamp.h"

#include <windows.h>

#include <string>

#include "platform/open_name.h"
#include "base/unicode.h"

namespace avf::platform {
namespace {

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// A time of 100 ns ticks as seconds and nanoseconds, as on every system.
void Split(const FILETIME& time, std::int64_t (&out)[2]) {
  const std::int64_t ticks = Ticks(time);
  out[0] = ticks / 10'000'000;
  out[1] = ticks % 10'000'000 * 100;
}

}  // namespace

// Read from the directory entry, under the name the library opens (the long
// form beyond the ordinary limit); the file itself is not opened, so a file
// another program holds open for writing is read all the same. Names the
// open would refuse (a lone surrogate) get no stamp either.
std::optional<FileStamp> ReadFileStamp(std::u16string_view host_name) {
  if (host_name.empty() || !unicode::DecodeUtf16(host_name, [](char32_t) {})) return std::nullopt;
  const std::u16string name = OpenName(host_name);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(name.c_str()), GetFileExInfoStandard,
                            &data)) {
    return std::nullopt;
  }
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  Split(data.ftLastWriteTime, stamp.written);
  stamp.identity[0] = static_cast<std::uint64_t>(Ticks(data.ftCreationTime));
  stamp.identity[1] = data.dwFileAttributes;
  return stamp;
}

// File times come from the system time, which moves once a clock interrupt:
// the time this reads.
FileClock ReadFileClock() {
  FileClock clock;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  Split(now, clock.now);
  return clock;
}

}  // namespace avf::platform
