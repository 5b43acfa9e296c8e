/*
 * Turns messages into little-endian bytes and back. A Write function builds a payload and Frame
 * puts the header before it; on the way back ReadHeader checks the 12 header bytes and yields the
 * payload length, and the matching Read function decodes the payload or returns nothing. Both
 * directions must keep the same field order and widths, so a layout change has to be made in the
 * writer, the reader and PayloadCap together.
 */
#include "worker/protocol.h"

#include "worker/queries.h"

namespace avf::worker {
namespace {

// The cap of each kind's payload.
std::size_t PayloadCap(MessageKind kind) {
  // Each sum follows the payload's layout: a hello is two 4-byte numbers, a flag byte, a 2-byte
  // token size and up to 256 token bytes, 267 in all.
  switch (kind) {
    case MessageKind::kHello:
      return 4 + 4 + 1 + 2 + kMaxTokenBytes;
    case MessageKind::kRequest:
      return 4 + 2 * kMaxPathUnits;
    case MessageKind::kReply:
      return kMaxReplyBytes;
  }
  // Reached only by a value outside the enum; a cap of 0 then admits no payload bytes.
  return 0;
}

class Writer {
 public:
  void U8(std::uint8_t value) { bytes_.push_back(value); }
  // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
  void U16(std::uint16_t value) {
    U8(static_cast<std::uint8_t>(value));
    U8(static_cast<std::uint8_t>(value >> 8));
  }
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value));
    U16(static_cast<std::uint16_t>(value >> 16));
  }
  // The count in front is in UTF-16 units, not bytes, so "ab" takes 4 + 4 bytes.
  void Units(std::u16string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text) U16(unit);
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads fields off the front of `bytes`; once a field runs past the end,
// every later read fails too.
class Reader {
 public:
  // Only a view is kept: the bytes must outlive the reader.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool U8(std::uint8_t& value) {
    if (!Have(1)) return false;
    value = bytes_[at_++];
    return true;
  }
  bool U16(std::uint16_t& value) {
    if (!Have(2)) return false;
    value = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool U32(std::uint32_t& value) {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    if (!U16(low) || !U16(high)) return false;
    // Widened before the shift, since a 16-bit value would be promoted to int and its top bit
    // shifted into the sign.
    value = low | std::uint32_t{high} << 16;
    return true;
  }
  // A count of code units and the units, at most `cap` of them.
  bool Units(std::u16string& text, std::size_t cap) {
    std::uint32_t count = 0;
    // The count is checked against the cap and the bytes left before the resize, so a false count
    // cannot cause a large allocation.
    if (!U32(count) || count > cap || !Have(std::size_t{count} * 2)) return false;
    text.resize(count);
    for (char16_t& unit : text) {
      unit = static_cast<char16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
      at_ += 2;
    }
    return true;
  }
  bool Bytes(std::string& text, std::size_t count) {
    if (!Have(count)) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), count);
    at_ += count;
    return true;
  }
  bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

 private:
  // Compares with the bytes left rather than adding count to at_, which could overflow. The
  // subtraction cannot wrap, because at_ moves only after this check has passed.
  bool Have(std::size_t count) {
    ok_ = ok_ && count <= bytes_.size() - at_;
    return ok_;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

Hello OwnHello(bool has_handle) {
  return Hello{AVF_BUILD_TOKEN, static_cast<std::uint32_t>(kQueryCount), kQueryHash, has_handle};
}

// The handle flag is left out of the comparison, so a worker without the library can still be of
// the same build.
bool SameBuild(const Hello& hello) {
  const Hello own = OwnHello(hello.has_handle);
  return hello.token == own.token && hello.query_count == own.query_count &&
         hello.query_hash == own.query_hash;
}

std::vector<std::uint8_t> Frame(MessageKind kind, const std::vector<std::uint8_t>& payload) {
  Writer writer;
  writer.U32(kMagic);
  writer.U16(kProtocolVersion);
  writer.U16(static_cast<std::uint16_t>(kind));
  writer.U32(static_cast<std::uint32_t>(payload.size()));
  std::vector<std::uint8_t>& bytes = writer.Bytes();
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<std::uint8_t> WriteHello(const Hello& hello) {
  Writer writer;
  writer.U32(hello.query_count);
  writer.U32(hello.query_hash);
  writer.U8(hello.has_handle ? 1 : 0);
  const std::string_view token = std::string_view(hello.token).substr(0, kMaxTokenBytes);
  writer.U16(static_cast<std::uint16_t>(token.size()));
  for (char c : token) writer.U8(static_cast<std::uint8_t>(c));
  return std::move(writer.Bytes());
}

std::vector<std::uint8_t> WriteRequest(std::u16string_view path) {
  Writer writer;
  writer.Units(path.substr(0, kMaxPathUnits));
  return std::move(writer.Bytes());
}

std::vector<std::uint8_t> WriteReply(bool opened, std::span<const std::u16string> texts) {
  Writer writer;
  writer.U8(opened ? 1 : 0);
  if (!opened) return std::move(writer.Bytes());
  writer.U32(static_cast<std::uint32_t>(texts.size()));
  for (const std::u16string& text : texts) {
    // For example, 70000 units are cut to 65536, or to 65535 when the last one kept would be the
    // first half of a pair.
    std::size_t length = std::min(text.size(), kMaxTextUnits);
    // A pair is kept whole or dropped whole.
    if (length < text.size() && length > 0 && IsHighSurrogate(text[length - 1])) --length;
    writer.Units(std::u16string_view(text).substr(0, length));
  }
  return std::move(writer.Bytes());
}

std::optional<Header> ReadHeader(std::span<const std::uint8_t, kHeaderSize> bytes,
                                 MessageKind expected) {
  Reader reader(bytes);
  std::uint32_t magic = 0;
  std::uint16_t version = 0;
  std::uint16_t kind = 0;
  std::uint32_t length = 0;
  if (!reader.U32(magic) || !reader.U16(version) || !reader.U16(kind) || !reader.U32(length)) {
    return std::nullopt;
  }
  // The length is held to the cap of the expected kind, so a caller can size its buffer from the
  // result.
  if (magic != kMagic || version != kProtocolVersion ||
      kind != static_cast<std::uint16_t>(expected) || length > PayloadCap(expected)) {
    return std::nullopt;
  }
  return Header{expected, length};
}

std::optional<Hello> ReadHello(std::span<const std::uint8_t> payload) {
  Reader reader(payload);
  Hello hello;
  std::uint8_t has_handle = 0;
  std::uint16_t token_size = 0;
  // The order matters: the token size is read and capped before it is used to take the token's
  // bytes.
  if (!reader.U32(hello.query_count) || !reader.U32(hello.query_hash) ||
      !reader.U8(has_handle) || has_handle > 1 || !reader.U16(token_size) ||
      token_size > kMaxTokenBytes || !reader.Bytes(hello.token, token_size) || !reader.AtEnd()) {
    return std::nullopt;
  }
  hello.has_handle = has_handle == 1;
  return hello;
}

std::optional<std::u16string> ReadRequest(std::span<const std::uint8_t> payload) {
  Reader reader(payload);
  std::u16string path;
  if (!reader.Units(path, kMaxPathUnits) || !reader.AtEnd()) return std::nullopt;
  return path;
}

std::optional<Reply> ReadReply(std::span<const std::uint8_t> payload, std::size_t query_count) {
  if (payload.size() > kMaxReplyBytes) return std::nullopt;
  Reader reader(payload);
  Reply reply;
  std::uint8_t opened = 0;
  if (!reader.U8(opened) || opened > 1) return std::nullopt;
  reply.opened = opened == 1;
  if (reply.opened) {
    std::uint32_t count = 0;
    // The count must match the caller's own before it sizes the vector.
    if (!reader.U32(count) || count != query_count) return std::nullopt;
    reply.texts.resize(count);
    for (std::u16string& text : reply.texts) {
      if (!reader.Units(text, kMaxTextUnits)) return std::nullopt;
    }
  }
  // This also refuses a reply that says it did not open yet carries more than its one flag byte.
  if (!reader.AtEnd()) return std::nullopt;
  return reply;
}

}  // namespace avf::worker
