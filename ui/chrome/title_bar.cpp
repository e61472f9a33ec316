// The title bar, in its first form: the program's name, a stretch that moves
// the window, and the three window buttons. The menus, pinned tabs and
// palette field come with the window chrome's work.
#include <algorithm>
#include <cmath>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

AnyElement UiRoot::title_bar(const TabFrame&) {
  const float s = effective_zoom();
  const float h = std::max(34 * s, 28.0f);
  const float button_w = h / 34 * 35;
  const Theme& theme = theme::global(window().app()).active;
  toolkit::Application* app = app_;
  const WindowId id = window_id_;

  const float icon = std::round(16 * s);
  auto button = [&](toolkit::ElementId element_id, const char* icon_path, std::function<void(Window&)> act, Rgba hover) {
    return div().id(element_id).w(px(button_w)).h(px(h)).flex().items_center().justify_center()
        .hover([hover](StyleBuilder& st) { st.bg(hover); })
        .on_click([act = std::move(act)](const ClickEvent&, Window& w) { act(w); })
        .child(svg_asset(icon_path).w(px(icon)).h(px(icon)).flex_none());
  };
  Div bar = div().id("title-bar").flex_row().items_center().w_full().h(px(h)).flex_none()
                .bg(theme.colors.muted_background).border_b(1).border_color(theme.colors.border);
  bar.child(div().pl(px(12)).pr(px(12)).font_weight(600).child("Quibra"));
  bar.child(div().id("title-bar-gap").flex_1().h_full()
                .on_mouse_down(MouseButton::Left, [](const MouseDownEvent& e, Window& w) {
                  if (e.click_count == 2)
                    w.platform_window().toggle_maximized();
                  else
                    w.platform_window().start_window_move();
                }));
  bar.child(button("window-minimize", "icons/window-minimize.svg", [](Window& w) { w.platform_window().minimize(); },
                   theme.colors.secondary_hover));
  bar.child(button("window-maximize", "icons/window-maximize.svg", [](Window& w) { w.platform_window().toggle_maximized(); },
                   theme.colors.secondary_hover));
  // Closing asks the should-close listeners, as the window manager's close does.
  bar.child(button("window-close", "icons/window-close.svg", [app, id](Window&) { app->request_close(id); },
                   theme.colors.danger_background));
  return into_any(std::move(bar));
}

}  // namespace quibra::ui
