#pragma once
// Tearing a tab off on X11: the window it moves in follows the pointer under
// the window manager's move, and a tick every 8 ms watches for the release,
// a strip to dock into, or a move that stopped with the button held.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/entity.h"
#include "ui/tab_strip/state.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui {
class AppShell;
}

namespace quibra::ui::tab_tear_off {

// How long the hand-over waits for the torn window's first drawing, and how
// often it looks.
inline constexpr std::chrono::milliseconds kPaintWait{170};
inline constexpr std::chrono::milliseconds kPaintPoll{17};
inline constexpr std::chrono::milliseconds kTick{8};
// A move that stopped this long with the button still held is cancelled.
inline constexpr std::chrono::milliseconds kStill{100};
// How far above and below a strip the pointer still docks, logical pixels.
inline constexpr float kDockReach = 8;
// A resumed drag tears off again this far from where it resumed (squared).
inline constexpr float kResumeDistanceSquared = 24 * 24;

struct HandOver {
  TabDrag drag;
  TearOff::Clock::time_point started_at;
  std::optional<TearOff::Home> home;
  toolkit::WindowId window = 0;  // the torn window
  toolkit::WeakEntity<UiRoot> root;
  toolkit::WindowId home_window = 0;
  uint64_t generation = 0;
};

// Waits for the torn window's strip, hands the window to the window
// manager's move, records the tear-off and ticks it.
void hand_over(toolkit::Application& app, HandOver h);

// The grab point in the torn window once its active tab has been laid out.
std::optional<std::pair<double, double>> painted_grab(const UiRoot& root, toolkit::Point grab_offset);

bool maximized_or_full_screen(toolkit::Window& window);

// "None", "Some(Tab { pinned: false, slot: 2 })" or
// "Some(Window { top_left: (10.0, 20.0) })", as the trace writes a home.
std::string home_text(const std::optional<TearOff::Home>& home);

// Milliseconds since `since`.
double ms_since(TearOff::Clock::time_point since);

// A pointer held for a tear-off is let go when the application quits.
void install_quit_release(toolkit::Application& app, std::vector<toolkit::Subscription>& hooks);

// Stops the periodic ticks where they are without ending anything, as an
// interface thread that hangs would (tests of the pointer watchdog).
void stop_ticks();

}  // namespace quibra::ui::tab_tear_off

namespace quibra::ui::tab_tear_off::step {

// One tick of the tear-off of `generation`: true while it goes on.
bool step(toolkit::Application& app, uint64_t generation);

// The first window of the shell's list, the torn one left out, whose X11
// window is `found` and whose strip or pin area (8 px taller each way) is
// under the device point.
struct DockTarget {
  toolkit::WindowId window = 0;
  toolkit::WeakEntity<UiRoot> root;
};
std::optional<DockTarget> dock_target(AppShell& shell, toolkit::WindowId torn, uint32_t found, double px, double py);

// Whether a point in a window's logical pixels docks onto its strip or pin
// area.
bool over_dock_area(const std::optional<toolkit::Bounds>& strip, const std::optional<toolkit::Bounds>& pins,
                    toolkit::Point at);

}  // namespace quibra::ui::tab_tear_off::step
