#pragma once

// Files a test or a benchmark makes and changes under a fresh folder of its
// own in the system's temporary folder, removed with everything in it when
// the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace avf::test {

class ScratchFolder {
 public:
  // Makes a folder of a name no other folder has.
  ScratchFolder();
  // Removes the folder with everything in it; an error is ignored.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's own path.
  const std::filesystem::path& Path() const { return folder_; }
  // The path of `name` in the folder, as the host names it.
  std::u16string Host(std::u16string_view name) const;
  // The path of `name` in the folder, for the file system.
  std::filesystem::path Path(std::u16string_view name) const;
  // Writes `bytes` as the whole file `name`, in place when it exists.
  void Write(std::u16string_view name, std::string_view bytes) const;
  // Waits until no file in the folder may repeat its stamp for a later
  // change (platform::MayRepeat): until the clock has passed their times by
  // the file system's granularity, a moment fixed by their last change. The
  // plugin trusts their stamps, and remembers their answers, from then on.
  void Settle() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace avf::test
