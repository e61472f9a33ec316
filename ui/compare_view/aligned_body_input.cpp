// The compare body's own listeners: the wheel through the window's latch,
// pointer moves that re-arm hover and carry on the drags rows began, the
// left release that ends them, and the empty space's menu. Rows that take
// an event stop it before it bubbles here.
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;

namespace {
// The latch's kind for a compare view; the tab tells views apart.
constexpr uint32_t kCompareViewScroller = 0x6376;
}  // namespace

void UiRoot::aligned_body_input(TabId tab, toolkit::Div& body) {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  body.on_scroll_wheel([self, tab](const toolkit::ScrollWheelEvent& e, toolkit::Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    if (!root.scroll_latch->admit(toolkit::Scroller{kCompareViewScroller, tab.value, 0, "compare view"})) {
      // Another scroller owns the gesture: nothing further takes it.
      w.stop_propagation();
      return;
    }
    const float unit = e.delta.unit == toolkit::ScrollDelta::Unit::Lines ? root.content_row_height() : 1.0f;
    float dx = e.delta.delta.x * unit, dy = e.delta.delta.y * unit;
    if (dx == 0 && e.modifiers.shift) {
      dx = dy;
      dy = 0;
    }
    if (dx != 0) root.aligned_scrolled_x(tab, dx);
    if (dy != 0) root.aligned_scrolled(tab, e, dy);
  });
  body.on_mouse_move([self, tab](const toolkit::MouseMoveEvent& e, toolkit::Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    root.aligned_rearm_hover(tab);
    if (e.pressed_button != toolkit::MouseButton::Left) return;
    // The editor's own press armed its drag (by characters, words or lines).
    if (root.text_drag || root.editor.dragging) {
      if (auto hit = root.editor_hit_at(e.position)) root.editor_drag_to(*hit);
    }
    if (root.editor.hex_focus && root.editor.hex_focus->dragging) {
      auto hit = root.hex_hit_at(e.position);
      if (hit && root.editor.hex_focus) {
        root.editor.hex_focus->cursor.move_to(*hit, true);
        root.refresh();
      }
    }
    root.image_pan_to(e.position);
  });
  body.on_mouse_up(toolkit::MouseButton::Left, [self](const toolkit::MouseUpEvent&, toolkit::Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    root.text_drag = false;
    root.editor.dragging = false;
    if (root.editor.hex_focus) root.editor.hex_focus->dragging = false;
    root.image_pan.target = UiRoot::ImagePanDrag::Target::None;
  });
  body.on_mouse_down(toolkit::MouseButton::Right, [self, tab](const toolkit::MouseDownEvent& e, toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().aligned_space_right_clicked(tab, e.position);
  });
}

}  // namespace quibra::ui
