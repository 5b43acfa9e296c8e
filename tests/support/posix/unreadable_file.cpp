/*
 * Strips a file of its permissions for the object's life, then gives the owner read and write,
 * whatever the mode was before.
 */
#include "tests/support/unreadable_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace avf::test {

namespace fs = std::filesystem;

UnreadableFile::UnreadableFile(const fs::path& path) : path_(path) {
  fs::permissions(path_, fs::perms::none);
}

UnreadableFile::~UnreadableFile() {
  // The overload with an error code does not throw on a failed change, which matters in a
  // destructor.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, ignored);
}

bool UnreadableFile::Unreadable() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

}  // namespace avf::test
