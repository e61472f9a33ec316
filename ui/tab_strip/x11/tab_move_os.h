#pragma once
// X11 for the tear-off: the pointer at any moment, the window manager's move
// of a window with the pointer, and holding the pointer for a window.
// Grabs go over the toolkit's connection (borrowed, never closed here);
// everything else over the module's own. Inert off X11.
#include <cstdint>
#include <optional>
#include <utility>

#include "ui/tab_strip/x11/connection.h"

struct xcb_connection_t;

namespace quibra::ui::tab_move_os::x11 {

using tab_x11::WindowHandle;

struct PointerState {
  int16_t root_x = 0;
  int16_t root_y = 0;
  uint16_t mask = 0;
  bool left_held() const { return (mask & 0x100) != 0; }
};

inline constexpr uint32_t kMove = 8;
inline constexpr uint32_t kCancel = 11;

std::optional<PointerState> query();
// The window's top-left corner in root coordinates.
std::optional<std::pair<double, double>> server_origin(uint32_t root, uint32_t window);
// Asks the window manager to move (kMove) or stop moving (kCancel) a window.
bool send_moveresize(uint32_t root, uint32_t window, uint32_t direction, double x, double y);
// Hands the window to the window manager's move, grabbed at (gx, gy) from
// its top-left corner. True when the request was sent.
bool begin_move(WindowHandle window, xcb_connection_t* toolkit, double gx, double gy);
// Whether the window manager is still moving the window; none when it
// cannot be told.
std::optional<bool> moving(WindowHandle window);

// All pointer events to `window` while the left button is held. The holder
// must call hold_alive() at least once a second: a watchdog releases a hold
// whose holder went silent, since a forgotten grab freezes the desktop.
bool hold_pointer(WindowHandle window, xcb_connection_t* toolkit);
void hold_alive();
// Gives up the hold; a second call sends nothing.
void release_held();
std::optional<uint16_t> client_pointer(xcb_connection_t* connection);

// Ungrab requests sent so far, for the tests.
int ungrabs_sent();

}  // namespace quibra::ui::tab_move_os::x11
