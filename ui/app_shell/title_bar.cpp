// The title bar, in its first form: the program's name, a stretch that moves
// the window, and the three window buttons. The menus, pinned tabs, palette
// field and icons come with the window chrome's work.
#include <algorithm>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

AnyElement UiRoot::title_bar(const TabFrame&) {
  const float s = effective_zoom();
  const float h = std::max(34 * s, 28.0f);
  const float button_w = h / 34 * 35;
  const Theme& theme = theme::global(window().app()).active;
  toolkit::Application* app = app_;
  const WindowId id = window_id_;

  auto button = [&](const char* element_id, const char* label, std::function<void(Window&)> act, Rgba hover) {
    return div().id(element_id).w(px(button_w)).h(px(h)).flex().items_center().justify_center()
        .hover([hover](StyleBuilder& st) { st.bg(hover); })
        .on_click([act = std::move(act)](const ClickEvent&, Window& w) { act(w); })
        .child(label);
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
  bar.child(button("window-minimize", "\u2212", [](Window& w) { w.platform_window().minimize(); },
                   theme.colors.secondary_hover));
  bar.child(button("window-maximize", "\u25a1", [](Window& w) { w.platform_window().toggle_maximized(); },
                   theme.colors.secondary_hover));
  // Closing asks the should-close listeners, as the window manager's close does.
  bar.child(button("window-close", "\u00d7", [app, id](Window&) { app->request_close(id); },
                   theme.colors.danger_background));
  return into_any(std::move(bar));
}

}  // namespace quibra::ui
