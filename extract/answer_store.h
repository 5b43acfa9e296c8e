#pragma once

// The answers already given, per file, so that a file asked again while it
// is unchanged costs no open. A file is known by the host's path and holds
// as long as its stamp (platform/file_stamp.h) stays the same. Bounded in
// files and in bytes, least recently used out first; kept in memory only.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/field_answer.h"
#include "platform/file_stamp.h"

namespace avf {

// The module's bounds: about 1.3 KiB per file of typical media (all fields
// in one unit each), so the byte bound binds first only for files with long
// texts.
inline constexpr std::size_t kStoreFileLimit = 10'000;
inline constexpr std::size_t kStoreByteLimit = std::size_t{16} << 20;
// Answers kept per file: every field in every unit the catalogue lists is
// fewer; a host that asks beyond that gets the rest from the library.
inline constexpr std::size_t kStoreAnswersPerFile = 64;
// The most requests one run takes (see StoreVisit): more than every field in
// every unit the catalogue lists, so that only a host that asks beyond the
// catalogue sees a run end at it.
inline constexpr std::size_t kRunRequestLimit = 256;

// The bookkeeping alone, without a lock: each file's stamp and answers, the
// order of use and the bounds.
class AnswerStore {
 public:
  AnswerStore(std::size_t file_limit, std::size_t byte_limit);
  AnswerStore(const AnswerStore&) = delete;
  AnswerStore& operator=(const AnswerStore&) = delete;

  // The answer held for `field` in `unit` of the file at `path` with `stamp`,
  // copied into `out`; false when none. A hit makes the file the most
  // recently used.
  bool Find(std::u16string_view path, const platform::FileStamp& stamp, std::int32_t field,
            std::int32_t unit, FieldAnswer& out);
  // Keeps `answer` for `field` in `unit` of `path` at `stamp`; answers held
  // under another stamp are dropped first. Then the least recently used files
  // go until both bounds hold (the file itself too, should it alone pass the
  // byte bound).
  void Remember(std::u16string_view path, const platform::FileStamp& stamp, std::int32_t field,
                std::int32_t unit, const FieldAnswer& answer);
  // Drops the file at `path` unless it is held at `stamp` (nothing: always).
  void ForgetUnless(std::u16string_view path, const std::optional<platform::FileStamp>& stamp);
  void Clear();

  std::size_t Files() const { return index_.size(); }
  // What the held files take, as counted against the byte bound.
  std::size_t Bytes() const { return bytes_; }

 private:
  struct Item {
    std::int32_t field;
    std::int32_t unit;
    std::int32_t code;
    std::uint32_t text_begin;
    std::uint32_t text_length;
    std::uint8_t size;
    std::array<unsigned char, 8> bytes;
  };
  struct Entry {
    std::u16string path;
    platform::FileStamp stamp;
    std::vector<Item> items;
    std::u16string texts;  // every string answer's text, one after another
    std::size_t bytes = 0;
  };
  using Order = std::list<Entry>;

  static std::size_t Measure(const Entry& entry);
  void Evict(Order::iterator entry);
  void Trim();

  std::size_t file_limit_;
  std::size_t byte_limit_;
  std::size_t bytes_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<std::u16string_view, Order::iterator> index_;
};

// One request's use of the module's store, which has a lock of its own, held
// only for the bookkeeping: never while a file is stamped or opened.
// The file's stamp is read once per run of requests for one path, and what
// ends a run is what the host asks, never the time: a request for another
// path, or for a field and unit the run has already asked (a refresh, a
// revisit, another view of the same file, a tooltip), begins a new run and
// reads the stamp; the other requests of the run use the one read at its
// start. So a listing of every field of a file reads its stamp once however
// slowly it is asked, and a change of the file between two listings is seen
// by the first request of the second.
class StoreVisit {
 public:
  StoreVisit(const char16_t* path, std::int32_t field, std::int32_t unit);
  StoreVisit(const StoreVisit&) = delete;
  StoreVisit& operator=(const StoreVisit&) = delete;

  // The stamp read for this run of the path; nothing when the file has none
  // or the store is off.
  const std::optional<platform::FileStamp>& Stamp() const { return stamp_; }
  // Whether this request began a run (read the stamp).
  bool BeganRun() const { return began_run_; }
  // The stored answer for `field` in `unit`, into `out`; false when none.
  bool Recall(std::int32_t field, std::int32_t unit, FieldAnswer& out) const;
  // Keeps the library's `answer`, which must come from an open of the file
  // made after its stamp was read, once its times were older than the file
  // system can tell apart (HeldFile::Opened). Nothing is kept once the store has been
  // turned off or on again since this visit began, so a request that
  // outlives a teardown leaves nothing behind.
  void Remember(std::int32_t field, std::int32_t unit, const FieldAnswer& answer) const;
  // Whether the file, as stamped, was given up before (it ran out of time or
  // broke its worker): then it is not tried again until it changes.
  bool KnownFailed() const;
  // Keeps that the file, as stamped, was given up; as Remember.
  void RememberFailed() const;

 private:
  std::u16string_view path_;
  std::optional<platform::FileStamp> stamp_;
  std::uint64_t generation_ = 0;
  bool began_run_ = false;
};

// Empties the store and starts answering from it.
void EnableStore();
// Empties the store and stops using it: requests go to the library alone.
void DisableStore();

}  // namespace avf
