#pragma once
// One open pair's content as rows for keyboard navigation: a text pair's
// display rows or a hex pair's rows, behind one face. Borrowed for a call.
#include <array>
#include <cstdint>
#include <optional>

#include "view/hex_view.h"
#include "view/pair_view.h"

namespace quibra::view::content_rows {

using Positions = std::array<uint32_t, 2>;  // left, right; a hex row's is (row, row)

class ContentRows {
 public:
  explicit ContentRows(const pair_view::PairView& view) : text_(&view) {}
  explicit ContentRows(const hex_view::HexView& view) : hex_(&view) {}

  const pair_view::PairView* text() const { return text_; }
  const hex_view::HexView* hex() const { return hex_; }
  uint32_t row_count() const;
  Positions row_positions(uint32_t row) const;
  uint32_t row_at(Positions positions) const;
  bool row_is_difference(uint32_t row) const;
  // Strictly after (forward) or before `from`.
  std::optional<uint32_t> next_difference_row(uint32_t from, bool forward) const;
  std::optional<uint32_t> first_difference_row() const;

 private:
  uint32_t last() const { return row_count() == 0 ? 0 : row_count() - 1; }
  const pair_view::PairView* text_ = nullptr;
  const hex_view::HexView* hex_ = nullptr;
};

}  // namespace quibra::view::content_rows
