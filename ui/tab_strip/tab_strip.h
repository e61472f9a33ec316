#pragma once
// What a window's frame decides of its tab strip: how wide tabs are, where a
// dragged tab shows while it is dragged, how wide the side list is and how it
// scrolls while a tab is dragged near its edges. Pure functions.
#include <cstdint>
#include <optional>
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

}  // namespace quibra::ui::tab_strip
