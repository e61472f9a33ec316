#pragma once
// The lines that scrolled off the top of the screen, the view's place in
// them, and the selection, which may reach into them. Lines are kept as runs
// of equal style over their text, so a line costs about its text.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal/cell.h"

namespace quibra::terminal {

enum class SelectionKind : std::uint8_t { Simple, Semantic, Lines, Block };
enum class CellSide : std::uint8_t { Left, Right };

// A point of the view: row 0 is the view's top line.
struct ViewPoint {
  std::int32_t row = 0;
  std::uint16_t column = 0;
  CellSide cell_side = CellSide::Left;
};

// A point of the grid: line 0 is the screen's top line, -1 the newest
// history line.
struct GridPoint {
  int line = 0;
  int column = 0;
  CellSide side = CellSide::Left;
  bool operator==(const GridPoint&) const = default;
};

struct Selection {
  SelectionKind kind = SelectionKind::Simple;
  GridPoint anchor;
  GridPoint end;
};

// Inclusive on both ends. A block takes the same columns on every line.
struct SelectionRange {
  int start_line = 0;
  int start_column = 0;
  int end_line = 0;
  int end_column = 0;
  bool block = false;
  bool operator==(const SelectionRange&) const = default;
};

class Scrollback {
 public:
  static constexpr std::size_t kMaxLines = 100000;

  // Holds at most min(lines, kMaxLines).
  explicit Scrollback(std::size_t lines);

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return lines_.size(); }
  // The newest line; the oldest goes once the history is full.
  void push(std::span<const emulator::Cell> cells);
  // Takes the newest line back, trailing blanks not restored.
  std::optional<std::vector<emulator::Cell>> pop();
  // 0 is the newest line.
  std::vector<emulator::Cell> line(std::size_t back) const;
  // Forgets every line; the view returns to the bottom.
  void clear();
  // Bytes held, roughly.
  std::size_t footprint() const;

  // How many lines the view is scrolled back; kept steady while lines arrive.
  std::size_t offset() const { return offset_; }
  void set_offset(std::size_t offset);

  const std::optional<Selection>& selection() const { return selection_; }
  void set_selection(std::optional<Selection> selection) { selection_ = std::move(selection); }

 private:
  struct Run {
    emulator::CellColor fg;
    emulator::CellColor bg;
    std::uint8_t flags = 0;
    std::uint16_t cells = 0;
  };
  struct Line {
    std::string text;
    std::vector<Run> runs;
  };
  void shift_selection(int by);

  std::size_t capacity_;
  std::deque<Line> lines_;
  std::size_t text_bytes_ = 0;
  std::size_t run_count_ = 0;
  std::size_t offset_ = 0;
  std::optional<Selection> selection_;
  std::string scratch_text_;
  std::vector<Run> scratch_runs_;
};

namespace selection {

using LineCells = std::function<std::vector<emulator::Cell>(int line)>;

// The cells a selection covers, words and lines widened; none when it
// covers nothing.
std::optional<SelectionRange> range(const Selection& s, int columns, const LineCells& cells);
// The covered characters, lines joined by "\n" without their trailing blanks.
std::string text(const SelectionRange& range, int columns, const LineCells& cells);

}  // namespace selection

}  // namespace quibra::terminal
