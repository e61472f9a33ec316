// The tab strip's own pieces: the new-tab button runs "tab.new". The
// layout probe and tab links are empty until the links are built.
#include <string>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

bool UiRoot::tab_is_linked(app::TabId) const { return false; }

AnyElement UiRoot::tab_layout_probe() { return into_any(div().absolute().size(px(0))); }

AnyElement UiRoot::new_tab_button() {
  const float s = effective_zoom();
  const Theme& theme = theme::global(window().app()).active;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  return into_any(div().id("tab-new").w(px(28 * s)).h(px(28 * s)).flex().items_center().justify_center()
                      .rounded(4 * s).cursor_pointer()
                      .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
                      .tooltip([](Window& w) { return into_any(tooltip_content(w, "New Tab")); })
                      .on_click([self](const ClickEvent&, Window&) {
                        auto r = self.upgrade();
                        if (!r) return;
                        // A success re-applies the font scale and redraws every
                        // window; a failure's message is dropped.
                        (void)r->get().execute_command(ActionTriggerSource::Pointer, "tab.new");
                        r->get().refresh();
                      })
                      .child(svg_asset("icons/plus.svg").color(theme.colors.muted_foreground).size(px(16 * s))));
}

// The strip's empty space: a right press there opens the strip's menu.
AnyElement UiRoot::tab_strip_space(int orientation, float scale) {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  Div space = div().id("tab-strip-space").flex_1().on_mouse_down(
      MouseButton::Right, [self](const MouseDownEvent& e, Window& w) {
        w.stop_propagation();
        if (auto r = self.upgrade()) r->get().open_tab_strip_menu(e.position);
      });
  if (orientation == 0)
    space.h_full().min_w(px(0));
  else
    space.w_full().min_h(px(24 * scale));
  return into_any(std::move(space));
}

std::optional<std::string> UiRoot::repository_caption_summary(app::TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return std::nullopt;
  return it->second.caption_summary;
}

}  // namespace quibra::ui
