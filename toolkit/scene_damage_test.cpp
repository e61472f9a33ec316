/*
 * Builds pairs of scenes by hand and checks where changed_areas says they paint differently.
 * damage_rows lays down the same list each time, and its extra callback slips one more item in
 * after a chosen row, so most cases differ in the middle of otherwise equal lists. The checks pull
 * both ways: covers asks that nothing changed is missed, and area_of keeps the answer from growing
 * to the whole window. Row r starts at y = 40 + 20r, and the coordinates written out in the cases
 * follow from that.
 */
#include "toolkit/scene_damage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quibra::toolkit {
namespace {

// Makes a new object on every call, so two calls with the same arguments are equal in content but
// not in address. `x` moves both glyphs while the width stays 20.
std::shared_ptr<const ShapedLine> damage_line(uint32_t glyph, float x = 0) {
  auto l = std::make_shared<ShapedLine>();
  l->text = "ab";
  l->font_size = 14;
  l->width = 20;
  l->ascent = 11;
  l->descent = -3;
  l->runs.push_back({FontId{}, 0, {{glyph, x, 0, 0}, {glyph + 1, x + 10, 0, 1}}});
  return l;
}

// A window's worth of rows: a background, then a label and a rule per row,
// the rows inside a scrolled clip.
void damage_rows(Scene& s, int rows, const std::function<void(Scene&, int)>& extra = {}) {
  s.quad({{{0, 0}, {800, 600}}, Rgba{1, 1, 1, 1}, {}, {}, {}});
  s.push_clip({{0, 40}, {800, 560}});
  for (int r = 0; r < rows; ++r) {
    const float y = 40 + r * 20.f;
    // The text's y is its baseline: row 3 starts at 100 and its baseline is 115, so with ascent 11
    // and descent -3 the label spans 104 to 118.
    s.text({8, y + 15}, damage_line(uint32_t(10 + r)), Rgba{0, 0, 0, 1});
    s.quad({{{0, y + 19}, {800, 1}}, Rgba{0.9f, 0.9f, 0.9f, 1}, {}, {}, {}});
    // Runs while the clip is still pushed, so an extra item is clipped like the rows, and the rows
    // after it form an equal tail.
    if (extra) extra(s, r);
  }
  s.pop_clip();
}

// One area must hold the whole of `b`; two areas that cover it only together do not count.
bool covers(const std::vector<Bounds>& areas, const Bounds& b) {
  for (const Bounds& a : areas)
    if (a.intersect(b) == b) return true;
  return false;
}

// Overlapping areas are counted twice, so the sum is never less than the surface really covered.
float area_of(const std::vector<Bounds>& areas) {
  float sum = 0;
  for (const Bounds& a : areas) sum += a.size.width * a.size.height;
  return sum;
}

const Bounds kCaret{{300, 103}, {2, 16}};

void caret_on_row_3(Scene& s, int r) {
  if (r == 3) s.quad({kCaret, Rgba{0, 0, 0, 1}, {}, {}, {}});
}

TEST(SceneDamage, TheSameFrameAgainChangesNothing) {
  Scene a, b;
  damage_rows(a, 20);
  damage_rows(b, 20);  // new but equal lines: compared by their glyphs
  EXPECT_TRUE(changed_areas(a, b).empty());
  EXPECT_TRUE(changed_areas(a, a).empty());
}

TEST(SceneDamage, ACaretThatComesOrGoesRepaintsAroundItAlone) {
  Scene off, on;
  damage_rows(off, 20);
  damage_rows(on, 20, caret_on_row_3);
  // Tries both directions, since the caret may be missing from either the older or the newer list.
  for (auto [before, after] : {std::pair{&off, &on}, std::pair{&on, &off}}) {
    auto areas = changed_areas(*before, *after);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(covers(areas, kCaret));
    EXPECT_LE(area_of(areas), (2.f + 4) * (16 + 4)) << "the caret's box and a two-pixel edge";
  }
}

TEST(SceneDamage, ChangesInPlaceRepaintWhereTheItemWasAndWhereItIs) {
  auto rule = [](Rgba c) {
    return [c](Scene& s, int r) {
      // Row 5's own rule is at 40 + 100 + 19 = 159, so this one lies exactly over it and only its
      // colour differs between the scenes.
      if (r == 5) s.quad({{{0, 159}, {800, 1}}, c, {}, {}, {}});
    };
  };
  auto hover = [](int row) {
    return [row](Scene& s, int r) {
      // Drawn at row 2 of the loop whatever `row` is, so the item keeps its place in the list and
      // only its bounds move, from y 80 to y 100. The two boxes together span 80 to 120.
      if (r == 2) s.quad({{{0, 40 + row * 20.f}, {800, 20}}, Rgba{0.8f, 0.8f, 1, 1}, {}, {}, {}});
    };
  };
  struct Case {
    const char* what;
    std::function<void(Scene&, int)> before, after;
    Bounds must_cover;
  };
  const Case cases[] = {
      {"a rule's colour", rule(Rgba{0, 0, 1, 1}), rule(Rgba{1, 0, 0, 1}), {{0, 159}, {800, 1}}},
      {"a hover moved down a row", hover(2), hover(3), {{0, 80}, {800, 40}}},
  };
  for (const Case& c : cases) {
    Scene before, after;
    damage_rows(before, 20, c.before);
    damage_rows(after, 20, c.after);
    auto areas = changed_areas(before, after);
    EXPECT_TRUE(covers(areas, c.must_cover)) << c.what;
    // The changed strip is at most 40 pixels high, so this leaves 20 for edges and still fails if
    // the whole window is returned.
    EXPECT_LT(area_of(areas), 800.f * 60) << c.what;
  }
}

TEST(SceneDamage, TextIsComparedByItsGlyphsAndColours) {
  struct Case {
    const char* what;
    std::shared_ptr<const ShapedLine> line;
    Rgba color;
    bool changed;
  };
  const Case cases[] = {
      {"an equal line shaped again", damage_line(13), Rgba{0, 0, 0, 1}, false},
      {"another glyph", damage_line(99), Rgba{0, 0, 0, 1}, true},
      {"a glyph moved", damage_line(13, 2), Rgba{0, 0, 0, 1}, true},
      {"another colour", damage_line(13), Rgba{1, 0, 0, 1}, true},
  };
  for (const Case& c : cases) {
    Scene before, after;
    before.text({8, 115}, damage_line(13), Rgba{0, 0, 0, 1});
    after.text({8, 115}, c.line, c.color);
    auto areas = changed_areas(before, after);
    EXPECT_EQ(!areas.empty(), c.changed) << c.what;
    // The glyphs' box with their overhang, never only the advance.
    if (c.changed) {
      // Baseline 115 less the ascent of 11 gives the top, 104, and 11 + 3 gives the height.
      EXPECT_TRUE(covers(areas, {{8, 104}, {20, 14}})) << c.what;
    }
  }
}

TEST(SceneDamage, AnItemsClipBoundsWhatItCanChange) {
  Scene before, after;
  before.push_clip({{0, 0}, {100, 100}});
  after.push_clip({{0, 0}, {100, 100}});
  before.quad({{{50, 50}, {400, 400}}, Rgba{0, 0, 1, 1}, {}, {}, {}});
  after.quad({{{50, 50}, {400, 400}}, Rgba{0, 1, 0, 1}, {}, {}, {}});
  auto areas = changed_areas(before, after);
  ASSERT_EQ(areas.size(), 1u);
  // The quad starts at 50 and gets a two-pixel edge, hence 48; on the far side the clip cuts it at
  // 100, edge included, which leaves 52.
  EXPECT_EQ(areas[0], (Bounds{{48, 48}, {52, 52}}));

  // The same item under another clip is another paint.
  Scene wider;
  wider.push_clip({{0, 0}, {200, 200}});
  wider.quad({{{50, 50}, {400, 400}}, Rgba{0, 0, 1, 1}, {}, {}, {}});
  EXPECT_FALSE(changed_areas(before, wider).empty());
}

TEST(SceneDamage, AShadowsBlurAndOffsetAreInItsReach) {
  Scene before, after;
  Shadow s{{{100, 100}, {50, 50}}, {}, Rgba{0, 0, 0, 0.5f}, 8, {0, 4}};
  before.shadow(s);
  s.color = Rgba{0, 0, 0, 0.3f};
  after.shadow(s);
  auto areas = changed_areas(before, after);
  // Three sigmas of blur (sigma is half the radius) around the offset box.
  EXPECT_TRUE(covers(areas, {{100 - 12, 104 - 12}, {50 + 24, 50 + 24}}));
}

TEST(SceneDamage, ScatteredChangesBecomeOneAreaRoundThemAll) {
  Scene before, after;
  damage_rows(before, 20);
  // Ten carets far apart: more areas than asked for.
  damage_rows(after, 20, [](Scene& s, int r) {
    // Each caret is 80 pixels right of and 40 below the one before, so they run along a diagonal.
    if (r % 2 == 0) s.quad({{{float(40 * r), 40 + r * 20.f}, {2, 16}}, Rgba{0, 0, 0, 1}, {}, {}, {}});
  });
  auto areas = changed_areas(before, after, 4);
  ASSERT_LE(areas.size(), 4u);
  // Merging down to the limit must not lose any caret.
  for (int r = 0; r < 20; r += 2) EXPECT_TRUE(covers(areas, {{float(40 * r), 40 + r * 20.f}, {2, 16}})) << r;
}

TEST(SceneDamage, ItemsThatCameAndWentBetweenEqualHeadsAndTails) {
  // A whole new list, say a scroll: everything is changed.
  Scene before, after;
  damage_rows(before, 20);
  after.quad({{{0, 0}, {800, 600}}, Rgba{1, 1, 1, 1}, {}, {}, {}});
  after.push_clip({{0, 40}, {800, 560}});
  // Every label sits 10 pixels higher than in `before` (row 0's baseline is 45, not 55), the rules
  // are gone and there are five more rows, so only the background still matches.
  for (int r = 0; r < 25; ++r) after.text({8, 40 + r * 20.f + 5}, damage_line(uint32_t(10 + r)), Rgba{0, 0, 0, 1});
  after.pop_clip();
  auto areas = changed_areas(before, after);
  ASSERT_FALSE(areas.empty());
  EXPECT_TRUE(covers(areas, {{8, 45}, {20, 400}}));
}

}  // namespace
}  // namespace quibra::toolkit
