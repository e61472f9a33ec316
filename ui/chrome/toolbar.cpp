// The toolbar. It comes with the window chrome's work; until then a compare
// or explorer tab gets the filter button alone.
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/filters_view.h"

namespace quibra::ui {

using namespace toolkit;

AnyElement UiRoot::toolbar(float, float height) {
  Div bar = div().id("toolbar").relative().w_full().h(px(0));
  const app::TabId tab = state.tabs().active_tab().id;
  // The panel belongs to the tab it was opened for; on another it would
  // keep the keys while nothing shows it.
  if (panels.filters && filters_tab != tab && !filters_in_settings()) filters_close();
  if (!compare_tabs.contains(tab) && !explorer_tabs.contains(tab)) return into_any(std::move(bar));
  const Theme& theme = theme_of(*window_);
  const float scale = effective_zoom();
  WeakEntity<UiRoot> self = weak_self;
  Div button = div().id("session-toolbar-filter").flex_row().items_center().gap(px(4 * scale))
                   .h(px(24 * scale)).pad_x(px(8 * scale)).rounded(4).cursor_pointer().whitespace_nowrap()
                   .text_size(px(13 * scale)).text_color(theme.colors.muted_foreground)
                   .hover([c = theme.colors.list_hover](StyleBuilder& b) { b.bg(c); })
                   .child(truncate_middle(filter_in_force().label, 22))
                   .child(svg_asset("icons/chevron-down.svg").size(px(12 * scale)))
                   // The tab row under it hears nothing of the press.
                   .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                   .on_click([self](const ClickEvent&, Window&) {
                     auto r = self.upgrade();
                     if (!r) return;
                     if (r->get().panels.filters)
                       r->get().filters_close();
                     else
                       r->get().filters_open();
                   });
  if (panels.filters) button.bg(theme.colors.list_active);
  const float below = height - filters->trigger_bounds->bottom() - 16;
  // It takes no height of its own, so the rows below keep their place: the
  // button stands at the end of the tab row above (in the location row with
  // the tabs at the side).
  Div place = div().absolute().right(px(8));
  if (settings.snapshot().workbench.vertical_tabs)
    place.top(px(4));
  else
    place.bottom(px(6 * scale));
  place.child(filters_popover("filters-popover", into_any(std::move(button)), below));
  bar.child(std::move(place));
  return into_any(std::move(bar));
}

}  // namespace quibra::ui
