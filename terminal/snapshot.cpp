#include "terminal/snapshot.h"

#include <algorithm>

#include "base/utf8.h"
#include "terminal/emulator.h"
#include "terminal/session.h"

namespace quibra::terminal {

namespace {

using emulator::Cell;
using emulator::CellColor;

RunColor run_color(const emulator::Terminal& t, const CellColor& c) {
  switch (c.kind) {
    case CellColor::Kind::Rgb: return RunColor::direct(c.rgb.red, c.rgb.green, c.rgb.blue);
    case CellColor::Kind::Indexed:
      if (auto o = t.color_override(c.index)) return RunColor::direct(o->red, o->green, o->blue);
      return c.index < 16 ? RunColor::ansi(c.index) : RunColor::indexed(c.index);
    case CellColor::Kind::DefaultForeground:
      if (auto o = t.color_override(emulator::kForegroundColor)) return RunColor::direct(o->red, o->green, o->blue);
      return RunColor::default_foreground();
    case CellColor::Kind::DefaultBackground:
      if (auto o = t.color_override(emulator::kBackgroundColor)) return RunColor::direct(o->red, o->green, o->blue);
      return RunColor::default_background();
  }
  return RunColor::default_foreground();
}

void add_cell(const emulator::Terminal& t, SnapshotRow& row, std::uint16_t column, const Cell& cell) {
  if (cell.width == 0) return;  // the right half of a wide character
  CellRun run;
  run.fg = run_color(t, cell.fg);
  run.bg = run_color(t, cell.bg);
  run.bold = cell.bold;
  run.italic = cell.italic;
  run.underline = cell.underline;
  run.strikeout = cell.strikeout;
  if (cell.reverse) std::swap(run.fg, run.bg);

  const bool space = cell.count == 0 || (cell.count == 1 && cell.chars[0] == U' ');
  if (space && !run.underline && !run.strikeout && run.bg == RunColor::default_background()) return;

  const std::uint16_t width = cell.width == 2 ? 2 : 1;
  if (!row.runs.empty()) {
    CellRun& last = row.runs.back();
    if (last.column + last.width == column && last.same_style(run)) {
      if (cell.count == 0) last.text += ' ';
      for (std::size_t k = 0; k < cell.count; ++k) base::append_utf8(last.text, cell.chars[k]);
      last.width = static_cast<std::uint16_t>(last.width + width);
      return;
    }
  }
  run.column = column;
  run.width = width;
  if (cell.count == 0) run.text = " ";
  for (std::size_t k = 0; k < cell.count; ++k) base::append_utf8(run.text, cell.chars[k]);
  row.runs.push_back(std::move(run));
}

SnapshotRow row_of(const emulator::Terminal& t, const std::vector<Cell>& cells) {
  SnapshotRow row;
  const std::size_t n = std::min<std::size_t>(cells.size(), t.columns());
  for (std::size_t col = 0; col < n; ++col) add_cell(t, row, static_cast<std::uint16_t>(col), cells[col]);
  return row;
}

}  // namespace

std::string SnapshotRow::text() const {
  std::string out;
  std::size_t column = 0;
  for (const CellRun& run : runs) {
    if (run.column > column) out.append(run.column - column, ' ');
    out += run.text;
    column = std::size_t{run.column} + run.width;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

namespace snapshot {

TerminalSnapshot capture(const emulator::Terminal& t) {
  TerminalSnapshot s;
  const int lines = t.lines();
  const int columns = t.columns();
  const auto& history = t.history();
  const int offset = static_cast<int>(history.offset());

  s.rows.resize(static_cast<std::size_t>(lines));
  for (int r = 0; r < lines; ++r) s.rows[r] = row_of(t, t.line_cells(r - offset));
  if (history.offset() < history.size()) s.above = row_of(t, t.line_cells(-offset - 1));

  if (const auto& sel = history.selection()) {
    auto cells = [&t](int line) { return t.line_cells(line); };
    if (auto range = selection::range(*sel, columns, cells)) {
      for (int r = 0; r < lines; ++r) {
        const int line = r - offset;
        if (line < range->start_line || line > range->end_line) continue;
        const int start = range->block || line == range->start_line ? range->start_column : 0;
        const int end = range->block || line == range->end_line ? range->end_column : columns - 1;
        if (end < start) continue;
        s.selection.push_back({static_cast<std::uint16_t>(r),
                               static_cast<std::uint16_t>(std::clamp(start, 0, columns - 1)),
                               static_cast<std::uint16_t>(std::clamp(end, 0, columns - 1) + 1)});
      }
    }
  }

  s.cursor_row = t.cursor_row() + offset;
  s.cursor_column = static_cast<std::uint16_t>(std::max(t.cursor_column(), 0));
  if (s.cursor_row < 0 || s.cursor_row >= lines || !t.cursor_visible())
    s.cursor_shape = TerminalSnapshot::kNoCursor;
  else
    // libvterm counts its shapes from 1: block, underline, bar.
    s.cursor_shape = static_cast<std::uint8_t>(std::clamp(t.cursor_shape(), 1, 3) - 1);

  s.columns = t.columns();
  s.lines = t.lines();
  s.scrolled_back = static_cast<std::uint32_t>(history.offset());
  s.history = static_cast<std::uint32_t>(history.size());
  const auto& m = t.modes();
  s.alt_screen = t.alt_screen();
  s.app_cursor = m.app_cursor;
  s.bracketed_paste = m.bracketed_paste;
  s.mouse_reporting = m.mouse_click || m.mouse_drag || m.mouse_motion;
  s.alternate_scroll = m.alternate_scroll;
  return s;
}

}  // namespace snapshot

TerminalSnapshot TerminalSession::snapshot() const {
  std::lock_guard lock(s_->terminal->mutex);
  TerminalSnapshot s = snapshot::capture(s_->terminal->terminal);
  s.title = s_->title;
  // The tracker's lock inside the terminal's: the order everywhere.
  s.shell = shell_state();
  s.exit = s_->exit;
  return s;
}

std::vector<std::string> TerminalSession::lines_text() const {
  std::vector<std::string> out;
  for (const auto& row : snapshot().rows) out.push_back(row.text());
  return out;
}

}  // namespace quibra::terminal
