/*
 * Checks the absolute map from three directions: choosing a power-of-ten scale, finding the entry
 * under a fraction of that scale, and adding up a pair's bytes by category. The totals and tree
 * tests build a two-sided session, pass statuses in file pairing order, and read the result from
 * entry_totals or from the built tree's summary and iteration order. The point tests skip the
 * session and feed hand-made entries to both AbsoluteMapTree and ExtentIndex, which must give the
 * same answers.
 */
#include "core/compare/absolute_map.h"

#include <gtest/gtest.h>

#include "core/compare/test_session.h"

namespace quibra::core::absolute_map {
namespace {

using model::AlignId;
using model::FileAlignId;
using model::FolderAlignId;
using model::PairStatus;
using testing::SessionBuilder;
using testing::add_region;
using testing::statuses_of;

// The expected scale is the smallest power of ten that is not below the byte count, with 0 treated
// as 1. The last rows pin the upper end: 10^19 is the largest power of ten a uint64_t can hold, so
// UINT64_MAX gets a scale smaller than itself.
TEST(AbsoluteMapScale, PowersOfTenWithLabels) {
  struct Case {
    uint64_t bytes;
    uint64_t scale;
    const char* label;
  } cases[] = {
      {0, 1, "1 B"},
      {1, 1, "1 B"},
      {2, 10, "10 B"},
      {10, 10, "10 B"},
      {11, 100, "100 B"},
      {1000, 1000, "1 KB"},
      {1001, 10000, "10 KB"},
      {5'000'000, 10'000'000, "10 MB"},
      {10'000'000'000'000'000'000ULL, 10'000'000'000'000'000'000ULL, "10 EB"},
      {UINT64_MAX, 10'000'000'000'000'000'000ULL, "10 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(scale_of(c.bytes), (Scale{c.scale, c.label})) << c.bytes;
}

// The totals stay empty because a point query depends only on the extent and on the order of the
// entries.
AbsoluteMapEntry entry(uint64_t extent, uint32_t id) { return AbsoluteMapEntry{{}, extent, FileAlignId(id)}; }

TEST(AbsoluteMapPoint, FractionsOfTheScaleFindTheEntryUnderThem) {
  // Extents 100, 0, 400, 100: 600 bytes in all, on a scale of 1,000.
  const std::vector<AbsoluteMapEntry> items{entry(100, 1), entry(0, 2), entry(400, 3), entry(100, 4)};
  const auto tree = AbsoluteMapTree::from_items(items);
  const auto index = ExtentIndex::of(items);
  // A fraction becomes a byte position on the scale: 0.0999 gives 99, the last byte of entry 1,
  // and 0.1 gives 100, where entry 3 starts because entry 2 has no bytes. 0.5 gives 500, the first
  // byte of entry 4, which ends at 600.
  struct Case {
    float fraction;
    std::optional<uint32_t> want;
  } cases[] = {
      {0.0f, 1u}, {0.0999f, 1u}, {0.1f, 3u}, {0.5f, 4u}, {0.55f, 4u},
      {0.7f, std::nullopt},  // between the total and the scale: empty
      {-3.0f, 1u},           // acts as 0
      {2.0f, std::nullopt},  // the scale's last position, past the total
  };
  for (const auto& c : cases) {
    const auto got = entry_at_fraction(tree, c.fraction);
    if (c.want)
      EXPECT_EQ(got, FileAlignId(*c.want)) << c.fraction;
    else
      EXPECT_FALSE(got.has_value()) << c.fraction;
    // The click's index answers as the tree does.
    EXPECT_EQ(entry_at_fraction(index, c.fraction), got) << c.fraction;
  }
  // A total of exactly 1,000: fraction 1 is position 999, the last byte.
  const std::vector<AbsoluteMapEntry> whole{entry(600, 1), entry(400, 2)};
  const auto full = AbsoluteMapTree::from_items(whole);
  // Multiplying 1.0 by the scale would give 1,000, one past the end, so the position has to be
  // held to 999. 5.0 must clamp to the same place.
  for (float f : {1.0f, 5.0f}) {
    EXPECT_EQ(entry_at_fraction(full, f), FileAlignId(2));
    EXPECT_EQ(entry_at_fraction(ExtentIndex::of(whole), f), FileAlignId(2));
  }
}

TEST(AbsoluteMapPoint, AnEmptyMapHasNoEntryAnywhere) {
  // Entries with no extent and a map with no entries are separate cases. Here scale_of(0) is still
  // 1, so fraction 0 asks for position 0 of a total of 0 and must find nothing.
  const std::vector<AbsoluteMapEntry> none{entry(0, 1), entry(0, 2)};
  const auto zero = AbsoluteMapTree::from_items(none);
  for (float f : {0.0f, 0.5f, 1.0f}) {
    EXPECT_FALSE(entry_at_fraction(zero, f).has_value());
    EXPECT_FALSE(entry_at_fraction(ExtentIndex::of(none), f).has_value());
  }
  EXPECT_FALSE(entry_at_fraction(AbsoluteMapTree{}, 0.5f).has_value());
  EXPECT_FALSE(entry_at_fraction(ExtentIndex{}, 0.5f).has_value());
}

TEST(AbsoluteMapTotals, IdenticalPairsCountAsSameOnlyWithADigest) {
  for (bool with_digest : {false, true}) {
    SessionBuilder b;
    // Only the left file's digest varies. The right file has none in either round, so one digest
    // is enough to move the pair's 10 bytes from unverified to same, on both sides.
    b.file(0, "f", 10, with_digest ? std::optional(SessionBuilder::digest(1)) : std::nullopt);
    b.file(1, "f", 10);
    const auto s = b.build();
    const auto [t, extent] = entry_totals(s, statuses_of(s, {PairStatus::Identical}), FileAlignId(0));
    EXPECT_EQ(extent, 10u);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(t.sides[side].same, with_digest ? 10u : 0u);
      EXPECT_EQ(t.sides[side].unverified, with_digest ? 0u : 10u);
      EXPECT_EQ(t.side_total(side), 10u);
    }
  }
}

TEST(AbsoluteMapTotals, RegionsOfADifferentPairSplitIntoSameAndChanged) {
  SessionBuilder b;
  b.file(0, "f", 120);
  b.file(1, "f", 135);
  auto s = b.build();
  add_region(s, FileAlignId(0), model::RegionAlignKind::Same, 100, 100);
  add_region(s, FileAlignId(0), model::RegionAlignKind::Changed, 20, 30);
  // A one-sided region of a pair that exists on both sides counts as changed, not as only. The
  // right side therefore has 30 + 5 = 35 changed bytes.
  add_region(s, FileAlignId(0), model::RegionAlignKind::OneSided, std::nullopt, 5);
  const auto [t, extent] = entry_totals(s, statuses_of(s, {PairStatus::Different}), FileAlignId(0));
  EXPECT_EQ(t.sides[0].same, 100u);
  EXPECT_EQ(t.sides[0].changed, 20u);
  EXPECT_EQ(t.sides[1].same, 100u);
  EXPECT_EQ(t.sides[1].changed, 35u);
  // The extent is the larger side's total: 100 + 20 = 120 on the left against 100 + 35 = 135 on
  // the right.
  EXPECT_EQ(extent, 135u);
}

TEST(AbsoluteMapTotals, OneSidedAndUnregionedPairs) {
  SessionBuilder b;
  b.file(0, "a", 7);
  b.file(1, "a", 9);  // different, no regions yet
  b.file(0, "l", 4);  // left only
  b.file(1, "r", std::nullopt);  // right only, size unknown
  const auto s = b.build();
  // The pairings are numbered in name order, a, l, r, so the statuses are listed in that order and
  // ids 0, 1 and 2 below refer to them.
  const auto st = statuses_of(s, {PairStatus::Different, PairStatus::LeftOnly, PairStatus::RightOnly});
  auto [a, ae] = entry_totals(s, st, FileAlignId(0));
  EXPECT_EQ(a.sides[0].different, 7u);
  EXPECT_EQ(a.sides[1].different, 9u);
  EXPECT_EQ(ae, 9u);
  auto [l, le] = entry_totals(s, st, FileAlignId(1));
  EXPECT_EQ(l.sides[0].only, 4u);
  EXPECT_EQ(l.side_total(1), 0u);
  EXPECT_EQ(le, 4u);
  auto [r, re] = entry_totals(s, st, FileAlignId(2));
  // An unknown size adds nothing to the totals, and the pair's extent is 0.
  EXPECT_EQ(r.side_total(1), 0u);
  EXPECT_EQ(re, 0u);

  // The right-only file of unknown size is never the answer to a point query.
  const auto tree = build_absolute_map_tree(s, st, {}, {});
  // Extents add up per pair: 9 for a, 4 for l and 0 for r make 13. That is more than either side's
  // own total of 11 or 9, because each pair contributes its larger side.
  EXPECT_EQ(tree.summary().extent, 13u);
  for (float f : {0.0f, 0.5f, 0.89f, 0.95f, 0.99f}) {
    const auto got = entry_at_fraction(tree, f);
    // An extent of 13 has a scale of 100, so a fraction such as 0.5 points past the last entry and
    // has no answer to check.
    if (got) {
      EXPECT_NE(*got, FileAlignId(2));
    }
  }
  EXPECT_EQ(tree.summary().totals.side_total(0), 11u);
  EXPECT_EQ(tree.summary().totals.side_total(1), 9u);
}

TEST(AbsoluteMapTotals, AMovedPairCountsByItsContent) {
  SessionBuilder b;
  b.file(0, "m", 5, SessionBuilder::digest(2));
  b.file(1, "m", 5, SessionBuilder::digest(2));
  const auto s = b.build();
  // The status given is Moved, yet the bytes must land in same because both digests agree. The
  // move itself has no effect on the totals.
  const auto [t, extent] = entry_totals(s, statuses_of(s, {PairStatus::Moved}), FileAlignId(0));
  EXPECT_EQ(t.sides[0].same, 5u);
  EXPECT_EQ(t.sides[1].same, 5u);
  EXPECT_EQ(extent, 5u);
}

TEST(AbsoluteMapTree, DisplayOrderScopesAndFocus) {
  SessionBuilder b;
  b.file(0, "top", 1);
  b.file(1, "top", 1);
  b.file(0, "d/inner", 2);
  b.file(1, "d/inner", 2);
  b.file(0, "d/e/deep", 4);
  const auto s = b.build();
  // Pairings: file 0 "top" under the root, folder 1 "d" with file 1 "inner",
  // folder 2 "d/e" with file 2 "deep".
  const auto st = statuses_of(s, {PairStatus::Different, PairStatus::Different, PairStatus::LeftOnly});
  // Flattens a tree to its file pairing ids, so that one comparison covers both which files are
  // included and their order.
  auto order = [](const AbsoluteMapTree& t) {
    std::vector<uint32_t> ids;
    for (const auto& e : t) ids.push_back(e.align.value);
    return ids;
  };
  // Without an orderer: child folders first, depth first, then the files.
  EXPECT_EQ(order(build_absolute_map_tree(s, st, {}, {})), (std::vector<uint32_t>{2, 1, 0}));
  // The orderer decides, and kinds it does not know are skipped.
  const Orderer files_first = [&](FolderAlignId id) {
    std::vector<OrderedChild> c;
    const auto& fa = s.folder_align(id);
    for (auto f : fa.files) c.push_back({OrderedChild::Kind::File, f.value});
    // The cast makes a kind outside the two used here, placed between valid children to show that
    // the walk goes on after skipping it.
    c.push_back({static_cast<OrderedChild::Kind>(7), 0});
    for (auto f : fa.folders) c.push_back({OrderedChild::Kind::Folder, f.value});
    return c;
  };
  EXPECT_EQ(order(build_absolute_map_tree(s, st, files_first, {})), (std::vector<uint32_t>{0, 1, 2}));
  // A base, a folder focus and a file focus.
  EXPECT_EQ(order(build_absolute_map_tree(s, st, {}, {FolderAlignId(1), std::nullopt})),
            (std::vector<uint32_t>{2, 1}));
  // Folder 2 holds only "deep", so the focus drops both the files above it and its sibling in "d".
  EXPECT_EQ(order(build_absolute_map_tree(s, st, {}, {std::nullopt, AlignId::folder(FolderAlignId(2))})),
            (std::vector<uint32_t>{2}));
  const auto one = build_absolute_map_tree(s, st, {}, {std::nullopt, AlignId::file(FileAlignId(1))});
  EXPECT_EQ(order(one), (std::vector<uint32_t>{1}));
  EXPECT_EQ(one.summary().extent, 2u);
  // Any other focus maps everything below the base.
  EXPECT_EQ(order(build_absolute_map_tree(s, st, {}, {std::nullopt, AlignId::region(model::RegionAlignId(0))})),
            (std::vector<uint32_t>{2, 1, 0}));
}

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why this case
// has a suite of its own.
TEST(AbsoluteMapTreeDeathTest, ASessionWithoutARootPairingStops) {
  model::Session s;
  // The text is matched as a regular expression against the dying process's error output, so
  // rewording the invariant breaks this test.
  EXPECT_DEATH(build_absolute_map_tree(s, {}, {}, {}), "invariant: the root FolderAlign is created before scanning");
}

}  // namespace
}  // namespace quibra::core::absolute_map
