#pragma once
// Smooth scrolling: the easing law every eased scroll of a window follows,
// the pump's fixed step, and the process-wide switch that says whether a
// mouse wheel's notch glides.
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "app/settings_store.h"
#include "toolkit/entity.h"

namespace quibra::ui {

// Mirrors the smooth-scrolling setting; the wheel handlers read it.
extern std::atomic<bool> WHEEL_EASES;

namespace smooth_scroll {

inline constexpr std::chrono::milliseconds kPumpPeriod{8};
// Every tick steps by this, however late the timer fires, so an animation
// takes the same number of ticks on a loaded machine.
inline constexpr double kStep = 0.008;
// Per second; each step keeps exp(-rate * dt) of the remaining distance.
inline constexpr double kRate = 18;
// An animation ends this close to its target (rows or px).
inline constexpr double kArrived = 0.05;

// The fraction of the remaining distance one step of `dt` seconds covers.
double ease_factor(double dt);
// One step of `shown` towards `target`; true when it arrived, `shown` then
// being the target exactly.
bool ease(double& shown, double target, double k);

// Copies the setting into WHEEL_EASES now and after every change of the
// store, from whatever thread changes it, until the subscription goes. The
// store must outlive the subscription.
toolkit::Subscription follow_setting(app::settings_store::SettingsStore& store);

}  // namespace smooth_scroll

// A vertical scroll in px that eases towards a target: an explorer panel's.
struct EasedScroll {
  double shown = 0;
  double target = 0;
  bool animating = false;
};

// The explorer's panels as the window's pump sees them; the explorer view
// fills it in.
class ExplorerScrolls {
 public:
  virtual ~ExplorerScrolls() = default;
  struct Panel {
    EasedScroll* scroll = nullptr;
    // Applies a shown position to the panel.
    std::function<void(double)> set_scroll;
  };
  // Every panel that exists, both of every explorer tab.
  virtual std::vector<Panel> panels() = 0;
};

}  // namespace quibra::ui
