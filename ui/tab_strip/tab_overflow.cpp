// Tabs that do not fit: the overflow buttons of the strip and the pin area,
// and the list they open at the press.
#include <string>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/workbench_recording.h"

namespace quibra::ui {

using namespace toolkit;

// Draws the button that counts the tabs left out of the strip or the pin area, and the popup list
// it opens. The two share state on the root: a press stores which list is meant in
// tab_overflow_pins and where to show it in tab_overflow_anchor, then refreshes. The next frame's
// overlay appears because the anchor is set; resetting the anchor is all it takes to close it, as
// a press on the backdrop, a pick and the Escape hook do.
AnyElement UiRoot::tab_overflow_button(bool pins, size_t count, float scale) {
  const Theme& theme = theme::global(window().app()).active;
  WeakEntity<UiRoot> self = weak_self;
  Div button = div().id(ElementId(std::string_view(pins ? "pins-overflow" : "tabs-overflow"))).flex_row().flex_none().relative().items_center()
                   .h(px(28 * scale)).rounded(6 * scale).pad_x(px(6 * scale)).gap(px(2 * scale)).cursor_pointer()
                   .text_size(px(11 * scale)).text_color(theme.colors.muted_foreground)
                   .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
                   .on_mouse_down(MouseButton::Left, [self, pins](const MouseDownEvent& e, Window& w) {
                     // Keeps the press from also reaching the handlers of what lies around the
                     // button.
                     w.stop_propagation();
                     auto r = self.upgrade();
                     if (!r) return;
                     // Set together with the anchor, before the refresh, so that the overlay never
                     // draws the other area's entries.
                     r->get().tab_overflow_pins = pins;
                     r->get().tab_overflow_anchor = e.position;
                     r->get().refresh();
                   })
                   .child(svg_asset("icons/ellipsis.svg").color(theme.colors.muted_foreground).size(px(16 * scale)))
                   .child(text(std::to_string(count)));
  if (!pins) button.mb(px(6 * scale));
  return into_any(std::move(button));
}

// Gives an empty element while the list is closed. The early return also guards the dereference of
// the anchor further down.
AnyElement UiRoot::tab_overflow_overlay(Window& window) {
  if (!tab_overflow_anchor) return {};
  const Theme& theme = theme::global(window.app()).active;
  WeakEntity<UiRoot> self = weak_self;
  // Shared by both mouse buttons on the backdrop. The press is used up by closing the list, so it
  // does not act on what lies beneath.
  auto close = [self](const MouseDownEvent&, Window& w) {
    w.stop_propagation();
    auto r = self.upgrade();
    if (!r) return;
    r->get().tab_overflow_anchor.reset();
    r->get().refresh();
  };
  const float scale = effective_zoom();
  // Read each frame: the list follows tab changes while it is open.
  const auto& entries = tab_overflow_pins ? pinned_overflow : tab_overflow;
  // The list swallows left and right presses itself; otherwise a press on an item would reach the
  // backdrop around it and close the list before the click was complete.
  Div list = div().id("tab-overflow-list").flex_col().w(px(280 * scale)).text_size(px(13 * scale)).p(rems(0.25f)).gap(rems(0.125f))
                 .bg(theme.colors.popover_background).text_color(theme.colors.popover_foreground).border(1)
                 .border_color(theme.colors.border).rounded(6).shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                 .block_mouse()
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                 .on_mouse_down(MouseButton::Right, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  for (const auto& [tab, caption] : entries) {
    list.child(div().id(ElementId("tab-overflow-item", tab.value)).w_full().h(px(26 * scale)).flex_row().items_center()
                   .rounded(4).pad_x(rems(0.5f)).whitespace_nowrap().overflow_hidden().cursor_pointer()
                   .text_color(theme.colors.popover_foreground)
                   .hover([hover = theme.colors.list_hover](StyleBuilder& s) { s.bg(hover); })
                   .on_click([self, tab](const ClickEvent&, Window&) {
                     auto r = self.upgrade();
                     if (!r) return;
                     UiRoot& root = r->get();
                     // The list closes on every pick, whether or not the tab can still be
                     // activated.
                     root.tab_overflow_anchor.reset();
                     root.state.activate_tab(tab);
                     // The workbench record follows the active tab without waiting for the tick.
                     shell::schedule_autosave(root.shell.get());
                     root.refresh();
                   })
                   .child(text(caption).whitespace_nowrap()));
  }
  // Covers the whole window area so that a press anywhere outside the list closes it.
  Div backdrop = div().id("tab-overflow-backdrop").absolute().top(px(0)).left(px(0)).size_full().block_mouse()
                     .on_mouse_down(MouseButton::Left, close).on_mouse_down(MouseButton::Right, close);
  backdrop.child(deferred(anchored().position(*tab_overflow_anchor).margin(8).child(std::move(list))).priority(1));
  return into_any(std::move(backdrop));
}

}  // namespace quibra::ui
