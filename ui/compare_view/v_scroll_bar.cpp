// An explorer panel's vertical bar: the shared drag scheme along its height,
// and the wheel over it, through the window's latch, as the panel's own.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/explorer/row_window.h"

namespace quibra::ui {

using app::TabId;
using toolkit::DispatchPhase;
using toolkit::Window;

using explorer_view::kPanelScroller;

std::optional<toolkit::AnyElement> UiRoot::v_scroll_bar(TabId tab, uint8_t panel, double scroll_px,
                                                        double range_px) {
  // Written as a negated comparison so that a NaN range gives no bar either, just like zero or a
  // negative one.
  if (!(range_px > 0)) return std::nullopt;
  const float t = h_scroll_bar::thickness(effective_zoom());
  const float rows = entry_row_height();
  const toolkit::Rgba fg = toolkit::theme_of(*window_).colors.foreground;
  // Each opacity is a share of the foreground's own alpha, so a translucent theme colour gives a
  // fainter bar.
  const toolkit::Rgba track_colour = fg.with_alpha(0.06f * fg.a), thumb_colour = fg.with_alpha(0.5f * fg.a);
  const uint64_t box = h_scroll_bar::hitbox_id(BarKind::Vertical, tab, panel);
  // The listeners can outlive this call, so they capture a weak handle and look the root up again
  // when an event arrives.
  toolkit::WeakEntity<UiRoot> weak = weak_self;
  auto latch = scroll_latch;
  auto canvas = toolkit::canvas<bool>(
      [box](const toolkit::Bounds& b, Window& w) {
        w.insert_hitbox(box, b, true);
        return true;
      },
      [=](const toolkit::Bounds& b, bool&, Window& w) {
        // Worked out at paint time, because the height of the track is known only once layout has
        // given the bounds.
        const Thumb th = thumb_geometry(b.size.height, range_px, scroll_px);
        const toolkit::Corners round = toolkit::Corners::all(t / 2);
        w.scene().quad({b, track_colour, {}, {}, round});
        w.scene().quad({toolkit::Bounds{{b.origin.x, b.origin.y + float(th.top)}, {b.size.width, float(th.length)}},
                        thumb_colour, {}, {}, round});
        h_scroll_bar::register_drag_listeners(w, weak, BarKind::Vertical, tab, panel, box, b, float(th.top),
                                              float(th.length));
        w.on_mouse_event<toolkit::ScrollWheelEvent>(
            [=](const toolkit::ScrollWheelEvent& e, DispatchPhase p, Window& w) {
              if (p != DispatchPhase::Bubble || !w.is_hovered(box)) return;
              // When the latch refuses this panel, the event is stopped here without scrolling, so
              // it does not pass on to handlers behind the bar.
              if (latch && !latch->admit(toolkit::Scroller{kPanelScroller, tab.value, panel, "explorer panel"})) {
                w.stop_propagation();
                return;
              }
              const bool lines = e.delta.unit == toolkit::ScrollDelta::Unit::Lines;
              // Wheels that report lines are converted by the row height: 3 lines over 20 px rows
              // make 60 px. Other deltas are used as they are.
              const float delta = lines ? e.delta.delta.y * rows : e.delta.delta.y;
              if (delta == 0 || std::isnan(delta)) return;
              if (auto root = weak.upgrade()) root->get().explorer_scrolled(tab, panel, e, -delta);
            });
      });
  return toolkit::into_any(toolkit::div()
                               .id(fmt::format("v-scroll-bar-{}", panel))
                               .absolute()
                               .top(toolkit::px(0))
                               .right(toolkit::px(0))
                               .w(toolkit::px(t))
                               .h_full()
                               .child(std::move(canvas).size_full()));
}

void UiRoot::vscroll_dragged(TabId tab, uint8_t panel, float pointer, float thumb, float track) {
  const BarDrag& drag = bar_drag(BarKind::Vertical);
  // Ignores a drag held by another tab or panel, and rules out an index above 1 before it is used
  // on the panels below.
  if (!drag.holds(tab, panel) || panel > 1) return;
  const std::optional<float> fraction = h_scroll_bar::bar_fraction(pointer, drag.grab, thumb, track);
  if (!fraction) return;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.panels[panel]) return;
  const ExplorerPanel& p = *it->second.panels[panel];
  // The range includes half a row past the last one and does not go below zero. With 1000 px of
  // rows, 20 px each, and a 400 px viewport it is 610, so a fraction of 0.5 scrolls to 305.
  const double range = std::max(p.rows_height + double(entry_row_height()) * 0.5 - double(p.viewport_height), 0.0);
  explorer_set_scroll(tab, panel, double(*fraction) * range);
}

}  // namespace quibra::ui
