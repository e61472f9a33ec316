// One tick of a tear-off: takes the record out of the shell, acts on its
// phase and puts it back, unless the tear-off ended or a newer one began.
#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/tab_strip/tab_tear_off.h"
#include "ui/tab_strip/x11/tab_drag_os.h"
#include "ui/tab_strip/x11/tab_move_os.h"

namespace quibra::ui::tab_tear_off::step {

using namespace toolkit;
namespace x11_move = tab_move_os::x11;
namespace x11_drag = tab_drag_os::x11;

namespace {

// The record goes back only into an empty slot and only while the counter still matches it;
// otherwise it is dropped here, having come by value. The result says whether the caller's
// generation is still current, and the tick returns it as its own.
bool put_back(AppShell& shell, TearOff t, uint64_t generation) {
  if (!shell.tear_off && shell.tear_off_generation == t.generation) shell.tear_off = std::move(t);
  return shell.tear_off_generation == generation;
}

// An ending tick returns through here: the record is already out of the shell and is simply not
// put back. release_held() does nothing when no hold is left, so this can be called in any phase.
bool end_tear_off(const TearOff& t) {
  x11_move::release_held();
  tab_drag::trace(fmt::format("ev=tear-end generation={} ms={:.0f}", t.generation, ms_since(t.started_at)));
  return false;
}

std::optional<uint32_t> x11_id_of(Application& app, WindowId id) {
  Window* w = app.window(id);
  return w ? w->platform_window().x11_window() : std::nullopt;
}

// From device pixels in root coordinates to the window's logical ones; the origin is logical and
// is scaled up first. At scale 2 with origin (100, 50), the pointer at (300, 140) gives ((300 -
// 200) / 2, (140 - 100) / 2) = (50, 20).
Point local_point(Window& w, double px, double py) {
  const double f = w.platform_window().scale_factor();
  const Point o = w.platform_window().bounds().origin;
  return {float((px - double(o.x) * f) / f), float((py - double(o.y) * f) / f)};
}

// Moves the torn window's active tab into `target`, and lets the torn
// window go when that was its last tab.
void move_active_tab(Application& app, const TearOff::Moving& m, const WeakEntity<UiRoot>& target,
                     std::optional<TabDropSlot> slot) {
  auto torn = m.root.upgrade();
  Window* w = app.window(m.window);
  if (!torn || !w) return;
  app.app().update([&] {
    UiRoot& r = torn->get();
    r.move_tab_to_window(r.state.tabs().active_tab().id, target, slot);
  });
  // Once the move has taken effect. The torn window is unmapped and draws
  // no frame that would close it.
  app.app().defer([&app, weak = m.root, id = m.window] {
    // Root and window are looked up again, since either may have gone between the move and this
    // deferred call.
    auto r = weak.upgrade();
    if (Window* w = app.window(id); r && w) r->get().close_if_emptied(*w);
  });
}

void activate(Application& app, WindowId id) {
  if (Window* w = app.window(id)) w->platform_window().activate();
}

// A torn window goes back to its old corner, a torn tab into its old group and slot. Without a
// recorded home the window stays where it was left.
void cancel(Application& app, AppShell& shell, TearOff& t, TearOff::Moving& m) {
  tab_drag::trace(fmt::format("ev=tear-cancel home={}", home_text(t.home)));
  if (!t.home) return;
  const auto torn = x11_id_of(app, m.window);
  if (const auto* w = std::get_if<TearOff::Home::Window>(&t.home->place)) {
    x11_drag::move_to(torn, w->top_left.first, w->top_left.second);
    return;
  }
  const auto& tab = std::get<TearOff::Home::Tab>(t.home->place);
  // A home that closed meanwhile: the tab stays where it is.
  std::optional<Entity<UiRoot>> home = shell.root_of(m.home_window);
  if (!home) return;
  x11_drag::hide(torn);
  move_active_tab(app, m, home->downgrade(), TabDropSlot{.group = std::pair{tab.pinned, size_t(tab.slot)}});
  activate(app, m.home_window);
}

bool advance_moving(Application& app, AppShell& shell, TearOff t, uint64_t generation, double px, double py,
                    bool button_down) {
  // m refers into t, so it must not be used once t is moved into put_back() or its phase is
  // replaced.
  auto& m = std::get<TearOff::Moving>(t.phase);
  if (!button_down) {
    tab_drag::trace("ev=tear-release");
    return end_tear_off(t);
  }
  const auto torn = x11_id_of(app, m.window);
  // No answer, from a window without an X11 id or a failed request, matches neither branch below
  // and goes on to the dock test.
  const std::optional<bool> moving = torn ? x11_move::moving(torn) : std::nullopt;
  if (moving == true && !m.move_seen) tab_drag::trace(fmt::format("ev=tear-moving ms={:.0f}", ms_since(t.started_at)));
  // The button is read again because moving() took a round trip: a release in that time also ends
  // the manager's move and must not be taken for a cancel.
  auto again = x11_move::query();
  button_down = again && again->left_held();
  if (moving == true) {
    m.move_seen = true;
  } else if (moving == false && button_down && m.move_seen) {
    // The window manager let go while the button is still down.
    const auto now = TearOff::Clock::now();
    // Only the first still tick sets the time, so the wait is measured from the start of the
    // stillness.
    if (!m.still_since) m.still_since = now;
    if (now - *m.still_since < kStill) return put_back(shell, std::move(t), generation);
    cancel(app, shell, t, m);
    return end_tear_off(t);
  }

  // Stillness has to be unbroken: a tick that gets here starts the wait afresh.
  m.still_since.reset();
  std::optional<uint32_t> found;
  if (torn) found = x11_drag::window_at_below(torn, px, py);
  std::optional<DockTarget> target;
  if (found) target = dock_target(shell, m.window, *found, px, py);
  if (!target) {
    m.armed = true;
    return put_back(shell, std::move(t), generation);
  }
  // Straight back over a strip it just left: not before the pointer has
  // once been away from every strip.
  if (!m.armed) return put_back(shell, std::move(t), generation);

  // The window manager is told to drop its move while the torn window is still mapped; hiding
  // comes after. If the pointer cannot be read, the message carries (0, 0).
  const tab_x11::X* x = tab_x11::x();
  if (x && torn) {
    auto at = x11_move::query();
    x11_move::send_moveresize(x->root, *torn, x11_move::kCancel, at ? at->root_x : 0, at ? at->root_y : 0);
  }
  x11_drag::hide(torn);
  move_active_tab(app, m, target->root, std::nullopt);
  activate(app, target->window);
  tab_drag::trace("ev=tear-dock");
  // Resuming the drag is left to the next tick. This assignment ends the life of m.
  t.phase = TearOff::Docking{target->window, target->root};
  return put_back(shell, std::move(t), generation);
}

}  // namespace

// The reach widens an area up and down, not sideways, and the edges themselves count. An area that
// is not laid out never matches.
bool over_dock_area(const std::optional<Bounds>& strip, const std::optional<Bounds>& pins, Point at) {
  for (const auto* area : {&strip, &pins})
    if (*area && at.x >= (*area)->left() && at.x <= (*area)->right() && at.y >= (*area)->top() - kDockReach &&
        at.y <= (*area)->bottom() + kDockReach)
      return true;
  return false;
}

// Turns an X11 window id back into one of the shell's windows. A window of another program matches
// no entry and gives none, as does a point outside the strip and pin areas.
std::optional<DockTarget> dock_target(AppShell& shell, WindowId torn, uint32_t found, double px, double py) {
  Application& app = shell.application();
  for (const WindowEntry& entry : shell.windows) {
    if (entry.window == torn) continue;
    auto root = entry.root.upgrade();
    if (!root) continue;
    Window* w = app.window(entry.window);
    if (!w || w->platform_window().x11_window() != found) continue;
    const TabLayout& layout = *root->get().tab_layout;
    if (over_dock_area(layout.strip_area, layout.pin_area, local_point(*w, px, py)))
      return DockTarget{entry.window, entry.root};
  }
  return std::nullopt;
}

bool step(Application& app, uint64_t generation) {
  auto shell_entity = AppShell::of(app.app());
  if (!shell_entity) return false;
  AppShell& shell = shell_entity->get();
  if (!shell.tear_off || shell.tear_off->generation != generation) return false;
  // With the record taken out, code called during the tick can begin a new tear-off in the empty
  // slot; put_back() then notices it.
  TearOff t = std::move(*shell.tear_off);
  shell.tear_off.reset();
  // Tells the watchdog that the holder still ticks; a second without this call releases the
  // pointer hold.
  x11_move::hold_alive();

  auto pointer = x11_move::query();
  if (!pointer) return end_tear_off(t);
  const double px = pointer->root_x, py = pointer->root_y;
  auto buttons = x11_move::query();
  const bool button_down = buttons && buttons->left_held();

  if (std::holds_alternative<TearOff::Moving>(t.phase))
    return advance_moving(app, shell, std::move(t), generation, px, py, button_down);

  if (auto* d = std::get_if<TearOff::Docking>(&t.phase)) {
    if (!button_down) {
      tab_drag::trace("ev=tear-release-while-docking");
      return end_tear_off(t);
    }
    // Docking lasts one tick. If the target's root is gone, the phase still advances, and the next
    // tick finds no drag there and ends.
    if (auto root = d->root.upgrade()) app.app().update([&] { root->get().tear_off_resume(t.drag); });
    t.phase = TearOff::Resumed{d->window, d->root};
    return put_back(shell, std::move(t), generation);
  }

  const auto& r = std::get<TearOff::Resumed>(t.phase);
  // The drag must still belong to the window docked into; once it has finished or moved elsewhere,
  // there is nothing left to feed.
  const bool in_target = shell.tab_drag && shell.tab_drag->origin_window == r.window;
  if (!button_down) {
    if (in_target)
      if (auto root = r.root.upgrade(); root && app.window(r.window)) {
        const Point at = local_point(*app.window(r.window), px, py);
        app.app().update([&] { root->get().tear_off_released(at); });
        tab_drag::trace("ev=tear-release-delivered");
      }
    return end_tear_off(t);
  }
  if (!in_target) return end_tear_off(t);
  // The toolkit may not report the held pointer's moves to a window that
  // never saw the press: the tick passes them on.
  if (auto root = r.root.upgrade(); root && app.window(r.window)) {
    const Point at = local_point(*app.window(r.window), px, py);
    // A pointer that has not moved since the drag last saw it sends no event.
    if (shell.tab_drag->pointer_at != at) {
      (void)app.window(r.window)->dispatch_input(MouseMoveEvent{at, MouseButton::Left, {}});
      // That move tore the tab off again.
      if (shell.tear_off_generation != t.generation) return end_tear_off(t);
    }
  }
  return put_back(shell, std::move(t), generation);
}

}  // namespace quibra::ui::tab_tear_off::step
