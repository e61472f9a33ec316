#pragma once
// A window on the test platform with the moves tests make: find elements
// by id path in the last frame, click, hover, drag, scroll and type.
#include <memory>
#include <string_view>

#include "toolkit/test_platform.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

class HeadlessWindow {
 public:
  explicit HeadlessWindow(Window::Render render, Size size = {800, 600});
  App app;
  TestPlatform platform;

  Window& window() { return *window_; }
  TestWindow& platform_window() { return static_cast<TestWindow&>(window_->platform_window()); }
  const Scene& scene() { return platform_window().last_scene(); }
  // Runs posted work, timers due and requested frames.
  void settle() { platform.run_until_idle(); }
  // Moves the virtual clock, then settles.
  void wait(std::chrono::milliseconds ms);

  // The centre of the element at `path` in the last frame; the test fails
  // (invariant) when there is none.
  Point center_of(std::string_view path);
  Bounds bounds_of(std::string_view path);

  void move_to(Point p, std::optional<MouseButton> pressed = std::nullopt);
  void press(Point p, MouseButton b = MouseButton::Left, int clicks = 1);
  void release(Point p, MouseButton b = MouseButton::Left, int clicks = 1);
  void click(Point p, int clicks = 1);
  void click(std::string_view path, int clicks = 1) { click(center_of(path), clicks); }
  void wheel(Point p, Point delta, ScrollDelta::Unit unit = ScrollDelta::Unit::Pixels,
             TouchPhase phase = TouchPhase::Moved);
  // "ctrl-s", "tab", "a"; returns whether the window handled it.
  bool key(std::string_view keystroke);

 private:
  std::unique_ptr<Window> window_;
};

}  // namespace quibra::toolkit
