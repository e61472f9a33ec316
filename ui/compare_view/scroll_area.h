#pragma once
// The window's own scroll areas: every scrollable panel that wears the
// overlay scroll chrome registers its area in every frame under a stable id.
// The registry keeps what the toolkit's scrolling lacks: a wheel notch's
// glide to its target, snapping to whole rows, the direct follow of touchpad
// deltas with a settle to the row grid once the fingers are quiet, and the
// detection of moves made by someone else. Interface thread only.
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "ui/compare_view/state.h"

namespace quibra::ui {

// A plain box's or a uniform list's scroll handle; the toolkit gives both
// the same kind of handle.
class ToolkitScroll final : public ScrollBarHandle {
 public:
  explicit ToolkitScroll(toolkit::ScrollHandle handle) : handle_(std::move(handle)) {}
  toolkit::Bounds viewport() const override { return handle_.viewport(); }
  toolkit::Point offset() const override { return handle_.offset(); }
  void set_offset(toolkit::Point offset) override { handle_.set_offset(offset); }
  toolkit::Size content_size() const override { return handle_.content_size(); }

 private:
  toolkit::ScrollHandle handle_;
};

namespace terminal_scroll {
struct State;
}
// The terminal grid's scroll position as the bar sees it: the scrollback
// above the screen is the content. The terminal view implements it.
class TerminalScroll final : public ScrollBarHandle {
 public:
  explicit TerminalScroll(std::shared_ptr<terminal_scroll::State> state) : state_(std::move(state)) {}
  toolkit::Bounds viewport() const override;
  toolkit::Point offset() const override;
  void set_offset(toolkit::Point offset) override;
  toolkit::Size content_size() const override;

 private:
  std::shared_ptr<terminal_scroll::State> state_;
};

// The chrome's thumb along a track of `track` px.
struct Thumb {
  double top = 0;
  double length = 0;
};
// A range of 0 or less gives a thumb filling the track. A thumb is at
// least 24 px, unscaled, and never longer than its track.
Thumb thumb_geometry(double track, double range, double position);

// What a panel asks of its chrome.
struct ScrollChromeOptions {
  // Row step in px; also the px of one wheel line.
  std::optional<float> row_step;
  // No bar and no bar hit box; the wheel is still taken.
  bool hide_bar = false;
  // Off: the view's own wheel listener takes the wheel over the view, and
  // the chrome only over its bar.
  bool wheel_over_view = true;
};

}  // namespace quibra::ui
