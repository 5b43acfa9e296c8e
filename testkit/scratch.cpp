#include "testkit/scratch.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/file_stamp.h"

namespace avf::test {

namespace fs = std::filesystem;

// A name no other folder has: made here, not found.
ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> serial{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    folder_ = fs::temp_directory_path() /
              ("avfields-scratch-" + std::to_string(now) + "-" + std::to_string(++serial));
    if (fs::create_directory(folder_)) return;
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

fs::path ScratchFolder::Path(std::u16string_view name) const { return folder_ / fs::path(name); }

std::u16string ScratchFolder::Host(std::u16string_view name) const { return Path(name).u16string(); }

void ScratchFolder::Write(std::u16string_view name, std::string_view bytes) const {
  // Without truncation first a shorter text would leave the old tail: open
  // for writing truncates, and keeps the file (and its inode) when it exists.
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ScratchFolder::Settle() const {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_)) {
    const std::optional<platform::FileStamp> stamp =
        platform::ReadFileStamp(entry.path().u16string());
    while (stamp && platform::MayRepeat(*stamp, platform::ReadFileClock())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace avf::test
