#pragma once
// The copy of a terminal that the interface draws from: taken under the
// terminal's lock once a frame, then read without any lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/palette.h"
#include "terminal/shell_state.h"

namespace quibra::terminal {

namespace emulator {
class Terminal;
}

// How the shell ended, as far as the session has seen.
struct ShellExit {
  enum class Kind : std::uint8_t { Running, NoStatus, Code };
  Kind kind = Kind::Running;
  std::int32_t code = 0;

  bool running() const { return kind == Kind::Running; }
  bool operator==(const ShellExit&) const = default;
};

struct CellRun {
  std::string text;  // each cell's character with its combining characters
  std::uint16_t column = 0;
  std::uint16_t width = 0;  // columns; a wide character counts 2
  RunColor fg;
  RunColor bg = RunColor::default_background();
  bool bold = false, italic = false, underline = false, strikeout = false, dim = false, hidden = false;

  bool same_style(const CellRun& o) const {
    return fg == o.fg && bg == o.bg && bold == o.bold && italic == o.italic && underline == o.underline &&
           strikeout == o.strikeout && dim == o.dim && hidden == o.hidden;
  }
  bool operator==(const CellRun&) const = default;
};

struct SnapshotRow {
  std::vector<CellRun> runs;  // in column order, blanks left out

  // The row as text: blanks between runs as spaces, no trailing white space.
  std::string text() const;
  bool operator==(const SnapshotRow&) const = default;
};

struct SelectionRow {
  std::uint16_t row = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;  // one past the last selected column
  bool operator==(const SelectionRow&) const = default;
};

struct TerminalSnapshot {
  static constexpr std::uint8_t kNoCursor = 255;

  std::vector<SnapshotRow> rows;
  std::vector<SelectionRow> selection;
  std::optional<SnapshotRow> above;
  std::optional<std::string> title;
  ShellState shell;
  ShellExit exit;
  std::int32_t cursor_row = 0;
  std::uint16_t cursor_column = 0;
  std::uint8_t cursor_shape = 0;  // 0 block, 1 underline, 2 beam, 3 hollow block
  std::uint16_t columns = 0;
  std::uint16_t lines = 0;
  std::uint32_t scrolled_back = 0;
  std::uint32_t history = 0;
  bool alt_screen = false;
  bool app_cursor = false;
  bool bracketed_paste = false;
  bool mouse_reporting = false;
  bool alternate_scroll = false;
};

namespace snapshot {

// Everything of the terminal's own; the caller holds its lock and fills in
// the title, the shell state and the exit.
TerminalSnapshot capture(const emulator::Terminal& terminal);

}  // namespace snapshot

}  // namespace quibra::terminal
