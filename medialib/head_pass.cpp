#include "medialib/head_pass.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <fstream>
#include <vector>

#include "medialib/media_extensions.h"

namespace avf::medialib {
namespace {

constexpr std::size_t kChunk = kFeedChunk;
constexpr std::size_t kFirstChunk = kFeedFirstChunk;
constexpr std::uint64_t kNoJump = kFeedReadOnJump;
constexpr std::uint64_t kNoOffset = kBufferNoOffset;

constexpr int kGeneral = 0;
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

// Transport stream packets: their sync byte, their sizes without and with a
// time code before each, and how many packet starts the check looks at when
// the file is long enough.
constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::size_t kPacketSizes[] = {188, 192};
constexpr std::size_t kPacketsChecked = 3;

// The library's text for `parameter` of the general stream, copied.
std::wstring GeneralText(const EntryPoints& library, void* handle, const wchar_t* parameter) {
  const wchar_t* text =
      library.media_info_get(handle, kGeneral, 0, parameter, kInfoText, kSearchByName);
  return text == nullptr ? std::wstring() : std::wstring(text);
}

bool Begins(std::span<const std::uint8_t> bytes, const char* magic) {
  const std::size_t size = std::strlen(magic);
  return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Whether `head` begins with an ISO base media file type box ("ftyp").
bool IsoFileType(std::span<const std::uint8_t> head) {
  return head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

// The format of the table's row whose reader is the ISO media reader.
constexpr const wchar_t* kIsoMediaFormat = L"MPEG-4";

// The most tags one after the other that the pass steps over.
constexpr int kMostTags = 16;

// Reads up to `count` bytes of `file` at `offset` into `bytes`; how many.
std::size_t ReadAt(std::istream& file, std::uint64_t offset, std::uint8_t* bytes,
                   std::size_t count) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(file.gcount());
}

// The offset after the tags that lead the file, the first of them at the
// start of `first` (the file's first bytes); 0 for none.
std::uint64_t LeadingTagsEnd(std::istream& file, std::uint64_t size,
                             std::span<const std::uint8_t> first) {
  std::uint64_t end = LeadingTagSize(first);
  if (end == 0) return 0;
  std::array<std::uint8_t, 32> header;
  for (int tag = 1; tag < kMostTags && end < size; ++tag) {
    const std::span<const std::uint8_t> at =
        end + header.size() <= first.size()
            ? first.subspan(static_cast<std::size_t>(end))
            : std::span<const std::uint8_t>(header.data(),
                                            ReadAt(file, end, header.data(), header.size()));
    const std::uint64_t tag_size = LeadingTagSize(at);
    if (tag_size == 0) break;
    end += tag_size;
  }
  return std::min(end, size);
}

// Whether `bytes` could be text: UTF-8 without a NUL or another control
// character but tab, line feed, vertical tab, form feed and carriage
// return. With `cut`, `bytes` may end inside a character (more follows).
bool IsText(std::span<const std::uint8_t> bytes, bool cut) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Eight bytes at a time while they are printable ASCII (no high bit, no
    // byte below a space, no DEL): most of a text, between line ends.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      const std::uint64_t del = word ^ (0x7F * kOnes);
      if (((word | ((word - 0x20 * kOnes) & ~word) | ((del - kOnes) & ~del)) & kHighBits) != 0) {
        break;
      }
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
      if ((byte < 0x20 && (byte < 0x09 || byte > 0x0D)) || byte == 0x7F) return false;
      ++i;
      continue;
    }
    // The length of the sequence, and the range of its second byte, which
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= bytes.size()) return cut;
      const std::uint8_t next = bytes[i + k];
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

bool IsZeros(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

// `text` without a leading UTF-8 byte order mark.
std::string_view WithoutMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// Whether the markup `text` (which begins with '<') is an HTML page: its
// first element, after the XML declaration, comments and the document type,
// is <html>.
bool IsHtmlPage(std::string_view text) {
  for (;;) {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) return false;
    text.remove_prefix(open);
    std::string_view close = ">";
    if (text.starts_with("<?")) {
      close = "?>";
    } else if (text.starts_with("<!--")) {
      close = "-->";
    } else if (!text.starts_with("<!")) {
      break;
    }
    const std::size_t end = text.find(close);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  if (text.size() < 6) return false;
  std::string name(text.substr(1, 4));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "html" && (text[5] == '>' || std::isspace(static_cast<unsigned char>(text[5])));
}

// Whether the library's parsers judge a text that begins with `head` (the
// first chunk of the feed) on that chunk alone. Those that wait for the
// whole file look for a sign at its start, or in its first chunk: markup
// (the XML-based formats: manifests, timed text, clip and package
// descriptions; HTML pages are markup none of them reads), an HLS playlist,
// a PDF document, SCC captions, and the numbered cues with timings of
// SubRip and WebVTT (a number first, or " --> " anywhere). A text whose
// head has transport stream packets (a G every 188 bytes) is left to the
// whole feed too.
bool JudgedOnItsHead(std::span<const std::uint8_t> head) {
  const std::string_view text =
      WithoutMark({reinterpret_cast<const char*>(head.data()), head.size()});
  if (text.starts_with("<")) return IsHtmlPage(text);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && std::isdigit(static_cast<unsigned char>(text[first]))) {
    return false;
  }
  for (const std::string_view sign : {"#EXTM3U", "%PDF", "Scenarist_SCC", "WEBVTT"}) {
    if (text.starts_with(sign)) return false;
  }
  return text.find(" --> ") == std::string_view::npos && !HasTransportPackets(head);
}

// The pass proper; may throw (allocation, path conversion).
HeadPass Pass(const EntryPoints& library, void* handle, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return {};
  const auto size = static_cast<std::uint64_t>(end);
  // The first chunk of the feed, read once, tells whether tags lead the file
  // and whether it is a text.
  std::vector<std::uint8_t> head(kFirstChunk);
  head.resize(ReadAt(file, 0, head.data(), head.size()));
  const std::uint64_t tags_end = LeadingTagsEnd(file, size, head);
  const bool past_tags = tags_end > kTagsReadOn;
  // A text whose first chunk no parser takes is no media in the bytes that
  // follow: the parsers that look further wait for the whole file and judge
  // it by its start (JudgedOnItsHead), the others search for signs that a
  // text cannot hold (NUL bytes, bytes that UTF-8 does not use). The pass
  // reads on to its limit to see that the rest is text as well, and hands
  // the library the first chunk alone: what all the text would have cost
  // every parser is saved, and the answer is the same.
  // Zeros (a sparse file, an unwritten image) are alike: no parser takes
  // them, and their answer is the same for any length of them.
  const bool zeros = !past_tags && head.size() < size && IsZeros(head);
  bool text = zeros || (!past_tags && head.size() < size && IsText(head, true) &&
                        JudgedOnItsHead(head));
  if (text) head.reserve(static_cast<std::size_t>(std::min(size, kHeadPassReadLimit)));
  while (text && head.size() < std::min(size, kHeadPassReadLimit)) {
    const std::size_t had = head.size();
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        {size, kHeadPassReadLimit, had + kChunk})));
    file.read(reinterpret_cast<char*>(head.data() + had),
              static_cast<std::streamsize>(head.size() - had));
    head.resize(had + static_cast<std::size_t>(file.gcount()));
    if (head.size() == had) break;
    // From the start of a character: the chunk before may have ended in one.
    std::size_t from = had;
    while (from > 0 && had - from < 3 && (head[from] & 0xC0) == 0x80) --from;
    text = zeros ? IsZeros(std::span(head).subspan(had))
                 : IsText(std::span(head).subspan(from), head.size() < size);
  }
  // The feed goes on after what is read, or after large tags. A seek where
  // the stream stands would drop what it has buffered.
  file.clear();
  const auto next = static_cast<std::streamoff>(past_tags ? tags_end : head.size());
  if (file.tellg() != next) file.seekg(next, std::ios::beg);
  if (past_tags) head.clear();
  const std::uint64_t start = past_tags ? tags_end : 0;
  const Feed feed = FeedFile(library, handle, file, size, start, head, kHeadPassReadLimit,
                             FeedUntil::kNamed, text ? kFirstChunk : kHeadPassReadLimit);
  const std::span<const std::uint8_t> first = head;
  // A parser that names no media format of the library's table (a text, a
  // GZip archive, a program, a document) is not worth the library's own
  // open: named for it, the reader might refuse the file again and go
  // through every parser. Its answer from the pass is kept.
  std::wstring format;
  if ((feed.status & kBufferAccepted) != 0) {
    format = GeneralText(library, handle, L"Format");
    // Taken, but not named within the bytes allowed, the parser still
    // reading: what the pass holds may be a media file's beginning; the
    // library's own open decides.
    if (format.empty() && (feed.status & kBufferFinished) == 0 && feed.position < size) {
      library.media_info_close(handle);
      return {};
    }
  }
  const bool media =
      !format.empty() && AnyMediaExtension(GeneralText(library, handle, L"Format/Extensions"));
  if (!format.empty() && !media && !past_tags && IsoFileType(first)) {
    // The ISO media reader names a file by its brand when its table has no
    // row for it (an AVIF sequence is "avis"): the pass stopped at the name,
    // before the boxes that describe the streams. The reader takes every
    // such file; its own open reads them as under their own names.
    library.media_info_close(handle);
    return {HeadFinding::kClaimed, kIsoMediaFormat};
  }
  if (!media && past_tags) {
    // What follows large tags is no media the pass knows: the library's own
    // open, which reads the tags, decides.
    library.media_info_close(handle);
    return {};
  }
  if (!media) {
    library.open_buffer_finalize(handle);
    return {HeadFinding::kAnswered, {}};
  }
  library.media_info_close(handle);
  return {HeadFinding::kClaimed, std::move(format)};
}

}  // namespace

Feed FeedFile(const EntryPoints& library, void* handle, std::istream& file, std::uint64_t size,
              std::uint64_t start, std::span<const std::uint8_t> first, std::uint64_t limit,
              FeedUntil until, std::uint64_t quiet_limit) {
  Feed feed;
  feed.position = start;
  // Every handing-over comes from this buffer, with a zero byte after the
  // bytes handed over: the library (25.04) looks for a marker in the last
  // bytes it is given with a search that stops only at a zero byte, and
  // would read on past them otherwise.
  static_assert(kFirstChunk <= kChunk);
  std::vector<std::uint8_t> chunk(kChunk + 1);
  library.open_buffer_init(handle, size - std::min(start, size), 0);
  // Where the stream stands: after `first`.
  std::uint64_t stream_at = start + first.size();
  std::uint64_t read = 0;
  while (read < limit && feed.position < size) {
    // Nothing taken within the first bytes of a file that holds no more
    // for any parser: the feed ends there.
    if (read >= quiet_limit && (feed.status & kBufferAccepted) == 0) break;
    const std::uint64_t want =
        std::min<std::uint64_t>(read == 0 ? kFirstChunk : kChunk, limit - read);
    std::size_t count = 0;
    if (feed.position - start < first.size()) {
      const auto offset = static_cast<std::size_t>(feed.position - start);
      count = static_cast<std::size_t>(std::min<std::uint64_t>(first.size() - offset, want));
      std::memcpy(chunk.data(), first.data() + offset, count);
    } else {
      if (stream_at != feed.position) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(feed.position), std::ios::beg);
        if (!file) break;
      }
      file.read(reinterpret_cast<char*>(chunk.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(want, size - feed.position)));
      count = static_cast<std::size_t>(file.gcount());
      stream_at = feed.position + count;
    }
    if (count == 0) break;
    read += count;
    feed.position += count;
    chunk[count] = 0;
    feed.status = library.open_buffer_continue(handle, chunk.data(), count);
    if ((feed.status & kBufferFinished) != 0) break;
    if ((feed.status & kBufferAccepted) != 0) {
      if (until == FeedUntil::kAccepted) break;
      // A parser may take the file before it has named its format; it is
      // fed on until it has.
      if (until == FeedUntil::kNamed && !GeneralText(library, handle, L"Format").empty()) break;
    }
    // The library's offsets are in the file it sees, which begins at `start`.
    const std::uint64_t wanted = library.open_buffer_goto_get(handle);
    if (wanted == kNoOffset) continue;
    if (start + wanted >= size) break;
    if (!(start + wanted > feed.position && start + wanted < feed.position + kNoJump)) {
      feed.position = start + wanted;
      library.open_buffer_init(handle, kNoOffset, wanted);
    }
  }
  return feed;
}

std::uint64_t LeadingTagSize(std::span<const std::uint8_t> bytes) noexcept {
  // ID3v2: "ID3", two version bytes, flags, then the size of what follows
  // the ten bytes of the header, in four bytes of seven bits each.
  if (Begins(bytes, "ID3") || Begins(bytes, "ea3")) {
    if (bytes.size() < 10 || bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
      if ((bytes[i] & 0x80) != 0) return 0;
      size = size << 7 | bytes[i];
    }
    return size + 10;
  }
  // APEv2: its size (of the items and the footer) at 12, and a header of 32
  // bytes more when the version at 8 is given, as the library counts it.
  if (Begins(bytes, "APETAGEX")) {
    if (bytes.size() < 16) return 0;
    const std::uint64_t size = LittleEndian32(bytes.data() + 12);
    return size + (LittleEndian32(bytes.data() + 8) != 0 ? 32 : 0);
  }
  if (Begins(bytes, "TAG+")) return 227 + 128;
  if (Begins(bytes, "TAG")) return 128;
  return 0;
}

bool HasTransportPackets(std::span<const std::uint8_t> head) noexcept {
  for (const std::size_t packet : kPacketSizes) {
    // The first packet whole; a shorter file holds none.
    for (std::size_t first = 0; first < packet && first + packet <= head.size(); ++first) {
      bool synced = true;
      for (std::size_t at = first; synced && at < head.size() && at < first + kPacketsChecked * packet;
           at += packet) {
        synced = head[at] == kSyncByte;
      }
      if (synced) return true;
    }
  }
  return false;
}

bool HeadHasTransportPackets(const std::filesystem::path& path) noexcept {
  try {
    std::array<std::uint8_t, 192 * (kPacketsChecked + 1)> head;
    // Unbuffered: the check reads these bytes and no more.
    std::ifstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::binary);
    if (!file) return false;
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    return HasTransportPackets({head.data(), static_cast<std::size_t>(file.gcount())});
  } catch (...) {
    return false;
  }
}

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
