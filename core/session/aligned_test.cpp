#include "core/session/aligned.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quibra::core::coordinator::aligned {
namespace {

using model::AlignId;
using model::FileAlignId;
using model::FolderAlignId;
using model::RegionAlignId;

Align row(AlignKind kind, uint32_t id, double rows, double changed = 0) {
  return Align{kind, id, rows, changed, 0, 0, 1};
}

TEST(AlignRecord, IdsCompareAndHashByTagThenIndex) {
  EXPECT_EQ(row(AlignKind::Folder, 3, 1).align_id(), AlignId::folder(FolderAlignId(3)));
  EXPECT_EQ(row(AlignKind::File, 3, 1).align_id(), AlignId::file(FileAlignId(3)));
  EXPECT_EQ(row(AlignKind::Content, 3, 1).align_id(), AlignId::region(RegionAlignId(3)));
  // The tag orders first: any folder before any file, any file before any region.
  EXPECT_LT(AlignId::folder(FolderAlignId(9)), AlignId::file(FileAlignId(0)));
  EXPECT_LT(AlignId::file(FileAlignId(9)), AlignId::region(RegionAlignId(0)));
  EXPECT_LT(AlignId::file(FileAlignId(2)), AlignId::file(FileAlignId(3)));

  std::unordered_set<AlignId> seen{AlignId::folder(FolderAlignId(1)), AlignId::file(FileAlignId(1)),
                                   AlignId::region(RegionAlignId(1))};
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.contains(AlignId::file(FileAlignId(1))));
  EXPECT_FALSE(seen.contains(AlignId::file(FileAlignId(2))));

  const RollHeights h{2.5, 1.5, 0.5, 0, 1};
  const Align back = Align::of(AlignId::region(RegionAlignId(4)), h);
  EXPECT_EQ(back.kind, AlignKind::Content);
  EXPECT_EQ(back.id, 4u);
  EXPECT_EQ(back.heights(), h);
}

TEST(AlignRecord, RollSumsFieldByFieldAndSeeksByRowsAndEntries) {
  AlignedRoll roll = AlignedRoll::from_items({
      row(AlignKind::Folder, 1, 1, 1),
      row(AlignKind::File, 0, 1),
      row(AlignKind::Content, 0, 3.5, 2),
      row(AlignKind::File, 1, 1, 1),
  });
  const RollHeights total = roll.summary();
  EXPECT_DOUBLE_EQ(total.rows, 6.5);
  EXPECT_DOUBLE_EQ(total.changed, 4);
  EXPECT_EQ(total.entries, 4u);

  // Display row 4 lies inside the content row, which starts at row 2.
  auto c = roll.cursor();
  c.seek(RollHeights::by_rows, 4.0, base::Bias::Right);
  ASSERT_NE(c.item(), nullptr);
  EXPECT_EQ(c.item()->kind, AlignKind::Content);
  EXPECT_DOUBLE_EQ(c.start().rows, 2);

  auto e = roll.cursor();
  e.seek(RollHeights::by_entries, 3u, base::Bias::Right);
  ASSERT_NE(e.item(), nullptr);
  EXPECT_EQ(e.item()->align_id(), AlignId::file(FileAlignId(1)));
  EXPECT_DOUBLE_EQ(e.start().rows, 5.5);
}

TEST(AlignRecord, CopyingASessionSharesItsRoll) {
  model::Session s;
  s.roll = AlignedRoll::from_items({row(AlignKind::Folder, 1, 1), row(AlignKind::File, 0, 1)});
  model::Session copy = s;
  EXPECT_TRUE(copy.roll.same_root(s.roll));
  copy.roll = copy.roll.splice(0, 1, {});
  EXPECT_EQ(s.roll.size(), 2u);
  EXPECT_EQ(copy.roll.size(), 1u);
}

}  // namespace
}  // namespace quibra::core::coordinator::aligned
