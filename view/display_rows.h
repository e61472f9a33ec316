#pragma once
// What the display-row questions need of a pair view: where a point of one
// side lands among the display rows, whether a fold covers a row, and how
// many rows there are. The pair view implements it; tests use a table.
#include <cstdint>

namespace quibra::view::display_rows {

struct DisplayPoint {
  uint32_t row = 0;
  uint32_t column = 0;  // within that row's segment
  friend bool operator==(const DisplayPoint&, const DisplayPoint&) = default;
};

class DisplayRows {
 public:
  virtual ~DisplayRows() = default;
  // Through the side's fold, wrap and block maps; `side` is 0 or 1. A column
  // on a soft-wrap break lands on the row before it, or after it with
  // `later_row`; a column past the line's end lands on its last row. A side
  // without lines maps every point to row 0.
  virtual DisplayPoint buffer_to_display(uint8_t side, uint32_t line, uint32_t column, bool later_row) const = 0;
  // A fold of the pair's fold intent covers the row on either side.
  virtual bool fold_at(uint32_t row) const = 0;
  // The same for both sides.
  virtual uint32_t row_count() const = 0;
};

}  // namespace quibra::view::display_rows
