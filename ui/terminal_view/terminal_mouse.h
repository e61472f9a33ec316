#pragma once
// The terminal grid's pointer arithmetic, apart from the handlers that use
// it: the cell under the pointer, wheel turns as whole lines with the rest
// carried, and the text a drop of paths types at the prompt.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "terminal/quote.h"
#include "terminal/scrollback.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "ui/terminal_view/terminal_targets.h"

namespace quibra::ui::terminal_mouse {

// A cell of the visible grid, 0 at the top left, and the half the pointer is in.
struct MousePoint {
  uint32_t line = 0;
  uint32_t column = 0;
  terminal::CellSide side = terminal::CellSide::Left;
  bool operator==(const MousePoint&) const = default;
};

// `shift` is how far the grid is drawn below its origin (a part-line
// scroll). A cell size below 1, or not a number, counts as 1; a point above
// or left of the grid is in its first line or column.
MousePoint cell_at(toolkit::Point at, toolkit::Point origin, toolkit::Size cell, float shift);

struct WheelStep {
  // Positive: towards older lines.
  int32_t lines = 0;
  float fraction = 0;
  bool operator==(const WheelStep&) const = default;
};
// The whole lines of `delta` with `carried` added, and what is left over.
WheelStep wheel_lines(const toolkit::ScrollDelta& delta, float line_height, float carried);

struct RefusedPath {
  terminal_targets::Refusal why;
  std::filesystem::path path;
};
// Each path quoted for the shell and followed by one space, or the first
// path that cannot be typed at all.
std::expected<std::string, RefusedPath> drop_text(terminal::ShellKind shell,
                                                  const std::vector<std::filesystem::path>& paths);

}  // namespace quibra::ui::terminal_mouse
