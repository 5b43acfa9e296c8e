// The plugin's reader of what a worker sends, on arbitrary bytes: a worker
// may have been taken over by the file it read. Whatever the bytes, the
// reader stays within them (the sanitizers watch every access), accepts a
// header only with this protocol's magic, version and kind and a length
// within the kind's cap, and accepts a hello, a reply or a request only
// when it is exactly what this build would write for the values it read:
// within every cap, as many texts as the query table has, no byte left over.
//
// Input: the first twelve bytes as a frame header, the rest as a payload,
// read as each kind of message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/fuzz_check.h"
#include "worker/protocol.h"
#include "worker/queries.h"

using namespace avf::worker;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (size >= kHeaderSize) {
    const std::span<const std::uint8_t, kHeaderSize> head(data, kHeaderSize);
    for (MessageKind kind : {MessageKind::kHello, MessageKind::kRequest, MessageKind::kReply}) {
      const std::optional<Header> header = ReadHeader(head, kind);
      if (!header) continue;
      AVF_FUZZ_CHECK(header->kind == kind, "a header of another kind was taken");
      AVF_FUZZ_CHECK(kind != MessageKind::kReply || header->length <= kMaxReplyBytes,
                     "a reply past its cap was announced");
      const std::vector<std::uint8_t> frame = Frame(kind, std::vector<std::uint8_t>(header->length));
      AVF_FUZZ_CHECK(std::equal(frame.begin(), frame.begin() + kHeaderSize, data),
                     "the header taken is not the one this build writes");
    }
  }
  const std::span<const std::uint8_t> payload =
      size >= kHeaderSize ? input.subspan(kHeaderSize) : input;
  for (std::size_t count : {kQueryCount, std::size_t{0}, std::size_t{1}}) {
    if (const std::optional<Reply> reply = ReadReply(payload, count)) {
      AVF_FUZZ_CHECK(reply->texts.size() == (reply->opened ? count : 0),
                     "a reply with another count of texts was taken");
      for (const std::u16string& text : reply->texts) {
        AVF_FUZZ_CHECK(text.size() <= kMaxTextUnits, "a text past its cap was taken");
      }
      const std::vector<std::uint8_t> written = WriteReply(reply->opened, reply->texts);
      AVF_FUZZ_CHECK(std::equal(written.begin(), written.end(), payload.begin(), payload.end()),
                     "the reply taken is not what this build writes for it");
    }
  }
  if (const std::optional<Hello> hello = ReadHello(payload)) {
    const std::vector<std::uint8_t> written = WriteHello(*hello);
    AVF_FUZZ_CHECK(std::equal(written.begin(), written.end(), payload.begin(), payload.end()),
                   "the hello taken is not what this build writes for it");
  }
  if (const std::optional<std::u16string> path = ReadRequest(payload)) {
    const std::vector<std::uint8_t> written = WriteRequest(*path);
    AVF_FUZZ_CHECK(std::equal(written.begin(), written.end(), payload.begin(), payload.end()),
                   "the request taken is not what this build writes for it");
  }
  return 0;
}
