#pragma once
// Where a window opens, kept per set of displays: a laptop that is sometimes
// docked remembers one placement for each arrangement. The placement rules
// are pure functions of the displays; the wrappers read them from the
// window system.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_window.h"
#include "app/workbench_restore.h"
#include "toolkit/platform.h"
#include "ui/shell/state.h"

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

namespace window_geometry {

using app::settings::WindowSettings;

inline constexpr toolkit::Size kDefaultSize{1200, 800};
inline constexpr toolkit::Size kMinimumSize{480, 320};
// A window pulled back onto a display lands this far inside its visible
// area and leaves twice as much free.
inline constexpr float kReplaceInset = 10;
inline constexpr float kReplaceSpare = 20;
inline constexpr std::string_view kNoDisplayKey = "no-display";
inline constexpr const char* kAppId = "org.quibra.Quibra";

// What the placement rules see of the window system.
struct DisplaySet {
  std::vector<toolkit::DisplayInfo> displays;
  std::optional<toolkit::DisplayInfo> primary;
  // Off X11 the toolkit knows no window position: only sizes and flags
  // count then.
  bool positions_known = true;
};
DisplaySet current_displays(toolkit::Platform& platform);

// The display's UUID text, else "id-" and its number.
std::string display_identity(const toolkit::DisplayInfo& display);
// Every display's identity and full bounds, sorted and joined; "no-display"
// without displays.
std::string display_config_key(std::span<const toolkit::DisplayInfo> displays);
std::string current_display_config_key(toolkit::Application& app);
// The first display whose UUID text, "id-" form or plain number is `stored`.
std::optional<toolkit::DisplayId> resolve_display_ref(std::span<const toolkit::DisplayInfo> displays,
                                                      std::string_view stored);

// The options of a new window from a stored placement, or centred on the
// primary display without one.
toolkit::WindowOptions placement_options(const DisplaySet& displays, const std::optional<WindowSettings>& placement);
// The recorded geometry when it was taken under the current displays, else
// the layout's placement for them.
toolkit::WindowOptions restore_window_options(const app::LayoutStore* layout,
                                              const std::optional<WindowGeometry>& geometry,
                                              toolkit::Application& app);

// The window's placement as it is now.
WindowSettings window_settings(const DisplaySet& displays, const toolkit::WindowBounds& bounds,
                               std::optional<toolkit::DisplayId> display);
// Stores the window's placement under the current display key (when there
// is a store) and returns it.
WindowGeometry persist_window_geometry(app::LayoutStore* layout, toolkit::Window& window, toolkit::Application& app);

// The display holding the point, else the one whose centre is nearest (the
// earlier on a tie), with its full bounds; none without displays.
std::optional<std::pair<toolkit::DisplayId, toolkit::Bounds>> display_at(
    std::span<const toolkit::DisplayInfo> displays, toolkit::Point point);
std::optional<std::pair<toolkit::DisplayId, toolkit::Bounds>> global_display_at(toolkit::Application& app,
                                                                                toolkit::Point point);
// A windowed placement at a global point, on no particular display.
WindowSettings settings_at_global(toolkit::Application& app, toolkit::Point origin, toolkit::Size size);

}  // namespace window_geometry
}  // namespace quibra::ui
