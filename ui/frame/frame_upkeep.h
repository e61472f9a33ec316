#pragma once
// What the first steps of every frame keep between frames: the size
// tracker and the bottom panel's view.
#include <chrono>
#include <cstdint>
#include <optional>

#include "toolkit/element.h"
#include "toolkit/geometry.h"

namespace quibra::ui {

// Follows the window's size between frames to know its normal (neither
// maximized nor full-screen) size: a size kept for `kSettle` counts.
struct SizeTracker {
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{300};

  toolkit::Size last{0, 0};
  std::optional<Clock::time_point> since;
  std::optional<toolkit::Size> normal_size;

  // One frame's reading of the window.
  void observe(toolkit::Size size, bool normal, Clock::time_point now);
};

}  // namespace quibra::ui
