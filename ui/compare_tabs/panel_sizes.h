#pragma once
// The arithmetic of the window's dragged sizes and of the terminal tabs'
// order, apart from the window that measures and draws them.
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/compare_tabs/state.h"

namespace quibra::ui::panel_sizes {

// A stored size changes only by more than a float's epsilon.
inline constexpr float kEpsilon = 1.1920929e-7f;

struct Range {
  float min = 0;
  float max = 0;
  float clamp(float v) const { return v < min ? min : (v > max ? max : v); }
};
// Never empty: the maximum is at least the minimum.
Range range(Divider kind, float scale, float window_width, float available);

// The height between the content's top and the status bar's, or without
// those measured the viewport less 140 × scale. An unmeasured status bar
// means the window's bottom edge.
float available_height(float content_top, float status_top, float viewport_height, float scale);
float panel_height(std::optional<float> fraction, float legacy_height, float available, float scale);
float detail_height(std::optional<float> fraction, float legacy_height, float available, float scale);

// Where tab `from` lands when dropped into gap `slot` of `n` tabs; nothing
// when the order would not change or an index is out of range.
std::optional<size_t> move_target(size_t n, size_t from, size_t slot);
// A stored terminal index after tab `from` moved to `target`.
size_t remap(size_t x, size_t from, size_t target);
// The display order of `n` tabs while `dragged` hovers over gap `slot`.
std::vector<size_t> landing_order(size_t n, std::optional<size_t> dragged, std::optional<size_t> slot);

// One tab of the strip as the last frame laid it out, in display order.
struct TabBox {
  size_t index = 0;
  float left = 0, top = 0, width = 0, height = 0;
};
// The drag hover after a pointer move of the drag of `dragged` over the
// strip's tabs: the gap it would land in, or nothing off the strip's
// height; `kept` when the move leaves the gap as it was.
struct DragHover {
  std::optional<size_t> slot;
  bool kept = false;
};
DragHover drag_hover(const std::vector<TabBox>& shown, size_t dragged, float x, float y);

}  // namespace quibra::ui::panel_sizes
