#pragma once
// The emulator's screen: rows of cells reached through a table of row slots,
// so that scrolling whole rows (a line feed at the bottom above all) moves
// slot numbers, never cells.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/cell.h"

namespace quibra::terminal::emulator {

class Grid {
 public:
  Grid() = default;
  Grid(int rows, int columns, const Cell& fill) { reset(rows, columns, fill); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  Cell* row(int r) { return cells_.data() + slot(r); }
  const Cell* row(int r) const { return cells_.data() + slot(r); }
  // DECSCA's protection, one flag per cell beside the cells.
  std::uint8_t* guarded(int r) { return guarded_.data() + slot(r); }

  // A cell that reads as a wide character's right half.
  static bool is_spacer(const Cell& c) { return c.width == 0; }

  // A cell as it is read: a character is wide when a spacer follows it.
  Cell read(int r, int c) const {
    const Cell* line = row(r);
    Cell out = line[c];
    if (out.width != 0) out.width = c + 1 < columns_ && is_spacer(line[c + 1]) ? 2 : 1;
    return out;
  }

  // Rows [top, bottom) move up by n (n < bottom - top): the top n rows'
  // slots go to the bottom, for the caller to blank.
  void rotate_up(int top, int bottom, int n) {
    std::rotate(index_.begin() + top, index_.begin() + top + n, index_.begin() + bottom);
  }
  void rotate_down(int top, int bottom, int n) {
    std::rotate(index_.begin() + top, index_.begin() + bottom - n, index_.begin() + bottom);
  }

  // Blanks columns [left, right) of a row to `blank`, unguarding them.
  void fill(int r, int left, int right, const Cell& blank) {
    std::fill(row(r) + left, row(r) + right, blank);
    std::fill(guarded(r) + left, guarded(r) + right, std::uint8_t{0});
  }

  // A new size keeps the top left of the old grid; new cells are `fill`.
  void resize(int rows, int columns, const Cell& fill) {
    Grid next(rows, columns, fill);
    for (int r = 0; r < std::min(rows, rows_); ++r) {
      const int n = std::min(columns, columns_);
      std::copy(row(r), row(r) + n, next.row(r));
      std::copy(guarded(r), guarded(r) + n, next.guarded(r));
    }
    *this = std::move(next);
  }

 private:
  std::size_t slot(int r) const { return static_cast<std::size_t>(index_[static_cast<std::size_t>(r)]) * columns_; }

  void reset(int rows, int columns, const Cell& fill) {
    rows_ = rows;
    columns_ = columns;
    cells_.assign(static_cast<std::size_t>(rows) * columns, fill);
    guarded_.assign(cells_.size(), 0);
    index_.resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) index_[static_cast<std::size_t>(r)] = r;
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> guarded_;
  std::vector<int> index_;
};

}  // namespace quibra::terminal::emulator
