#pragma once

// A file that the test process may not read, as users meet one: on Windows
// another program holds it open and shares nothing with anyone; elsewhere
// it has no permissions, which root passes over.

#include <filesystem>

namespace avf::test {

class UnreadableFile {
 public:
  // Makes the existing file at `path` unreadable for the object's life.
  explicit UnreadableFile(const std::filesystem::path& path);
  // Makes it readable again.
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // Whether this process really cannot open the file for reading now.
  bool Unreadable() const;

 private:
  std::filesystem::path path_;
  void* holder_ = nullptr;  // what keeps it unreadable, where that is a handle
};

}  // namespace avf::test
