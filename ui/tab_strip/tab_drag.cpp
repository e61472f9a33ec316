// Dragging a tab with the left button: the press, the moves that start and
// track the drag across the application's windows, and the release that
// reorders, pins, unpins, moves the tab into another window or detaches it.
#include "ui/tab_strip/tab_drag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_geometry.h"
#include "ui/tab_strip/drop.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_pins.h"
#include "ui/tab_strip/x11/tab_drag_os.h"
#include "ui/tab_strip/x11/tab_move_os.h"

namespace quibra::ui {

using namespace toolkit;

namespace tab_drag {

namespace {

WindowUnder& window_under_hook() {
  static WindowUnder hook;
  return hook;
}

// What the window system calls the window: the X11 id, or the application's
// own id when a hook stands in for the window system.
std::optional<uint64_t> native_id(Window& w, toolkit::WindowId id) {
  if (window_under_hook()) return id;
  return w.platform_window().x11_window();
}

// No value means the window is unknown, and tab_drag_track then keeps its own viewport test. A
// hook must answer with the application's own window ids, since native_id returns those while one
// is set.
std::optional<uint64_t> native_under(Window& w, int16_t x, int16_t y) {
  if (auto& hook = window_under_hook()) return hook(x, y);
  if (!w.platform().is_x11()) return std::nullopt;
  return tab_drag_os::x11::window_at_below(std::nullopt, x, y);
}

}  // namespace

void set_window_under(WindowUnder under) { window_under_hook() = std::move(under); }

// Reads the environment, not the platform in use: an X11 window counts too when the session sets
// the variable. An empty value counts as unset.
bool wayland() {
  const char* v = std::getenv("WAYLAND_DISPLAY");
  return v && *v;
}

void trace(std::string_view event) {
  const char* path = std::getenv("QUIBC_TAB_DRAG_TRACE");
  if (!path || !*path) return;
  // The line goes only into a regular file of the user's own: never through
  // a link, never into a device or someone else's file. Without O_NONBLOCK
  // a FIFO with no reader would hold the interface thread in open().
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st {};
  // Checked on the open descriptor rather than the path, so the answer holds for the very file
  // written below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::max<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), 0);
    std::string line = "t=" + std::to_string(ms) + " " + std::string(event) + "\n";
    const char* p = line.data();
    size_t left = line.size();
    // write() may take part of the line or be interrupted by a signal; the loop goes on from where
    // it stopped and gives up on any other failure.
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
  }
  ::close(fd);
}

// The window's corner in device pixels, with the scale: a logical origin of (100, 50) at scale 2
// gives (200, 100, 2).
HitOrigin hit_origin(Window& window) {
  const double f = window.platform_window().scale_factor();
  const Point o = window.platform_window().bounds().origin;
  return {double(o.x) * f, double(o.y) * f, f};
}

// The hook keeps a reference to `app`, which must outlive the subscription added to `hooks`.
void install_escape(Application& app, std::vector<Subscription>& hooks) {
  hooks.push_back(KeyHooks::of(app.app()).intercept([&app](const KeystrokeEvent& e, Window& w) {
    if (e.keystroke.key != "escape") return;
    auto shell = AppShell::of(app.app());
    if (!shell) return;
    // The drag is taken out even if it has not started, so later moves of that press find none.
    // Only a started drag uses up the key; otherwise Escape goes on to other handlers.
    std::optional<TabDrag> drag = std::exchange(shell->get().tab_drag, std::nullopt);
    if (!drag || !drag->started) return;
    // Nothing moves back: the tab stays where it is, still active.
    for (const WindowEntry& entry : std::vector(shell->get().windows)) {
      if (entry.window != drag->origin_window && entry.window != drag->hover_window) continue;
      if (auto root = entry.root.upgrade()) {
        (void)root->get().state.settle_empties();
        root->get().refresh();
      }
    }
    w.stop_propagation();
  }));
}

}  // namespace tab_drag

namespace {

Point window_origin(Window& w) { return w.platform_window().bounds().origin; }

}  // namespace

// Gives a copy, and only in the window the drag began in, so the move and release handlers of
// other windows do nothing. Changes to the copy are lost unless handed back through set_tab_drag.
std::optional<TabDrag> UiRoot::tab_drag() const {
  if (shell->tab_drag && shell->tab_drag->origin_window == window_id_) return shell->tab_drag;
  return std::nullopt;
}

void UiRoot::set_tab_drag(std::optional<TabDrag> drag) { shell->tab_drag = std::move(drag); }

// The canvas has no size because its listeners are set on the window and take moves and releases
// wherever they are reported. Acting in the bubble phase alone handles each event once, and the
// weak handle lets an event that outlives the root pass.
AnyElement UiRoot::tab_drag_listeners() {
  WeakEntity<UiRoot> self = weak_self;
  return into_any(canvas([self](const Bounds&, Window& w) {
                    w.on_mouse_event<MouseMoveEvent>([self](const MouseMoveEvent& e, DispatchPhase p, Window&) {
                      if (p != DispatchPhase::Bubble || e.pressed_button != MouseButton::Left) return;
                      if (auto r = self.upgrade()) r->get().tab_drag_moved(e.position);
                    });
                    w.on_mouse_event<MouseUpEvent>([self](const MouseUpEvent& e, DispatchPhase p, Window&) {
                      if (p != DispatchPhase::Bubble || e.button != MouseButton::Left) return;
                      if (auto r = self.upgrade()) r->get().tab_drag_released(e.position);
                    });
                  })
                      .id("tab-drag-listeners")
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size(px(0)));
}

// Records the press against the layout of the last drawn frame. A tab not found there keeps a zero
// grab offset and size, which drop placement takes as held by its centre. The drag is stored
// unstarted; tab_drag_moved starts it.
void UiRoot::tab_drag_pressed(app::TabId tab, Point at) {
  TabDrag drag;
  drag.tab = tab;
  drag.origin_window = window_id_;
  {
    const TabLayout& layout = *tab_layout;
    const TabBounds* found = nullptr;
    for (const auto* list : {&layout.tabs, &layout.pins}) {
      for (const TabBounds& b : *list)
        if (b.tab == tab) {
          found = &b;
          break;
        }
      if (found) break;
    }
    if (found) {
      drag.grab_offset = at - found->bounds.origin;
      drag.tab_size = found->bounds.size;
    }
    if (!layout.tabs.empty())
      drag.strip_origin = layout.tabs.front().bounds.origin;
    else if (layout.strip_area)
      drag.strip_origin = layout.strip_area->origin;
  }
  const std::vector<app::Tab>& tabs = state.tabs().tabs();
  if (auto index = state.tabs().index_of(tab)) {
    drag.may_leave = !tabs[*index].is_empty();
    std::map<app::TabId, std::string> summaries;
    for (const app::Tab& t : tabs)
      if (t.context.get<app::RepositoryContext>())
        if (auto s = repository_caption_summary(t.id)) summaries.emplace(t.id, std::move(*s));
    auto captioned = tab_labels.refresh(tabs, summaries);
    // Copied before the next line moves the record away.
    drag.caption_lines = captioned[*index].second.caption;
    drag.snapshot = std::move(captioned[*index]);
  }
  drag.press_at = drag.pointer_at = at;
  drag.window_size = window().viewport_size();
  set_tab_drag(std::move(drag));
}

// Works on a copy of the drag and stores it again on each path that keeps the drag alive. Until
// the pointer has gone the start distance, only its position is updated, so a slightly shaky click
// stays a click.
void UiRoot::tab_drag_moved(Point at) {
  std::optional<TabDrag> drag = tab_drag();
  if (!drag) return;
  drag->pointer_at = at;
  if (!drag->started) {
    const float dx = at.x - drag->press_at.x, dy = at.y - drag->press_at.y;
    if (dx * dx + dy * dy < tab_drag::kStartDistance * tab_drag::kStartDistance) {
      set_tab_drag(std::move(drag));
      return;
    }
    drag->started = true;
    (void)state.pick_up_tab(drag->tab);
  }
  const std::optional<WindowId> before = drag->hover_window;
  tab_drag_track(*drag);
  const std::optional<WindowId> after = drag->hover_window;
  // Past the strip with the button still held, the tear-off takes over;
  // without a pointer to ask, letting go detaches the tab instead.
  if (drag->tear_armed)
    if (auto pointer = tab_move_os::x11::query(); pointer && pointer->left_held()) {
      if (tear_off_allowed(*drag)) {
        TabDrag ended = *drag;
        // The shared drag is cleared before the tear-off begins with its own copy. Returning
        // afterwards matters: the set_tab_drag below would bring the ended drag back.
        tab_drag_end(ended);
        tear_off_start(std::move(ended));
        return;
      }
      drag->tear_armed = false;
    }
  set_tab_drag(std::move(drag));
  refresh();
  // The window just left is repainted as well as the one entered, or it would go on showing a
  // landing place.
  repaint_other_windows({before, after});
}

// Runs on the root of the window under the pointer, so layout, zoom and window id are that
// window's, and `at` must be in its coordinates. For a tab from elsewhere `tab` is kPlaceholder,
// which leaves none of the window's own tabs out of the count.
std::optional<DropTarget> UiRoot::tab_drop_target(app::TabId tab, const TabDrag& drag, Point at) {
  if (!drag.started) return std::nullopt;
  const float s = effective_zoom();
  const float pill = drag.snapshot ? tab_pins::pill_width_of(drag.snapshot->second.caption, s) : 0;
  auto found = tab_drag::drop::drop_target(*tab_layout, tab, drag.grab_offset, drag.tab_size, pill, at);
  if (!found) return std::nullopt;
  return DropTarget{window_id_, found->index, found->zone};
}

// Works out afresh which window lies under the pointer, where the tab would land there and whether
// letting go would detach it. It changes only the drag passed in; the caller stores it.
void UiRoot::tab_drag_track(TabDrag& drag) {
  struct Other {
    WindowId window;
    Point local;
    Entity<UiRoot> root;
  };
  enum class Under : uint8_t { None, This, Other };
  Under under = Under::None;
  std::optional<Other> other;
  Window& w = window();
  const Size size = w.viewport_size();
  const Point p = drag.pointer_at;
  if (p.x >= 0 && p.x < size.width && p.y >= 0 && p.y < size.height) under = Under::This;
  if (!tab_drag::wayland()) {
    const double f = w.platform_window().scale_factor();
    const Point origin = window_origin(w);
    // Windows may differ in scale, so positions are compared in device pixels. A pointer at (20,
    // 10) in a window at (100, 50) with scale 2 is at (240, 120); in a window at (80, 40) with
    // scale 1 that is (160, 80).
    const double sx = (double(origin.x) + p.x) * f, sy = (double(origin.y) + p.y) * f;
    if (auto at = tab_x11::to_i16(sx, sy))
      if (auto found = tab_drag::native_under(w, at->first, at->second)) {
        if (found == tab_drag::native_id(w, window_id_)) {
          under = Under::This;
        } else {
          // Another window covers the pointer even if it is inside this viewport. It stays None
          // for another application's window, or when the tab may not leave.
          under = Under::None;
          if (drag.may_leave)
            for (const WindowEntry& entry : shell->windows) {
              if (entry.window == window_id_) continue;
              auto root = entry.root.upgrade();
              if (!root) continue;
              Window& ow = root->get().window();
              if (tab_drag::native_id(ow, entry.window) != found) continue;
              const double of = ow.platform_window().scale_factor();
              const Point oo = window_origin(ow);
              const Point local{float((sx - double(oo.x) * of) / of), float((sy - double(oo.y) * of) / of)};
              other = Other{entry.window, local, *root};
              under = Under::Other;
              break;
            }
        }
      }
  }

  drag.drop_target.reset();
  drag.hover_window.reset();
  // Away from this window the pointer counts as beyond the strip. Inside it, only the side past
  // the strip does: below a horizontal one, or right of a side list and not above its top. Without
  // a recorded strip area it never does.
  bool beyond = true;
  if (under == Under::This) {
    drag.drop_target = tab_drop_target(drag.tab, drag, p);
    drag.hover_window = window_id_;
    drag.hover_point = p;
    beyond = false;
    if (const auto& area = tab_layout->strip_area) {
      const float margin = tab_drag::kBeyondStrip * effective_zoom();
      if (!tab_layout->vertical)
        beyond = p.y > area->bottom() + margin;
      else
        beyond = p.y >= area->top() && p.x > area->right() + margin;
    }
  } else if (under == Under::Other) {
    drag.drop_target = other->root->tab_drop_target(tab_bar::kPlaceholder, drag, other->local);
    drag.hover_window = other->window;
    drag.hover_point = other->local;
  }
  // On Wayland this stays false, so a release off every target leaves the tab in its window.
  drag.tear_armed = drag.may_leave && !tab_drag::wayland() && !drag.drop_target && beyond;
}

void UiRoot::tab_drag_released(Point at) {
  std::optional<TabDrag> drag = tab_drag();
  if (!drag) return;
  // The release may come at a point no move reported, so the target is worked out again; an
  // unmoved pointer asks again only when it had no target.
  if (at != drag->pointer_at) {
    drag->pointer_at = at;
    if (drag->started) tab_drag_track(*drag);
  } else if (!drag->drop_target && drag->started) {
    tab_drag_track(*drag);
  }
  // Ended before the tab model changes; the code below reads the local copy. An unstarted press is
  // cleared here too.
  tab_drag_end(*drag);
  // A press let go where it began is a click, which the tab handles.
  if (!drag->started) return;

  if (const auto& target = drag->drop_target; target && target->window != window_id_) {
    for (const WindowEntry& entry : shell->windows) {
      if (entry.window != target->window) continue;
      auto root = entry.root.upgrade();
      if (!root) return;
      move_tab_to_window(drag->tab, entry.root,
                         TabDropSlot{.group = std::pair{target->zone == DropZone::Pinned, target->index}});
      root->get().window().platform_window().activate();
      return;
    }
    return;
  }
  if (const auto& target = drag->drop_target) {
    // The index counts the group without the tab; the model counts it with
    // the tab where it stands.
    const bool pinned = target->zone == DropZone::Pinned;
    size_t index = target->index;
    const auto& all = state.tabs();
    // With A B C D in the strip, A dropped between B and C has index 1 without itself and becomes
    // 2; C dropped first stays 0. A tab from the other group needs no shift. Subtracting the
    // pinned count relies on pinned tabs coming first.
    if (auto i = all.index_of(drag->tab); i && all.tabs()[*i].pinned == pinned) {
      const size_t k = *i - (pinned ? 0 : all.pinned_count());
      if (k < index) ++index;
    }
    if (state.move_tab(drag->tab, pinned, index)) refresh();
    return;
  }
  if (!drag->tear_armed) return;

  // Detached where it was let go: the new window's first tab sits under the
  // pointer, held at the same point.
  const Point origin = window_origin(window());
  // With the window at x 100, the pointer at 500, the strip at 10 and a grab of 30, the new window
  // goes to 560; its tab then starts at 570 and is held at 600, where the pointer is.
  const Point placed{std::round(origin.x + drag->pointer_at.x - (drag->strip_origin.x + drag->grab_offset.x)),
                     std::round(origin.y + drag->pointer_at.y - (drag->strip_origin.y + drag->grab_offset.y))};
  (void)window_geometry::global_display_at(*app_, placed);
  WindowGeometry geometry{window_geometry::current_display_config_key(*app_),
                          window_geometry::settings_at_global(*app_, placed, drag->window_size)};
  // Taken before the detach, so that the deferred step can tell the new window as the one whose id
  // is not among them.
  std::set<WindowId> existing;
  for (const WindowEntry& entry : shell->windows) existing.insert(entry.window);
  detach_tab_to(drag->tab, geometry);
  Entity<AppShell> shell_handle = shell;
  app_->app().defer([shell_handle, existing = std::move(existing), placed] {
    for (const WindowEntry& entry : shell_handle->windows) {
      if (existing.contains(entry.window)) continue;
      auto root = entry.root.upgrade();
      if (!root) return;
      Window& nw = root->get().window();
      const double f = nw.platform_window().scale_factor();
      const double x = double(placed.x) * f, y = double(placed.y) * f;
      // Window managers place new windows as they like: it is moved after.
      if (nw.platform().is_x11())
        tab_drag_os::x11::move_to(nw.platform_window().x11_window(), x, y);
      else
        nw.platform_window().set_bounds({placed, nw.platform_window().bounds().size});
      char text[96];
      std::snprintf(text, sizeof text, "ev=window-placed at=(%.0f,%.0f)", x, y);
      tab_drag::trace(text);
      return;
    }
  });
}

// `drag` must not refer to the shell's stored drag, which the first line destroys while
// hover_window is still read at the end. The deferred step holds a weak handle because the window
// may be gone by then.
void UiRoot::tab_drag_end(const TabDrag& drag) {
  set_tab_drag(std::nullopt);
  refresh();
  // After the drop's own change of the tab model.
  WeakEntity<UiRoot> self = weak_self;
  app_->app().defer([self] {
    auto r = self.upgrade();
    if (r && r->get().state.settle_empties()) r->get().refresh();
  });
  repaint_other_windows({drag.hover_window});
}

// Skips empty ids, this window and repeats, so callers can pass the windows before and after a
// move unchecked.
void UiRoot::repaint_other_windows(std::initializer_list<std::optional<WindowId>> windows) {
  std::set<WindowId> done;
  for (const std::optional<WindowId>& w : windows) {
    if (!w || *w == window_id_ || !done.insert(*w).second) continue;
    if (auto root = shell->root_of(*w)) root->get().refresh();
  }
}

}  // namespace quibra::ui
