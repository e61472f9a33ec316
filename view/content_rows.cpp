/*
 * Answers row questions by forwarding to the text or the hex view, whichever the constructor set;
 * the other pointer stays null. Hex rows are the same on both sides, so their positions are the
 * row itself, clamped to the last row.
 */
#include "view/content_rows.h"

#include <algorithm>

namespace quibra::view::content_rows {

uint32_t ContentRows::row_count() const { return text_ ? text_->row_count() : hex_->rows; }

Positions ContentRows::row_positions(uint32_t row) const {
  if (text_) {
    const pair_view::RowPositions p = text_->row_positions(row);
    return {p.left, p.right};
  }
  const uint32_t r = std::min(row, last());
  return {r, r};
}

uint32_t ContentRows::row_at(Positions positions) const {
  if (text_) return text_->row_at({positions[0], positions[1]});
  return std::min(positions[0], last());
}

bool ContentRows::row_is_difference(uint32_t row) const {
  if (text_) return text_->row_is_difference(row);
  // Without this check, rows past the end would count as part of the last operation.
  if (row >= hex_->rows) return false;
  // The last operation starting at or before the row holds it.
  const auto& starts = hex_->op_starts;
  // With operations starting at rows 0, 5 and 9, row 7 finds the one at 9, and the step back gives
  // the one at 5.
  const auto it = std::upper_bound(starts.begin(), starts.end(), row,
                                   [](uint32_t r, const hex_cursor::OpStart& s) { return r < s.row; });
  return it != starts.begin() && std::prev(it)->changed;
}

std::optional<uint32_t> ContentRows::next_difference_row(uint32_t from, bool forward) const {
  return text_ ? text_->next_difference_row(from, forward) : hex_->next_difference_row(from, forward);
}

std::optional<uint32_t> ContentRows::first_difference_row() const {
  if (hex_) return hex_->first_difference_row();
  // The search below looks strictly after row 0, so row 0 is asked about separately, and only when
  // there is one.
  if (text_->row_count() > 0 && text_->row_is_difference(0)) return 0;
  return text_->next_difference_row(0, true);
}

}  // namespace quibra::view::content_rows
