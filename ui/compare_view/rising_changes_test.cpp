// The walked changes give what the stage's own look-up gives, to the bit,
// however the asks come: rising as the buckets ask, repeated, falling back,
// and across regions of several views.
#include "ui/compare_view/rising_changes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quibra::ui::rising_changes {
namespace {

using core::model::FileAlignId;
using core::model::RegionAlignId;
using core::model::RollHeights;
using view::change_profile::ChangeProfile;
using view::change_profile::ProfileSpan;

ChangeProfile random_profile(std::mt19937& rng, uint32_t rows) {
  ChangeProfile p;
  uint32_t at = 0;
  while (at < rows) {
    at += rng() % 6;
    const uint32_t end = std::min(rows, at + 1 + uint32_t(rng() % 5));
    if (at < end) p.push(at, end, ProfileSpan::Kind(rng() % 3));
    at = end;
  }
  return p;
}

// Fractions of rows too, as the buckets' bounds fall inside rows.
double random_at(std::mt19937& rng, uint32_t rows) { return double(rng() % (4 * (rows + 2))) / 4 - 1; }

TEST(RisingChanges, AProfileWalkedGivesItsOwnBetween) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const uint32_t rows = 1 + rng() % 80;
    const ChangeProfile profile = random_profile(rng, rows);
    RisingProfile walked(profile);
    double to = 0;
    for (int ask = 0; ask < 60; ++ask) {
      // Mostly rising, as the buckets ask; sometimes the same again, back
      // to the top, or an end before its start.
      const uint32_t how = rng() % 10;
      if (how < 6) to += double(rng() % 12) / 4;
      else if (how == 6) to = 0;
      else if (how == 7) to = random_at(rng, rows);
      const double from = how == 8 ? to + 1 : (rng() % 4 == 0 ? random_at(rng, rows) : 0);
      const RollHeights want = profile.between(from, to);
      EXPECT_EQ(walked.between(from, to), want) << "round " << round << " ask " << ask << " " << from << ".." << to;
    }
  }
}

TEST(RisingChanges, AnEmptyProfileAndANaNAskGiveWhatTheProfileGives) {
  const ChangeProfile empty;
  RisingProfile walked(empty);
  EXPECT_EQ(walked.between(0, 5), empty.between(0, 5));
  ChangeProfile one;
  one.push(2, 4, ProfileSpan::Kind::Deleted);
  RisingProfile w(one);
  EXPECT_EQ(w.between(0, 3), one.between(0, 3));
  const RollHeights nan_want = one.between(0, std::nan(""));
  const RollHeights nan_got = w.between(0, std::nan(""));
  EXPECT_EQ(nan_got.changed, nan_want.changed);
  EXPECT_EQ(nan_got.left_only, nan_want.left_only);
  EXPECT_EQ(w.between(0, 4), one.between(0, 4));
}

TEST(RisingChanges, RegionsOfSeveralViewsGiveTheStagesPlacedChanges) {
  std::mt19937 rng(3);
  view::stage::AlignedStage stage;
  // Two text views and a hex view; regions placed in them at offsets, one
  // region of a pair without a view and one without a place.
  const FileAlignId a(0), b(1), hex(2), bare(3);
  stage.pair_views[a].profile = random_profile(rng, 90);
  stage.pair_views[b].profile = random_profile(rng, 60);
  stage.hex_views[hex].profile = random_profile(rng, 40);
  stage.region_places[RegionAlignId(0)] = {a, 0.0};
  stage.region_places[RegionAlignId(1)] = {a, 30.0};
  stage.region_places[RegionAlignId(2)] = {a, 55.0};
  stage.region_places[RegionAlignId(3)] = {b, 0.0};
  stage.region_places[RegionAlignId(4)] = {b, 20.0};
  stage.region_places[RegionAlignId(5)] = {hex, 0.0};
  stage.region_places[RegionAlignId(6)] = {bare, 0.0};
  for (int round = 0; round < 50; ++round) {
    RisingPlacedChanges placed(stage);
    // The buckets' order: regions in turn, rising offsets in each; now and
    // then a jump to another region, as a second frame's bounds may ask.
    uint32_t region = 0;
    double offset = 0;
    for (int ask = 0; ask < 80; ++ask) {
      if (rng() % 5 == 0) {
        region = rng() % 8 == 0 ? uint32_t(rng() % 8) : std::min<uint32_t>(region + 1, 7);
        offset = 0;
      }
      offset += double(rng() % 8) / 4;
      const RegionAlignId r(region);
      EXPECT_EQ(placed(r, 0.0, offset), stage.placed_changes(r, 0.0, offset))
          << "round " << round << " region " << region << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace quibra::ui::rising_changes
