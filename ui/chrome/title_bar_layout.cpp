/*
 * Works out the widths of the title bar from plain numbers, before its elements are built. The
 * caller sums the fixed parts with fixed_left and fixed_right and puts them in the input; layout
 * then settles the menu, the pills and the palette in that order, each from what the earlier ones
 * left. Sizes written here must match what the title bar draws.
 */
#include "ui/chrome/title_bar_layout.h"

#include <algorithm>
#include <numeric>

namespace quibra::ui::title_bar_layout {

namespace {

// The two move gaps at their least.
constexpr float kGaps = 96;
// "Drop here to pin", at an average glyph width, with its outline.
constexpr float kPlaceholderChars = 16;

}  // namespace

float bar_height(float s) { return std::max(34 * s, 28.0f); }

float control_width(float s) { return bar_height(s) / 34 * 35; }

float fixed_left(float s, bool has_pins, bool dragging, bool vertical_tabs, bool new_tab_shown) {
  float extra = 0;
  if (!has_pins && dragging) extra = 4 * s + s * (kPlaceholderChars * 6.3f + 20 + 4);
  else if (has_pins && vertical_tabs) extra = 4 * s;
  else if (has_pins) extra = 4 * s + (new_tab_shown ? 34 * s : 0);
  return 6 + extra;
}

float fixed_right(float s, bool server_decorations, bool feedback_shown) {
  const float buttons = server_decorations ? 6 : 3 * control_width(s) + 8 * s;
  return buttons + (feedback_shown ? 48 * s : 24 * s);
}

TitleBarLayout layout(const TitleBarLayoutInput& in) {
  TitleBarLayout out;
  const float s = in.scale;
  const float free = in.window_width - in.fixed_left - in.fixed_right - kGaps;
  const float all = std::accumulate(in.pill_widths.begin(), in.pill_widths.end(), 0.0f);
  float space = free - in.compact_width;
  if (in.menu_width) {
    // The full bar stays only if all pills and a palette of 120 × s fit beside it, so pills are
    // hidden only next to the compact button.
    if (free - *in.menu_width - all >= 120 * s) space = free - *in.menu_width;
    else out.menu_collapsed = true;
  }
  const float room = space - 120 * s;

  const size_t n = in.pill_widths.size();
  std::vector<size_t> visible(n);
  std::iota(visible.begin(), visible.end(), size_t{0});
  auto taken = [&] {
    float sum = 0;
    for (size_t i : visible) sum += in.pill_widths[i];
    return sum + (visible.size() < n ? in.overflow_width : 0);
  };
  while (!visible.empty() && taken() > room) {
    auto drop = visible.end() - 1;
    // The active pill is passed over until it is the only one left. With 153 of room, pills of 100
    // and the third active, the second goes, then the first: 100 + 52 fits.
    if (in.active_pill && *drop == *in.active_pill && visible.size() > 1) --drop;
    visible.erase(drop);
  }
  for (size_t i = 0; i < n; ++i)
    if (std::find(visible.begin(), visible.end(), i) == visible.end()) out.hidden.push_back(i);
  const float rest = space - taken();
  out.visible = std::move(visible);

  if (rest < 76 * s) {
    out.palette_width = 30 * s;
  } else {
    out.palette_width = std::min(rest, 340 * s);
    out.palette_label = true;
    out.palette_shortcut = out.palette_width >= 200 * s;
  }
  return out;
}

}  // namespace quibra::ui::title_bar_layout
