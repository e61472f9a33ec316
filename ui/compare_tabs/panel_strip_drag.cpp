// The window's five dragged sizes: the panel's height, the tab sidebar's
// width and the Repository tab's three; their dividers, the window-level
// listeners that drive a drag, and the panel strip's own resize drag.
#include <cmath>
#include <utility>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/panel_sizes.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/workbench_recording.h"

namespace quibra::ui {

using namespace toolkit;
using panel_sizes::kEpsilon;

namespace {

// True for the dividers dragged up and down. It decides which pointer coordinate counts, and a
// drag's start and its later moves must agree on that.
bool vertical(Divider kind) { return kind == Divider::Panel || kind == Divider::RepositoryDetail; }

// Stores `value` unless it is within a float's epsilon of what is stored.
bool store(float& stored, float value) {
  // The epsilon is absolute, so it absorbs rounding only in shares near 1 or below. At a width of
  // 160 neighbouring floats lie further apart than that, and only an equal value is skipped.
  if (std::abs(stored - value) <= kEpsilon) return false;
  stored = value;
  return true;
}
bool store(std::optional<float>& stored, float value) {
  // An empty share takes any value, so the first drag switches the size from the unscaled height
  // to a share.
  if (stored && std::abs(*stored - value) <= kEpsilon) return false;
  stored = value;
  return true;
}

}  // namespace

// The panel's height in pixels as the stored share or height gives it now, without regard to
// `maximized`. A body or status bar not yet measured reads as 0 and makes available_height fall
// back.
float UiRoot::clamped_panel_height(float viewport_height) const {
  const float s = effective_zoom();
  const float available =
      panel_sizes::available_height(*workbench.body_top, *workbench.status_top, viewport_height, s);
  return panel_sizes::panel_height(workbench.panel_fraction, workbench.panel_height, available, s);
}

float UiRoot::repository_detail_height_px() const {
  const float s = effective_zoom();
  const float viewport = window().viewport_size().height;
  float a = *workbench.repository_view_height;
  // Until the view has been measured its height is estimated: at zoom 1, a viewport of 800 with an
  // open panel of 240 leaves 800 - 200 - 240 = 360.
  if (a <= 1) a = viewport - 200 * s - (workbench.open ? clamped_panel_height(viewport) : 0);
  // Takes off the 8 × zoom that repository_divider gives the divider itself, and keeps at least 1
  // because detail_height may divide by the result.
  const float available = std::max(a - 8 * s, 1.0f);
  return panel_sizes::detail_height(workbench.repository_detail_fraction, workbench.repository_detail_height,
                                    available, s);
}

// Records the pointer and the size at the press; workbench_dragged measures every later move
// against these two. `along` is y for the vertical kinds and x for the others.
void UiRoot::workbench_drag_start(Divider kind, float along) {
  const float s = effective_zoom();
  const Size viewport = window().viewport_size();
  float size = 0;
  switch (kind) {
    case Divider::Panel: size = panel_press_size(); break;
    case Divider::TabSidebar:
      // Stored widths are unscaled, so they are multiplied by the zoom and then clamped. A drag
      // thus starts from the width within its limits, not from a stored one beyond them.
      size = panel_sizes::range(kind, s, viewport.width, 0).clamp(s * workbench.tab_sidebar_width);
      break;
    case Divider::RepositoryTree:
      size = panel_sizes::range(kind, s, viewport.width, 0).clamp(s * workbench.repository_tree_width);
      break;
    case Divider::RepositoryDetail: size = repository_detail_height_px(); break;
    case Divider::RepositoryDetailFiles:
      size = panel_sizes::range(kind, s, viewport.width, 0).clamp(s * workbench.repository_detail_files_width);
      break;
    case Divider::None: return;
  }
  workbench.dragging = kind;
  workbench.drag_start_pointer = along;
  workbench.drag_start_size = size;
  workbench.drag_active = true;
  refresh();
}

void UiRoot::workbench_drag_end() {
  workbench.drag_active = false;
  // Each registered divider calls this on the same release. The exchange lets only the first call
  // after a drag persist and refresh; the others find None and return.
  const Divider was = std::exchange(workbench.dragging, Divider::None);
  if (was == Divider::None) return;
  persist_workbench();
  refresh();
}

void UiRoot::workbench_dragged(Divider kind, float x, float y, float window_width) {
  WorkbenchState& wb = workbench;
  // All dividers listen to the same pointer moves, so a move counts only for the one being
  // dragged.
  if (kind != wb.dragging || !wb.drag_active) return;
  const float s = effective_zoom();
  const float start = wb.drag_start_size;
  // The distance is taken from the press and not from the last move. A pointer that overshoots a
  // limit therefore has to come back to it before the size changes again.
  const float d = (vertical(kind) ? y : x) - wb.drag_start_pointer;
  bool changed = false;
  switch (kind) {
    case Divider::Panel: {
      const float bottom = *wb.status_top > 0 ? *wb.status_top : window().viewport_size().height;
      const float measured = bottom - *wb.body_top;
      // Without measures, the height is chosen so that the starting size is exactly the 0.8 limit:
      // a start of 240 gives 300. The starting share then stays within its range.
      const float available = *wb.body_top > 0 && measured > 1 ? measured : std::max(start, 1.0f) / 0.8f;
      // The panel grows upwards, so the distance is subtracted: from 240 with 600 available, 60 up
      // gives 300 and a share of 0.5.
      const float height = panel_sizes::range(kind, s, window_width, available).clamp(start - d);
      const float fraction = height / available;
      // Dragging a maximized panel ends the maximized state. The share is then written without the
      // epsilon check, and the refresh is due even if the share stays equal, because the state
      // itself changed.
      if (wb.maximized) {
        wb.maximized = false;
        wb.maximize_watch.reset();
        shell::schedule_autosave(shell.get());
        wb.panel_fraction = fraction;
        changed = true;
      } else {
        changed = store(wb.panel_fraction, fraction);
      }
      break;
    }
    case Divider::RepositoryDetail: {
      const float measured = *wb.repository_view_height;
      // The same fallback as for the panel, with the detail's own limit: a start of 180 gives 300,
      // and 0.6 of that is 180 again.
      const float available = measured > 1 ? std::max(measured - 8 * s, 1.0f) : std::max(start, 1.0f) / 0.6f;
      const float height = panel_sizes::range(kind, s, window_width, available).clamp(start - d);
      changed = store(wb.repository_detail_fraction, height / available);
      break;
    }
    case Divider::TabSidebar:
      // Clamped in pixels, then stored without the zoom: at zoom 2, a start of 400 dragged 100 to
      // the right is kept as 250.
      changed = store(wb.tab_sidebar_width, panel_sizes::range(kind, s, window_width, 0).clamp(start + d) / s);
      break;
    case Divider::RepositoryTree:
      changed = store(wb.repository_tree_width, panel_sizes::range(kind, s, window_width, 0).clamp(start + d) / s);
      break;
    case Divider::RepositoryDetailFiles:
      // Dragging left widens the file list on the right.
      changed =
          store(wb.repository_detail_files_width, panel_sizes::range(kind, s, window_width, 0).clamp(start - d) / s);
      break;
    case Divider::None: break;
  }
  if (changed) refresh();
}

// Only the press is tested against the divider's bounds. Moves and the release are taken anywhere
// in the window, so a drag goes on after the pointer has left the thin divider. The bounds are
// those of the paint that registered the listeners.
void UiRoot::register_resize_listeners(Divider kind, Bounds bounds, Window& window) {
  WeakEntity<UiRoot> self = weak_self;
  window.on_mouse_event<MouseDownEvent>([self, kind, bounds](const MouseDownEvent& e, DispatchPhase p, Window&) {
    if (p != DispatchPhase::Bubble || e.button != MouseButton::Left) return;
    const Point at = e.position;
    // The right and bottom edges are outside, so a point shared by two touching areas belongs to
    // one of them.
    if (at.x < bounds.origin.x || at.x >= bounds.origin.x + bounds.size.width || at.y < bounds.origin.y ||
        at.y >= bounds.origin.y + bounds.size.height)
      return;
    if (auto r = self.upgrade()) r->get().workbench_drag_start(kind, vertical(kind) ? at.y : at.x);
  });
  window.on_mouse_event<MouseMoveEvent>([self, kind](const MouseMoveEvent& e, DispatchPhase p, Window& w) {
    if (p != DispatchPhase::Bubble || e.pressed_button != MouseButton::Left) return;
    if (auto r = self.upgrade()) r->get().workbench_dragged(kind, e.position.x, e.position.y, w.viewport_size().width);
  });
  window.on_mouse_event<MouseUpEvent>([self](const MouseUpEvent& e, DispatchPhase p, Window&) {
    if (p != DispatchPhase::Bubble || e.button != MouseButton::Left) return;
    if (auto r = self.upgrade()) r->get().workbench_drag_end();
  });
}

AnyElement UiRoot::panel_resize_handle(float s) {
  const Theme& theme = theme::global(window().app()).active;
  WeakEntity<UiRoot> self = weak_self;
  return into_any(div().id("panel-resize-handle").relative().w_full().h(px(4 * s)).flex_none()
                      .bg(theme.colors.muted_background).cursor(CursorStyle::ResizeUpDown)
                      .hover([c = theme.colors.primary_background.with_alpha(0.5f)](StyleBuilder& st) { st.bg(c); })
                      .child(canvas([self](const Bounds& b, Window& w) {
                               if (auto r = self.upgrade()) r->get().register_resize_listeners(Divider::Panel, b, w);
                             }).absolute().top(px(0)).left(px(0)).size_full()));
}

AnyElement UiRoot::tab_sidebar_resize_listeners() {
  WeakEntity<UiRoot> self = weak_self;
  // Draws nothing itself; the grab area is as large as the element this is placed in.
  return into_any(canvas([self](const Bounds& b, Window& w) {
                    if (auto r = self.upgrade()) r->get().register_resize_listeners(Divider::TabSidebar, b, w);
                  }).size_full());
}

AnyElement UiRoot::repository_divider(Divider kind) {
  const Theme& theme = theme::global(window().app()).active;
  const float s = effective_zoom();
  WeakEntity<UiRoot> self = weak_self;
  const char* id = kind == Divider::RepositoryTree     ? "repository-divider-tree"
                   : kind == Divider::RepositoryDetail ? "repository-divider-detail"
                                                       : "repository-divider-files";
  Div d = div().id(ElementId(std::string_view(id))).relative().flex_none()
              .hover([c = theme.colors.primary_background.with_alpha(0.5f)](StyleBuilder& st) { st.bg(c); });
  // The detail's divider lies across its column and is 8 × zoom high; the other two stand upright
  // and are as wide.
  if (kind == Divider::RepositoryDetail)
    d.w_full().h(px(8 * s)).cursor(CursorStyle::ResizeUpDown);
  else
    d.h_full().w(px(8 * s)).cursor(CursorStyle::ResizeLeftRight);
  d.child(canvas([self, kind](const Bounds& b, Window& w) {
            if (auto r = self.upgrade()) r->get().register_resize_listeners(kind, b, w);
          }).absolute().top(px(0)).left(px(0)).size_full());
  return into_any(std::move(d));
}

AnyElement UiRoot::strip_listeners() {
  WeakEntity<UiRoot> self = weak_self;
  // The canvas has no size because its bounds are unused; it is there only to register the
  // listeners when painted.
  return into_any(canvas([self](const Bounds&, Window& w) {
                    w.on_mouse_event<MouseMoveEvent>([self](const MouseMoveEvent& e, DispatchPhase p, Window& win) {
                      if (p != DispatchPhase::Bubble) return;
                      auto r = self.upgrade();
                      if (!r) return;
                      UiRoot& root = r->get();
                      WorkbenchState& wb = root.workbench;
                      if (!wb.strip_press) return;
                      // A move without the left button means the press is over, so it is forgotten
                      // and cannot turn into a drag later.
                      if (e.pressed_button != MouseButton::Left) {
                        wb.strip_press.reset();
                        return;
                      }
                      // Less than 4 pixels up or down still counts as a click on the strip.
                      // Sideways movement is not looked at, so a tab can be dragged along the
                      // strip.
                      if (std::abs(e.position.y - *wb.strip_press) < 4) return;
                      // Emptying the press makes this start happen once. Later moves are left to
                      // the Divider::Panel listeners from register_resize_listeners, which also
                      // end the drag.
                      const float pressed_at = *std::exchange(wb.strip_press, std::nullopt);
                      wb.dragging = Divider::Panel;
                      wb.drag_start_pointer = pressed_at;
                      wb.drag_start_size = root.panel_press_size();
                      wb.drag_active = true;
                      root.refresh();
                      // Applies the current move at once, measured from the press: pressed at 500
                      // and now at 494, the panel grows by 6 and the threshold's pixels are not
                      // lost.
                      root.workbench_dragged(Divider::Panel, e.position.x, e.position.y, win.viewport_size().width);
                    });
                    w.on_mouse_event<MouseUpEvent>([self](const MouseUpEvent& e, DispatchPhase p, Window&) {
                      if (p != DispatchPhase::Bubble || e.button != MouseButton::Left) return;
                      if (auto r = self.upgrade()) r->get().workbench.strip_press.reset();
                    });
                  }).absolute().top(px(0)).left(px(0)).size(px(0)));
}

}  // namespace quibra::ui
