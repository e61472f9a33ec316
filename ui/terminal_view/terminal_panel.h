#pragma once
// The terminal panel's arithmetic, apart from the elements it feeds: the
// grid's size from the area it has, a scroll-bar position turned into whole
// lines and a fraction, the banners' texts, the pointer and the cursor.
#include <cstdint>
#include <optional>
#include <string>

#include "terminal/mouse.h"
#include "terminal/snapshot.h"
#include "toolkit/geometry.h"
#include "toolkit/platform.h"
#include "toolkit/theme/color.h"

namespace quibra::ui::terminal_panel {

inline constexpr uint16_t kMaxCells = 1000;
inline constexpr float kPadding = 6;
inline constexpr float kFlashAlpha = 0.18f;
inline constexpr float kBlockCursorAlpha = 0.55f;

struct Cells {
  uint16_t columns = 80;
  uint16_t lines = 24;
  bool operator==(const Cells&) const = default;
};
// 80 × 24 before the area was ever laid out; else what fits, 2 to 1000
// columns and 1 to 1000 lines.
Cells grid_cells(const std::optional<toolkit::Bounds>& area, float cell_width, float line_height);
// Rounded and kept within what a pseudo-terminal's size record holds.
uint16_t whole_pixels(float v);

struct DragPosition {
  uint32_t lines_back = 0;
  float fraction = 0;
  bool operator==(const DragPosition&) const = default;
};
// A position in lines back from the bottom, within the history; a hair off
// a whole line counts as that line.
DragPosition drag_position(double target, uint64_t history);

std::string start_error_banner(const std::string& error);
// Absent while the shell runs.
std::optional<std::string> exit_banner(const terminal::ShellExit& exit);

bool reports_mouse(const terminal::MouseModes& modes);
// Whether the scrollback counts for the scroll bar: not on the alternate
// screen, and not while a program takes the mouse.
bool scrollable(const terminal::TerminalSnapshot& snapshot, const terminal::MouseModes& modes,
                bool mouse_to_programs);
toolkit::CursorStyle pointer_shape(bool mouse_to_programs, bool has_session, bool reporting, bool shift_held);

struct CursorMark {
  toolkit::Bounds box;
  // Else a 1-px outline.
  bool filled = false;
  float alpha = 1;
  bool operator==(const CursorMark&) const = default;
};
// None when the snapshot shows no cursor.
std::optional<CursorMark> cursor_mark(const terminal::TerminalSnapshot& snapshot, float cell_width,
                                      float line_height, bool focused);

}  // namespace quibra::ui::terminal_panel
