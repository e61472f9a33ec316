/*
 * Computes the limits and heights of the dragged sizes and the place where a dragged terminal tab
 * lands, from passed-in measures alone and with no state kept. The height functions turn a stored
 * share, or failing that an unscaled height, into pixels and clamp it through range. For tabs,
 * drag_hover turns the pointer into a gap and move_target turns the gap into a final index;
 * landing_order and remap then apply that move to the shown order and to stored indices.
 */
#include "ui/compare_tabs/panel_sizes.h"

#include <algorithm>

namespace quibra::ui::panel_sizes {

Range range(Divider kind, float scale, float window_width, float available) {
  // The minimum wins in a small window: at scale 1 with 100 available, 0.8 gives only 80, so the
  // panel's range becomes 120 to 120.
  auto at_least = [](float lowest, float highest) { return Range{lowest, std::max(highest, lowest)}; };
  switch (kind) {
    case Divider::Panel: return at_least(120 * scale, 0.8f * available);
    case Divider::TabSidebar: return at_least(160 * scale, 0.5f * window_width);
    case Divider::RepositoryTree: return at_least(160 * scale, 0.6f * window_width);
    case Divider::RepositoryDetail: return at_least(60 * scale, 0.6f * available);
    case Divider::RepositoryDetailFiles: return at_least(160 * scale, 0.7f * window_width);
    case Divider::None: break;
  }
  return {};
}

float available_height(float content_top, float status_top, float viewport_height, float scale) {
  const float bottom = status_top > 0 ? status_top : viewport_height;
  if (content_top > 0 && bottom - content_top > 1) return bottom - content_top;
  return std::max(viewport_height - 140 * scale, 1.0f);
}

float panel_height(std::optional<float> fraction, float legacy_height, float available, float scale) {
  // The division needs a nonzero `available`; available_height gives at least 1.
  const float f = fraction ? *fraction : scale * legacy_height / available;
  return range(Divider::Panel, scale, 0, available).clamp(available * f);
}

float detail_height(std::optional<float> fraction, float legacy_height, float available, float scale) {
  const float f = fraction ? *fraction : scale * legacy_height / available;
  return range(Divider::RepositoryDetail, scale, 0, available).clamp(available * f);
}

std::optional<size_t> move_target(size_t n, size_t from, size_t slot) {
  if (from >= n || slot > n) return std::nullopt;
  // Gaps are counted with the tab still in place, so taking it out shifts the later ones down: tab
  // 0 into gap 2 lands at 1.
  const size_t target = from < slot ? slot - 1 : slot;
  if (target == from) return std::nullopt;
  return target;
}

size_t remap(size_t x, size_t from, size_t target) {
  if (x == from) return target;
  if (from < x && x <= target) return x - 1;
  if (target <= x && x < from) return x + 1;
  return x;
}

std::vector<size_t> landing_order(size_t n, std::optional<size_t> dragged, std::optional<size_t> slot) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  if (!dragged || !slot) return order;
  const std::optional<size_t> target = move_target(n, *dragged, *slot);
  if (!target) return order;
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(*dragged));
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(*target), *dragged);
  return order;
}

DragHover drag_hover(const std::vector<TabBox>& shown, size_t dragged, float x, float y) {
  if (shown.empty()) return {std::nullopt, true};
  const TabBox& first = shown.front();
  if (y < first.top || y >= first.top + first.height) return {};
  std::optional<size_t> dragged_at;
  for (size_t p = 0; p < shown.size(); ++p)
    if (shown[p].index == dragged) dragged_at = p;
  const TabBox& last = shown.back();
  if (x >= last.left + last.width) return {shown.size(), false};
  for (size_t p = 0; p < shown.size(); ++p) {
    const TabBox& t = shown[p];
    if (x < t.left || x >= t.left + t.width || t.index == dragged) continue;
    // `among` counts places without the dragged tab, and the return adds its own place back. With
    // B A C shown and A (0) dragged over B's right half, among goes from 0 to 1 and the gap is 2.
    size_t among = p;
    if (dragged_at && *dragged_at < p) --among;
    if (x >= t.left + t.width / 2) ++among;
    return {dragged < among ? among + 1 : among, false};
  }
  return {std::nullopt, true};
}

}  // namespace quibra::ui::panel_sizes
