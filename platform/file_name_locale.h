#pragma once

namespace avf::platform {

// While alive, the calling thread converts wide file names to bytes as UTF-8,
// whatever locale the host runs in; the host's own locale is never changed.
// Does nothing where file names are wide natively.
class FileNameLocaleScope {
 public:
  FileNameLocaleScope();
  ~FileNameLocaleScope();
  FileNameLocaleScope(const FileNameLocaleScope&) = delete;
  FileNameLocaleScope& operator=(const FileNameLocaleScope&) = delete;

 private:
  void* previous_ = nullptr;
  void* own_ = nullptr;
};

}  // namespace avf::platform
