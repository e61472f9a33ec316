// The buckets from the rows with class heights agree with a seek through
// every row, for rolls moved by random splices: the kept rows replayed
// through the splices' changes, and collected again from the new roll.
#include "ui/compare_view/row_buckets.h"

#include <gtest/gtest.h>

#include <random>

namespace quibra::ui::row_buckets {
namespace {

using core::model::Align;
using core::model::AlignedRoll;
using core::model::AlignKind;
using core::model::RollHeights;
using view::aligned::ClassDensity;

// Heights in quarters, so that every sum is exact whatever its order.
Align random_row(std::mt19937& rng, uint32_t id) {
  Align a;
  a.kind = AlignKind(rng() % 3);
  a.id = id;
  a.rows = rng() % 8 == 0 ? 0.0 : 0.25 * double(1 + rng() % 12);
  const uint32_t kind = rng() % 4;
  if (kind == 1) a.changed = a.rows;
  if (kind == 2) {
    a.changed = 0.25 * double(rng() % 5);
    a.left_only = std::min(a.changed, 0.25 * double(rng() % 3));
  }
  if (kind == 3) {
    a.changed = a.rows;
    a.right_only = a.rows;
  }
  return a;
}

std::vector<Align> items(const AlignedRoll& roll) {
  std::vector<Align> out;
  for (const Align& a : roll) out.push_back(a);
  return out;
}

void expect_same(const std::vector<ClassDensity>& got, const std::vector<ClassDensity>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].modified, want[i].modified) << what << " bucket " << i;
    EXPECT_EQ(got[i].left_only, want[i].left_only) << what << " bucket " << i;
    EXPECT_EQ(got[i].right_only, want[i].right_only) << what << " bucket " << i;
  }
}

TEST(RowBuckets, ReplayedThroughSplicesTheyGiveTheBucketsOfASeek) {
  std::mt19937 rng(5);
  // Content rows of even regions have a measured profile: a share of the
  // offset that is not the row's own.
  const view::aligned::RegionChangeSource source = [](core::model::RegionAlignId region, double from,
                                                      double to) -> std::optional<RollHeights> {
    if (region.value % 2) return std::nullopt;
    return RollHeights{to - from, (to - from) * 0.5, (to - from) * 0.25, 0, 0};
  };
  uint32_t next_id = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<Align> start;
    for (int k = int(rng() % 40); k > 0; --k) start.push_back(random_row(rng, next_id++));
    AlignedRoll roll = AlignedRoll::from_items(start);
    std::vector<ClassRow> kept = collect(roll);
    for (int step = 0; step < 10; ++step) {
      // Changes like a splice's: each at a row of the rows as they then are.
      std::vector<view::stage::RowSplice> log;
      for (int c = int(1 + rng() % 4); c > 0; --c) {
        const uint64_t size = items(roll).size();
        view::stage::RowSplice change;
        change.at = size ? rng() % (size + 1) : 0;
        change.removed = std::min<uint64_t>(size - change.at, rng() % 3);
        auto cursor = roll.cursor();
        cursor.seek_index(change.at);
        change.top = cursor.start().rows;
        for (uint64_t k = 0; k < change.removed; ++k, cursor.next()) change.removed_rows += cursor.item()->rows;
        for (int k = int(rng() % 5); k > 0; --k) change.inserted.push_back(random_row(rng, next_id++));
        roll = roll.splice(change.at, change.at + change.removed, AlignedRoll::from_items(change.inserted));
        log.push_back(std::move(change));
      }
      replay(log, kept);
      const std::vector<ClassRow> fresh = collect(roll);
      ASSERT_EQ(kept.size(), fresh.size()) << round << "/" << step;
      for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].index, fresh[k].index) << round << "/" << step;
        EXPECT_EQ(kept[k].top, fresh[k].top) << round << "/" << step;
        EXPECT_EQ(kept[k].row, fresh[k].row) << round << "/" << step;
      }
      const double total = roll.summary().rows;
      for (const uint32_t n : {1u, 7u, 64u}) {
        // The bar's length may run past the rows (the viewport).
        const double span = rng() % 2 ? total : total * 1.5 + 3;
        const std::string what = std::to_string(round) + "/" + std::to_string(step) + " n=" + std::to_string(n);
        expect_same(placed(kept, total, n, source, span), view::aligned::placed_buckets(roll, n, source, span), what);
        expect_same(placed(kept, total, n, nullptr, span), view::aligned::placed_buckets(roll, n, nullptr, span),
                    what + " (no profile)");
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RowBuckets, AnEmptyRollGivesEmptyBuckets) {
  const std::vector<ClassDensity> none = placed({}, 0, 4, nullptr, 10);
  ASSERT_EQ(none.size(), 4u);
  for (const ClassDensity& d : none) EXPECT_EQ(d.modified + d.left_only + d.right_only, 0.0f);
  EXPECT_TRUE(placed({}, 5, 0, nullptr, 10).empty());
}

}  // namespace
}  // namespace quibra::ui::row_buckets
