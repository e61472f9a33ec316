/*
 * Tests the drawing primitives under the renderer: path filling, flattening, dashing and stroking,
 * the scene's clip stack and its culling, atlas allocation and pixel snapping. Path results are
 * triangle lists, which coverage() samples at single points. Fills are judged by whether the count
 * is odd, since triangles may overlap there, while strokes only need a count above zero.
 */
#include "toolkit/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/atlas.h"
#include "toolkit/path.h"

namespace quibra::toolkit {
namespace {

// How many triangles of a list cover p.
int coverage(const std::vector<Point>& tris, Point p) {
  // Twice the signed area of a, b, c; its sign tells on which side of the line ab the point c
  // lies.
  auto side = [](Point a, Point b, Point c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  int n = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    float d1 = side(tris[i], tris[i + 1], p), d2 = side(tris[i + 1], tris[i + 2], p),
          d3 = side(tris[i + 2], tris[i], p);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    // Mixed signs mean outside, so either winding works. A zero counts as inside, so a point on an
    // edge shared by two triangles is counted in both.
    if (!(neg && pos)) ++n;
  }
  return n;
}

TEST(Path, FillIsEvenOddSoHolesStayEmpty) {
  Path p = Path::rounded_rect({{0, 0}, {100, 60}}, Corners::all(10));
  Path hole = Path::rounded_rect({{30, 20}, {40, 20}}, Corners{0, 8, 0, 8});
  // Adds the hole as a second contour of the same path. Its first point goes to move_to, so the
  // inner loop starts at 1.
  for (auto& c : hole.contours()) {
    p.move_to(c.points[0]);
    for (size_t i = 1; i < c.points.size(); ++i) p.line_to(c.points[i]);
    p.close();
  }
  auto tris = fill_triangles(p);
  struct Case {
    Point at;
    bool inside;
  };
  // The point 1,1 is about 12.7 from the corner's centre at 10,10, beyond the radius of 10. The
  // last point is just inside a square corner of the hole; a radius of 8 there would have left it
  // filled.
  for (auto c : {Case{{5, 30}, true}, Case{{50, 5}, true}, Case{{50, 32}, false},
                 Case{{1, 1}, false} /* cut off by the corner radius */, Case{{99, 59}, false},
                 Case{{120, 30}, false}, Case{{50.3f, 31.7f}, false}, Case{{31.3f, 21.1f}, false}}) {
    EXPECT_EQ(coverage(tris, c.at) % 2 == 1, c.inside) << c.at.x << "," << c.at.y;
  }
}

TEST(Path, RadiiAreClampedToHalfTheShortSide) {
  // Half the short side is 5, so a radius of 50 used as it stands would push points far outside
  // the box.
  Path p = Path::rounded_rect({{0, 0}, {40, 10}}, Corners::all(50));
  for (auto& pt : p.contours()[0].points) {
    EXPECT_GE(pt.x, -0.01f);
    EXPECT_LE(pt.x, 40.01f);
    EXPECT_GE(pt.y, -0.01f);
    EXPECT_LE(pt.y, 10.01f);
  }
}

TEST(Path, CurvesFlattenWithinTolerance) {
  Path p;
  p.move_to({0, 0}).quadratic_to({50, 100}, {100, 0});
  auto& pts = p.contours()[0].points;
  ASSERT_GT(pts.size(), 8u);
  EXPECT_EQ(pts.back(), (Point{100, 0}));
  // The curve's apex is at t = 0.5: y = 50.
  float top = 0;
  for (auto& q : pts) top = std::max(top, q.y);
  // The points lie on the curve but need not include its very top, hence the wider tolerance.
  EXPECT_NEAR(top, 50, 0.5);
  Path a;
  a.arc({0, 0}, 20, 0, float(M_PI));
  for (auto& q : a.contours()[0].points) EXPECT_NEAR(std::hypot(q.x, q.y), 20, 0.01);
}

TEST(Path, DashPatternsSplitPolylines) {
  using Pieces = std::vector<std::vector<Point>>;
  // Reduces each piece to the x of its two ends, which is enough for a line that runs right along
  // y = 0.
  auto spans = [](const Pieces& ps) {
    std::vector<std::pair<float, float>> out;
    for (auto& p : ps) out.emplace_back(p.front().x, p.back().x);
    return out;
  };
  // The extra vertex at 4 must not restart the pattern: with offset 1 a dash runs from 3 to 5,
  // straight across it.
  std::vector<Point> line{{0, 0}, {4, 0}, {10, 0}};
  struct Case {
    std::vector<float> dashes;
    float offset;
    std::vector<std::pair<float, float>> want;
  };
  // The offset is how far into the pattern the line starts. Offset 1 leaves 1 of the first dash;
  // offset -1 starts in the last unit of a gap, so the first dash begins at 1.
  const Case cases[] = {
      {{2, 2}, 0, {{0, 2}, {4, 6}, {8, 10}}},
      {{2, 2}, 1, {{0, 1}, {3, 5}, {7, 9}}},
      {{2, 2}, -1, {{1, 3}, {5, 7}, {9, 10}}},
      {{3}, 0, {{0, 3}, {6, 9}}},  // an odd list repeats
      {{}, 0, {{0, 10}}},
      {{0, 0}, 0, {{0, 10}}},  // an empty period draws solid
      {{-2, 2}, 0, {}},  // negative lengths count as zero: all off
  };
  for (const auto& c : cases) {
    auto got = spans(dash_polyline(line, false, c.dashes, c.offset));
    // Must stop the test on a mismatch, because the loop below indexes `want` by the size of
    // `got`.
    ASSERT_EQ(got.size(), c.want.size()) << ::testing::PrintToString(c.dashes) << " " << c.offset;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.want[i].first, 1e-4);
      EXPECT_NEAR(got[i].second, c.want[i].second, 1e-4);
    }
  }
  // A closed square of perimeter 40 in 5-on 5-off dashes: four dashes, the
  // ones over corners bent around them.
  std::vector<Point> sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Starting 2.5 into a dash puts the others at 7.5 to 12.5, 17.5 to 22.5 and 27.5 to 32.5. The
  // one from 37.5 runs on through the start to 2.5 and has to come back as one piece, not two.
  auto pieces = dash_polyline(sq, true, {5, 5}, 2.5f);
  EXPECT_EQ(pieces.size(), 4u);
  // Two ends and the corner between them.
  for (auto& p : pieces) EXPECT_EQ(p.size(), 3u);
}

TEST(Path, StrokesStayWithinHalfTheirWidth) {
  Path p;
  p.move_to({0, 0}).line_to({50, 0}).line_to({50, 30});
  auto tris = stroke_triangles(p, {.width = 4});
  for (auto& q : tris) {
    EXPECT_GE(q.x, -2.01f);
    EXPECT_LE(q.x, 52.01f);
    EXPECT_GE(q.y, -2.01f);
    EXPECT_LE(q.y, 30.01f);
  }
  EXPECT_GT(coverage(tris, {25, 1.5f}), 0);
  EXPECT_EQ(coverage(tris, {25, 2.5f}), 0);
  // This point is past the end of the first segment and above the start of the second, so only the
  // join can cover it.
  EXPECT_GT(coverage(tris, {50.9f, -0.9f}), 0) << "the outer corner is not joined";
  // Dashes leave gaps.
  auto dashed = stroke_triangles(p, {.width = 2, .dashes = {4, 4}});
  EXPECT_GT(coverage(dashed, {2, 0}), 0);
  EXPECT_EQ(coverage(dashed, {6, 0}), 0);
  EXPECT_TRUE(stroke_triangles(p, {.width = 0}).empty());
}

TEST(Scene, ClipsIntersectAndCullWhatTheyHide) {
  Scene s;
  Quad red{.bounds = {{10, 10}, {20, 20}}, .background = Rgba::hex(0xff0000ff)};
  s.quad(red);
  s.push_clip({{0, 0}, {100, 100}});
  // Intersects with the clip already in force: 50 to 150 within 0 to 100 leaves 50 to 100.
  s.push_clip({{50, 50}, {100, 100}});
  s.quad({.bounds = {{60, 60}, {10, 10}}, .background = Rgba::hex(0x00ff00ff)});
  s.quad(red);  // outside the clip: dropped
  s.pop_clip();
  s.quad(red);
  s.pop_clip();
  ASSERT_EQ(s.items().size(), 3u);
  EXPECT_FALSE(s.items()[0].clip);
  EXPECT_EQ(s.items()[1].clip, (Bounds{{50, 50}, {50, 50}}));
  EXPECT_EQ(s.items()[2].clip, (Bounds{{0, 0}, {100, 100}}));
  EXPECT_EQ(s.clip_depth(), 0u);
  // One pop too many aborts the program instead of being ignored.
  EXPECT_DEATH(s.pop_clip(), "invariant: clip stack");
}

TEST(Scene, InvisiblePrimitivesAreNotRecorded) {
  Scene s;
  s.quad({.bounds = {{0, 0}, {10, 10}}});  // no background, no border
  // A border needs both a visible colour and a width; the widths here are all zero.
  s.quad({.bounds = {{0, 0}, {10, 10}}, .border_color = Rgba::hex(0xff), .border_widths = {}});
  s.shadow({.bounds = {{0, 0}, {10, 10}}, .blur_radius = 4});  // transparent
  s.image({.bounds = {{0, 0}, {1, 1}}, .image = Image::create(1, 1, {0, 0, 0, 255}), .opacity = 0});
  EXPECT_TRUE(s.items().empty());
  s.quad({.bounds = {{0, 0}, {10, 10}}, .border_color = Rgba::hex(0xff), .border_widths = {0, 1, 0, 0}});
  // A shadow reaches past its box by its blur.
  s.push_clip({{14, 0}, {10, 10}});
  // The box ends at 10 and the clip starts at 14, so only the blur can reach into it.
  s.shadow({.bounds = {{0, 0}, {10, 10}}, .color = Rgba::hex(0x80), .blur_radius = 4});
  s.pop_clip();
  EXPECT_EQ(s.items().size(), 2u);
}

TEST(Atlas, TilesNeverOverlapAndStayInside) {
  AtlasAllocator a(64, 64);
  std::vector<AtlasRect> got;
  for (int i = 0; i < 200; ++i) {
    // Widths run from 3 to 13 and heights from 4 to 12, in a fixed mixed order.
    int w = 3 + (i * 7) % 11, h = 4 + (i * 5) % 9;
    auto r = a.allocate(w, h);
    if (!r) break;
    EXPECT_EQ(r->width, w);
    EXPECT_LE(r->x + r->width, 64);
    EXPECT_LE(r->y + r->height, 64);
    for (auto& o : got) {
      // The strict comparisons ask for at least one free pixel between neighbours; tiles that
      // merely touch fail.
      bool apart = r->x + r->width < o.x || o.x + o.width < r->x || r->y + r->height < o.y ||
                   o.y + o.height < r->y;
      EXPECT_TRUE(apart) << "tiles touch or overlap";
    }
    got.push_back(*r);
  }
  EXPECT_GT(got.size(), 20u);
  EXPECT_FALSE(a.allocate(8, 8)) << "a full atlas still gave out space";
  EXPECT_FALSE(AtlasAllocator(16, 16).allocate(16, 4)) << "no room for the gap";
  a.clear();
  EXPECT_TRUE(a.allocate(8, 8));
}

TEST(Geometry, SnappingToDevicePixels) {
  struct Case {
    float v, scale, want;
  };
  // Rounds to whole device pixels, halves up, and never below one: 1.25 at scale 2 is 2.5, so 3
  // pixels or 1.5, and 0.1 becomes one pixel, 0.5. A zero or negative scale leaves the value
  // alone.
  for (auto c : {Case{15.2f, 2, 15.0f}, Case{4.f, 2, 4.f}, Case{0.1f, 2, 0.5f}, Case{1.25f, 2, 1.5f},
                 Case{1.24f, 2, 1.0f}, Case{7.3f, 0, 7.3f}, Case{7.3f, -1, 7.3f}, Case{0.f, 1, 1.f},
                 Case{2.5f, 1, 3.f}}) {
    EXPECT_FLOAT_EQ(snap_to_device(c.v, c.scale), c.want) << c.v << " at " << c.scale;
  }
}

}  // namespace
}  // namespace quibra::toolkit
