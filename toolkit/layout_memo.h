#pragma once
// What a layout engine keeps from one layout to the next. A box whose style
// and children are as they were, laid out with the same constraints, takes
// its last results (and its whole subtree's) instead of being laid out
// again. A measured leaf takes part only when its maker gives a key that
// covers everything its measure reads; a box holding a leaf without one is
// always laid out anew.
#include <cstdint>

#include "toolkit/layout.h"

namespace quibra::toolkit {

// Call right after add_leaf, for the tree being built.
void set_measure_key(LayoutEngine& engine, LayoutId leaf, uint64_t key);

// How many boxes the engine's last compute took whole from the one before
// (each root of a taken subtree counts its subtree), and how many it laid
// out. For tests and benchmarks.
struct LayoutMemoCounts {
  size_t taken = 0;
  size_t laid_out = 0;
};
LayoutMemoCounts layout_memo_counts(const LayoutEngine& engine);

namespace layout_hash {
inline uint64_t mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}
}  // namespace layout_hash

}  // namespace quibra::toolkit
