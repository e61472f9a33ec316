// The caret's row sources over the compare view's pair views and the
// explorer's inline views.
#include "ui/editing/editor_rows.h"

namespace quibra::ui::editor_rows {

using view::pair_view::RowSlot;

// Checks run in order, and whatever is not a line, a fold or the end becomes Filler, so a new
// RowSlot kind would be skipped by the caret until it gets its own branch here.
screen::Slot caret_slot(const RowSlot& slot) {
  if (const RowSlot::Line* line = slot.line()) return screen::slot::Segment{line->line, line->start, line->end};
  if (const RowSlot::Fold* fold = slot.fold()) return screen::slot::Fold{fold->line};
  if (slot.is_end()) return screen::slot::Tail{};
  return screen::slot::Filler{};
}

uint32_t PaneRows::count() const { return view_.row_count(); }

screen::Slot PaneRows::slot(uint32_t row) const {
  // Checked before the view is asked, which also keeps row + 1 below from wrapping, since row is
  // then less than a uint32_t count.
  if (row >= count()) return screen::slot::Tail{};
  // Only one row is built per call: row 7 asks for 7 to 8 and reads just the front.
  const std::vector<view::pair_view::PairRow> rows = view_.rows(contents_, row, row + 1);
  if (rows.empty()) return screen::slot::Tail{};
  // Side 0 reads the left slot and any other value the right, while row_near passes the same
  // number on as the view's side index.
  return caret_slot(side_ == 0 ? rows.front().left : rows.front().right);
}

uint32_t PaneRows::row_near(uint32_t line, uint32_t column) const {
  return view_.buffer_to_display(size_t(side_), line, column, base::Bias::Left).row;
}

float PaneRows::x_for_index(std::string_view text, size_t index) const { return measure_->x_for_index(text, index); }

size_t PaneRows::index_for_x(std::string_view text, float x) const { return measure_->index_for_x(text, x); }

// Relies on the spans given at construction, not on view_, so they must describe the same folds
// the view shows.
uint32_t PaneRows::land(uint32_t from, uint32_t to) const {
  return view::fold_map::caret_row_across_folds(hidden_, from, to);
}

std::optional<screen::Moved> PaneRows::rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                            int64_t n) const {
  // Passes itself as the ScreenRows, so the shared movement code sees this pane's layout through
  // the overrides above.
  return screen::rows_moved(snap, *this, head, goal_x, n);
}

uint32_t LeafRows::count() const { return view_.row_count(); }

screen::Slot LeafRows::slot(uint32_t row) const {
  if (row >= count()) return screen::slot::Tail{};
  const std::vector<view::solo_view::SoloRow> rows = view_.rows(content_, row, row + 1);
  if (rows.empty()) return screen::slot::Tail{};
  // A solo row has a single slot, so no side is chosen, and the mapping is the one panes use.
  return caret_slot(rows.front().slot);
}

uint32_t LeafRows::row_near(uint32_t line, uint32_t column) const {
  return view_.buffer_to_display(line, column, base::Bias::Left).row;
}

float LeafRows::x_for_index(std::string_view text, size_t index) const { return measure_->x_for_index(text, index); }

size_t LeafRows::index_for_x(std::string_view text, float x) const { return measure_->index_for_x(text, x); }

std::optional<screen::Moved> LeafRows::rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                            int64_t n) const {
  return screen::rows_moved(snap, *this, head, goal_x, n);
}

// Needs no view, only the hidden spans, so folds are treated as in PaneRows even though rows()
// here returns nullopt.
uint32_t CompareFallbackRows::land(uint32_t from, uint32_t to) const {
  return view::fold_map::caret_row_across_folds(hidden_, from, to);
}

}  // namespace quibra::ui::editor_rows
