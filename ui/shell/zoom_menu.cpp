// The user zoom: setting it to whole percents, the text menu's slider on a
// scale of 0.5 × 4^p, and its "100%" mark.
#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/window.h"
#include "ui/compare_view/text_menu.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/slider_panel.h"

namespace quibra::ui {

namespace {

// Zooms are compared through this, as whole percents, so float noise or a stored 1.004 counts as
// 100.
long percent(float zoom) { return std::lround(double(zoom) * 100); }

}  // namespace

void UiRoot::set_zoom(float zoom) {
  // Rounding comes before the clamp: 1.006 becomes 100.6, then 101, then 1.01, while 0.3 ends at
  // 0.5.
  const float rounded = float(std::clamp(std::round(double(zoom) * 100) / 100, 0.5, 2.0));
  if (percent(rounded) == percent(settings.snapshot().font.scale)) return;
  settings.update([&](app::settings::Settings& s) { s.font.scale = rounded; });
  assert_theme_font_scale();
  // The user zoom is shared by the whole application, so every open window is redrawn, not just
  // this root's.
  for (toolkit::WindowId w : app_->windows())
    if (toolkit::Window* window = app_->window(w)) window->refresh();
}

std::pair<toolkit::Slider, toolkit::Subscription> UiRoot::new_zoom_slider() {
  toolkit::Slider slider(0, 1, 0.001, text_menu::zoom_position(settings.snapshot().font.scale));
  // The weak handle keeps the callback from holding the root alive; once the root is gone, a move
  // does nothing.
  toolkit::Subscription subscription = slider.on_change([weak = weak_self](double p, toolkit::Window&) {
    if (auto self = weak.upgrade()) self->get().text_zoom_slider_changed(p);
  });
  return {std::move(slider), std::move(subscription)};
}

void UiRoot::text_zoom_slider_changed(double position) {
  set_zoom(text_menu::zoom_at(position));
  // Needed even when set_zoom returns early: near 0.5 one slider step is about 0.07 percent, so
  // several steps share a stored percent.
  refresh();
}

std::vector<slider_panel::SliderMark> UiRoot::zoom_marks(toolkit::Slider& slider, float zoom_factor) {
  const bool at_100 = percent(settings.snapshot().font.scale) == 100;
  toolkit::Div reset = slider_panel::mark_button(window(), "zoom-reset", "100%", at_100, true, zoom_factor);
  reset.on_mouse_down(toolkit::MouseButton::Left,
                      [weak = weak_self, slider](const toolkit::MouseDownEvent&, toolkit::Window& w) mutable {
                        // Comes before the check on the root, so the press is consumed even when
                        // the root is gone.
                        w.stop_propagation();
                        auto self = weak.upgrade();
                        if (!self) return;
                        self->get().set_zoom(1.0f);
                        // Half way is 100%, as 0.5 × 4^0.5 = 1.
                        slider.set_value(0.5);
                        self->get().refresh();
                      });
  std::vector<slider_panel::SliderMark> marks;
  marks.push_back({0.5, toolkit::into_any(std::move(reset))});
  return marks;
}

}  // namespace quibra::ui
