#pragma once
// Comparing two chunked tables entry by entry, skipping the chunks both
// share: a copy of a model shares every chunk it did not write.
#include <algorithm>
#include <cstddef>

#include "base/chunked_table.h"

namespace quibra::view {

template <class T, class Same>
bool same_entries(const base::ChunkedTable<T>& a, const base::ChunkedTable<T>& b, Same&& same) {
  constexpr size_t kChunk = base::ChunkedTable<T>::kChunk;
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); at += kChunk) {
    if (a.shares_chunk_with(b, at)) continue;
    const size_t end = std::min(a.size(), at + kChunk);
    for (size_t i = at; i < end; ++i)
      if (!same(a[i], b[i])) return false;
  }
  return true;
}

template <class T>
bool same_entries(const base::ChunkedTable<T>& a, const base::ChunkedTable<T>& b) {
  return same_entries(a, b, [](const T& x, const T& y) { return x == y; });
}

}  // namespace quibra::view
