#pragma once
// A table of entries addressed by index, kept in chunks of 1,024 behind
// shared pointers so that copying a table copies only its chunk pointers.
//
// A copy shares every chunk with the table it came from. A write through
// `mut(i)`, `push_back` or `resize` clones the one chunk it touches, and only
// when another table still holds it; reads never copy. This is what lets the
// coordinator copy a published session and change one entry for the price of
// one chunk instead of the whole table.
//
// Only the owning thread writes a table. Tables handed to readers are copies,
// so a chunk a reader can see is always shared and never written in place.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "base/invariant.h"

namespace quibra::base {

template <class T>
class ChunkedTable {
 public:
  static constexpr size_t kChunk = 1024;
  using value_type = T;
  using size_type = size_t;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const ChunkedTable* table, size_t i) : table_(table), i_(i) {}
    reference operator*() const { return (*table_)[i_]; }
    pointer operator->() const { return &(*table_)[i_]; }
    reference operator[](difference_type n) const { return (*table_)[i_ + n]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { auto t = *this; ++i_; return t; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { auto t = *this; --i_; return t; }
    const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

   private:
    const ChunkedTable* table_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;

  ChunkedTable() = default;
  ChunkedTable(std::initializer_list<T> items) {
    for (const T& t : items) push_back(t);
  }
  explicit ChunkedTable(std::vector<T> items) {
    chunks_.reserve((items.size() + kChunk - 1) / kChunk);
    for (size_t first = 0; first < items.size(); first += kChunk) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      auto from = items.begin() + static_cast<std::ptrdiff_t>(first);
      chunk->assign(std::make_move_iterator(from),
                    std::make_move_iterator(from + static_cast<std::ptrdiff_t>(std::min(kChunk, items.size() - first))));
      chunks_.push_back(std::move(chunk));
    }
    size_ = items.size();
  }
  ChunkedTable(size_t n, const T& value) { resize(n, value); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T& operator[](size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  const T& at(size_t i) const {
    QUIBRA_INVARIANT(i < size_, "chunked table index in range");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }

  // The entry for writing; clones its chunk first when another table holds it.
  T& mut(size_t i) {
    QUIBRA_INVARIANT(i < size_, "chunked table index in range");
    return own(i / kChunk)[i % kChunk];
  }
  T& mut_back() { return mut(size_ - 1); }
  // Calls f on every entry for writing (clones every shared chunk).
  template <class F>
  void mut_each(F&& f) {
    for (size_t c = 0; c < chunks_.size(); ++c)
      for (T& t : own(c)) f(t);
  }

  void push_back(T value) {
    if (size_ % kChunk == 0) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      chunks_.push_back(std::move(chunk));
    }
    own(chunks_.size() - 1).push_back(std::move(value));
    ++size_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return mut_back();
  }
  void pop_back() {
    QUIBRA_INVARIANT(size_ > 0, "pop from a non-empty chunked table");
    truncate(size_ - 1);
  }

  // Appends `count` entries made chunk by chunk: `fill(first, n, chunk)`
  // pushes entries first .. first + n - 1 into the empty `chunk`, and
  // `run(chunks, call)` calls `call(c)` for each chunk c, on any threads (a
  // pool's for-each). Only on a table whose size is a multiple of kChunk.
  template <class Fill, class Run>
  void append_chunked(size_t count, Fill&& fill, Run&& run) {
    QUIBRA_INVARIANT(size_ % kChunk == 0, "chunks are appended after a whole chunk");
    const size_t base = chunks_.size();
    const size_t added = (count + kChunk - 1) / kChunk;
    chunks_.resize(base + added);
    run(added, [&](size_t c) {
      auto chunk = std::make_shared<Chunk>();
      const size_t first = size_ + c * kChunk;
      const size_t n = std::min(kChunk, count - c * kChunk);
      chunk->reserve(kChunk);
      fill(first, n, *chunk);
      QUIBRA_INVARIANT(chunk->size() == n, "a chunk is filled with what was asked");
      chunks_[base + c] = std::move(chunk);
    });
    size_ += count;
  }

  void resize(size_t n) { resize(n, T{}); }
  // Grows by whole chunks: the last one is topped up, the rest made full.
  void resize(size_t n, const T& value) {
    if (n < size_) return truncate(n);
    if (n == size_) return;
    if (size_ % kChunk != 0) {
      Chunk& last = own(chunks_.size() - 1);
      const size_t add = std::min(n - size_, kChunk - size_ % kChunk);
      last.insert(last.end(), add, value);
      size_ += add;
    }
    chunks_.reserve((n + kChunk - 1) / kChunk);
    while (size_ < n) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      const size_t add = std::min(kChunk, n - size_);
      chunk->assign(add, value);
      chunks_.push_back(std::move(chunk));
      size_ += add;
    }
  }
  void assign(size_t n, const T& value) {
    clear();
    resize(n, value);
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  // Tables grow a chunk at a time; nothing to reserve.
  void reserve(size_t) {}

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  // Whether the chunk holding entry i is shared with another table (for tests).
  bool shares_chunk_with(const ChunkedTable& other, size_t i) const {
    return i < size_ && i < other.size_ && chunks_[i / kChunk] == other.chunks_[i / kChunk];
  }

  friend bool operator==(const ChunkedTable& a, const ChunkedTable& b) {
    if (a.size_ != b.size_) return false;
    for (size_t c = 0; c < a.chunks_.size(); ++c)
      if (a.chunks_[c] != b.chunks_[c] && *a.chunks_[c] != *b.chunks_[c]) return false;
    return true;
  }

 private:
  using Chunk = std::vector<T>;

  Chunk& own(size_t c) {
    std::shared_ptr<Chunk>& chunk = chunks_[c];
    if (chunk.use_count() != 1) {
      auto copy = std::make_shared<Chunk>();
      copy->reserve(kChunk);
      copy->assign(chunk->begin(), chunk->end());
      chunk = std::move(copy);
    } else {
      // The count was dropped by another thread's release; see its reads first.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *chunk;
  }

  void truncate(size_t n) {
    size_t keep = (n + kChunk - 1) / kChunk;
    chunks_.resize(keep);
    if (n % kChunk != 0) {
      Chunk& last = own(keep - 1);
      last.erase(last.begin() + static_cast<std::ptrdiff_t>(n % kChunk), last.end());
    }
    size_ = n;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  size_t size_ = 0;
};

}  // namespace quibra::base
