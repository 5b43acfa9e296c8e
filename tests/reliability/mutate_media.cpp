// Writes damaged copies of a media file, one for each seed of a range:
//   mutate_media SAMPLE FIRST_SEED COUNT OUT_FOLDER
// names them <seed>-<sample name>, so that the seed of a file found to be
// troublesome is in its name (see docs/reliability.md).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/media_mutator.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SAMPLE FIRST_SEED COUNT OUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path sample(argv[1]);
  std::ifstream in(sample, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const unsigned long first = std::strtoul(argv[2], nullptr, 10);
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  const std::filesystem::path folder(argv[4]);
  std::filesystem::create_directories(folder);
  for (unsigned long seed = first; seed < first + count; ++seed) {
    const std::string damaged = avf::test::MutateMedia(bytes, static_cast<std::uint32_t>(seed));
    std::ofstream out(folder / (std::to_string(seed) + "-" + sample.filename().string()),
                      std::ios::binary | std::ios::trunc);
    out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write into %s\n", argv[4]);
      return 1;
    }
  }
  return 0;
}
