#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "base/unicode.h"

namespace avf::platform {

// The library turns wide names into UTF-8 bytes (see FileNameLocaleScope);
// the stamp is read under the same bytes. A lone surrogate would name another
// file, as it would for the open, which refuses such names too.
std::optional<FileStamp> ReadFileStamp(std::u16string_view host_name) {
  if (host_name.empty() || !unicode::DecodeUtf16(host_name, [](char32_t) {})) return std::nullopt;
  const std::string name = unicode::Utf16ToUtf8(host_name);
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.written[0] = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  stamp.written[1] = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  stamp.changed[0] = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  stamp.changed[1] = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  stamp.identity[0] = static_cast<std::uint64_t>(status.st_dev);
  stamp.identity[1] = static_cast<std::uint64_t>(status.st_ino);
  return stamp;
}

// The kernel stamps times from its coarse clock, which moves once a tick
// (and may lag the fine clock by more than its stated resolution); since
// 6.13 some file systems stamp change times finer, which only puts them
// ahead of it.
FileClock ReadFileClock() {
  FileClock clock;
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  clock.now[0] = static_cast<std::int64_t>(now.tv_sec);
  clock.now[1] = static_cast<std::int64_t>(now.tv_nsec);
  return clock;
}

}  // namespace avf::platform
