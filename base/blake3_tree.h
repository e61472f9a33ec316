#pragma once
// BLAKE3 in tree mode: whole subtrees of a large input hashed on the shared
// pool at once, for the digest the serial hasher gives. One large file then
// keeps every core busy instead of one.
#include <blake3.h>

#include <cstddef>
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
  Blake3Digest finalize() const;

 private:
  blake3_hasher state_;
};

}  // namespace quibra::base
