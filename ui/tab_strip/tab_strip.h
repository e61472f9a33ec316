#pragma once
// What a window's frame decides of its tab strip: how wide tabs are, where a
// dragged tab shows while it is dragged, how wide the side list is and how it
// scrolls while a tab is dragged near its edges. Pure functions.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/geometry.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"

namespace quibra::ui::tab_strip {

// The horizontal bar's room besides the strip, and the overflow button's.
inline constexpr float kBarChrome = 72;
inline constexpr float kOverflowButton = 52;
inline constexpr float kMinTabWidth = 40;
inline constexpr float kMaxTabWidth = 220;

struct TabSizing {
  float width = 0;
  uint8_t size_class = 0;  // 0 widest to 4 narrowest
  bool operator==(const TabSizing&) const = default;
};

// The width and size class of each shown tab of a strip.
TabSizing tab_sizing(float strip_width, size_t shown, bool overflow);

// The window's tabs as a drag shows them: in the window it began in, the
// tab stays in place, dimmed, until it has a place to land, and then leaves
// the lists; in the window it would land in, a copy under the placeholder id
// shows at the drop index. Returns the entry drawn dimmed.
std::optional<app::TabId> preview_drag(std::vector<tab_bar::CaptionedTab>& pinned,
                                       std::vector<tab_bar::CaptionedTab>& unpinned, const TabDrag& drag,
                                       toolkit::WindowId window);

inline constexpr float kSideListMin = 160;
inline constexpr float kSideListDefault = 240;
// The side list's width from its stored (unscaled) width.
float side_list_width(float stored, float scale, float viewport_width);

inline constexpr float kEdgeZone = 28;
inline constexpr float kEdgeStep = 8;
// The list's new scrolled distance (0 at its start, `max_offset` at its end)
// while a tab is dragged at `pointer`; none when it stays.
std::optional<float> edge_scroll(float offset, float max_offset, const toolkit::Bounds& list,
                                 toolkit::Point pointer, float scale);

// The side list's rows are one height with one gap between them. Their tops
// within the list, summed a step at a time as the layout sums them so that
// each is exactly where the layout puts its row; one more entry, where what
// follows the last row begins.
std::vector<float> side_row_tops(size_t count, float row_height, float gap);

// Rows built beyond those the list can show, on each side.
inline constexpr size_t kSideListMargin = 2;
// The rows [first, second) to build for a list scrolled `scrolled` down and
// at most `height` high: every row it can show once the layout has held the
// scroll within the rows' end, and the margin.
std::pair<size_t, size_t> side_rows_shown(std::span<const float> tops, float row_height, float scrolled,
                                          float height);

// The height of a box at `from` standing in for rows not built: what follows
// it after `gap` begins exactly at `to`.
float stand_in_height(float from, float to, float gap);

}  // namespace quibra::ui::tab_strip
