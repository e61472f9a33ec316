#include "ui/tab_strip/x11/connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quibra::ui::tab_x11 {
namespace {

std::unique_ptr<X> make() {
  // Off X11 everything is inert, even where an X server is reachable too.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return nullptr;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screen_index = 0;
  xcb_connection_t* c = xcb_connect(display, &screen_index);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_index && it.rem > 0; ++i) xcb_screen_next(&it);
  if (screen_index < 0 || it.rem <= 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  const char name[] = "WM_STATE";
  auto cookie = xcb_intern_atom(c, 0, sizeof name - 1, name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply || reply->atom == XCB_ATOM_NONE) {
    std::free(reply);
    xcb_disconnect(c);
    return nullptr;
  }
  auto out = std::make_unique<X>(X{c, it.data->root, reply->atom});
  std::free(reply);
  return out;
}

}  // namespace

const X* x() {
  // One attempt, safe against a racing first use; kept to the process's end.
  static const X* const made = make().release();
  return made;
}

}  // namespace quibra::ui::tab_x11
