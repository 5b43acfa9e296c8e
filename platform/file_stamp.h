#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace avf::platform {

// What tells one state of a file from another without opening it: its size,
// its last write at the file system's full resolution, the last change of
// its entry where the system keeps one (POSIX: no program can set it, so it
// also catches writers that put the old write time back), and what names
// the file object itself (device and inode on POSIX; creation time and
// attributes on Windows). Equal stamps mean the same, unchanged file, once
// its times are older than the file system can tell apart (MayRepeat).
// Times are seconds and nanoseconds on every system.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t written[2] = {0, 0};
  std::int64_t changed[2] = {0, 0};
  std::uint64_t identity[2] = {0, 0};
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file the host names `host_name`, read from its
// directory entry without opening it; nothing for a name that does not
// reach a regular file (missing, a folder, a device, a name that is not
// well-formed UTF-16).
std::optional<FileStamp> ReadFileStamp(std::u16string_view host_name);

// The clock the file system stamps times with, read now, in the stamps'
// seconds and nanoseconds: later changes get this time or a later one.
struct FileClock {
  std::int64_t now[2] = {0, 0};
};
FileClock ReadFileClock();

// Whether a later change of the file could leave it with this same `stamp`
// for a reader at `clock`: its write or change time is not yet older than
// the clock by the granularity of that time (2 s for a time in whole
// seconds, whose file system may keep no finer; otherwise the coarsest step
// the time's digits show, such as FAT's 10 ms).
bool MayRepeat(const FileStamp& stamp, const FileClock& clock);

}  // namespace avf::platform
