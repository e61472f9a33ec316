// Tearing a tab off: the permission of a freshly resumed drag, the start that
// opens (or takes) the window to move, the hand-over to the window manager
// and the resume of a docked tab as the target window's own drag.
#include "ui/tab_strip/tab_tear_off.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_geometry.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/tab_strip/x11/tab_drag_os.h"
#include "ui/tab_strip/x11/tab_move_os.h"

namespace quibra::ui {

using namespace toolkit;
namespace x11_move = tab_move_os::x11;

namespace tab_tear_off {

namespace {

// One flag for the whole process. stop_ticks sets it and no code here clears it, so tear-offs that
// begin later do not tick either.
std::atomic<bool>& ticks_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

std::string tear_size_text(Size s) { return fmt::format("{:.0f}x{:.0f}", s.width, s.height); }

// The tick every 8 ms, until its tear-off is over.
void tear_tick_after(Application& app, uint64_t generation) {
  // The timer fires once, so the chain lives only as long as its callback arms the next one. The
  // generation travels along unchanged, which ties a chain to the tear-off that started it.
  app.executor()
      .timer(kTick,
             [&app, generation] {
               // A timer already pending still fires, but it returns before the step and arms no
               // successor. Steps that come from a bounds change do not look at this flag.
               if (ticks_stopped().load()) return;
               if (step::step(app, generation)) tear_tick_after(app, generation);
             })
      .detach();
}

// Last stage of the hand-over, run once await_paint has found a grab point or given up. Every exit
// after the shell lookup that does not record a tear-off lets the held pointer go first.
void finish_hand_over(Application& app, const std::shared_ptr<HandOver>& h,
                      std::optional<std::pair<double, double>> grab) {
  auto shell = AppShell::of(app.app());
  if (!shell) return;
  AppShell& sh = shell->get();
  // Without a painted tab the anchor is estimated from the strip the drag came from: strip origin
  // (80, 6) and grab offset (30, 12) give (110, 18), in logical pixels.
  const std::pair<double, double> anchor =
      grab ? *grab
           : std::pair<double, double>{double(h->drag.strip_origin.x) + h->drag.grab_offset.x,
                                       double(h->drag.strip_origin.y) + h->drag.grab_offset.y};
  // A newer tear-off has begun.
  if (sh.tear_off_generation != h->generation) {
    x11_move::release_held();
    return;
  }
  // Asked again because the button may have come up while the strip was awaited. A move begun
  // after that would have no release left to end it. A failed query counts as a release.
  auto pointer = x11_move::query();
  if (!pointer || !pointer->left_held()) {
    tab_drag::trace(fmt::format("ev=tear-released-early generation={}", h->generation));
    x11_move::release_held();
    return;
  }
  // Window and root are looked up afresh, since either can go away between the timer callbacks.
  Window* w = app.window(h->window);
  auto root = h->root.upgrade();
  bool begun = false;
  if (w && root)
    if (auto xid = w->platform_window().x11_window()) {
      // begin_move takes device pixels: at a scale of 2 the anchor (110, 18) is passed as (220,
      // 36).
      const double f = w->platform_window().scale_factor();
      // The result goes to the trace only. The tear-off is recorded and ticked below even when the
      // move did not begin.
      begun = x11_move::begin_move(xid, w->platform_window().owner_connection(), anchor.first * f,
                                   anchor.second * f);
    }
  tab_drag::trace(fmt::format("ev=tear-handed generation={} ms={:.1f} anchor=({:.0f},{:.0f}) begun={}",
                              h->generation, ms_since(h->started_at), anchor.first, anchor.second, begun));
  if (!w || !root) {
    // Closed in between: there is nothing to tick.
    x11_move::release_held();
    return;
  }
  {
    const uint64_t generation = h->generation;
    // Moves and resizes of the window also run a step, between the ticks. It is deferred so that
    // it runs outside the window's own notification, and its result is dropped because re-arming
    // belongs to the timer chain alone; otherwise bounds changes would multiply the chains.
    Subscription watch = w->on_bounds_changed([&app, generation](Window&) {
      app.app().defer([&app, generation] { (void)step::step(app, generation); });
    });
    // The drag is moved out of the hand-over here, so h->drag must not be read afterwards. The
    // record is in place before the first tick is scheduled.
    sh.tear_off = TearOff{
        .drag = std::move(h->drag),
        .started_at = h->started_at,
        .home = h->home,
        .phase = TearOff::Moving{.bounds_watch = std::move(watch),
                                 .window = h->window,
                                 .root = h->root,
                                 .home_window = h->home_window},
        .generation = h->generation,
    };
  }
  tear_tick_after(app, h->generation);
}

// Looks for the torn window's painted strip every 17 ms for up to 170 ms.
void await_paint(Application& app, std::shared_ptr<HandOver> h, TearOff::Clock::time_point t0) {
  // The shared pointer keeps one HandOver alive from one timer to the next. With punctual timers
  // the looks come at 17, 34 and so on up to 170 ms, so the tenth is the last; late timers mean
  // fewer looks.
  app.executor()
      .timer(kPaintPoll,
             [&app, h, t0] {
               std::optional<std::pair<double, double>> grab;
               // A root that is gone leaves the grab empty, so polling runs to its limit and
               // finish_hand_over then finds the window closed.
               if (auto root = h->root.upgrade()) grab = painted_grab(root->get(), h->drag.grab_offset);
               if (!grab && TearOff::Clock::now() - t0 < kPaintWait) return await_paint(app, h, t0);
               finish_hand_over(app, h, grab);
             })
      .detach();
}

}  // namespace

double ms_since(TearOff::Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(TearOff::Clock::now() - since).count();
}

void stop_ticks() { ticks_stopped().store(true); }

void install_quit_release(Application& app, std::vector<Subscription>& hooks) {
  hooks.push_back(app.on_quit([](Application&) { x11_move::release_held(); }));
}

// Returns at once; the rest happens in timer callbacks. The wait is counted from here and not from
// started_at, so the time spent opening the window does not shorten it.
void hand_over(Application& app, HandOver h) {
  await_paint(app, std::make_shared<HandOver>(std::move(h)), TearOff::Clock::now());
}

// The active tab may be laid out among the tabs or the pins, so both lists are searched. An empty
// result means it has no bounds yet, which await_paint takes as a reason to look again.
std::optional<std::pair<double, double>> painted_grab(const UiRoot& root, Point grab_offset) {
  const app::TabId active = root.state.tabs().active_tab().id;
  for (const auto* list : {&root.tab_layout->tabs, &root.tab_layout->pins})
    for (const TabBounds& b : *list)
      if (b.tab == active)
        return std::pair<double, double>{double(b.bounds.origin.x) + grab_offset.x,
                                         double(b.bounds.origin.y) + grab_offset.y};
  return std::nullopt;
}

bool maximized_or_full_screen(Window& window) {
  return window.platform_window().is_maximized() || window.platform_window().is_fullscreen();
}

std::string home_text(const std::optional<TearOff::Home>& home) {
  if (!home) return "None";
  if (const auto* t = std::get_if<TearOff::Home::Tab>(&home->place))
    return fmt::format("Some(Tab {{ pinned: {}, slot: {} }})", t->pinned, t->slot);
  // Whatever is not a Tab is read as a Window; std::get would throw if the variant held a third
  // kind of place.
  const auto& w = std::get<TearOff::Home::Window>(home->place);
  return fmt::format("Some(Window {{ top_left: ({:.1f}, {:.1f}) }})", w.top_left.first, w.top_left.second);
}

}  // namespace tab_tear_off

bool UiRoot::tear_off_allowed(const TabDrag& drag) {
  auto& resume = shell->tear_resume;
  // A resume noted for another window does not restrain this one, and it stays in force there.
  if (!resume || resume->window != window_id_) return true;
  const float dx = drag.pointer_at.x - resume->resumed_at.x, dy = drag.pointer_at.y - resume->resumed_at.y;
  // Squares are compared, which saves the root. A move of (20, 10) gives 500, below 576, and is
  // refused; (20, 14) gives 596 and is allowed.
  if (dx * dx + dy * dy < tab_tear_off::kResumeDistanceSquared) return false;
  // Forgotten once the distance is reached, so coming back near the resume point does not block
  // the drag again.
  resume.reset();
  return true;
}

void UiRoot::tear_off_start(TabDrag drag) {
  // Raised before anything can return, so a hand-over still waiting for an older tear-off gives up
  // when it compares generations.
  const uint64_t generation = ++shell->tear_off_generation;
  shell->tear_resume.reset();
  auto pointer = x11_move::query();
  if (!pointer) return;
  Window& w = window();
  const double s = w.platform_window().scale_factor();
  const double px = pointer->root_x, py = pointer->root_y;
  const auto& tabs = state.tabs();
  // With a single tab the window itself is moved: nothing is detached, the torn window and the
  // home window are the same, and home is a window position, not a tab slot.
  const bool whole = tabs.tabs().size() == 1;
  tab_drag::trace(fmt::format("ev=tear-start generation={} pointer=({:.0f},{:.0f}) whole={}", generation, px, py, whole));
  const auto started_at = TearOff::Clock::now();
  if (whole) {
    const tab_drag::HitOrigin o = tab_drag::hit_origin(w);
    tab_tear_off::hand_over(*app_, {.drag = std::move(drag),
                                    .started_at = started_at,
                                    .home = TearOff::Home{TearOff::Home::Window{{o.x, o.y}}},
                                    .window = window_id_,
                                    .root = weak_self,
                                    .home_window = window_id_,
                                    .generation = generation});
    return;
  }

  const auto display = window_geometry::global_display_at(*app_, Point{float(px / s), float(py / s)});
  const Size current = w.platform_window().bounds().size;
  const std::optional<Size> last_windowed = size_tracker.normal_size;
  const bool zoomed = tab_tear_off::maximized_or_full_screen(w);
  // A maximized or full-screen window passes on its last normal size, so 1920x1080 with 1200x800
  // remembered opens at 1200x800. With none remembered the current size is used.
  const Size chosen = zoomed && last_windowed ? *last_windowed : current;
  tab_drag::trace(fmt::format(
      "ev=tear-size bounds={} last_windowed={} zoomed=None maximized={} full_screen={} scale={}->{} chosen={}",
      tab_tear_off::tear_size_text(current), last_windowed ? tab_tear_off::tear_size_text(*last_windowed) : "None",
      w.platform_window().is_maximized(), w.platform_window().is_fullscreen(), s, s, tab_tear_off::tear_size_text(chosen)));

  // The new window's first tab slot under the pointer at the grab point,
  // never above its display.
  const double x = std::round(px - s * (double(drag.strip_origin.x) + drag.grab_offset.x));
  // Device pixels, like x: pointer at 300, scale 2, strip origin 6 and grab offset 14 give 300 - 2
  // * 20 = 260.
  double y = std::round(py - s * (double(drag.strip_origin.y) + drag.grab_offset.y));
  if (display) y = std::max(y, s * double(display->second.top()));
  WindowGeometry geometry{
      window_geometry::current_display_config_key(*app_),
      window_geometry::settings_at_global(*app_, Point{float(x / s), float(y / s)}, chosen)};

  std::optional<TearOff::Home> home;
  // Read before detach_tab_to, which takes the tab out of the list this index refers to.
  if (auto index = tabs.index_of(drag.tab)) {
    const bool pinned = tabs.tabs()[*index].pinned;
    // The slot counts within the tab's own group, pinned tabs coming first: with two pinned tabs,
    // index 5 is slot 3 of the others, while a pinned tab at index 1 keeps slot 1.
    home = TearOff::Home{TearOff::Home::Tab{pinned, *index - (pinned ? 0 : tabs.pinned_count())}};
  }
  // Taken before the detach, because the new window is recognised below only by its absence from
  // this set.
  std::set<WindowId> existing;
  for (const WindowEntry& entry : shell->windows) existing.insert(entry.window);
  const app::TabId tab = drag.tab;
  detach_tab_to(tab, geometry);

  Application* app = app_;
  Entity<AppShell> shell_handle = shell;
  const WindowId home_window = window_id_;
  // The callback captures values and handles but not this root, which may be closed by the time it
  // runs.
  app_->app().defer([app, shell_handle, existing = std::move(existing), drag = std::move(drag), home, started_at, x,
                     y, chosen, home_window, generation]() mutable {
    for (const WindowEntry& entry : shell_handle->windows) {
      if (existing.contains(entry.window)) continue;
      auto root = entry.root.upgrade();
      if (!root) continue;
      tab_drag::trace(fmt::format("ev=tear-opened generation={} ms={:.1f}", generation,
                                  tab_tear_off::ms_since(started_at)));
      Window& nw = root->get().window();
      // Window managers place new windows as they like: it is moved after.
      tab_drag_os::x11::move_to(nw.platform_window().x11_window(), x, y);
      tab_drag::trace(fmt::format("ev=tear-resized opened_at={} wanted={} resized=false",
                                  tab_tear_off::tear_size_text(nw.platform_window().bounds().size),
                                  tab_tear_off::tear_size_text(chosen)));
      // Moving the drag out inside the loop is sound only because the return follows directly.
      tab_tear_off::hand_over(*app, {.drag = std::move(drag),
                                     .started_at = started_at,
                                     .home = home,
                                     .window = entry.window,
                                     .root = entry.root,
                                     .home_window = home_window,
                                     .generation = generation});
      return;
    }
    tab_drag::trace(fmt::format("ev=tear-no-window generation={}", generation));
    x11_move::release_held();
  });
}

void UiRoot::tear_off_resume(TabDrag drag) {
  auto pointer = x11_move::query();
  if (!pointer) return;
  Window& w = window();
  const double f = w.platform_window().scale_factor();
  const Point o = w.platform_window().bounds().origin;
  // The pointer is in device pixels and the window origin in logical ones: root x 500, origin 100
  // and scale 2 give (500 - 200) / 2 = 150.
  const Point local{float((pointer->root_x - double(o.x) * f) / f), float((pointer->root_y - double(o.y) * f) / f)};
  drag.origin_window = window_id_;
  // Relies on the docked tab being the active one of this window.
  drag.tab = state.tabs().active_tab().id;
  // Press and pointer share one point, so the travel of the resumed drag starts from zero.
  drag.press_at = drag.pointer_at = local;
  drag.drop_target.reset();
  drag.hover_window.reset();
  drag.started = true;
  drag.tear_armed = false;
  const bool held = x11_move::hold_pointer(w.platform_window().x11_window(), w.platform_window().owner_connection());
  set_tab_drag(std::move(drag));
  // From here tear_off_allowed measures the distance, so a slight movement after docking does not
  // tear the tab off again. The local point is used because the drag has already been moved away.
  shell->tear_resume = TearResume{window_id_, local};
  tab_drag::trace(fmt::format("ev=tear-resumed local=({:.0f},{:.0f}) held={}", local.x, local.y, held));
  refresh();
}

}  // namespace quibra::ui
