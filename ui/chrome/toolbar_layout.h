#pragma once
// How the toolbar fits its width: one row or two, where the second row
// starts, which view options fold into the overflow menu, and where the
// jump buttons go. Pure and without text measurement, so it runs every
// frame; all widths are unscaled (the caller divides by the zoom).
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quibra::ui::toolbar_layout {

// One toolbar item as the layout sees it.
struct Slot {
  uint32_t recent_uses = 0;  // day counts of the last days, summed
  uint32_t fold_rank = 9;
  uint32_t units = 1;
  bool foldable = false;
  bool operator==(const Slot&) const = default;
};

using Group = std::vector<Slot>;

struct ToolbarMetrics {
  float unit = 38;
  float group_gap = 13;
  float lead = 40;
  float more_button = 36;
  float jump_pad = 16;
};

struct JumpWidths {
  bool any = false;
  float labelled = 0;
  float icons = 0;
};

enum class JumpPlace : uint8_t { Icons, Labelled };

// (group index, slot index)
using SlotRef = std::pair<size_t, size_t>;

struct ToolbarPlan {
  std::optional<size_t> split;  // first group of the second row
  std::vector<SlotRef> folded;  // ascending
  size_t jump_row = 0;
  std::optional<JumpPlace> jump_place;
  bool operator==(const ToolbarPlan&) const = default;
};

// Widths of the first and second row when the second starts at `split`.
std::pair<float, float> split_rows(std::span<const Group> groups, std::span<const SlotRef> folded,
                                   size_t overflow_group, size_t split, const ToolbarMetrics& metrics);

ToolbarPlan layout(std::span<const Group> groups, size_t overflow_group, const ToolbarMetrics& metrics,
                   const JumpWidths& jumps, float available);

}  // namespace quibra::ui::toolbar_layout
