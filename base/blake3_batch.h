#pragma once
// BLAKE3 digests of many small inputs at once. The blocks of one small input
// depend on each other, so hashed alone it keeps one vector lane busy; here
// the same block of different inputs is compressed side by side, as the
// chunks of one large input are.
#include <cstddef>
#include <span>
#include <vector>

#include "base/hash.h"

namespace quibra::base {

class Blake3Batch {
 public:
  // Copies `bytes` in; its digest is the count()-th that finish() gives.
  void add(std::span<const std::byte> bytes);
  void reserve(std::size_t inputs, std::size_t bytes) {
    inputs_.reserve(inputs);
    bytes_.reserve(bytes);
  }
  std::size_t count() const { return inputs_.size(); }
  std::size_t held() const { return bytes_.size(); }
  // The digests of everything added, in the order added, as blake3() gives
  // them. The batch is empty after, its room kept.
  void finish(std::vector<Blake3Digest>& digests);

 private:
  struct Input {
    std::size_t at;
    std::size_t size;
  };
  std::vector<std::byte> bytes_;
  std::vector<Input> inputs_;
};

}  // namespace quibra::base
