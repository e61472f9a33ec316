#pragma once
// Blocks for the elements of a frame. A frame builds thousands of elements
// of a few hundred bytes each and drops them all at its end; the general
// heap's small caches are too short for that, so freed blocks wait on the
// thread's own list for their size and the next frame takes them back.
// Blocks are never returned to the system: the pool keeps what the busiest
// frame needed.
#include <cstddef>

namespace quibra::toolkit::element_pool {

inline constexpr size_t kGrain = 16;      // block sizes are multiples of this
inline constexpr size_t kLargest = 2048;  // larger requests use the general heap

// At least `bytes` bytes aligned to 16. Any thread may give a block back,
// with the size it was taken with.
void* take(size_t bytes);
void give(void* p, size_t bytes) noexcept;

}  // namespace quibra::toolkit::element_pool
