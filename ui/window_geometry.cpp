/*
 * Works out where a window opens, from a recorded placement or the primary display's visible area,
 * and reads the placement of an open window back into the same record.
 */
#include "ui/window_geometry.h"

#include <algorithm>
#include <cmath>

#include "toolkit/window.h"

namespace quibra::ui::window_geometry {

using toolkit::Bounds;

toolkit::WindowOptions restore_window_options(toolkit::Platform& platform,
                                              const std::optional<WindowGeometry>& geometry) {
  toolkit::WindowOptions options;
  options.minimum_size = kMinimumSize;
  if (geometry) {
    options.bounds = geometry->bounds;
    return options;
  }
  auto primary = platform.primary_display();
  if (!primary) {
    options.bounds = toolkit::WindowBounds{toolkit::WindowBoundsKind::Windowed, Bounds{{0, 0}, kDefaultSize}};
    return options;
  }
  const Bounds& area = primary->visible_bounds;
  float w = std::min(kDefaultSize.width, area.size.width);
  float h = std::min(kDefaultSize.height, area.size.height);
  // The area's origin is added because it need not be zero, and the floor drops a half unit from
  // an odd remainder. An area of 1920 by 1040 at (0, 25) puts the default window at x = 360 and y
  // = 25 + 120 = 145.
  Bounds b{{area.origin.x + std::floor((area.size.width - w) / 2), area.origin.y + std::floor((area.size.height - h) / 2)},
           {w, h}};
  options.bounds = toolkit::WindowBounds{toolkit::WindowBoundsKind::Windowed, b};
  options.display = primary->id;
  return options;
}

WindowGeometry persist_window_geometry(app::LayoutStore*, toolkit::Window& window, toolkit::Application&) {
  // The display key and the store come with the per-display placements.
  return WindowGeometry{"", window.platform_window().window_bounds(), std::nullopt};
}

}  // namespace quibra::ui::window_geometry
