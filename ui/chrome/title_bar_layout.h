#pragma once
// How the title bar shares its width: the menu bar or its compact button,
// the pinned tabs that fit (the active one gives way last), and the palette
// field with as much of its text as the rest allows. Pure arithmetic.
#include <cstddef>
#include <optional>
#include <vector>

namespace quibra::ui {

struct TitleBarLayoutInput {
  std::optional<size_t> active_pill;
  // s × the measured menu bar; present only for the full bar's style.
  std::optional<float> menu_width;
  std::vector<float> pill_widths;
  float window_width = 0;
  float scale = 1;
  float fixed_left = 0;
  float compact_width = 0;
  float overflow_width = 0;
  float fixed_right = 0;
};

struct TitleBarLayout {
  std::vector<size_t> visible;
  std::vector<size_t> hidden;
  float palette_width = 0;
  bool palette_label = false;
  bool palette_shortcut = false;
  bool menu_collapsed = false;
  bool operator==(const TitleBarLayout&) const = default;
};

namespace title_bar_layout {

TitleBarLayout layout(const TitleBarLayoutInput& in);

// max(34 × s, 28).
float bar_height(float s);
// One window button: 35 at s = 1, as tall as the bar.
float control_width(float s);
// The left padding and what the pins area takes beside its pills.
float fixed_left(float s, bool has_pins, bool dragging, bool vertical_tabs, bool new_tab_shown);
// The window buttons (6 when the window manager draws the frame) and the
// tool buttons.
float fixed_right(float s, bool server_decorations, bool feedback_shown);

}  // namespace title_bar_layout

}  // namespace quibra::ui
