/*
 * Builds modal dialogs and popovers as element trees for a single frame. Nothing here remembers
 * whether an overlay is open: the caller builds it in each frame in which it should show, and
 * on_close has to change the caller's state so that the next frame leaves it out. Both kinds nest
 * the panel in an outer element that can close on a press, stop presses inside the panel from
 * reaching it, and ask for a redraw after on_close.
 */
#include "toolkit/components/dialog.h"

#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

AnyElement modal(Window& w, DialogOptions o, AnyElement content, std::vector<AnyElement> footer) {
  const Theme& t = theme_of(w);
  // The Escape handler on the card and the press handler on the backdrop both need this callback,
  // so they share one function object instead of each holding a copy. It may be empty, hence the
  // test before each call.
  auto close = std::make_shared<std::function<void(Window&)>>(std::move(o.on_close));
  Div card = div()
                 .id("card")
                 .flex_col()
                 .w(px(o.width))
                 .max_w(pct(100))
                 .p(rems(1))
                 .gap(rems(0.75f))
                 .rounded(8)
                 .border(1)
                 .border_color(t.colors.border)
                 .bg(t.colors.background)
                 .text_color(t.colors.foreground)
                 .shadow({Rgba::hex(0x00000040), {0, 8}, 24, 0})
                 .block_mouse()
                 .key_context("Dialog")
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                 .on_key_down([close](const KeyDownEvent& e, Window& w) {
                   // Only a bare Escape closes the dialog; with a modifier held the key travels
                   // on. Propagation stops first, so elements further out do not act on the same
                   // key press.
                   if (e.keystroke.key == "escape" && !e.keystroke.modifiers.any()) {
                     w.stop_propagation();
                     if (*close) (*close)(w);
                     w.refresh();
                   }
                 });
  if (o.focus) card.track_focus(*o.focus);
  if (o.title) card.child(text(*o.title).font_weight(600).text_size(rems(1)));
  if (content) card.child(std::move(content));
  if (!footer.empty()) {
    Div row = div().flex().justify_end().items_center().gap(px(8)).mt(rems(0.25f));
    for (auto& f : footer) row.child(std::move(f));
    card.child(std::move(row));
  }
  Div backdrop = div()
                     .id(std::move(o.id))
                     .flex()
                     .items_center()
                     .justify_center()
                     .p(px(16))
                     .bg(Rgba{0, 0, 0, 0.4f})
                     .block_mouse()
                     .child(std::move(card));
  if (o.close_on_backdrop)
    backdrop.on_mouse_down(MouseButton::Left, [close](const MouseDownEvent&, Window& w) {
      if (*close) (*close)(w);
      w.refresh();
    });
  return overlay_layer(w, std::move(backdrop), 10);
}

AnyElement alert_dialog(Window& w, DialogOptions o, std::string message, std::vector<AlertButton> buttons) {
  std::vector<AnyElement> footer;
  // Each handler goes to its button unchanged, and on_close is not called for a button press. A
  // handler that should end the dialog must clear the caller's open state and refresh by itself.
  for (auto& b : buttons)
    footer.push_back(into_any(button(w, ElementId(b.id), b.label, std::move(b.on_click), {.variant = b.variant})));
  auto body = into_any(text(std::move(message)).text_color(theme_of(w).colors.muted_foreground));
  return modal(w, std::move(o), std::move(body), std::move(footer));
}

AnyElement popover(Window& w, PopoverOptions o, AnyElement content) {
  const Theme& t = theme_of(w);
  auto close = std::make_shared<std::function<void(Window&)>>(std::move(o.on_close));
  Div panel = div()
                  .id("panel")
                  .flex_col()
                  .p(px(12))
                  .gap(px(8))
                  .rounded(t.radius + 2)
                  .border(1)
                  .border_color(t.colors.border)
                  .bg(t.colors.popover_background)
                  .text_color(t.colors.popover_foreground)
                  .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .block_mouse()
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                  .key_context("Popover")
                  .on_key_down([close](const KeyDownEvent& e, Window& w) {
                    if (e.keystroke.key == "escape" && !e.keystroke.modifiers.any()) {
                      w.stop_propagation();
                      if (*close) (*close)(w);
                      w.refresh();
                    }
                  });
  if (content) panel.child(std::move(content));
  // The panel hangs from the anchor's bottom left corner: with a bottom edge at 100 and the
  // default offset of 18 its top lies at 118, unless the window margin moves it.
  Div layer = div()
                  .id(std::move(o.id))
                  .on_mouse_down(MouseButton::Left,
                                 [close](const MouseDownEvent&, Window& w) {
                                   if (*close) (*close)(w);
                                   w.refresh();
                                 })
                  .child(anchored()
                             .position({o.anchor.left(), o.anchor.bottom() + o.offset})
                             .margin(8)
                             .child(std::move(panel)));
  return overlay_layer(w, std::move(layer), 15);
}

}  // namespace quibra::toolkit
