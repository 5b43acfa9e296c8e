#pragma once

// The sample media and the folders of copies that the measurements list.

#include <filesystem>
#include <string>
#include <vector>

namespace avf::bench {

// One file under the names each side takes: UTF-16 for the plugin's host,
// the library's wide text, bytes for the operating system.
struct FileName {
  std::filesystem::path path;
  std::u16string host;
  std::wstring library;
};

FileName NameOf(const std::filesystem::path& path);

// The media files of the samples folder (its notes and scripts left out),
// sorted by name.
std::vector<std::filesystem::path> SampleFiles(const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Copies `samples` round-robin into the new `folder` until it holds `count`
// files, each named after its sample with a serial number in front; the
// copies in that order.
std::vector<FileName> FillFolder(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& samples,
                                 std::size_t count);

// Fills the new `folder` with `count` copies of `pictures`, round-robin, named
// as a camera numbers its pictures: IMG_00001.png, IMG_00002.png, ...; the
// copies in that order.
std::vector<FileName> FillNumberedFolder(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& pictures,
                                         std::size_t count);

}  // namespace avf::bench
