#include "ui/frame/toolbar_popover.h"

#include <memory>
#include <utility>

#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::ui::toolbar_popover {

using namespace toolkit;

AnyElement frame(Window& w, ElementId id, Point anchor, std::function<void()> close, AnyElement content) {
  const Theme t = theme_of(w);
  Div panel = div()
                  .flex_col()
                  .p(px(12))
                  .rounded(t.radius + 2)
                  .border(1)
                  .border_color(t.colors.border)
                  .bg(t.colors.popover_background)
                  .text_color(t.colors.popover_foreground)
                  .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .block_mouse()
                  // Presses inside the panel do not reach the layer.
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  if (content) panel.child(std::move(content));
  const bool above = anchor.y > w.viewport_size().height / 2;
  Div layer = div()
                  .id(std::move(id))
                  .on_mouse_down(MouseButton::Left,
                                 [close = std::move(close)](const MouseDownEvent&, Window& w) {
                                   if (close) close();
                                   w.refresh();
                                 })
                  // A button in the lower half of the window opens its panel
                  // above it: kept inside the window, a panel below would
                  // come up over the button itself.
                  .child(above ? anchored()
                                     .position({anchor.x, anchor.y - 18})
                                     .anchor(Corner::BottomLeft)
                                     .margin(8)
                                     .child(std::move(panel))
                               : anchored().position({anchor.x, anchor.y + 18}).margin(8).child(std::move(panel)));
  return overlay_layer(w, std::move(layer), 15);
}

}  // namespace quibra::ui::toolbar_popover
