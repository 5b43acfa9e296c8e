#include "tests/support/unreadable_file.h"

#include <windows.h>

namespace avf::test {

namespace fs = std::filesystem;

// Windows checks a file's sharing on every open: held with no sharing, the
// file is a sharing violation to every other opener, as a file that a
// program keeps to itself is.
UnreadableFile::UnreadableFile(const fs::path& path) : path_(path) {
  HANDLE handle = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) holder_ = handle;
}

UnreadableFile::~UnreadableFile() {
  if (holder_ != nullptr) CloseHandle(static_cast<HANDLE>(holder_));
}

bool UnreadableFile::Unreadable() const {
  HANDLE handle = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(handle);
  return false;
}

}  // namespace avf::test
