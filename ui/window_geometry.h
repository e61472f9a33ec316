#pragma once
// Where a window opens. Until recorded placements are kept per display, a
// window without one gets the default size centred on the primary display.
#include <optional>
#include <string>

#include "toolkit/platform.h"

namespace quibra::app::layout {
class LayoutStore;
}  // namespace quibra::app::layout
namespace quibra::app {
using layout::LayoutStore;
}  // namespace quibra::app
namespace quibra::toolkit {
class Application;
class Window;
}  // namespace quibra::toolkit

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

// Stores the window's placement in the layout under the current display key
// and returns it. Without a store (none is kept yet) nothing is stored and
// the placement is still returned.
WindowGeometry persist_window_geometry(app::LayoutStore* layout, toolkit::Window& window, toolkit::Application& app);

}  // namespace window_geometry
}  // namespace quibra::ui
