#include "core/compare/path_table.h"

#include <cstring>

#include "base/invariant.h"

namespace quibra::core::scan {

namespace {
// A store this small is not worth compacting.
constexpr size_t kCompactFloor = 64 * 1024;
}  // namespace

std::string_view PathTable::bytes(size_t i) const {
  QUIBRA_INVARIANT(i < spans_.size(), "a path of the table");
  const Span& s = spans_[i];
  return std::string_view(store_).substr(s.at, s.size);
}

void PathTable::set(size_t i, std::string_view bytes) {
  if (i >= spans_.size()) resize(i + 1);
  Span& s = spans_[i];
  if (bytes.size() <= s.size) {
    // In place; the tail it no longer reads is dead. `bytes` may lie in the
    // store itself.
    if (!bytes.empty()) std::memmove(store_.data() + s.at, bytes.data(), bytes.size());
    dead_ += s.size - bytes.size();
    s.size = bytes.size();
    return;
  }
  dead_ += s.size;
  // `bytes` may point into the store, which the append can move.
  if (bytes.data() >= store_.data() && bytes.data() < store_.data() + store_.size()) {
    const std::string copy(bytes);
    s = Span{store_.size(), copy.size()};
    store_ += copy;
  } else {
    s = Span{store_.size(), bytes.size()};
    store_ += bytes;
  }
  if (dead_ > kCompactFloor && dead_ > store_.size() / 2) compact();
}

void PathTable::resize(size_t n) {
  if (n < spans_.size())
    for (size_t i = n; i < spans_.size(); ++i) dead_ += spans_[i].size;
  spans_.resize(n, Span{store_.size(), 0});
}

void PathTable::reserve(size_t entries, size_t bytes) {
  spans_.reserve(entries);
  store_.reserve(bytes);
}

void PathTable::clear() {
  store_.clear();
  store_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  dead_ = 0;
}

void PathTable::compact() {
  std::string store;
  store.reserve(store_.size() - dead_);
  for (Span& s : spans_) {
    const uint64_t at = store.size();
    store.append(store_, s.at, s.size);
    s.at = at;
  }
  store_ = std::move(store);
  dead_ = 0;
}

}  // namespace quibra::core::scan
