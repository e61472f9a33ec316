#pragma once
// A thread-safe cache holding at most `capacity` entries; the least recently
// used entry goes first. Values should be cheap to copy (shared pointers):
// get() hands out a copy, and evicted values are destroyed after the lock is
// released.
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/invariant.h"

namespace quibra::base {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {
    QUIBRA_INVARIANT(capacity > 0, "cache: capacity must be at least one entry");
  }

  // The cached value, now the most recently used; none when absent.
  std::optional<V> get(const K& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Stores or replaces the value as the most recently used entry.
  void insert(K key, V value) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      std::swap(it->second->second, value);  // the old value dies after the lock
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    add_locked(std::move(key), std::move(value), dropped);
  }

  // The cached value, or make()'s result stored and returned. make() runs
  // without the lock; when two threads race, the first stored value wins.
  template <class F>
  V get_or_insert_with(const K& key, F&& make) {
    if (auto hit = get(key)) return std::move(*hit);
    V made = make();
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    add_locked(key, made, dropped);
    return made;
  }

  bool remove(const K& key) {
    std::list<Entry> removed;
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    removed.splice(removed.end(), order_, it->second);
    index_.erase(it);
    return true;
  }

  void clear() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    index_.clear();
    dropped.swap(order_);
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  using Entry = std::pair<K, V>;

  void add_locked(K key, V value, std::list<Entry>& dropped) {
    order_.emplace_front(std::move(key), std::move(value));
    index_.emplace(order_.front().first, order_.begin());
    while (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      dropped.splice(dropped.end(), order_, std::prev(order_.end()));
    }
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash, Eq> index_;
};

}  // namespace quibra::base
