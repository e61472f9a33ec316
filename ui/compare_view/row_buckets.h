#pragma once
// The scroll bar's class buckets from the rows that have class heights
// alone, kept beside a short projected roll and moved by its splices, so
// that a splice does not cost a seek through every row for each bucket.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "view/aligned.h"
#include "view/stage.h"
#include "ui/compare_view/state.h"

namespace quibra::ui::row_buckets {

// Rows kept by index beside the projected rows (each with an `index` and a
// `top`), moved as the splices moved the rows they were taken from: each row
// a change removed is handed to `removed` and goes, `added(row, index, top)`
// gives the row kept for an inserted one if any, and the rows past the
// change shift by what it removed and inserted.
template <class Row, class Removed, class Added>
void replay_splices(const std::vector<view::stage::RowSplice>& splices, std::vector<Row>& rows, Removed removed,
                    Added added) {
  const auto by_index = [](const Row& r, uint64_t i) { return r.index < i; };
  std::vector<Row> gained;
  for (const view::stage::RowSplice& c : splices) {
    const auto first = std::lower_bound(rows.begin(), rows.end(), c.at, by_index);
    const auto last = std::lower_bound(first, rows.end(), c.at + c.removed, by_index);
    for (auto it = first; it != last; ++it) removed(*it);
    gained.clear();
    double inserted_rows = 0;
    for (size_t k = 0; k < c.inserted.size(); ++k) {
      if (std::optional<Row> row = added(c.inserted[k], c.at + k, c.top + inserted_rows)) gained.push_back(*row);
      inserted_rows += c.inserted[k].rows;
    }
    const double shift = inserted_rows - c.removed_rows;
    for (auto it = last; it != rows.end(); ++it) {
      it->index = it->index + c.inserted.size() - c.removed;
      it->top += shift;
    }
    const auto at = rows.erase(first, last);
    rows.insert(at, gained.begin(), gained.end());
  }
}

// Every row of `roll` with class heights, in order.
std::vector<ClassRow> collect(const core::model::AlignedRoll& roll);
// The rows moved as the splice's changes moved the rows they were taken
// from, those among the inserted rows added.
void replay(const std::vector<view::stage::RowSplice>& splices, std::vector<ClassRow>& rows);
// Brought up to the stage's projected rows: replayed after one splice,
// else collected again.
void follow(const view::stage::AlignedStage& stage, ClassRows& rows);
// The buckets `view::aligned::placed_buckets` gives for the roll the rows
// were taken from, whose total height is `total`.
std::vector<view::aligned::ClassDensity> placed(const std::vector<ClassRow>& rows, double total, uint32_t n,
                                                const view::aligned::RegionChangeSource& source, double span);

}  // namespace quibra::ui::row_buckets
