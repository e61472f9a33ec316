#pragma once
// The pick window: where paths that make no comparison by themselves are
// offered (command-line paths, path requests of other processes, dropped
// files). The user picks the other side and compares, explores a lone path
// or opens the repository it lies in. At most one exists; it holds no tabs
// and hands its links to the main windows. Interface thread only.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_window.h"
#include "toolkit/application.h"
#include "toolkit/element.h"
#include "toolkit/window.h"

namespace quibra::ui::pick_panel {

namespace fs = std::filesystem;

// Index 0 is the left side, 1 the right.
using Sides = std::array<std::optional<fs::path>, 2>;

// Each path fills the left side when empty, else the right when empty, else
// replaces the right: with three or more the first and the last are kept.
void take_into(Sides& sides, std::vector<fs::path> paths);
// The two paths when there are exactly two.
std::optional<std::pair<fs::path, fs::path>> two_at_once(const std::vector<fs::path>& paths);

// --- size and place ---
inline constexpr float kPanelWidth = 460;
inline constexpr float kPanelHeight = 209;
// The client-drawn frame around the panel, on every side.
inline constexpr float kFrame = 20;
// Where the place is computed without a primary display.
inline constexpr toolkit::Bounds kNoDisplayBounds{{0, 0}, {1280, 800}};

// The user zoom, at least 1; 1 when missing or not a number.
float panel_zoom(const float* user_zoom);
toolkit::Size window_size(float zoom);
// The window's outer bounds: the stored place while the window stays at
// least half visible on the display both ways, else the display's top right
// corner; then kept within the display give or take the frame.
toolkit::Bounds window_place(float zoom, const std::optional<toolkit::Bounds>& display,
                             const std::optional<app::settings::WindowPosition>& stored);

// --- what the view shows ---
// The logo image for the logo's size in device pixels (48 × zoom × scale).
std::string_view logo_path(float zoom, float scale_factor);
// The same choice for any logo: by its drawn size in device pixels, at most
// 80 the small image, at most 160 the middle one, else the full one.
std::string_view logo_path_for(float device_pixels);
// The logo image at that path, decoded once; none when the asset is missing.
std::shared_ptr<const toolkit::Image> logo_image(toolkit::Window& w, std::string_view path);
// A path as shown: its display text (invalid UTF-8 replaced) without a
// verbatim prefix.
std::string path_line(const fs::path& path);
// A side's name: the path's last component, else its whole path line.
std::string side_name(const fs::path& path);

enum class KeyAction : uint8_t { Compare, Close, Pass };
// What a key does in the panel: Enter compares when both sides are filled,
// Escape closes; any key with a modifier goes on.
KeyAction key_action(const toolkit::Keystroke& key, bool both_filled);

inline constexpr const char* kTitle = "Quibra";
inline constexpr const char* kHint = "Drop a file or folder here";
inline constexpr const char* kOpenFailed = "pick panel: could not open the window: {}";

// The view of the one pick window.
class PickPanel {
 public:
  PickPanel(toolkit::Application& app, toolkit::WindowId window, Sides sides, float zoom);

  // The path of the only filled side.
  std::optional<fs::path> lone_path() const;
  // The folder to open as a repository for the lone path; looked up again
  // only when the lone path changed.
  std::optional<fs::path> repository_folder();

  // Closes and opens the comparison; nothing unless both sides are filled.
  void compare(toolkit::Window& window);
  void explore(fs::path path, toolkit::Window& window);
  void open_repository(fs::path path, toolkit::Window& window);
  // Stores the window's place, forgets the panel and removes the window.
  void close(toolkit::Window& window);
  void swap_sides();
  void clear_side(size_t index);
  // Paths dropped on the box of side `index`.
  void dropped(size_t index, std::vector<fs::path> paths, toolkit::Window& window);

  toolkit::AnyElement render(toolkit::Window& window);
  toolkit::Div side_box(size_t index, toolkit::Window& window);

  Sides sides;
  std::optional<fs::path> looked_up_path;
  std::optional<fs::path> looked_up_repository;
  toolkit::FocusHandle focus;
  toolkit::Subscription zoom_subscription;
  float zoom = 1;
  bool move_armed = false;
  // Set when the window system closed the window under us.
  bool window_gone = false;
  toolkit::WeakEntity<PickPanel> self;

 private:
  friend void open_window(Sides sides, toolkit::Application& app);
  void reopen_at_zoom(toolkit::Window& window);

  toolkit::Application* app_;
  toolkit::WindowId window_;
  toolkit::Subscription closed_;
};

// The application-wide record of the open pick window.
struct PickPanelState {
  std::optional<std::pair<toolkit::WindowId, toolkit::Entity<PickPanel>>> open;
};

// The one entry: two paths compare at once; otherwise the paths join the
// open window's sides, or a new window opens for them.
void open(std::vector<fs::path> paths, toolkit::Application& app);
// Closes an open pick window and opens the comparison of the two.
void compare_at_once(fs::path left, fs::path right, toolkit::Application& app);
// A new pick window showing `sides`; a failure goes to standard error.
void open_window(Sides sides, toolkit::Application& app);

}  // namespace quibra::ui::pick_panel
