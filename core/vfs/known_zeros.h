#pragma once
// A stream that knows which of its next bytes lie in a hole of a sparse
// file: a reader may take them as zeros without reading them.
#include <cstdint>

namespace quibra::core::content {

class KnownZeros {
 public:
  // How many of the next bytes are known to read as zeros.
  virtual uint64_t known_zeros() = 0;
  // Moves over at most that many.
  virtual void pass(uint64_t n) = 0;
  // How many bytes of the whole stream are known to read as zeros.
  virtual uint64_t zeros_in_all() = 0;

 protected:
  ~KnownZeros() = default;
};

}  // namespace quibra::core::content
