#include "extract/answer_store.h"

#include <algorithm>
#include <utility>

#include "base/result_codes.h"
#include "platform/mutex.h"

namespace avf {

AnswerStore::AnswerStore(std::size_t file_limit, std::size_t byte_limit)
    : file_limit_(file_limit), byte_limit_(byte_limit) {}

// What an entry takes, as allocated: its own node, the index's node and key,
// and its buffers. Close to what the allocator hands out, so that the byte
// bound is a bound on memory.
std::size_t AnswerStore::Measure(const Entry& entry) {
  constexpr std::size_t kNodes = sizeof(Entry) + 2 * sizeof(void*) + 4 * sizeof(void*);
  return kNodes + entry.path.capacity() * sizeof(char16_t) +
         entry.items.capacity() * sizeof(Item) + entry.texts.capacity() * sizeof(char16_t);
}

bool AnswerStore::Find(std::u16string_view path, const platform::FileStamp& stamp,
                       std::int32_t field, std::int32_t unit, FieldAnswer& out) {
  const auto found = index_.find(path);
  if (found == index_.end()) return false;
  const Entry& entry = *found->second;
  if (!(entry.stamp == stamp)) return false;
  const auto item = std::find_if(entry.items.begin(), entry.items.end(), [&](const Item& i) {
    return i.field == field && i.unit == unit;
  });
  if (item == entry.items.end()) return false;
  out.code = item->code;
  out.size = item->size;
  out.bytes = item->bytes;
  out.text.assign(entry.texts, item->text_begin, item->text_length);
  order_.splice(order_.begin(), order_, found->second);
  return true;
}

void AnswerStore::Remember(std::u16string_view path, const platform::FileStamp& stamp,
                           std::int32_t field, std::int32_t unit, const FieldAnswer& answer) {
  auto found = index_.find(path);
  if (found == index_.end()) {
    order_.emplace_front();
    Entry& entry = order_.front();
    entry.path.assign(path);
    entry.stamp = stamp;
    found = index_.emplace(std::u16string_view(entry.path), order_.begin()).first;
  } else {
    order_.splice(order_.begin(), order_, found->second);
  }
  Entry& entry = *found->second;
  bytes_ -= entry.bytes;
  if (!(entry.stamp == stamp)) {
    entry.stamp = stamp;
    entry.items.clear();
    entry.texts.clear();
  }
  const bool known = std::any_of(entry.items.begin(), entry.items.end(), [&](const Item& i) {
    return i.field == field && i.unit == unit;
  });
  if (!known && entry.items.size() < kStoreAnswersPerFile) {
    Item item{field, unit, answer.code, static_cast<std::uint32_t>(entry.texts.size()),
              static_cast<std::uint32_t>(answer.text.size()), answer.size, answer.bytes};
    entry.texts += answer.text;
    entry.items.push_back(item);
  }
  entry.bytes = Measure(entry);
  bytes_ += entry.bytes;
  Trim();
}

void AnswerStore::ForgetUnless(std::u16string_view path,
                               const std::optional<platform::FileStamp>& stamp) {
  const auto found = index_.find(path);
  if (found == index_.end()) return;
  if (stamp && found->second->stamp == *stamp) return;
  Evict(found->second);
}

void AnswerStore::Clear() {
  index_.clear();
  order_.clear();
  bytes_ = 0;
}

void AnswerStore::Evict(Order::iterator entry) {
  bytes_ -= entry->bytes;
  index_.erase(std::u16string_view(entry->path));
  order_.erase(entry);
}

void AnswerStore::Trim() {
  while (!order_.empty() && (index_.size() > file_limit_ || bytes_ > byte_limit_)) {
    Evict(std::prev(order_.end()));
  }
}

namespace {

// Everything below is read and written under g_store_lock only.
constinit platform::Mutex g_store_lock;
constinit bool g_enabled = false;
// Counts every turn on and off: a visit remembers only into the store it
// began with.
constinit std::uint64_t g_generation = 0;
// The run of requests under way: whether there is one, its path, the stamp
// read at its start and the fields and units it has asked.
constinit bool g_in_run = false;
// Not constinit, nor the ones after it: clang 14 cannot evaluate libstdc++
// 12's constexpr string constructor (see current_file.cpp).
std::u16string g_run_path;
std::optional<platform::FileStamp> g_run_stamp;
std::vector<std::pair<std::int32_t, std::int32_t>> g_run_asked;
AnswerStore g_store(kStoreFileLimit, kStoreByteLimit);

void Reset(bool enabled) {
  platform::MutexScope lock(g_store_lock);
  g_enabled = enabled;
  ++g_generation;
  g_in_run = false;
  g_run_path.clear();
  g_run_path.shrink_to_fit();
  g_run_stamp.reset();
  g_run_asked.clear();
  g_run_asked.shrink_to_fit();
  g_store.Clear();
}

// Whether a request for `field` in `unit` of `path` goes on the run under
// way, which then counts it: the same path, and a field and unit the run has
// not asked yet. Under g_store_lock.
bool ContinuesRun(std::u16string_view path, std::int32_t field, std::int32_t unit) {
  if (!g_in_run || g_run_path != path || g_run_asked.size() >= kRunRequestLimit) return false;
  const std::pair<std::int32_t, std::int32_t> request{field, unit};
  if (std::find(g_run_asked.begin(), g_run_asked.end(), request) != g_run_asked.end()) {
    return false;
  }
  g_run_asked.push_back(request);
  return true;
}

}  // namespace

StoreVisit::StoreVisit(const char16_t* path, std::int32_t field, std::int32_t unit) : path_(path) {
  {
    platform::MutexScope lock(g_store_lock);
    if (!g_enabled) return;
    generation_ = g_generation;
    if (ContinuesRun(path_, field, unit)) {
      stamp_ = g_run_stamp;
      return;
    }
  }
  // Outside the lock: on a slow share a stamp can take as long as an open.
  began_run_ = true;
  stamp_ = platform::ReadFileStamp(path_);
  platform::MutexScope lock(g_store_lock);
  if (!g_enabled || g_generation != generation_) return;
  g_in_run = true;
  g_run_path.assign(path_);
  g_run_stamp = stamp_;
  g_run_asked.assign(1, {field, unit});
  // A changed or vanished file's answers go at once, not when they age out.
  g_store.ForgetUnless(path_, stamp_);
}

bool StoreVisit::Recall(std::int32_t field, std::int32_t unit, FieldAnswer& out) const {
  if (!stamp_) return false;
  platform::MutexScope lock(g_store_lock);
  if (!g_enabled || g_generation != generation_) return false;
  return g_store.Find(path_, *stamp_, field, unit, out);
}

void StoreVisit::Remember(std::int32_t field, std::int32_t unit, const FieldAnswer& answer) const {
  if (!stamp_) return;
  platform::MutexScope lock(g_store_lock);
  if (!g_enabled || g_generation != generation_) return;
  g_store.Remember(path_, *stamp_, field, unit, answer);
}

// A given-up file is kept as one answer under a field no host asks for.
constexpr std::int32_t kFailedMark = -1;

bool StoreVisit::KnownFailed() const {
  FieldAnswer answer;
  return Recall(kFailedMark, kFailedMark, answer);
}

void StoreVisit::RememberFailed() const {
  FieldAnswer answer;
  answer.code = kFileError;
  Remember(kFailedMark, kFailedMark, answer);
}

void EnableStore() { Reset(true); }

void DisableStore() { Reset(false); }

}  // namespace avf
