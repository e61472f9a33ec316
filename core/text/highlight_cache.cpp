/*
 * Keeps the most recently used FileHighlights, up to a fixed count. A list holds the entries by
 * recency and an index maps each key to its list node, so no operation has to walk the list. get()
 * and insert() move an entry to the front, and insert() drops the one at the back when the count
 * is exceeded.
 */
#include "core/text/highlight_cache.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace quibra::core::highlight {
namespace {

struct KeyHash {
  size_t operator()(const HighlightKey& k) const {
    uint64_t h = k.revision.value * 0x9E3779B97F4A7C15ull;
    // With file.value below 2^32 the three fields occupy separate bits: swapped bit 0, file bits 1
    // to 32 and side those above.
    h ^= (uint64_t(k.side.value) << 33) ^ (uint64_t(k.file.value) << 1) ^ uint64_t(k.swapped);
    h ^= h >> 29;
    return size_t(h * 0xBF58476D1CE4E5B9ull);
  }
};

using Entry = std::pair<HighlightKey, std::shared_ptr<const FileHighlights>>;

}  // namespace

// One lock guards the recency list; it is held only to look up, link or
// unlink, never while a value is built or read.
struct HighlightCache::Impl {
  size_t capacity;
  mutable std::mutex mutex;
  std::list<Entry> order;  // most recent first
  // List iterators stay valid while other nodes move or go, so an index entry lasts until its own
  // node is erased.
  std::unordered_map<HighlightKey, std::list<Entry>::iterator, KeyHash> index;
};

HighlightCache::HighlightCache(size_t capacity) : impl_(std::make_shared<Impl>()) {
  // Zero becomes one, so that an inserted value is not evicted at once.
  impl_->capacity = capacity == 0 ? 1 : capacity;
}

std::shared_ptr<const FileHighlights> HighlightCache::get(const HighlightKey& key) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->index.find(key);
  if (it == impl_->index.end()) return nullptr;
  impl_->order.splice(impl_->order.begin(), impl_->order, it->second);
  return it->second->second;
}

void HighlightCache::insert(const HighlightKey& key, std::shared_ptr<const FileHighlights> value) const {
  std::shared_ptr<const FileHighlights> evicted;  // released after unlocking
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->index.find(key);
  if (it != impl_->index.end()) {
    evicted = std::move(it->second->second);
    it->second->second = std::move(value);
    impl_->order.splice(impl_->order.begin(), impl_->order, it->second);
    return;
  }
  impl_->order.emplace_front(key, std::move(value));
  impl_->index.emplace(key, impl_->order.begin());
  // With capacity 2, inserting A and B, getting A and inserting C evicts B.
  if (impl_->order.size() > impl_->capacity) {
    evicted = std::move(impl_->order.back().second);
    // The index entry goes first, as its key is read from the node that pop_back destroys.
    impl_->index.erase(impl_->order.back().first);
    impl_->order.pop_back();
  }
}

void HighlightCache::remove(const HighlightKey& key) const {
  std::shared_ptr<const FileHighlights> evicted;
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->index.find(key);
  if (it == impl_->index.end()) return;
  evicted = std::move(it->second->second);
  // The list node goes first, because it is reached through the index entry.
  impl_->order.erase(it->second);
  impl_->index.erase(it);
}

size_t HighlightCache::size() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->order.size();
}

size_t HighlightCache::capacity() const { return impl_->capacity; }

}  // namespace quibra::core::highlight
