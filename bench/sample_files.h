#pragma once

// The sample media and the folders of copies that the measurements list.

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/scratch.h"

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

using test::ScratchFolder;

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

// Gives `file` a write time no earlier listing saw, so that the plugin takes
// it for a changed file and reads it anew: a listing after it is a first
// visit, whatever the plugin remembers.
void Renew(const FileName& file);
// Waits until the plugin trusts the stamps of `files` (platform::MayRepeat):
// until the clock has passed their change times, which a renewal sets to
// now, by their granularity. Before that their answers are not remembered.
void AwaitSettled(const std::vector<FileName>& files);

// Fills the new `folder` with `count` hard links to `samples`, round-robin,
// named as FillFolder names its copies: as many paths as wanted, at the
// cost of directory entries alone.
std::vector<FileName> FillLinkedFolder(const std::filesystem::path& folder,
                                       const std::vector<std::filesystem::path>& samples,
                                       std::size_t count);

// Fills the new `folder` with `count` copies of `sample`, each then grown to
// `size` bytes (sparse, so that the disk is spared): large files whose
// header is the sample's.
std::vector<FileName> FillLargeFolder(const std::filesystem::path& folder,
                                      const std::filesystem::path& sample, std::size_t count,
                                      std::uintmax_t size);

}  // namespace avf::bench
