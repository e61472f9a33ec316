#pragma once
// Dragging a tab: reordering it, pinning and unpinning it, moving it into
// another window or out into a window of its own. The drag itself is a value
// of the tab strip's state, kept once for the application by the shell.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme.h"
#include "ui/tab_strip/state.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui::tab_drag {

// How far a press moves before it is a drag, unscaled.
inline constexpr float kStartDistance = 6;
// How far past its strip a tab is let go to leave the window, times the scale.
inline constexpr float kBeyondStrip = 40;

// Appends "t=<ms> <event>" to the file QUIBC_TAB_DRAG_TRACE names, when set;
// a line that cannot be written is lost.
void trace(std::string_view event);

// The window's origin in device pixels, and its scale factor.
struct HitOrigin {
  double x = 0, y = 0, scale = 1;
};
HitOrigin hit_origin(toolkit::Window& window);

// Escape during a drag drops it and takes the key; after a mere press the
// key goes on.
void install_escape(toolkit::Application& app, std::vector<toolkit::Subscription>& hooks);

// Under Wayland a tab never leaves its window by dragging.
bool wayland();

// The application window under a screen point (device pixels), asked in
// place of the window system when set (tests).
using WindowUnder = std::function<std::optional<toolkit::WindowId>(int16_t x, int16_t y)>;
void set_window_under(WindowUnder under);

}  // namespace quibra::ui::tab_drag

namespace quibra::ui::tab_drag_view {

// The card drawn at the pointer for a dragged tab: the tab's size with all
// caption lines, or, compact over the pin area, pill high with the first.
toolkit::AnyElement tab_image(const LabelLines& lines, bool compact, float width, float height, float scale,
                              const toolkit::Theme& theme);

}  // namespace quibra::ui::tab_drag_view
