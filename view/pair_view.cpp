#include "view/pair_view.h"

#include <algorithm>

namespace quibra::view::pair_view {

using core::rich::OpTag;

std::array<KindBreaks, 2> kind_breaks(std::span<const core::rich::EditOp> ops) {
  std::array<KindBreaks, 2> out;
  for (const auto& op : ops) {
    const auto old_line = uint32_t(op.old_index), new_line = uint32_t(op.new_index);
    switch (op.tag) {
      case OpTag::Equal:
        out[0].push_back({old_line, LineKind::Equal});
        out[1].push_back({new_line, LineKind::Equal});
        break;
      case OpTag::Delete:
        out[0].push_back({old_line, LineKind::Deleted});
        break;
      case OpTag::Insert:
        out[1].push_back({new_line, LineKind::Inserted});
        break;
      case OpTag::Replace:
        out[0].push_back({old_line, LineKind::Replaced});
        out[1].push_back({new_line, LineKind::Replaced});
        break;
    }
  }
  return out;
}

LineKind kind_at(std::span<const KindBreak> breaks, uint32_t line) {
  auto it = std::upper_bound(breaks.begin(), breaks.end(), line,
                             [](uint32_t l, const KindBreak& b) { return l < b.line; });
  return it == breaks.begin() ? LineKind::Equal : std::prev(it)->kind;
}

}  // namespace quibra::view::pair_view
