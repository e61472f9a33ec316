/*
 * Plays user input into a test window by sending synthetic events straight to its platform window.
 * Each action settles before returning, so the next event or lookup meets the frame that resulted.
 * Paths resolve against the last frame, so an element must have been laid out there before it can
 * be aimed at.
 */
#include "toolkit/headless.h"

#include "base/invariant.h"

namespace quibra::toolkit {

HeadlessWindow::HeadlessWindow(Window::Render render, Size size) {
  WindowOptions o;
  o.bounds = WindowBounds{WindowBoundsKind::Windowed, {{0, 0}, size}};
  o.minimum_size = {0, 0};
  window_ = std::make_unique<Window>(app, platform, o, std::move(render));
  settle();
}

void HeadlessWindow::wait(std::chrono::milliseconds ms) {
  platform.advance_clock(ms);
  settle();
}

Bounds HeadlessWindow::bounds_of(std::string_view path) {
  auto b = window_->element_bounds(path);
  QUIBRA_INVARIANT(b.has_value(), "no element with that id in the last frame");
  return *b;
}

Point HeadlessWindow::center_of(std::string_view path) { return bounds_of(path).center(); }

void HeadlessWindow::move_to(Point p, std::optional<MouseButton> pressed) {
  platform_window().simulate_input(MouseMoveEvent{p, pressed, {}});
  settle();
}

void HeadlessWindow::press(Point p, MouseButton b, int clicks) {
  platform_window().simulate_input(MouseDownEvent{b, p, {}, clicks});
  settle();
}

void HeadlessWindow::release(Point p, MouseButton b, int clicks) {
  platform_window().simulate_input(MouseUpEvent{b, p, {}, clicks});
  settle();
}

void HeadlessWindow::click(Point p, int clicks) {
  // Each of the three steps settles, so whatever the move changes is in place before the press
  // arrives at the same point.
  move_to(p);
  press(p, MouseButton::Left, clicks);
  release(p, MouseButton::Left, clicks);
}

void HeadlessWindow::wheel(Point p, Point delta, ScrollDelta::Unit unit, TouchPhase phase) {
  platform_window().simulate_input(ScrollWheelEvent{p, {unit, delta}, {}, phase});
  settle();
}

bool HeadlessWindow::key(std::string_view keystroke) {
  // Kept from the dispatch itself; work run by the settle cannot alter it.
  bool handled = platform_window().simulate_keystroke(keystroke);
  settle();
  return handled;
}

}  // namespace quibra::toolkit
