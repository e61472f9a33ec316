#pragma once
// A table of entries addressed by index, kept in chunks behind shared
// pointers, the chunk pointers grouped in pages shared the same way, so that
// copying a table copies only its page pointers.
//
// A copy shares every page and chunk with the table it came from. A write
// through `mut(i)`, `push_back` or `resize` clones the one page and the one
// chunk it touches, and only when another table still holds them; reads never
// copy. This is what lets the coordinator copy a published session and change
// one entry for the price of one chunk, whatever the table's length.
//
// Entries per chunk are 1,024 unless the entry type names its own
// `kTableChunk` (a power of two): a record that owns lists of its own is
// costly to clone, a thousand at a time.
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
constexpr size_t table_chunk_entries() {
  if constexpr (requires { T::kTableChunk; })
    return T::kTableChunk;
  else
    return 1024;
}

template <class T>
class ChunkedTable {
 public:
  static constexpr size_t kChunk = table_chunk_entries<T>();
  static_assert(kChunk > 0 && (kChunk & (kChunk - 1)) == 0, "chunks of a power of two entries");
  // Chunks per page.
  static constexpr size_t kPage = 64;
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
    pages_.reserve((items.size() + kChunk * kPage - 1) / (kChunk * kPage));
    for (size_t first = 0; first < items.size(); first += kChunk) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      auto from = items.begin() + static_cast<std::ptrdiff_t>(first);
      chunk->assign(std::make_move_iterator(from),
                    std::make_move_iterator(from + static_cast<std::ptrdiff_t>(std::min(kChunk, items.size() - first))));
      add_chunk(std::move(chunk));
    }
    size_ = items.size();
  }
  ChunkedTable(size_t n, const T& value) { resize(n, value); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T& operator[](size_t i) const { return (*slot(i / kChunk))[i % kChunk]; }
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
    for (size_t c = 0; c < chunks_; ++c)
      for (T& t : own(c)) f(t);
  }

  void push_back(T value) {
    if (size_ % kChunk == 0) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      add_chunk(std::move(chunk));
    }
    own(chunks_ - 1).push_back(std::move(value));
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
    const size_t base = chunks_;
    const size_t added = (count + kChunk - 1) / kChunk;
    // The pages are owned before the run, so each call writes its own slot.
    if (added > 0 && base % kPage != 0) own_page(base / kPage);
    while (pages_.size() * kPage < base + added) pages_.push_back(std::make_shared<Page>());
    run(added, [&](size_t c) {
      auto chunk = std::make_shared<Chunk>();
      const size_t first = size_ + c * kChunk;
      const size_t n = std::min(kChunk, count - c * kChunk);
      chunk->reserve(kChunk);
      fill(first, n, *chunk);
      QUIBRA_INVARIANT(chunk->size() == n, "a chunk is filled with what was asked");
      pages_[(base + c) / kPage]->chunks[(base + c) % kPage] = std::move(chunk);
    });
    chunks_ += added;
    size_ += count;
  }

  void resize(size_t n) { resize(n, T{}); }
  // Grows by whole chunks: the last one is topped up, the rest made full.
  void resize(size_t n, const T& value) {
    if (n < size_) return truncate(n);
    if (n == size_) return;
    if (size_ % kChunk != 0) {
      Chunk& last = own(chunks_ - 1);
      const size_t add = std::min(n - size_, kChunk - size_ % kChunk);
      last.insert(last.end(), add, value);
      size_ += add;
    }
    while (size_ < n) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(kChunk);
      const size_t add = std::min(kChunk, n - size_);
      chunk->assign(add, value);
      add_chunk(std::move(chunk));
      size_ += add;
    }
  }
  void assign(size_t n, const T& value) {
    clear();
    resize(n, value);
  }
  void clear() {
    pages_.clear();
    chunks_ = 0;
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
    return i < size_ && i < other.size_ && slot(i / kChunk) == other.slot(i / kChunk);
  }

  friend bool operator==(const ChunkedTable& a, const ChunkedTable& b) {
    if (a.size_ != b.size_) return false;
    for (size_t c = 0; c < a.chunks_; ++c) {
      if (c % kPage == 0 && a.pages_[c / kPage] == b.pages_[c / kPage]) {
        c += kPage - 1;
        continue;
      }
      const auto& x = a.slot(c);
      const auto& y = b.slot(c);
      if (x != y && *x != *y) return false;
    }
    return true;
  }

 private:
  using Chunk = std::vector<T>;
  struct Page {
    std::shared_ptr<Chunk> chunks[kPage];
  };

  const std::shared_ptr<Chunk>& slot(size_t c) const { return pages_[c / kPage]->chunks[c % kPage]; }

  // Either pointer may be shared: the count was then dropped by another
  // thread's release, whose reads are seen first.
  template <class P>
  static bool held_alone(const std::shared_ptr<P>& p) {
    if (p.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }

  Page& own_page(size_t p) {
    std::shared_ptr<Page>& page = pages_[p];
    if (!held_alone(page)) page = std::make_shared<Page>(*page);
    return *page;
  }

  Chunk& own(size_t c) {
    std::shared_ptr<Chunk>& chunk = own_page(c / kPage).chunks[c % kPage];
    if (!held_alone(chunk)) {
      auto copy = std::make_shared<Chunk>();
      copy->reserve(kChunk);
      copy->assign(chunk->begin(), chunk->end());
      chunk = std::move(copy);
    }
    return *chunk;
  }

  void add_chunk(std::shared_ptr<Chunk> chunk) {
    if (chunks_ % kPage == 0) pages_.push_back(std::make_shared<Page>());
    own_page(chunks_ / kPage).chunks[chunks_ % kPage] = std::move(chunk);
    ++chunks_;
  }

  void truncate(size_t n) {
    const size_t keep = (n + kChunk - 1) / kChunk;
    pages_.resize((keep + kPage - 1) / kPage);
    if (keep % kPage != 0 && keep < chunks_) {
      Page& last = own_page(keep / kPage);
      for (size_t c = keep % kPage; c < kPage; ++c) last.chunks[c].reset();
    }
    chunks_ = keep;
    if (n % kChunk != 0) {
      Chunk& last = own(keep - 1);
      last.erase(last.begin() + static_cast<std::ptrdiff_t>(n % kChunk), last.end());
    }
    size_ = n;
  }

  std::vector<std::shared_ptr<Page>> pages_;
  size_t chunks_ = 0;
  size_t size_ = 0;
};

}  // namespace quibra::base
