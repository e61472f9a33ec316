// A drag resting near the top or bottom edge of an explorer panel scrolls
// it, so that folders out of view can be reached: after a short wait, and
// faster the nearer the pointer is to the edge. Every step that scrolled
// replays the pointer on the next frame, so the target under it follows the
// rows that pass.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "toolkit/window.h"
#include "ui/explorer/state.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace {

constexpr std::chrono::milliseconds kEdgeStepPeriod{16};
// A drag passing over the edge on its way elsewhere does not scroll.
constexpr std::chrono::milliseconds kEdgeDwell{350};
// Pixels per second at the zone's inner boundary and at the panel's edge.
constexpr double kEdgeSlowest = 90;
constexpr double kEdgeFastest = 900;
constexpr double kEdgeFirstStep = 0.016;
// A stalled frame does not jump the view.
constexpr double kEdgeLongestStep = 0.1;

// A toolkit drag, or files from another program over the window.
bool edge_drag_alive(const UiRoot& r) { return r.window().has_active_drag() || r.files_dragged_over; }

// Ends the task; false so that no further step is scheduled.
bool edge_task_ends(UiRoot& r) {
  r.drop_edge_pump_running = false;
  return false;
}

// One step of the task; false once it ends.
bool edge_step(UiRoot& r) {
  if (!edge_drag_alive(r)) {
    r.explorer_drop_edge.reset();
    return edge_task_ends(r);
  }
  if (!r.explorer_drop_edge) return edge_task_ends(r);
  UiRoot::DropEdge& edge = *r.explorer_drop_edge;
  const ScrollClock::time_point now = r.now();
  if (edge.speed == 0 || now - edge.started < kEdgeDwell) return true;
  const double depth = std::min(std::abs(double(edge.speed)), 1.0);
  const double pixels_per_second = std::copysign(depth * (kEdgeFastest - kEdgeSlowest) + kEdgeSlowest, edge.speed);
  const double dt = edge.last_tick
                        ? std::min(std::chrono::duration<double>(now - *edge.last_tick).count(), kEdgeLongestStep)
                        : kEdgeFirstStep;
  edge.last_tick = now;
  const app::TabId tab = edge.tab;
  const uint8_t side = edge.side;
  const std::optional<double> before = r.explorer_scroll_y(tab, side);
  if (!before) return edge_task_ends(r);
  r.explorer_set_scroll(tab, side, *before + pixels_per_second * dt);
  const std::optional<double> after = r.explorer_scroll_y(tab, side);
  if (!after) return edge_task_ends(r);
  if (std::abs(*after - *before) <= std::numeric_limits<double>::epsilon()) {
    // At the panel's end: a move within the zone starts a new wait.
    r.explorer_drop_edge.reset();
    return edge_task_ends(r);
  }
  r.drop_edge_replay_owed = true;
  r.refresh();
  return true;
}

void schedule_edge_step(toolkit::WeakEntity<UiRoot> self, toolkit::Application* app) {
  app->executor()
      .timer(kEdgeStepPeriod,
             [self, app] {
               auto root = self.upgrade();
               if (!root) return;  // the window went, and the task with it
               const bool more = app->app().update([&] { return edge_step(root->get()); });
               if (more) schedule_edge_step(self, app);
             })
      .detach();
}

}  // namespace

void UiRoot::explorer_drop_edge_at(app::TabId tab, uint8_t side, float y, float top, float bottom) {
  // The edges themselves are inside.
  if (y < top || y > bottom) {
    explorer_drop_edge.reset();
    return;
  }
  const float depth = std::min(std::max(entry_row_height(), 24.0f) * 1.5f, (bottom - top) / 3);
  if (!(depth > 0)) {
    explorer_drop_edge.reset();
    return;
  }
  float speed = 0;
  if (y < top + depth)
    speed = -(top + depth - y) / depth;
  else if (y > bottom - depth)
    speed = (y - (bottom - depth)) / depth;
  if (speed == 0) {
    explorer_drop_edge.reset();
    return;
  }
  // Deeper into the same zone keeps the wait running; the other zone or
  // another panel starts it again.
  if (explorer_drop_edge && explorer_drop_edge->tab == tab && explorer_drop_edge->side == side &&
      std::signbit(explorer_drop_edge->speed) == std::signbit(speed))
    explorer_drop_edge->speed = speed;
  else
    explorer_drop_edge = DropEdge{now(), std::nullopt, tab, side, speed};
  ensure_explorer_drop_edge_pump();
}

std::optional<double> UiRoot::explorer_scroll_y(app::TabId tab, uint8_t side) const {
  if (side >= 2) return std::nullopt;
  const auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return std::nullopt;
  return it->second.panels[side]->panel->scroll_y;
}

void UiRoot::ensure_explorer_drop_edge_pump() {
  if (drop_edge_pump_running) return;
  drop_edge_pump_running = true;
  schedule_edge_step(weak_self, app_);
}

void UiRoot::explorer_drop_edge_replay(toolkit::Window& window) {
  if (!std::exchange(drop_edge_replay_owed, false)) return;
  // After the frame: the move is judged against the rows it laid out.
  window.defer([self = weak_self, alive = window.lifetime(), w = &window] {
    auto root = self.upgrade();
    if (!root || alive.expired()) return;
    const toolkit::Point at = w->mouse_position();
    if (w->has_active_drag())
      (void)w->dispatch_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, w->modifiers()});
    else if (root->get().files_dragged_over)
      (void)w->dispatch_input(toolkit::FileDropEvent{toolkit::FileDropEvent::Kind::Pending, at, {}});
  });
}

}  // namespace quibra::ui
