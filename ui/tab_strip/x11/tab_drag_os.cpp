/*
 * Answers which client window lies under a root point, and moves or unmaps windows, over the
 * program's own X11 connection. The search goes from the root's children, topmost first, to a
 * mapped one whose input region holds the point, and then down inside it to the window that
 * carries WM_STATE. Lookups wait for their replies, and a failed one mostly ends as no result.
 * Moving and hiding do not wait: they are sent, flushed and their errors discarded.
 */
#include "ui/tab_strip/x11/tab_drag_os.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quibra::ui::tab_drag_os::x11 {
namespace {

using tab_x11::is_window;
using tab_x11::Reply;

void discard(const tab_x11::X& x, xcb_void_cookie_t cookie) { xcb_discard_reply(x.connection, cookie.sequence); }

// The child of `parent` at the root point, or 0; none when the request fails.
std::optional<uint32_t> child_at(const tab_x11::X& x, uint32_t parent, int16_t px, int16_t py) {
  // The request translates the point from root to parent coordinates and also names the parent's
  // child at that place; the child is all that is used here.
  auto cookie = xcb_translate_coordinates(x.connection, x.root, parent, px, py);
  Reply<xcb_translate_coordinates_reply_t> r(
      xcb_translate_coordinates_reply(x.connection, cookie, nullptr));
  if (!r) return std::nullopt;
  return r->child;
}

// Climbs from a window to its ancestor directly below the root, which under a reparenting window
// manager is the frame around the client. The step limit bounds the number of round trips.
std::optional<uint32_t> top_level_of(const tab_x11::X& x, uint32_t window) {
  uint32_t w = window;
  for (int step = 0; step < 16; ++step) {
    Reply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, w), nullptr));
    if (!r) return std::nullopt;
    if (r->parent == x.root || r->parent == XCB_WINDOW_NONE) return w;
    w = r->parent;
  }
  return std::nullopt;
}

// The input region holds the point; a server without SHAPE counts as yes.
bool input_hit(const tab_x11::X& x, uint32_t window, int inside_x, int inside_y, int px, int py) {
  auto cookie = xcb_shape_get_rectangles(x.connection, window, XCB_SHAPE_SK_INPUT);
  Reply<xcb_shape_get_rectangles_reply_t> r(
      xcb_shape_get_rectangles_reply(x.connection, cookie, nullptr));
  if (!r) return true;
  const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
  int n = xcb_shape_get_rectangles_rectangles_length(r.get());
  for (int i = 0; i < n; ++i) {
    // The rectangles are relative to the window's inside corner. Left and top edges count, right
    // and bottom ones do not, so adjoining rectangles share no pixel.
    int left = inside_x + rects[i].x;
    int top = inside_y + rects[i].y;
    if (px >= left && px < left + rects[i].width && py >= top && py < top + rects[i].height)
      return true;
  }
  return false;
}

}  // namespace

void move_to(WindowHandle window, double x, double y) {
  const tab_x11::X* c = tab_x11::x();
  auto at = tab_x11::to_i16(x, y);
  if (!c || !is_window(window) || !at) return;
  // Sign-extended to 32 bits, as the request takes each value in a 32-bit slot: -5 goes out as
  // 0xFFFFFFFB.
  const uint32_t values[] = {static_cast<uint32_t>(static_cast<int32_t>(at->first)),
                             static_cast<uint32_t>(static_cast<int32_t>(at->second))};
  // Checked and discarded: an error (the window is gone) is dropped instead
  // of piling up in a queue nobody reads.
  discard(*c, xcb_configure_window_checked(c->connection, *window,
                                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values));
  xcb_flush(c->connection);
}

void hide(WindowHandle window) {
  const tab_x11::X* c = tab_x11::x();
  if (!c || !is_window(window)) return;
  discard(*c, xcb_unmap_window_checked(c->connection, *window));
  xcb_flush(c->connection);
}

bool has_wm_state(uint32_t window) {
  const tab_x11::X* c = tab_x11::x();
  if (!c) return false;
  // A length of 0 asks for no data; the reply's type alone tells whether the property exists.
  auto cookie = xcb_get_property(c->connection, 0, window, c->wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c->connection, cookie, nullptr));
  return r && r->type != XCB_ATOM_NONE;
}

// Follows the children at the point downwards until one carries WM_STATE. If none does, the
// deepest window reached is returned; an empty spot in top itself gives none.
std::optional<uint32_t> client_under(uint32_t top, int16_t x, int16_t y) {
  const tab_x11::X* c = tab_x11::x();
  if (!c) return std::nullopt;
  auto child = child_at(*c, top, x, y);
  if (!child || *child == XCB_WINDOW_NONE) return std::nullopt;
  if (has_wm_state(*child)) return child;
  for (int level = 0; level < 15; ++level) {
    auto next = child_at(*c, *child, x, y);
    if (!next) return std::nullopt;
    if (*next == XCB_WINDOW_NONE) return child;
    if (has_wm_state(*next)) return next;
    child = next;
  }
  return child;
}

std::optional<uint32_t> window_at_below(std::optional<uint32_t> exclude, double x, double y) {
  const tab_x11::X* c = tab_x11::x();
  auto at = tab_x11::to_i16(x, y);
  if (!c || !at) return std::nullopt;
  const int px = at->first, py = at->second;
  std::optional<uint32_t> left_out;
  // The tree query below lists frames, not the clients inside them, so the excluded window has to
  // be turned into its top-level one first.
  if (exclude) left_out = top_level_of(*c, *exclude);

  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c->connection, xcb_query_tree(c->connection, c->root), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());

  // Every request goes out before the first reply is read: one round trip.
  struct Pending {
    uint32_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Pending> pending;
  pending.reserve(n);
  // The server lists children from bottom to top; going backwards puts the topmost first, so the
  // first hit is the visible one.
  for (int i = n - 1; i >= 0; --i) {
    if (left_out && children[i] == *left_out) continue;
    pending.push_back({children[i], xcb_get_window_attributes(c->connection, children[i]),
                       xcb_get_geometry(c->connection, children[i])});
  }

  std::optional<uint32_t> hit;
  for (const Pending& p : pending) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c->connection, p.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c->connection, p.geometry, nullptr));
    // After a hit the loop runs on, because the replies still outstanding have to be fetched and
    // freed.
    if (hit || !a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const int border = g->border_width;
    // Position is the border's outer corner, while width and height leave the border out. With x
    // 10, width 100 and border 2 the window covers x 10 to 113, and its input region is measured
    // from 12.
    const int w = g->width + 2 * border, h = g->height + 2 * border;
    if (px < g->x || px >= g->x + w || py < g->y || py >= g->y + h) continue;
    if (input_hit(*c, p.window, g->x + border, g->y + border, px, py)) hit = p.window;
  }
  if (!hit) return std::nullopt;
  if (has_wm_state(*hit)) return hit;
  // A hit without WM_STATE is usually a frame, so the client is looked for inside it; failing
  // that, the top-level window itself is the answer.
  if (auto client = client_under(*hit, at->first, at->second)) return client;
  return hit;
}

}  // namespace quibra::ui::tab_drag_os::x11
