#pragma once
// Row metrics: the geometry that explorer rows, compare-view header rows and
// detail lines are laid out with. Exact measuring is the costly part, so a
// layout pass carries a budget of bytes it may measure; past it, widths are
// estimated from a fixed character width and nothing wraps.
#include <cstdint>
#include <memory>
#include <string_view>

#include "view/measure.h"

namespace quibra::view::roll {

using measure::TextMeasure;

// One per layout pass, handed through every call of the pass.
struct LayoutBudget {
  uint64_t remaining = 0;
  uint64_t used = 0;
  bool exhausted = false;
};

struct RowLayout {
  float height = 0;
  float width = 0;
  uint32_t lines = 1;
  float line_height = 0;
  bool operator==(const RowLayout&) const = default;
};

struct HeaderLayout {
  uint32_t lines = 1;
  float width = 0;
  bool operator==(const HeaderLayout&) const = default;
};

// What a layout depends on. Floats compare as floats, so a NaN never makes
// two keys equal; without wrapping the width changes no height and is left
// out of the comparison.
struct NaturalRowMetricsKey {
  bool single_line = false;
  float width = 0;
  uint64_t measure = 0;
  float line_height = 0;
  float left_inset = 0;
  float indent = 0;
  float right_inset = 0;
  float detail_right_inset = 0;

  bool operator==(const NaturalRowMetricsKey& o) const;
};

struct NaturalRowMetrics {
  bool single_line = false;
  float width = 0;
  std::shared_ptr<const TextMeasure> measure;
  uint64_t measure_budget = 0;
  float line_height = 0;
  float left_inset = 0;
  float indent = 0;
  float right_inset = 0;
  float detail_right_inset = 0;
  float char_width = 0;

  // An explorer name row.
  RowLayout row_layout(std::string_view text, uint16_t depth, LayoutBudget& budget) const;
  // A compare-view header name or one detail line; the caller multiplies the
  // lines by its own line height.
  HeaderLayout header_layout(std::string_view text, uint16_t depth, uint64_t& remaining) const;

  NaturalRowMetricsKey key() const;
  LayoutBudget budget() const { return {measure_budget, 0, false}; }
  // The width left for a name at this depth, never below 40.
  float available(uint16_t depth) const;
};

}  // namespace quibra::view::roll
