// What the library is handed through its buffer interface (medialib's
// FeedFile), seen by a stand-in for its entry points: the file's bytes in
// order, each handing-over followed by a zero byte. The library's 25.04
// release searches the last bytes it is given for a marker with a search
// that stops only at a zero byte, so without one it reads past the buffer
// (AddressSanitizer caught it reading the heap beyond a chunk).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "medialib/head_pass.h"

namespace avf::medialib {
namespace {

struct Handed {
  std::string bytes;     // everything handed over, in order
  int calls = 0;
  int unterminated = 0;  // handings-over not followed by a zero byte
};
Handed g_handed;

std::size_t AVF_LIBRARY_CALL Init(void*, std::uint64_t, std::uint64_t) { return 0; }
std::size_t AVF_LIBRARY_CALL Continue(void*, const std::uint8_t* bytes, std::size_t size) {
  ++g_handed.calls;
  g_handed.bytes.append(reinterpret_cast<const char*>(bytes), size);
  if (bytes[size] != 0) ++g_handed.unterminated;
  return 0;  // no parser takes it: the feed goes on to its limit
}
std::uint64_t AVF_LIBRARY_CALL NoSeek(void*) { return kBufferNoOffset; }

EntryPoints Library() {
  EntryPoints library{};
  library.open_buffer_init = Init;
  library.open_buffer_continue = Continue;
  library.open_buffer_goto_get = NoSeek;
  return library;
}

// No zero byte anywhere, so that only a terminator put there stops a search.
std::string FileOf(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(HeadFeed, EveryHandingOverEndsInAZeroByteAndTheBytesComeInOrder) {
  struct Case {
    const char* reason;
    std::size_t size;   // of the file
    std::size_t first;  // of it already read by the caller
  };
  const Case cases[] = {
      {"a file read whole before, shorter than the first chunk", 1000, 1000},
      {"a first read longer than the first chunk: handed over in pieces", 3 * kFeedFirstChunk,
       3 * kFeedFirstChunk},
      {"nothing read before: every byte from the stream", 2 * kFeedChunk + 7, 0},
      {"a first read, then the stream", kFeedChunk + kFeedFirstChunk + 5, kFeedFirstChunk / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_handed = {};
    const std::string content = FileOf(c.size);
    std::istringstream file(content);
    // The stream stands after what was read before, as the feed expects.
    file.seekg(static_cast<std::streamoff>(c.first));
    // Read before into a buffer of exactly its size, as a caller holds it.
    const std::vector<std::uint8_t> first(content.begin(),
                                          content.begin() + static_cast<std::ptrdiff_t>(c.first));
    const EntryPoints library = Library();
    const Feed feed = FeedFile(library, nullptr, file, c.size, 0, std::span(first),
                               kHeadPassReadLimit, FeedUntil::kFinished);
    EXPECT_EQ(feed.position, c.size);
    EXPECT_EQ(g_handed.bytes, content);
    EXPECT_GT(g_handed.calls, 0);
    EXPECT_EQ(g_handed.unterminated, 0) << "of " << g_handed.calls << " handings-over";
  }
}

}  // namespace
}  // namespace avf::medialib
