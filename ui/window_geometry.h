#pragma once
// Where a window opens. Until recorded placements are kept per display, a
// window without one gets the default size centred on the primary display.
#include <optional>
#include <string>

#include "toolkit/platform.h"

namespace quibra::ui {

// A recorded placement: the display set it was recorded under, the bounds
// and the desktop the window was on.
struct WindowGeometry {
  std::string display_key;
  toolkit::WindowBounds bounds;
  std::optional<std::string> desktop;
};

namespace window_geometry {

inline constexpr toolkit::Size kDefaultSize{1200, 800};
inline constexpr toolkit::Size kMinimumSize{480, 320};

// The options of a new window: the given placement as it stands, else the
// default size, reduced to the primary display's visible area and centred
// in it.
toolkit::WindowOptions restore_window_options(toolkit::Platform& platform,
                                              const std::optional<WindowGeometry>& geometry);

}  // namespace window_geometry
}  // namespace quibra::ui
