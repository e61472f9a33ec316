/*
 * Keeps a list of the rows that carry changes, in step with the stage's projections, and turns it
 * into change densities for equal buckets. Following the stage comes first, by replaying the last
 * splices or collecting anew. Placing then walks the list once from the top, taking the totals
 * above each bucket's end and the difference from the end before.
 */
#include "ui/compare_view/row_buckets.h"

#include <algorithm>

namespace quibra::ui::row_buckets {

using core::model::Align;
using core::model::AlignedRoll;
using core::model::RollHeights;
using view::aligned::ClassDensity;

namespace {

// Decides which rows enter the list, for a full collect and for a replay alike, so both leave out
// the same rows.
bool has_class(const Align& row) { return row.changed != 0 || row.left_only != 0 || row.right_only != 0; }

void add_classes(RollHeights& out, double changed, double left_only, double right_only) {
  out.changed += changed;
  out.left_only += left_only;
  out.right_only += right_only;
}

}  // namespace

std::vector<ClassRow> collect(const AlignedRoll& roll) {
  std::vector<ClassRow> out;
  for (auto c = roll.cursor(); !c.at_end(); c.next())
    if (has_class(*c.item())) out.push_back({c.index(), c.start().rows, *c.item()});
  return out;
}

void replay(const std::vector<view::stage::RowSplice>& splices, std::vector<ClassRow>& rows) {
  replay_splices(
      splices, rows, [](const ClassRow&) {},
      [](const Align& row, uint64_t index, double top) -> std::optional<ClassRow> {
        if (!has_class(row)) return std::nullopt;
        return ClassRow{index, top, row};
      });
}

void follow(const view::stage::AlignedStage& stage, ClassRows& rows) {
  if (rows.valid && rows.projection == stage.projections) return;
  // A replay is right only when the list is exactly one projection behind and the splices lead
  // into the current one; otherwise the list is collected again.
  if (rows.valid && rows.projection + 1 == stage.projections && stage.splices_into() == stage.projections)
    replay(stage.last_splices(), rows.rows);
  else
    rows.rows = collect(stage.projected_roll());
  rows.valid = true;
  rows.projection = stage.projections;
}

std::vector<ClassDensity> placed(const std::vector<ClassRow>& rows, double total, uint32_t n,
                                 const view::aligned::RegionChangeSource& source, double span) {
  std::vector<ClassDensity> out(n);
  if (n == 0 || !(total > 0)) return out;
  // A span above the total widens the buckets: total 100, span 200 and n 10 give 20 each, so the
  // first five cover the rows and the rest stay at no change.
  const double b = (span > total ? span : total) / n;
  // What lies above `at`, as a seek there gives it: every row before the
  // one holding `at`, and the part of that one above it. The bounds only
  // grow, so the rows passed are summed once.
  RollHeights passed;
  size_t next = 0;
  const auto above = [&](double at) {
    if (at >= total) {
      for (; next < rows.size(); ++next) add_classes(passed, rows[next].row.changed, rows[next].row.left_only,
                                                     rows[next].row.right_only);
      return passed;
    }
    for (; next < rows.size(); ++next) {
      // A row at 10 with 5 rows is passed at 15, but holds 12.
      const ClassRow& r = rows[next];
      // An empty row is passed wherever it stands before the target.
      if (r.top > at || (r.row.rows > 0 && !(r.top + r.row.rows <= at))) break;
      add_classes(passed, r.row.changed, r.row.left_only, r.row.right_only);
    }
    RollHeights h = passed;
    // The list has gaps where rows carry no change; a target in one has nothing partial to add.
    if (next == rows.size() || rows[next].top > at) return h;
    const Align& row = rows[next].row;
    if (!(row.changed > 0)) return h;
    const double offset = std::clamp(at - rows[next].top, 0.0, row.rows);
    if (row.kind == core::model::AlignKind::Content && source) {
      if (auto part = source(core::model::RegionAlignId(row.id), 0.0, offset)) {
        add_classes(h, part->changed, part->left_only, part->right_only);
        return h;
      }
    }
    // Without an answer from the source the changes are spread evenly: 2 rows into a row of 8 with
    // 4 changed adds 1.
    const double share = offset / std::max(row.rows, 1.0);
    add_classes(h, row.changed * share, row.left_only * share, row.right_only * share);
    return h;
  };
  RollHeights prev;
  for (uint32_t i = 1; i <= n; ++i) {
    // Held to the total, so that rounding or a wider span never asks below the last row.
    const double at = std::min(b * i, total);
    const RollHeights h = above(at > 0 ? at : 0);
    out[i - 1] = view::aligned::density_between(prev, h, b);
    prev = h;
  }
  return out;
}

}  // namespace quibra::ui::row_buckets
