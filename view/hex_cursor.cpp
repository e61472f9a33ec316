#include "view/hex_cursor.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::view::hex_cursor {

using core::rich::OpTag;

bool byte_is_difference(std::span<const core::rich::EditOp> ops, uint8_t side, uint64_t offset) {
  QUIBRA_INVARIANT(side < 2, "side must be 0 or 1");
  // Each side's ranges follow one another, so the first operation ending
  // beyond the offset is the one that can hold it; empty ranges never do.
  if (side == 0) {
    auto it = std::partition_point(ops.begin(), ops.end(), [&](const auto& op) { return op.old_end() <= offset; });
    return it != ops.end() && it->old_index <= offset && (it->tag == OpTag::Delete || it->tag == OpTag::Replace);
  }
  auto it = std::partition_point(ops.begin(), ops.end(), [&](const auto& op) { return op.new_end() <= offset; });
  return it != ops.end() && it->new_index <= offset && (it->tag == OpTag::Insert || it->tag == OpTag::Replace);
}

}  // namespace quibra::view::hex_cursor
