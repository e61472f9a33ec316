#pragma once
// The scroll bar's class buckets from the rows that have class heights
// alone, kept beside a short projected roll and moved by its splices, so
// that a splice does not cost a seek through every row for each bucket.
#include <cstdint>
#include <vector>

#include "view/aligned.h"
#include "view/stage.h"

namespace quibra::ui::row_buckets {

// A row with class heights: its index among the rows and its top.
struct ClassRow {
  uint64_t index = 0;
  double top = 0;
  core::model::Align row;
};

struct ClassRows {
  bool valid = false;
  uint64_t projection = 0;  // the stage's projection they are of
  std::vector<ClassRow> rows;  // by index
};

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
