#include "medialib/head_pass.h"

#include <array>
#include <fstream>
#include <system_error>

#include "medialib/media_extensions.h"

namespace avf::medialib {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kFirstChunk = 4 * 1024;
// The library's own reader reads on, rather than seeks, for a jump forward
// of less than this; the pass does the same.
constexpr std::uint64_t kNoJump = 128 * 1024;
constexpr std::uint64_t kNoOffset = UINT64_MAX;
// Status bits the buffer interface answers.
constexpr std::size_t kAccepted = 1;
constexpr std::size_t kFinished = 8;

constexpr int kGeneral = 0;
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

// The library's text for `parameter` of the general stream, copied.
std::wstring GeneralText(const EntryPoints& library, void* handle, const wchar_t* parameter) {
  const wchar_t* text =
      library.media_info_get(handle, kGeneral, 0, parameter, kInfoText, kSearchByName);
  return text == nullptr ? std::wstring() : std::wstring(text);
}

// The pass proper; may throw (allocation, path conversion).
HeadPass Pass(const EntryPoints& library, void* handle, const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return {};
  const auto size = static_cast<std::uint64_t>(end);
  file.seekg(0, std::ios::beg);

  std::array<std::uint8_t, kChunk> chunk;
  library.open_buffer_init(handle, size, 0);
  std::uint64_t position = 0;
  std::uint64_t read = 0;
  std::size_t status = 0;
  while (read < kHeadPassReadLimit && position < size) {
    // A small first chunk: the parser that takes the file most often knows
    // it by its first bytes, before every other parser has searched a
    // whole chunk for a sign of its own.
    const std::uint64_t want =
        std::min<std::uint64_t>(read == 0 ? kFirstChunk : kChunk, kHeadPassReadLimit - read);
    file.read(reinterpret_cast<char*>(chunk.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(want, size - position)));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    read += count;
    position += count;
    status = library.open_buffer_continue(handle, chunk.data(), count);
    if ((status & kFinished) != 0) break;
    // A parser may take the file before it has named its format; it is
    // fed on until it has.
    if ((status & kAccepted) != 0 && !GeneralText(library, handle, L"Format").empty()) break;
    const std::uint64_t wanted = library.open_buffer_goto_get(handle);
    if (wanted == kNoOffset) continue;
    if (wanted >= size) break;
    if (!(wanted > position && wanted < position + kNoJump)) {
      file.clear();
      file.seekg(static_cast<std::streamoff>(wanted), std::ios::beg);
      if (!file) break;
      position = wanted;
      library.open_buffer_init(handle, kNoOffset, wanted);
    }
  }
  // A parser that names no media format of the library's table (a text, a
  // GZip archive, a program, a document) is not worth the library's own
  // open: named for it, the reader might refuse the file again and go
  // through every parser. Its answer from the pass is kept.
  std::wstring format;
  if ((status & kAccepted) != 0) {
    format = GeneralText(library, handle, L"Format");
    // Taken, but not named within the bytes allowed, the parser still
    // reading: what the pass holds may be a media file's beginning; the
    // library's own open decides.
    if (format.empty() && (status & kFinished) == 0 && position < size) {
      library.media_info_close(handle);
      return {};
    }
  }
  if (format.empty() || !AnyMediaExtension(GeneralText(library, handle, L"Format/Extensions"))) {
    library.open_buffer_finalize(handle);
    return {HeadFinding::kAnswered, {}};
  }
  library.media_info_close(handle);
  return {HeadFinding::kClaimed, std::move(format)};
}

}  // namespace

HeadPass PassOverHead(const EntryPoints& library, void* handle,
                      const std::filesystem::path& path) noexcept {
  try {
    return Pass(library, handle, path);
  } catch (...) {
    // Whatever the library holds of a pass cut short is dropped; the
    // library's own open then decides.
    library.media_info_close(handle);
    return {};
  }
}

}  // namespace avf::medialib
