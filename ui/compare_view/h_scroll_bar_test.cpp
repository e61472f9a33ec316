// The bars' thumb geometry and drag arithmetic, and the overview strip's
// painting, click fractions and unit label, without a window.
#include "ui/compare_view/h_scroll_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/compare/test_session.h"
#include "ui/compare_view/absolute_map.h"

namespace quibra::ui {
namespace {

using core::model::PairStatus;
using core::testing::SessionBuilder;
using core::testing::statuses_of;
using toolkit::Bounds;
using toolkit::Rgba;
using view::absolute_map::AbsoluteMapView;
using view::absolute_map::LaneBucket;

TEST(BarThumb, SizedByTheShareInViewAtLeast24AndPlacedAlongTheTravel) {
  struct Case {
    float track, range, position, start, length;
  } cases[] = {
      {100, 100, 0, 0, 50},      // half in view
      {100, 100, 100, 50, 50},   // at the end
      {100, 100, 250, 50, 50},   // past the end: pinned
      {100, 100, -20, 0, 50},    // before the start
      {100, 10000, 0, 0, 24},    // long content: the floor
      {10, 1000, 0, 0, 10},      // the floor never exceeds the track
      {100, 0, 40, 0, 100},      // nothing to scroll: full track
      {0, 50, 10, 0, 0},
  };
  for (const Case& c : cases) {
    const h_scroll_bar::Thumb t = h_scroll_bar::thumb(c.track, c.range, c.position);
    EXPECT_FLOAT_EQ(t.start, c.start) << c.track << " " << c.range << " " << c.position;
    EXPECT_FLOAT_EQ(t.length, c.length) << c.track << " " << c.range << " " << c.position;
  }
}

TEST(BarDragArithmetic, AGrabOnTheThumbIsKeptAPressBesideItCentres) {
  // Thumb over [40, 60).
  EXPECT_FLOAT_EQ(h_scroll_bar::grab_offset(45, 40, 20), 5);
  EXPECT_FLOAT_EQ(h_scroll_bar::grab_offset(40, 40, 20), 0);
  EXPECT_FLOAT_EQ(h_scroll_bar::grab_offset(60, 40, 20), 10);  // the end is outside
  EXPECT_FLOAT_EQ(h_scroll_bar::grab_offset(90, 40, 20), 10);
}

TEST(BarDragArithmetic, FractionsPinAtBothEndsAndNeedTravel) {
  struct Case {
    float pointer, grab, thumb, track;
    std::optional<float> fraction;
  } cases[] = {
      {50, 10, 20, 100, 0.5f},
      {-30, 10, 20, 100, 0.0f},   // before the start
      {500, 10, 20, 100, 1.0f},   // past the end
      {50, 10, 100, 100, std::nullopt},  // a thumb as long as its track
      {50, 10, 120, 100, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), 0, 20, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(h_scroll_bar::bar_fraction(c.pointer, c.grab, c.thumb, c.track), c.fraction);
}

TEST(BarDragArithmetic, TheScrollMapAlwaysHasSomeTravel) {
  // A thumb filling its track still gives a fraction within [0, 1].
  for (float pointer : {-5.0f, 0.0f, 7.0f, 600.0f, 1e9f}) {
    const float f = h_scroll_bar::map_fraction(pointer, 300, 600, 600);
    EXPECT_TRUE(f >= 0 && f <= 1) << pointer << " " << f;
  }
  EXPECT_FLOAT_EQ(h_scroll_bar::map_fraction(310, 10, 20, 620), 0.5f);
  EXPECT_FLOAT_EQ(h_scroll_bar::map_fraction(-100, 10, 20, 620), 0.0f);
  EXPECT_FLOAT_EQ(h_scroll_bar::map_fraction(1000, 10, 20, 620), 1.0f);
}

// ---------------------------------------------------------------------------
// The overview strip

absolute_map::Colours bar_colours() {
  absolute_map::Colours c;
  c.background = Rgba{0.1f, 0.1f, 0.1f, 1};
  c.neutral = Rgba{0.5f, 0.5f, 0.5f, 1};
  c.gap_mark = Rgba{0, 0, 1, 1};
  c.sides = {Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}};
  c.amber = Rgba{1, 0.7f, 0, 1};
  c.label = Rgba{1, 1, 1, 1};
  return c;
}

AbsoluteMapView rows(std::vector<std::array<LaneBucket, 2>> buckets) {
  AbsoluteMapView v;
  v.buckets = std::move(buckets);
  return v;
}

TEST(OverviewStrip, ASmallOneSidedShareStillShowsAtTheFloor) {
  std::array<LaneBucket, 2> row{};
  row[0].classes[2] = 0.05f;  // present on the left only
  const auto q = absolute_map::quads(rows({row}), Bounds{{0, 0}, {24, 100}}, bar_colours());
  ASSERT_EQ(q.size(), 2u);  // the background, then the red
  EXPECT_EQ(q[1].colour.r, 1);
  EXPECT_EQ(q[1].colour.g, 0);
  EXPECT_FLOAT_EQ(q[1].colour.a, 0.15f);
}

TEST(OverviewStrip, ColumnsOf10PxAroundA4PxGapWithTheGapMarksInEachHalf) {
  std::array<LaneBucket, 2> row{};
  row[0].classes[3] = 0.5f;  // taken as equal without a hash, both sides
  row[1].classes[3] = 0.5f;
  const auto q = absolute_map::quads(rows({row, {}}), Bounds{{100, 20}, {24, 40}}, bar_colours());
  // background; left cell and its mark; right cell and its mark
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[1].bounds, (Bounds{{100, 20}, {10, 20}}));
  EXPECT_EQ(q[2].bounds, (Bounds{{110, 20}, {2, 20}}));
  EXPECT_EQ(q[3].bounds, (Bounds{{114, 20}, {10, 20}}));
  EXPECT_EQ(q[4].bounds, (Bounds{{112, 20}, {2, 20}}));
  EXPECT_FLOAT_EQ(q[1].colour.a, 0.5f * 0.55f);
  EXPECT_FLOAT_EQ(q[2].colour.a, 0.5f);
}

TEST(OverviewStrip, WeightsPaintInTheirBlendOrder) {
  std::array<LaneBucket, 2> row{};
  row[1].classes = {0.2f, 0.3f, 0.4f, 0, 0.6f};  // equal, differing regions, one side, -, not split
  const auto q = absolute_map::quads(rows({row}), Bounds{{0, 0}, {24, 10}}, bar_colours());
  ASSERT_EQ(q.size(), 5u);
  EXPECT_FLOAT_EQ(q[1].colour.a, 0.2f * 0.35f);  // neutral
  EXPECT_EQ(q[2].colour.g, 1);                    // the right column's green
  EXPECT_FLOAT_EQ(q[3].colour.a, 0.3f);           // amber
  EXPECT_FLOAT_EQ(q[4].colour.a, 0.6f * 0.45f);   // amber, faint
}

TEST(OverviewStrip, AnEmptyComparisonPaintsOnlyTheBackgroundAndClicksStillGiveFractions) {
  const auto s = SessionBuilder().build();
  const auto v = view::absolute_map::build_absolute_map(s, statuses_of(s, {}), 300, std::nullopt, {});
  const Bounds strip{{0, 50}, {24, 600}};
  EXPECT_EQ(absolute_map::quads(v, strip, bar_colours()).size(), 1u);
  EXPECT_EQ(absolute_map::quads(AbsoluteMapView{}, strip, bar_colours()).size(), 1u);
  EXPECT_EQ(absolute_map::click_fraction(strip, {5, 350}), 0.5f);
}

TEST(OverviewStrip, ClickFractions) {
  const Bounds strip{{0, 50}, {24, 600}};
  const std::optional<float> bottom = absolute_map::click_fraction(strip, {5, std::nextafter(650.0f, 0.0f)});
  ASSERT_TRUE(bottom);
  EXPECT_LT(*bottom, 1.0f);
  EXPECT_GT(*bottom, 0.999f);
  EXPECT_EQ(absolute_map::click_fraction(strip, {5, 50}), 0.0f);
  EXPECT_FALSE(absolute_map::click_fraction(strip, {5, 650}));   // the edge below belongs to what follows
  EXPECT_FALSE(absolute_map::click_fraction(strip, {30, 100}));  // beside the strip
  EXPECT_FALSE(absolute_map::click_fraction(Bounds{{0, 50}, {24, 0}}, {5, 50}));
}

TEST(OverviewStrip, TheUnitLabelPutsTheNumberAboveTheUnit) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(absolute_map::label_lines("100 MB"), (Lines{"100", "MB"}));
  EXPECT_EQ(absolute_map::label_lines("1B"), (Lines{"1B"}));
  EXPECT_EQ(absolute_map::label_lines("10 "), (Lines{"10"}));
  // Trees of 12 bytes, 1000 bytes and nothing.
  struct Case {
    std::optional<uint64_t> bytes;
    Lines lines;
  } cases[] = {{12, {"100", "B"}}, {1000, {"1", "KB"}}, {std::nullopt, {"1", "B"}}};
  for (const Case& c : cases) {
    SessionBuilder b;
    if (c.bytes) {
      b.file(0, "f", *c.bytes);
      b.file(1, "f", *c.bytes);
    }
    const auto s = b.build();
    const auto v = view::absolute_map::build_absolute_map(
        s, statuses_of(s, c.bytes ? std::vector{PairStatus::Identical} : std::vector<PairStatus>{}), 100,
        std::nullopt, {});
    EXPECT_EQ(absolute_map::label_lines(v.scale_label), c.lines) << v.scale_label;
  }
}

}  // namespace
}  // namespace quibra::ui
