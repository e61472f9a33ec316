// The scroll map's data and painting: fractions to thousandths, severity
// buckets to stripes, and the quads a strip paints, by tables.
#include "ui/compare_view/scroll_map.h"

#include <gtest/gtest.h>

namespace quibra::ui::scroll_map {
namespace {

using toolkit::Bounds;
using view::aligned::ClassDensity;

TEST(ScrollMapMarkers, FractionsAreClampedThousandthsSortedOnce) {
  EXPECT_EQ(thousandths(0.5), 500u);
  EXPECT_EQ(thousandths(0.9999), 999u);
  EXPECT_EQ(thousandths(1.7), 1000u);  // past the end: the end
  EXPECT_EQ(thousandths(-0.2), 0u);
  EXPECT_EQ(thousandths(std::nan("")), 0u);
  // Two hits on one display row are one marker.
  EXPECT_EQ(markers_of({thousandths(0.25), thousandths(1.5), thousandths(0.2501), 3}),
            (std::vector<float>{0.003f, 0.25f, 1.0f}));
  EXPECT_TRUE(markers_of({}).empty());
}

TEST(ScrollMapStripes, EachSideKeepsItsHighestSeverityPerThousandthAndRunsBecomeStripes) {
  SeverityBuckets b;
  // 10,000 rows; a pair starting at row 2,000.
  b.cover(0, 2000, 5, 995, 10000, 2);      // buckets 200..300
  b.cover(0, 2000, 505, 595, 10000, 3);    // 250..260 raised to 3
  b.cover(0, 2000, 555, 1995, 10000, 2);   // never lowers 3; extends 2 to 400
  b.cover(1, 0, 7005, 7006, 10000, 2);     // under a thousandth: still one bucket
  b.cover(1, 0, 9995, 10000, 10000, 1);    // the last bucket
  const std::vector<SeverityStripe> want = {
      {0, 0.2f, 0.25f, 2}, {0, 0.25f, 0.26f, 3}, {0, 0.26f, 0.4f, 2}, {1, 0.7f, 0.701f, 2}, {1, 0.999f, 1.0f, 1}};
  EXPECT_EQ(b.stripes(), want);
}

TEST(ScrollMapStripes, UnscannedRowsShowOnlyWhereNoSeverityWasFound) {
  SeverityBuckets b;
  b.cover(0, 0, 0, 99.5, 1000, 0);  // scanned: severity 0 in 0..100
  b.cover(0, 0, 300.5, 309.5, 1000, 3);
  b.unscanned(0, 0, 250.5, 1000, 1000);  // the scan stopped at row 250
  const std::vector<SeverityStripe> want = {
      {0, 0.0f, 0.1f, 0}, {0, 0.25f, 0.3f, 255}, {0, 0.3f, 0.31f, 3}, {0, 0.31f, 1.0f, 255}};
  EXPECT_EQ(b.stripes(), want);
  // Nothing found anywhere: no stripes at all.
  EXPECT_TRUE(SeverityBuckets().stripes().empty());
}

TEST(ScrollMapPaint, BucketClassesTiesAndAlpha) {
  struct Case {
    ClassDensity d;
    std::optional<uint8_t> cls;
    float alpha;
  } cases[] = {
      {{0.5f, 0.5f, 0}, 1, 1.0f},       // a = b: left only (red) wins
      {{0.3f, 0, 0.3f}, 2, 0.7f},       // a = c: right only (green) wins
      {{0.6f, 0.1f, 0.1f}, 0, 0.85f},   // changed rows (amber)
      {{0.01f, 0.005f, 0.005f}, 0, 0.265f},  // shares summing to 0.02
      {{0, 0, 0}, std::nullopt, 0},
      {{2, 0, 0}, 0, 1.0f},  // clamped
  };
  for (const Case& c : cases) {
    const auto mark = bucket_mark(c.d);
    ASSERT_EQ(mark.has_value(), c.cls.has_value());
    if (!mark) continue;
    EXPECT_EQ(mark->first, *c.cls);
    EXPECT_NEAR(mark->second, c.alpha, 1e-5f);
  }
}

TEST(ScrollMapPaint, StripesStayVisibleAndLowSeveritiesLeaveNoMark) {
  const Bounds strip{{100, 50}, {14, 600}};
  struct Case {
    SeverityStripe s;
    std::optional<Bounds> want;
  } cases[] = {
      {{0, 0.5f, 0.501f, 2}, Bounds{{100, 350}, {2, 2}}},  // a thousandth of 600 px is still 2 px
      {{1, 1.0f, 1.0f, 3}, Bounds{{112, 648}, {2, 2}}},   // at the very bottom: 2 px above the edge
      {{1, 0.0f, 0.5f, 255}, Bounds{{112, 50}, {2, 300}}},
      {{0, 0.1f, 0.2f, 0}, std::nullopt},
      {{0, 0.1f, 0.2f, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto b = stripe_bounds(c.s, strip, 1);
    ASSERT_EQ(b.has_value(), c.want.has_value());
    if (!b) continue;
    EXPECT_NEAR(b->origin.x, c.want->origin.x, 1e-3f);
    EXPECT_NEAR(b->origin.y, c.want->origin.y, 1e-3f);
    EXPECT_NEAR(b->size.width, c.want->size.width, 1e-3f);
    EXPECT_NEAR(b->size.height, c.want->size.height, 1e-3f);
  }
}

TEST(ScrollMapPaint, TheThumbCoversAShortContentAndNeverShrinksBelowFourteen) {
  struct Case {
    double position, total;
    float viewport;
    float top, height;
  } cases[] = {
      {0, 300, 600, 0, 600},         // shorter than the view
      {0, 0, 600, 0, 600},           // nothing at all
      {0, 1e9, 600, 0, 14},          // very long
      {1e9, 1e9, 600, 586, 14},      // at its end
      {300, 1200, 600, 150, 300},    // half-way
  };
  for (const Case& c : cases) {
    const Thumb t = thumb(600, c.position, c.total, c.viewport);
    EXPECT_NEAR(t.top, c.top, 0.01f) << c.total;
    EXPECT_NEAR(t.height, c.height, 0.01f) << c.total;
  }
}

TEST(ScrollMapPaint, OneQuadPerVisibleBucketStripeAndTickBetweenTheBackgroundAndTheThumb) {
  ScrollMapModel m;
  m.buckets = std::make_shared<const std::vector<ClassDensity>>(
      std::vector<ClassDensity>{{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0}, {0, 0, 1}});
  m.stripes = std::make_shared<const std::vector<SeverityStripe>>(
      std::vector<SeverityStripe>{{0, 0.1f, 0.2f, 3}, {1, 0.3f, 0.4f, 1}});
  m.markers = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
  m.content_px = 1000;
  m.viewport_px = 8;
  Palette p;
  p.background = {0, 0, 0, 1};
  p.classes = {toolkit::Rgba{1, 0.5f, 0, 1}, toolkit::Rgba{1, 0, 0, 1}, toolkit::Rgba{0, 1, 0, 1}};
  p.severity3 = {1, 0, 1, 1};
  p.tick = {0, 0, 1, 1};
  p.thumb = {1, 1, 1, 0.5f};
  const std::vector<Quad> q = quads(m, Bounds{{0, 0}, {14, 8}}, 1, p);
  ASSERT_EQ(q.size(), 6u);  // background, 2 buckets, 1 stripe, 1 tick, thumb
  EXPECT_EQ(q[0].colour, p.background);
  EXPECT_EQ(q[1].bounds.origin.y, 2);
  EXPECT_NEAR(q[1].colour.a, 0.25f + 0.75f * 0.5f, 1e-5f);
  EXPECT_EQ(q[2].colour, p.classes[2]);
  EXPECT_EQ(q[3].colour, p.severity3);
  EXPECT_EQ(q[4].colour, p.tick);
  EXPECT_EQ(q[5].colour, p.thumb);
  EXPECT_FLOAT_EQ(q[5].radius, 4);
}

}  // namespace
}  // namespace quibra::ui::scroll_map
