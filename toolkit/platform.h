#pragma once
// The window system as the toolkit needs it. Two implementations: GTK 4 with
// OpenGL (gtk_platform.h) and the recording test platform (test_platform.h).
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "toolkit/scene.h"
#include "toolkit/text.h"

struct xcb_connection_t;

namespace quibra::toolkit {

struct DisplayId {
  uint32_t value = 0;
  bool operator==(const DisplayId&) const = default;
};

struct DisplayInfo {
  DisplayId id;
  // A stable name where the window system has one; GTK names monitors by
  // their connector ("HDMI-1"), which stands in for it.
  std::optional<std::string> uuid;
  Bounds bounds;          // full area, global logical pixels
  Bounds visible_bounds;  // without panels and docks
  float scale_factor = 1;
};

enum class WindowBoundsKind : uint8_t { Windowed, Maximized, Fullscreen };

// Where a window is: its kind and the rectangle it returns to when neither
// maximised nor full screen.
struct WindowBounds {
  WindowBoundsKind kind = WindowBoundsKind::Windowed;
  Bounds restore;
  bool operator==(const WindowBounds&) const = default;
};

enum class Appearance : uint8_t { Light, Dark };

enum class CursorStyle : uint8_t {
  Arrow,
  IBeam,
  PointingHand,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeColumn,
  ResizeRow,
  Crosshair,
  OperationNotAllowed,
  DragCopy,
  Grab,
  Grabbing,
  Hidden,
};

enum class ResizeEdge : uint8_t { Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, TopLeft };

// Who draws the window's frame: we (our own title bar and buttons) or the
// window manager.
enum class WindowDecorations : uint8_t { Client, Server };

// A main window, or a small pop-up beside them (on X11 a utility window,
// which window managers keep off the task bar).
enum class WindowKind : uint8_t { Normal, PopUp };

struct WindowOptions {
  std::optional<WindowBounds> bounds;  // none: the platform chooses
  std::optional<DisplayId> display;
  std::optional<Size> minimum_size = Size{480, 320};  // none: no minimum
  std::string title;
  std::string app_id;
  bool focus = true;
  bool show = true;
  WindowKind kind = WindowKind::Normal;
  bool resizable = true;
  WindowDecorations decorations = WindowDecorations::Client;
};

// The application's menus as a window system shows them outside the windows.
// Choosing an item dispatches its action, with its data, in the active
// window.
struct AppMenuItem {
  enum class Kind : uint8_t { Separator, Action, Submenu };
  // The window system's own editing operations, which it may route itself.
  enum class EditRole : uint8_t { None, Cut, Copy, Paste, SelectAll, Undo, Redo };
  Kind kind = Kind::Action;
  std::string label;
  std::string action;
  std::any data;
  bool checked = false;
  EditRole role = EditRole::None;
  std::vector<AppMenuItem> items;  // Submenu
};
struct AppMenu {
  std::string name;
  std::vector<AppMenuItem> items;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;

  // Global logical bounds of the window (the origin is known on X11 only;
  // elsewhere it stays 0,0).
  virtual Bounds bounds() const = 0;
  virtual WindowBounds window_bounds() const = 0;
  virtual Size content_size() const = 0;
  virtual float scale_factor() const = 0;
  virtual Appearance appearance() const = 0;
  virtual std::optional<DisplayId> display() const = 0;
  virtual Point mouse_position() const = 0;
  virtual Modifiers modifiers() const = 0;
  virtual bool is_active() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual WindowDecorations decorations() const { return WindowDecorations::Client; }
  // Whether the window system counts the pointer as over the window now.
  virtual bool pointer_inside() const {
    const Point p = mouse_position();
    const Size s = content_size();
    return p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
  }

  virtual void set_title(const std::string& title) = 0;
  virtual void set_bounds(const Bounds& bounds) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximized() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void activate() = 0;
  virtual void close() = 0;
  // Hands a press on our own title bar to the window manager.
  virtual void start_window_move() = 0;
  virtual void start_window_resize(ResizeEdge edge) = 0;
  virtual void show_window_menu(Point position) = 0;
  virtual void set_cursor(CursorStyle cursor) = 0;
  // The system bell, and asking the window system to draw the user's eye
  // to the window.
  virtual void ring_bell() {}
  virtual void request_attention() {}
  // Starts dragging paths out to other programs (or toolkit windows); call
  // while a mouse button is down.
  virtual void start_drag(const std::vector<std::filesystem::path>& paths) = 0;

  // The text field the input method talks to; none outside text fields.
  virtual void set_input_handler(InputHandler* handler) = 0;
  // The caret of the text field moved: the input method asks again where it
  // is, for its composition and candidate windows.
  virtual void invalidate_character_coordinates() {}
  // Asks for a frame: the frame callback runs, then its scene is drawn.
  virtual void request_frame() = 0;
  // Frees the texture of an image that will not be drawn again.
  virtual void release_image(ImageId id) = 0;

  // Callbacks. The frame callback fills the scene to draw.
  virtual void on_frame(std::function<void(Scene&)> callback) = 0;
  // Returns whether the event was handled; an unhandled key goes on to the
  // input method.
  virtual void on_input(std::function<bool(const InputEvent&)> callback) = 0;
  virtual void on_active_changed(std::function<void(bool)> callback) = 0;
  virtual void on_resize(std::function<void(Size, float scale)> callback) = 0;
  virtual void on_moved(std::function<void()> callback) = 0;
  virtual void on_appearance_changed(std::function<void()> callback) = 0;
  // Returns whether the window may close now.
  virtual void on_should_close(std::function<bool()> callback) = 0;
  virtual void on_close(std::function<void()> callback) = 0;

  // The native X11 window, on X11.
  virtual std::optional<uint32_t> x11_window() const = 0;
  // The connection that owns the window and its pointer grabs, borrowed:
  // never closed by the caller. None off X11.
  virtual xcb_connection_t* owner_connection() const { return nullptr; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::shared_ptr<TextSystem> text_system() = 0;
  virtual std::vector<DisplayInfo> displays() = 0;
  virtual std::optional<DisplayInfo> primary_display() = 0;
  virtual Appearance appearance() = 0;

  virtual std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) = 0;

  // Runs the main loop until quit(); `on_launched` runs once it is running.
  virtual void run(std::function<void()> on_launched) = 0;
  virtual void quit() = 0;
  // Runs `task` on the main loop; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // The clock that timers run on: the steady clock on a real window
  // system, the virtual one on the test platform.
  virtual std::chrono::steady_clock::time_point now() const = 0;

  virtual void write_to_clipboard(const ClipboardItem& item) = 0;
  // Asynchronous, as clipboards are; the callback runs on the main loop.
  virtual void read_from_clipboard(std::function<void(std::optional<ClipboardItem>)> callback) = 0;
  // Runs on the main loop whenever the clipboard's owner or content changes,
  // ours included; kept for the platform's life.
  virtual void on_clipboard_changed(std::function<void()> callback) { (void)callback; }
  virtual bool is_x11() const = 0;
  // Whether the window system shows application menus of its own; Linux
  // desktops do not, and the menus live in the windows.
  virtual bool shows_app_menus() const { return false; }
  // Kept only where they are shown.
  virtual void set_app_menus(std::vector<AppMenu> menus) { (void)menus; }
  // Our own connection to the X server, for what GTK does not offer
  // (window positions); none off X11.
  virtual xcb_connection_t* xcb_connection() { return nullptr; }
};

}  // namespace quibra::toolkit
