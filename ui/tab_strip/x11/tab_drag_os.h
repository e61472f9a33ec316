#pragma once
// X11 for the tab drag: the window under the pointer, moving and unmapping
// windows. Device pixels in root coordinates; inert off X11.
#include <cstdint>
#include <optional>

#include "ui/tab_strip/x11/connection.h"

namespace quibra::ui::tab_drag_os::x11 {

using tab_x11::WindowHandle;

void move_to(WindowHandle window, double x, double y);
void hide(WindowHandle window);

// The window carries WM_STATE, i.e. a window manager manages it as a client.
bool has_wm_state(uint32_t window);
// The client window at (x, y) below `top`, at most 16 levels down.
std::optional<uint32_t> client_under(uint32_t top, int16_t x, int16_t y);
// The client window at the point, leaving out the top-level window that
// holds `exclude` (the window being moved).
std::optional<uint32_t> window_at_below(std::optional<uint32_t> exclude, double x, double y);

}  // namespace quibra::ui::tab_drag_os::x11
