#pragma once
// BLAKE3 in tree mode: whole subtrees of a large input hashed on the shared
// pool at once, for the digest the serial hasher gives. One large file then
// keeps every core busy instead of one.
#include <blake3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/hash.h"

namespace quibra::base {

class Blake3TreeHasher {
 public:
  static constexpr std::size_t kSubtree = std::size_t{1} << 20;

  Blake3TreeHasher() { blake3_hasher_init(&state_); }
  void update(std::span<const std::byte> bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }
  // As update(); the whole subtrees of kSubtree bytes in `bytes` run on the
  // pool when the input so far ends on a subtree's edge. Worth it only for
  // inputs of several subtrees.
  void update_parallel(std::span<const std::byte> bytes);
  // As update() of `n` zero bytes, taken on the pool the way update_parallel
  // takes its subtrees: every subtree reads one block of zeros of its own,
  // so a terabyte of holes costs no memory and keeps every core busy.
  void update_zeros(std::uint64_t n);
  // kSubtree zero bytes, never written: they cost no memory.
  static const std::byte* zeros();
  // Whether the input so far ends on a subtree's edge.
  bool at_a_subtree() const;
  // As update() of `whole` subtrees, taken on the pool; only at a subtree's
  // edge. Subtree i's kSubtree bytes are where `source(i, scratch)` points:
  // into the caller's memory, or into `scratch`, a buffer of kSubtree bytes
  // of the calling thread's own that the source may fill.
  void update_subtrees(std::size_t whole, const std::function<const std::byte*(std::size_t, std::byte*)>& source);
  Blake3Digest finalize() const;

 private:
  // Hashes `whole` subtrees from the subtree edge the state is at, subtree i
  // read from `source(i)`, and pushes their pairs.
  template <class Source>
  void hash_subtrees(std::size_t whole, Source source);

  blake3_hasher state_;
};

}  // namespace quibra::base
