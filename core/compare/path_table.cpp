/*
 * Copies each entry's bytes to the end of the last block and points a span at them, so neither a
 * growing span vector nor a new block moves bytes already handed out.
 */
#include "core/compare/path_table.h"

#include <algorithm>
#include <cstring>

#include "base/invariant.h"

namespace quibra::core::scan {

namespace {
constexpr size_t kBlock = 64 * 1024;
}  // namespace

std::string_view PathTable::bytes(size_t i) const {
  QUIBRA_INVARIANT(i < spans_.size(), "a path of the table");
  const Span& s = spans_[i];
  return std::string_view(s.data, s.size);
}

char* PathTable::room(size_t bytes) {
  if (bytes > left_) {
    // A path larger than kBlock gets a block of exactly its size: 200,000 bytes fill theirs at
    // once. The unused end of the block before is given up.
    const size_t size = std::max(bytes, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
    stored_ += size;
  }
  char* at = free_;
  free_ += bytes;
  left_ -= bytes;
  return at;
}

void PathTable::set(size_t i, std::string_view bytes) {
  if (i >= spans_.size()) spans_.resize(i + 1);
  // The bytes may be the table's own: they never move, so the copy reads them whole.
  char* at = bytes.empty() ? nullptr : room(bytes.size());
  if (at) std::memcpy(at, bytes.data(), bytes.size());
  spans_[i] = Span{at, bytes.size()};
}

void PathTable::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  free_ = nullptr;
  left_ = 0;
  stored_ = 0;
  spans_.clear();
  spans_.shrink_to_fit();
}

}  // namespace quibra::core::scan
