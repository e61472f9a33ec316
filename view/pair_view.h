#pragma once
// The difference kind of each line of a text pair, as breaks where the kind
// changes: built once per difference, searched per drawn line.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/compare/rich.h"

namespace quibra::view::pair_view {

enum class LineKind : uint8_t { Equal = 0, Inserted = 1, Deleted = 2, Replaced = 3 };

struct KindBreak {
  uint32_t line = 0;
  LineKind kind = LineKind::Equal;
  friend bool operator==(const KindBreak&, const KindBreak&) = default;
};
using KindBreaks = std::vector<KindBreak>;

// Per side (0 left, 1 right), one break per operation that has lines on that
// side, in operation order; equal neighbours are not merged.
std::array<KindBreaks, 2> kind_breaks(std::span<const core::rich::EditOp> ops);

// The kind of the last break at or before `line`; Equal before the first.
LineKind kind_at(std::span<const KindBreak> breaks, uint32_t line);

}  // namespace quibra::view::pair_view
