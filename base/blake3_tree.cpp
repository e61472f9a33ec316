#include "base/blake3_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/invariant.h"
#include "base/pool.h"

// The library's compression function (not in its public header).
extern "C" void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[BLAKE3_BLOCK_LEN], uint8_t block_len,
                                         uint64_t counter, uint8_t flags);

namespace quibra::base {

namespace {

// The library's own parent step (a non-root parent node of two chaining values).
constexpr uint8_t kParent = 1 << 2;
static_assert(std::endian::native == std::endian::little, "chaining values are stored as their words' bytes");

void merge_into_parent(const blake3_hasher& h, uint8_t* pair) {
  uint32_t cv[8];
  std::memcpy(cv, h.key, sizeof cv);
  blake3_compress_in_place(cv, pair, BLAKE3_BLOCK_LEN, 0, static_cast<uint8_t>(h.chunk.flags | kParent));
  std::memcpy(pair, cv, BLAKE3_OUT_LEN);  // the words little-endian, as the library stores them
}

// What the library does when it takes in one chaining value of a subtree
// that starts at chunk `counter`: merge what that count completes, then push.
void push_cv(blake3_hasher& h, const uint8_t* cv, uint64_t counter) {
  const auto keep = static_cast<size_t>(std::popcount(counter));
  while (h.cv_stack_len > keep) {
    merge_into_parent(h, &h.cv_stack[(h.cv_stack_len - 2) * BLAKE3_OUT_LEN]);
    --h.cv_stack_len;
  }
  std::memcpy(&h.cv_stack[h.cv_stack_len * BLAKE3_OUT_LEN], cv, BLAKE3_OUT_LEN);
  ++h.cv_stack_len;
}

}  // namespace

// The library hashes a whole power-of-two subtree that begins on a multiple
// of its size into the two chaining values of its children, and pushes them.
// Here each subtree gets its own hasher (started at the subtree's first
// chunk) on the pool, and their pairs are pushed in order as the library
// would have pushed them; the rest goes through the library as usual. The
// state is the library's own, so every later step is unchanged.
bool Blake3TreeHasher::at_a_subtree() const {
  constexpr uint64_t kChunks = kSubtree / BLAKE3_CHUNK_LEN;
  return state_.chunk.buf_len == 0 && state_.chunk.blocks_compressed == 0 &&
         state_.chunk.chunk_counter % kChunks == 0;
}

template <class Source>
void Blake3TreeHasher::hash_subtrees(size_t whole, Source source) {
  constexpr uint64_t kChunks = kSubtree / BLAKE3_CHUNK_LEN;
  std::vector<std::array<uint8_t, 2 * BLAKE3_OUT_LEN>> pairs(whole);
  const uint64_t first = state_.chunk.chunk_counter;
  Pool::shared().for_each(whole, [&](size_t i) {
    blake3_hasher sub;
    std::memcpy(sub.key, state_.key, sizeof sub.key);
    sub.chunk = state_.chunk;  // the flags; an empty chunk
    std::memcpy(sub.chunk.cv, state_.key, sizeof sub.chunk.cv);
    sub.chunk.chunk_counter = first + i * kChunks;
    sub.cv_stack_len = 0;
    const std::byte* bytes = source(i);
    blake3_hasher_update(&sub, bytes, kSubtree);
    QUIBRA_INVARIANT(sub.cv_stack_len == 2, "a subtree hashes to a pair of chaining values");
    std::memcpy(pairs[i].data(), sub.cv_stack, pairs[i].size());
  });
  for (size_t i = 0; i < whole; ++i) {
    const uint64_t at = first + i * kChunks;
    push_cv(state_, pairs[i].data(), at);
    push_cv(state_, pairs[i].data() + BLAKE3_OUT_LEN, at + kChunks / 2);
  }
  state_.chunk.chunk_counter = first + whole * kChunks;
}

void Blake3TreeHasher::update_parallel(std::span<const std::byte> bytes) {
  const size_t whole = at_a_subtree() ? bytes.size() / kSubtree : 0;
  if (whole < 2) return update(bytes);
  hash_subtrees(whole, [&](size_t i) { return bytes.data() + i * kSubtree; });
  update(bytes.subspan(whole * kSubtree));
}

void Blake3TreeHasher::update_subtrees(size_t whole,
                                       const std::function<const std::byte*(size_t, std::byte*)>& source) {
  QUIBRA_INVARIANT(at_a_subtree(), "subtrees are fed from a subtree's edge");
  hash_subtrees(whole, [&](size_t i) {
    thread_local std::unique_ptr<std::byte[]> scratch;
    if (!scratch) scratch = std::make_unique_for_overwrite<std::byte[]>(kSubtree);
    return source(i, scratch.get());
  });
}

const std::byte* Blake3TreeHasher::zeros() {
  // Never written, so it stays in the zero-filled pages it starts in.
  alignas(64) static std::byte none[kSubtree];
  return none;
}

void Blake3TreeHasher::update_zeros(uint64_t n) {
  // Enough subtrees per round that the pool's threads each take several.
  constexpr uint64_t kRound = uint64_t{1024} * kSubtree;
  while (at_a_subtree() && n >= 2 * kSubtree) {
    const uint64_t take = std::min(n - n % kSubtree, kRound);
    hash_subtrees(static_cast<size_t>(take / kSubtree), [](size_t) { return zeros(); });
    n -= take;
  }
  for (; n > 0;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kSubtree));
    update(std::span<const std::byte>(zeros(), take));
    n -= take;
  }
}

Blake3Digest Blake3TreeHasher::finalize() const {
  Blake3Digest out;
  blake3_hasher_finalize(&state_, out.data(), out.size());
  return out;
}

}  // namespace quibra::base
