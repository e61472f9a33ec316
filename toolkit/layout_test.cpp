/*
 * Builds small trees of boxes and text-like leaves, runs the engine over them and compares the
 * resulting border boxes with hand-worked numbers or with the same tree laid out by a fresh
 * engine. Children are added before their parent, because a parent is given its children's ids;
 * compute then runs on the root, and bounds, content sizes and memo counts are read before the
 * engine is cleared for another tree. The first group of tests covers the flex rules one at a
 * time. The later ones lay several trees out in one engine, so they check that nothing left from
 * an earlier tree changes a result and that unchanged subtrees really are reused.
 */
#include "toolkit/layout.h"

#include "toolkit/layout_memo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <span>

namespace quibra::toolkit {
namespace {

using L = Length;

// Both axes are set in pixels, but the default shrink of 1 stays, so a tight container can still
// make the box smaller. Tests that need it rigid set shrink to 0 themselves.
LayoutStyle layout_box(float w, float h) {
  LayoutStyle s;
  s.width = L::px(w);
  s.height = L::px(h);
  return s;
}

// A text-like leaf: `words` words of `word` pixels and one-pixel spaces,
// lines of `line` pixels; it wraps to the width it is given.
MeasureFn words(int count, float word, float line = 10) {
  // Captures by value, since the returned function outlives this call's parameters. A known height
  // is ignored: the height follows from the width alone.
  return [=](std::optional<float> kw, std::optional<float>, AvailableSpace aw) {
    float full = count * word + (count - 1);
    // A known width wins over the available space. Otherwise min-content gives one word, a
    // definite space gives the full line cut to that space, and max-content gives the full line.
    float width = kw ? *kw
                  : aw.kind == AvailableSpace::Kind::MinContent ? word
                  : aw.kind == AvailableSpace::Kind::Definite   ? std::min(full, aw.value)
                                                                : full;
    // n words take n * word + n - 1 pixels, so adding 1 to the width pays for the space the last
    // word lacks: 100 wide with 30-pixel words gives 101 / 31, or 3. The floor of 1 keeps the next
    // line from dividing by zero when the width is below one word.
    int per_line = std::max(1, int((width + 1) / (word + 1)));
    // Rounds up, so a part-filled last line counts: 6 words at 3 a line give 8 / 3 = 2 lines, and
    // 7 words give 3.
    int lines = (count + per_line - 1) / per_line;
    // A known width is returned as it came, even if it is narrower than a word. An offered one is
    // held between one word and the full line, so a tiny offer still reports the longest word.
    return Size{kw ? *kw : std::min(full, std::max(width, word)), float(lines) * line};
  };
}

// One box to check. A case lists just the boxes it cares about, and those it leaves out are not
// compared.
struct Expect {
  int child;  // index into the children; -1 for the root
  Bounds bounds;
};

// One row of the table: a root style over childless boxes. `available` comes last with a default,
// so a row that needs another size adds it at the end and the others leave it out.
struct Case {
  const char* name;
  LayoutStyle root;
  std::vector<LayoutStyle> children;
  std::vector<Expect> want;
  Size available{300, 100};
};

TEST(Layout, FlexTable) {
  // With a basis of 0 the whole width is free room to share out, so the sizes show the factors
  // directly: 300 split 1 to 2 gives 100 and 200.
  auto grow = [](float g) {
    LayoutStyle s;
    s.grow = g;
    s.basis = L::px(0);
    return s;
  };
  LayoutStyle row_gap;
  row_gap.column_gap = L::px(10);
  // Two 40-pixel boxes and a gap take 90 of the 100, and a third would need 140, so five boxes
  // make lines of 2, 2 and 1. Lines of 20 with gaps of 5 start at 0, 25 and 50. The root's own
  // height is auto, so it takes the available 100 and not the 70 its lines fill.
  LayoutStyle wrap;
  wrap.wrap = FlexWrap::Wrap;
  wrap.column_gap = L::px(10);
  wrap.row_gap = L::px(5);
  wrap.width = L::px(100);
  wrap.align_items = Align::Start;
  // Three 20-pixel boxes leave 140 of the 200, split into two gaps of 70, which puts them at 0, 90
  // and 180.
  LayoutStyle between;
  between.justify = Justify::SpaceBetween;
  between.width = L::px(200);
  LayoutStyle end;
  end.align_items = Align::End;
  LayoutStyle centred;
  centred.justify = Justify::Center;
  centred.align_items = Align::Center;
  LayoutStyle column;
  column.direction = FlexDirection::Column;
  column.row_gap = L::px(4);
  // Each padding percentage is taken along its own axis: 30 left and right of 300, 10 above and
  // below of 100. With the border in top, right, bottom, left order, the content starts at x = 4 +
  // 30 = 34 and y = 1 + 10 = 11.
  LayoutStyle padded;
  padded.padding = Sides<Length>::all(L::percent(10));
  padded.border = {1, 2, 3, 4};
  // The margin pulls the box over its neighbour: it would start at 50, and starts at 50 - 20 = 30.
  LayoutStyle negative = layout_box(50, 20);
  negative.margin.left = L::px(-20);
  // An even split would give each box 150. This one stops at 50, and the 100 it cannot use must go
  // to its sibling, which ends at 250.
  LayoutStyle capped = grow(1);
  capped.max_width = L::px(50);
  // The width goes back to auto so that the basis is the one main size set, and the height of 10
  // keeps the box from stretching.
  LayoutStyle basis100 = layout_box(0, 10);
  basis100.width = L::automatic();
  basis100.basis = L::px(100);
  LayoutStyle basis50 = basis100;
  basis50.basis = L::px(50);
  // Resolved against the padded root's inner box: 300 - 6 - 60 = 234 wide and 100 - 4 - 20 = 76
  // high, so this comes out 117 by 19.
  LayoutStyle half;
  half.width = L::percent(50);
  half.height = L::percent(25);
  LayoutStyle stretch_col;  // auto width in a column: stretched
  stretch_col.height = L::px(10);

  // Each expectation reads as child index, then origin, then size.
  const std::vector<Case> cases = {
      {"grow with basis 0 splits by factor",
       {},
       {grow(1), grow(2)},
       {{0, {{0, 0}, {100, 100}}}, {1, {{100, 0}, {200, 100}}}}},
      {"a max size caps growth and passes the rest on",
       {},
       {capped, grow(1)},
       {{0, {{0, 0}, {50, 100}}}, {1, {{50, 0}, {250, 100}}}}},
      {"shrink is weighted by basis",
       {},
       {basis100, basis50},
       {{0, {{0, 0}, {300, 10}}}, {1, {{0, 0}, {0, 0}}}},
       {100, 100}},
      {"gaps between items",
       row_gap,
       {layout_box(50, 10), layout_box(50, 10), layout_box(50, 10)},
       {{0, {{0, 0}, {50, 10}}}, {1, {{60, 0}, {50, 10}}}, {2, {{120, 0}, {50, 10}}}}},
      {"wrap with separate row and column gaps",
       wrap,
       {layout_box(40, 20), layout_box(40, 20), layout_box(40, 20), layout_box(40, 20), layout_box(40, 20)},
       {{-1, {{0, 0}, {100, 100}}}, {1, {{50, 0}, {40, 20}}}, {2, {{0, 25}, {40, 20}}}, {4, {{0, 50}, {40, 20}}}}},
      {"justify space between",
       between,
       {layout_box(20, 10), layout_box(20, 10), layout_box(20, 10)},
       {{0, {{0, 0}, {20, 10}}}, {1, {{90, 0}, {20, 10}}}, {2, {{180, 0}, {20, 10}}}}},
      {"align end", end, {layout_box(20, 30)}, {{0, {{0, 70}, {20, 30}}}}},
      {"centre on both axes", centred, {layout_box(100, 40)}, {{0, {{100, 30}, {100, 40}}}}},
      {"negative margins pull items back", {}, {layout_box(50, 20), negative}, {{1, {{30, 0}, {50, 20}}}}},
      {"columns stack with row gaps and stretch across",
       column,
       {stretch_col, stretch_col},
       {{0, {{0, 0}, {300, 10}}}, {1, {{0, 14}, {300, 10}}}}},
      {"percentages of the inner box, padding by axis", padded, {half}, {{0, {{34, 11}, {117, 19}}}}},
  };
  // The shrink case: 150 of basis in 100 loses 50, two thirds from the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so no row can take results from the row before it.
    LayoutEngine e;
    std::vector<LayoutId> kids;
    for (auto& s : c.children) kids.push_back(e.add_node(s));
    LayoutId root = e.add_node(c.root, kids);
    e.compute(root, c.available);
    // Thirds have no exact float, so they are computed here and this row's list is not read. The
    // second box must start where the first ends, at 200 / 3. The row is found by its name, so
    // renaming it in the table means changing this string too.
    if (std::string(c.name) == "shrink is weighted by basis") {
      EXPECT_NEAR(e.bounds(kids[0]).size.width, 200.f / 3, 1e-3);
      EXPECT_NEAR(e.bounds(kids[1]).size.width, 100.f / 3, 1e-3);
      EXPECT_NEAR(e.bounds(kids[1]).origin.x, 200.f / 3, 1e-3);
      continue;
    }
    for (const auto& x : c.want) {
      // The root's index is -1, which must be tested before the cast to size_t, where it would
      // turn into a huge index.
      Bounds got = e.bounds(x.child < 0 ? root : kids[size_t(x.child)]);
      EXPECT_NEAR(got.origin.x, x.bounds.origin.x, 1e-3) << "child " << x.child;
      EXPECT_NEAR(got.origin.y, x.bounds.origin.y, 1e-3) << "child " << x.child;
      EXPECT_NEAR(got.size.width, x.bounds.size.width, 1e-3) << "child " << x.child;
      EXPECT_NEAR(got.size.height, x.bounds.size.height, 1e-3) << "child " << x.child;
    }
  }
}

TEST(Layout, TextKeepsItsMinimumUnlessMinWidthIsZero) {
  // A 212-pixel label (longest word 70) beside a fixed 50-pixel box in a
  // 100-pixel row.
  for (bool zero_min : {false, true}) {
    LayoutEngine e;
    LayoutStyle label;
    label.grow = 1;
    label.shrink = 1;
    // An explicit 0 is not the same as the default auto, which stands for the content's own
    // minimum, here one 70-pixel word.
    if (zero_min) label.min_width = L::px(0);
    LayoutId text = e.add_leaf(label, words(3, 70));
    LayoutStyle fixed = layout_box(50, 10);
    // Keeps the side box at 50, so the label alone must give up the 212 + 50 - 100 = 162 pixels
    // that do not fit. That would bring it to 50, below its longest word.
    fixed.shrink = 0;
    LayoutId side = e.add_node(fixed);
    LayoutId kids[] = {text, side};
    LayoutId root = e.add_node(layout_box(100, 40), kids);
    e.compute(root, {100, 40});
    // Without min-width 0 the label stops at its longest word and overflows;
    // with it, it takes what is left and its end is cut with an ellipsis.
    EXPECT_EQ(e.bounds(text).size.width, zero_min ? 50 : 70) << zero_min;
    EXPECT_EQ(e.bounds(side).origin.x, zero_min ? 50 : 70) << zero_min;
  }
}

TEST(Layout, TextWrapsToTheWidthItIsGiven) {
  LayoutEngine e;
  LayoutStyle col;
  col.direction = FlexDirection::Column;
  col.width = L::px(100);
  col.align_items = Align::Stretch;
  LayoutId text = e.add_leaf({}, words(6, 30));  // 3 words a line at 100 wide
  LayoutId kids[] = {text};
  LayoutId column = e.add_node(col, kids);
  LayoutStyle outer;
  // Stretch would pull the column to the row's full 300 height and hide whether its auto height
  // follows the two lines of text.
  outer.align_items = Align::Start;
  LayoutId outer_kids[] = {column};
  LayoutId root = e.add_node(outer, outer_kids);
  e.compute(root, {300, 300});
  EXPECT_EQ(e.bounds(text).size, (Size{100, 20}));
  EXPECT_EQ(e.bounds(column).size, (Size{100, 20})) << "an auto height follows the wrapped content";
}

TEST(Layout, AbsoluteInsetsInThePaddingBox) {
  LayoutEngine e;
  LayoutStyle parent = layout_box(200, 100);
  // Absolute boxes should ignore this padding and measure from inside the border, an area of 196
  // by 96 starting at (2, 2). The flow box does respect it and starts at 2 + 10 = 12.
  parent.padding = Sides<Length>::all(L::px(10));
  parent.border = Sides<float>::all(2);
  LayoutStyle pinned = layout_box(20, 20);
  pinned.position = Position::Absolute;
  pinned.inset.left = L::px(5);
  pinned.inset.top = L::px(5);
  LayoutStyle stretched;
  stretched.position = Position::Absolute;
  // In top, right, bottom, left order. With width and height auto, opposite insets set the size:
  // 196 - 30 - 10 = 156 wide and 96 - 10 - 10 = 76 high, starting at (32, 12).
  stretched.inset = {L::px(10), L::px(10), L::px(10), L::px(30)};
  LayoutStyle corner = layout_box(20, 20);
  corner.position = Position::Absolute;
  // 10% of the padding box's 196 is 19.6, not 20 of the border box's 200. The 19.6 has no exact
  // float, hence the tolerance in the check on x.
  corner.inset.right = L::percent(10);
  corner.inset.bottom = L::px(0);
  LayoutStyle flow = layout_box(30, 30);  // absolute siblings take no room from it
  LayoutId a = e.add_node(pinned), b = e.add_node(stretched), c = e.add_node(corner), d = e.add_node(flow);
  LayoutId kids[] = {a, b, c, d};
  LayoutId root = e.add_node(parent, kids);
  e.compute(root, {500, 500});
  EXPECT_EQ(e.bounds(a), (Bounds{{7, 7}, {20, 20}}));
  EXPECT_EQ(e.bounds(b), (Bounds{{32, 12}, {156, 76}}));
  EXPECT_NEAR(e.bounds(c).origin.x, 200 - 2 - 19.6 - 20, 1e-3);
  EXPECT_EQ(e.bounds(c).origin.y, 100 - 2 - 20);
  EXPECT_EQ(e.bounds(d).origin, (Point{12, 12}));
}

TEST(Layout, RemFollowsTheNearestFixedRemSubtree) {
  LayoutEngine e;
  LayoutStyle two_rem;
  two_rem.width = L::rem(2);
  two_rem.height = L::rem(1);
  LayoutId inner = e.add_node(two_rem);
  LayoutStyle fixed;
  // Overrides the 16 given to compute for the boxes below: the same 2 by 1 rem style comes out 20
  // by 10 in here and 32 by 16 outside.
  fixed.rem_size = 10;
  fixed.align_items = Align::Start;
  LayoutId inner_kids[] = {inner};
  LayoutId sub = e.add_node(fixed, inner_kids);
  LayoutId outside = e.add_node(two_rem);
  LayoutStyle root_style;
  root_style.align_items = Align::Start;
  LayoutId kids[] = {sub, outside};
  LayoutId root = e.add_node(root_style, kids);
  e.compute(root, {400, 100}, 16);
  EXPECT_EQ(e.bounds(inner).size, (Size{20, 10}));
  EXPECT_EQ(e.bounds(outside).size, (Size{32, 16}));
  // The subtree's auto width follows its 20-pixel child, so its neighbour starts at 20. Sizing
  // that child with the outer rem would put it at 32.
  EXPECT_EQ(e.bounds(outside).origin.x, 20);
}

TEST(Layout, ScrollingContainersReportTheirContentExtent) {
  LayoutEngine e;
  LayoutStyle col = layout_box(100, 100);
  col.direction = FlexDirection::Column;
  col.overflow_y = Overflow::Scroll;
  col.padding.bottom = L::px(5);
  std::vector<LayoutId> kids;
  for (int i = 0; i < 3; ++i) {
    LayoutStyle item = layout_box(80, 50);
    // With the default shrink the column could squeeze the items towards its 100 pixels, and there
    // would be nothing to scroll.
    item.shrink = 0;
    kids.push_back(e.add_node(item));
  }
  LayoutId root = e.add_node(col, kids);
  e.compute(root, {100, 100});
  EXPECT_EQ(e.bounds(kids[2]).origin.y, 100);
  // Three items of 50 and the bottom padding of 5 make 155. Across, the items reach just 80, so
  // the extent is raised to the inner width of 100.
  EXPECT_EQ(e.content_size(root), (Size{100, 155}));
  EXPECT_EQ(e.bounds(root).size, (Size{100, 100}));
}

TEST(Layout, DeepTreesLayOutWithoutBlowingUp) {
  // Each level measures its child more than once; the cache keeps that linear.
  LayoutEngine e;
  // Counts calls to the leaf's measure, the work that would explode if nested passes repeated it:
  // a mere doubling per level would mean 2 to the power of 200 calls.
  int measured = 0;
  auto inner = words(3, 10);
  LayoutId leaf = e.add_leaf({}, [&](std::optional<float> w, std::optional<float> h, AvailableSpace a) {
    ++measured;
    return inner(w, h, a);
  });
  LayoutId at = leaf;
  for (int depth = 0; depth < 200; ++depth) {
    LayoutStyle s;
    // Alternates the directions, so that the main axis of one level is the cross axis of the next
    // and both kinds of pass nest.
    s.direction = depth % 2 ? FlexDirection::Row : FlexDirection::Column;
    s.padding.left = L::px(1);
    LayoutId kids[] = {at};
    at = e.add_node(s, kids);
  }
  e.compute(at, {1000, 1000});
  // One pixel of left padding at each of the 200 levels adds up, which shows that positions are
  // carried down through the whole depth.
  EXPECT_EQ(e.bounds(leaf).origin.x, 200);
  // The bound is far below the depth, so even one extra measure per level would fail.
  EXPECT_LT(measured, 20) << "nested passes multiply instead of meeting in the cache";
}


// An engine keeps its nodes and working lists from one tree to the next. A
// tree laid out by an engine that has laid out others before must come out
// exactly as from a fresh engine: random trees of rows, columns, wrapping,
// growing, clipped and absolute boxes and text-like leaves, each laid out
// fresh and after a run of other trees of other shapes.
TEST(Layout, AnEngineReusedForManyTreesLaysEachOutAsAFreshOne) {
  // A fixed seed gives the same trees on each run, so a failing tree number can be reproduced.
  // Adding, removing or reordering a draw changes the trees that come after it.
  std::mt19937 rng(3);
  // Returns 0 to n - 1, so n must be above 0. A plain remainder is used because the standard fixes
  // mt19937's output but not that of its distributions.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Draws a style property by property. Most are left at their defaults most of the time, so that
  // trees mix plain and unusual boxes.
  auto style = [&] {
    LayoutStyle s;
    s.direction = pick(2) ? FlexDirection::Row : FlexDirection::Column;
    s.wrap = pick(4) == 0 ? FlexWrap::Wrap : FlexWrap::NoWrap;
    // Casts 0 to 2, which are Start, End and Center in the enum's present order.
    s.justify = Justify(pick(3));
    s.align_items = pick(3) == 0 ? Align::Center : Align::Stretch;
    s.grow = float(pick(3));
    s.shrink = float(pick(2));
    // A third of the boxes get a width; a quarter of those are percentages from 20 to 79, the rest
    // 10 to 209 pixels.
    if (pick(3) == 0) s.width = pick(4) == 0 ? L::percent(float(20 + pick(60))) : L::px(float(10 + pick(200)));
    if (pick(3) == 0) s.height = L::px(float(5 + pick(60)));
    if (pick(5) == 0) s.min_width = L::px(float(pick(40)));
    if (pick(5) == 0) s.max_width = L::px(float(50 + pick(100)));
    if (pick(4) == 0) s.padding = Sides<Length>::all(L::px(float(pick(6))));
    if (pick(4) == 0) s.margin.left = L::px(float(pick(8)));
    if (pick(4) == 0) s.column_gap = L::px(float(pick(5)));
    if (pick(8) == 0) s.overflow_x = Overflow::Clip;
    if (pick(10) == 0) {
      s.position = Position::Absolute;
      s.inset.top = L::px(float(pick(20)));
      s.inset.left = L::px(float(pick(20)));
    }
    return s;
  };
  // A tree as a recipe, so that it can be built again in another engine.
  struct Recipe {
    LayoutStyle style;
    int words = 0;  // a leaf when above 0
    std::vector<Recipe> children;
  };
  // Stops at depth 0, or earlier one time in four, which gives branches of uneven length. It is a
  // std::function because a lambda held in auto cannot name itself.
  std::function<Recipe(int)> recipe = [&](int depth) {
    Recipe r{style(), 0, {}};
    if (depth == 0 || pick(4) == 0) {
      r.words = 1 + pick(12);
      return r;
    }
    // Can be 0, which makes an empty container. That is not a leaf: build tells them apart by the
    // word count, not by the missing children.
    const int n = pick(6);
    for (int i = 0; i < n; ++i) r.children.push_back(recipe(depth - 1));
    return r;
  };
  std::function<LayoutId(LayoutEngine&, const Recipe&, std::vector<LayoutId>&)> build =
      [&](LayoutEngine& e, const Recipe& r, std::vector<LayoutId>& all) {
        LayoutId id;
        if (r.words > 0) {
          id = e.add_leaf(r.style, words(r.words, 7));
        } else {
          std::vector<LayoutId> kids;
          for (const Recipe& c : r.children) kids.push_back(build(e, c, all));
          id = e.add_node(r.style, kids);
        }
        // Children are listed before their parent. The same recipe gives the same order in both
        // engines, so index i means the same box when results are compared.
        all.push_back(id);
        return id;
      };
  auto lay_out = [&](LayoutEngine& e, const Recipe& r, Size available) {
    // Starts a new tree in the same engine. Ids from the tree before must not be used after this,
    // so the results are copied out before returning.
    e.clear();
    std::vector<LayoutId> all;
    const LayoutId root = build(e, r, all);
    e.compute(root, available);
    std::vector<std::pair<Bounds, Size>> out;
    for (LayoutId id : all) out.emplace_back(e.bounds(id), e.content_size(id));
    return out;
  };
  // Lives through all 300 trees, while its counterpart is made anew for each, so a style, child
  // list or cached size left over from an earlier tree shows up as a difference.
  LayoutEngine reused;
  for (int tree = 0; tree < 300; ++tree) {
    const Recipe r = recipe(1 + pick(4));
    const Size available{float(50 + pick(400)), float(20 + pick(200))};
    LayoutEngine fresh;
    const auto want = lay_out(fresh, r, available);
    const auto got = lay_out(reused, r, available);
    // Stops the test here if the counts differ, because the loop below indexes both lists by one
    // length.
    ASSERT_EQ(got.size(), want.size()) << tree;
    for (size_t i = 0; i < want.size(); ++i) {
      // Compared exactly, without a tolerance: both engines should do the same arithmetic, so even
      // a last-bit difference means that old state was read.
      EXPECT_EQ(got[i].first.origin.x, want[i].first.origin.x) << tree << " node " << i;
      EXPECT_EQ(got[i].first.origin.y, want[i].first.origin.y) << tree << " node " << i;
      EXPECT_EQ(got[i].first.size.width, want[i].first.size.width) << tree << " node " << i;
      EXPECT_EQ(got[i].first.size.height, want[i].first.size.height) << tree << " node " << i;
      EXPECT_EQ(got[i].second.width, want[i].second.width) << tree << " node " << i;
      EXPECT_EQ(got[i].second.height, want[i].second.height) << tree << " node " << i;
    }
    // The engine may hold more nodes from a bigger tree before; the size must count this tree's
    // alone.
    EXPECT_EQ(reused.size(), want.size());
  }
}

// An engine takes unchanged subtrees from its last layout. Whatever it
// takes, every box must come out exactly as a fresh engine lays it out:
// random trees laid out again unchanged, with one box's style changed, one
// leaf's content changed, in another size, and with a leaf that gives no
// key.
TEST(LayoutMemo, TakenSubtreesComeOutAsAFreshLayout) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto style = [&] {
    LayoutStyle s;
    s.direction = pick(2) ? FlexDirection::Row : FlexDirection::Column;
    s.wrap = pick(5) == 0 ? FlexWrap::Wrap : FlexWrap::NoWrap;
    s.align_items = pick(3) == 0 ? Align::Center : Align::Stretch;
    s.grow = float(pick(3));
    if (pick(3) == 0) s.width = pick(3) == 0 ? L::percent(float(20 + pick(60))) : L::px(float(10 + pick(200)));
    if (pick(4) == 0) s.height = L::px(float(5 + pick(60)));
    // An explicit zero lets text shrink below its longest word, which the auto minimum would not.
    if (pick(5) == 0) s.min_width = L::px(0);
    if (pick(4) == 0) s.padding.left = L::px(float(pick(6)));
    if (pick(8) == 0) s.overflow_x = Overflow::Clip;
    if (pick(10) == 0) {
      s.position = Position::Absolute;
      s.inset.top = L::px(float(pick(20)));
      // An inset from the right places the box by its parent's width, so its position can change
      // although its own style did not.
      s.inset.right = L::px(float(pick(20)));
    }
    return s;
  };
  struct Recipe {
    LayoutStyle style;
    int words = 0;  // a leaf when above 0
    // When false, the leaf gets no key even in the engine that keeps its layouts, so the boxes
    // above it have to be laid out anew.
    bool keyed = true;
    std::vector<Recipe> children;
  };
  std::function<Recipe(int)> recipe = [&](int depth) {
    Recipe r{style(), 0, true, {}};
    if (depth == 0 || pick(4) == 0) {
      r.words = 1 + pick(12);
      return r;
    }
    // At least one child, so a box without children is always a leaf with words. The leaf-changing
    // step below relies on this when it walks down to a childless box.
    const int n = 1 + pick(5);
    for (int i = 0; i < n; ++i) r.children.push_back(recipe(depth - 1));
    return r;
  };
  // Without keys nothing is taken: the reference layout.
  std::function<LayoutId(LayoutEngine&, const Recipe&, bool, std::vector<LayoutId>&)> build =
      [&](LayoutEngine& e, const Recipe& r, bool keys, std::vector<LayoutId>& all) {
        LayoutId id;
        if (r.words > 0) {
          id = e.add_leaf(r.style, words(r.words, 7));
          // The word count is enough for a key because word and line size are the same for each
          // leaf here; were either to vary, it would have to go into the key. 3 words give 3 * 977
          // + 1 = 2932.
          if (keys && r.keyed) set_measure_key(e, id, uint64_t(r.words) * 977 + 1);
        } else {
          std::vector<LayoutId> kids;
          for (const Recipe& c : r.children) kids.push_back(build(e, c, keys, all));
          id = e.add_node(r.style, kids);
        }
        all.push_back(id);
        return id;
      };
  auto lay_out = [&](LayoutEngine& e, const Recipe& r, Size available, bool keys) {
    e.clear();
    std::vector<LayoutId> all;
    const LayoutId root = build(e, r, keys, all);
    e.compute(root, available);
    std::vector<std::pair<Bounds, Size>> out;
    for (LayoutId id : all) out.emplace_back(e.bounds(id), e.content_size(id));
    return out;
  };
  // Some node of the tree, picked at random, depth first.
  std::function<Recipe*(Recipe&)> some = [&](Recipe& r) -> Recipe* {
    // Stops at this box one time in three, or when it has no children, so containers as well as
    // leaves get picked. The pointer goes into the recipe itself, and writing through it changes
    // the tree that the next step builds.
    if (r.children.empty() || pick(3) == 0) return &r;
    return some(r.children[size_t(pick(int(r.children.size())))]);
  };
  // Kept over the steps and from one tree to the next, so step 0 of each tree follows the layout
  // of an unrelated one.
  LayoutEngine kept;
  size_t taken = 0;
  for (int tree = 0; tree < 200; ++tree) {
    Recipe r = recipe(1 + pick(4));
    Size available{float(50 + pick(400)), float(20 + pick(200))};
    // Steps 0 and 1 lay out the same tree twice, then each later step changes one thing. The
    // changes add up: the leaf changed in step 3 sits in the tree restyled in step 2.
    for (int step = 0; step < 5; ++step) {
      const char* what = "as it was";
      if (step == 2) {
        some(r)->style = style();
        what = "a box restyled";
      } else if (step == 3) {
        Recipe* leaf = some(r);
        while (!leaf->children.empty()) leaf = &leaf->children.front();
        // Gives a different count within 1 to 12: 11 becomes 12 and 12 becomes 1. The key is made
        // from the count, so it changes too.
        leaf->words = leaf->words % 12 + 1;
        if (pick(4) == 0) leaf->keyed = false;
        what = "a leaf changed";
      } else if (step == 4) {
        // The root's constraints change here but no style does, so a subtree may be reused just
        // where its own constraints came out the same.
        available.width += float(1 + pick(40));
        what = "another width";
      }
      LayoutEngine fresh;
      // The reference is a new engine without keys, so it has neither an earlier layout nor keyed
      // leaves to take results from.
      const auto want = lay_out(fresh, r, available, false);
      const auto got = lay_out(kept, r, available, true);
      // Counted at step 1 alone, where the tree and size repeat and no leaf has lost its key yet.
      // The counts describe the last compute, so they are read before the next one.
      if (step == 1) taken += layout_memo_counts(kept).taken;
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "tree " << tree << ", " << what << ", node " << i);
        EXPECT_EQ(got[i].first.origin.x, want[i].first.origin.x);
        EXPECT_EQ(got[i].first.origin.y, want[i].first.origin.y);
        EXPECT_EQ(got[i].first.size.width, want[i].first.size.width);
        EXPECT_EQ(got[i].first.size.height, want[i].first.size.height);
        EXPECT_EQ(got[i].second.width, want[i].second.width);
        EXPECT_EQ(got[i].second.height, want[i].second.height);
      }
    }
  }
  // Guards against a memo that is right because it never takes anything. A tree taken whole adds 1
  // however big it is, so 200 repeats must bring more than 150.
  EXPECT_GT(taken, 150u) << "unchanged trees are laid out again";
}

TEST(LayoutMemo, AnUnchangedTreeIsTakenWholeAndALeafWithoutAKeyNeverIs) {
  // Two rows differing in whether the text leaf has a key, with the counts expected from the
  // second of two equal layouts.
  struct Case {
    const char* name;
    bool keyed;
    size_t taken, laid_out;  // on the second layout
  };
  const Case cases[] = {
      {"keyed leaves: the root takes everything", true, 1, 0},
      // Measured and laid out, its box laid out; only its sibling taken.
      {"a leaf without a key is laid out anew, and so is its box", false, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEngine e;
    int measured = 0;
    auto build = [&] {
      e.clear();
      // Takes the width it is given, or 40 when none is known, and counts each call so that reuse
      // can be told from repeated measuring.
      LayoutId a = e.add_leaf({}, [&](std::optional<float> w, std::optional<float>, AvailableSpace) {
        ++measured;
        return Size{w.value_or(40), 10};
      });
      // A constant key will do, since this measure gives the same answers in both builds.
      if (c.keyed) set_measure_key(e, a, 7);
      LayoutId b = e.add_node(layout_box(20, 10));
      LayoutId kids[] = {a, b};
      LayoutStyle row;
      row.column_gap = L::px(5);
      return e.add_node(row, kids);
    };
    e.compute(build(), {300, 100});
    // The first layout may measure more than once, so the check below asks whether the count grew,
    // not what it is.
    const int first = measured;
    const LayoutId root = build();
    e.compute(root, {300, 100});
    EXPECT_EQ(layout_memo_counts(e).taken, c.taken);
    EXPECT_EQ(layout_memo_counts(e).laid_out, c.laid_out);
    EXPECT_EQ(measured > first, !c.keyed);
    // Node 1 is the fixed sibling, the second box added: 40 of text and a gap of 5. It must stand
    // there whether it was taken or laid out.
    EXPECT_EQ(e.bounds(LayoutId{1}).origin.x, 45);
  }
}

// A box is taken from the last layout only under an equal style: a change
// to any one field, a length's unit alone included, lays it out anew. An
// unset align_self is unset whatever it held before it was reset.
TEST(LayoutMemo, AnyChangeOfStyleLaysTheBoxOutAnew) {
  using Edit = std::function<void(LayoutStyle&)>;
  // An edit to the default style, and whether the second layout may still take the whole tree.
  struct Case {
    const char* name;
    Edit edit;
    bool taken;
  };
  // Each edit but the first two leaves a style unequal to the default, even where no box would
  // move: a margin of 0% is still 0, and a rem_size of 16 matches compute's own default. The
  // counts are checked for that reason, not the bounds. Setting and resetting align_self may leave
  // the old value in its storage, so a comparison of raw bytes would fail that row. A new style
  // field needs a row here.
  const Case cases[] = {
      {"nothing", [](LayoutStyle&) {}, true},
      {"align_self set and reset", [](LayoutStyle& s) { s.align_self = Align::Center; s.align_self.reset(); }, true},
      {"direction", [](LayoutStyle& s) { s.direction = FlexDirection::Column; }, false},
      {"wrap", [](LayoutStyle& s) { s.wrap = FlexWrap::Wrap; }, false},
      {"justify", [](LayoutStyle& s) { s.justify = Justify::End; }, false},
      {"align_items", [](LayoutStyle& s) { s.align_items = Align::Center; }, false},
      {"align_self", [](LayoutStyle& s) { s.align_self = Align::Start; }, false},
      {"align_content", [](LayoutStyle& s) { s.align_content = Align::End; }, false},
      {"grow", [](LayoutStyle& s) { s.grow = 1; }, false},
      {"shrink", [](LayoutStyle& s) { s.shrink = 0; }, false},
      {"basis", [](LayoutStyle& s) { s.basis = L::px(4); }, false},
      {"width", [](LayoutStyle& s) { s.width = L::px(4); }, false},
      {"width's unit alone", [](LayoutStyle& s) { s.width = L::rem(0); }, false},
      {"height", [](LayoutStyle& s) { s.height = L::px(4); }, false},
      {"min_width", [](LayoutStyle& s) { s.min_width = L::px(4); }, false},
      {"min_height", [](LayoutStyle& s) { s.min_height = L::px(4); }, false},
      {"max_width", [](LayoutStyle& s) { s.max_width = L::px(4); }, false},
      {"max_height", [](LayoutStyle& s) { s.max_height = L::px(4); }, false},
      {"margin top", [](LayoutStyle& s) { s.margin.top = L::px(4); }, false},
      {"margin left's unit alone", [](LayoutStyle& s) { s.margin.left = L::percent(0); }, false},
      {"padding right", [](LayoutStyle& s) { s.padding.right = L::px(4); }, false},
      {"padding bottom", [](LayoutStyle& s) { s.padding.bottom = L::px(4); }, false},
      {"border top", [](LayoutStyle& s) { s.border.top = 1; }, false},
      {"border left", [](LayoutStyle& s) { s.border.left = 1; }, false},
      {"inset top", [](LayoutStyle& s) { s.inset.top = L::px(4); }, false},
      {"inset left", [](LayoutStyle& s) { s.inset.left = L::px(4); }, false},
      {"column_gap", [](LayoutStyle& s) { s.column_gap = L::px(4); }, false},
      {"row_gap", [](LayoutStyle& s) { s.row_gap = L::px(4); }, false},
      {"position", [](LayoutStyle& s) { s.position = Position::Absolute; }, false},
      {"overflow_x", [](LayoutStyle& s) { s.overflow_x = Overflow::Clip; }, false},
      {"overflow_y", [](LayoutStyle& s) { s.overflow_y = Overflow::Scroll; }, false},
      {"rem_size", [](LayoutStyle& s) { s.rem_size = 16; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEngine e;
    // Puts the edited box between a fixed leaf and a plain root, so a change has to be noticed
    // from the root, one level above it.
    auto build = [&](const LayoutStyle& inner) {
      e.clear();
      LayoutId leaf = e.add_node(layout_box(20, 10));
      LayoutId mid = e.add_node(inner, std::span(&leaf, 1));
      return e.add_node({}, std::span(&mid, 1));
    };
    // The default style is laid out first in each row, so the second layout differs from it by the
    // edit alone.
    e.compute(build(LayoutStyle{}), {300, 100});
    LayoutStyle edited;
    c.edit(edited);
    e.compute(build(edited), {300, 100});
    // Taken whole at the root, or the root and the edited box laid out anew.
    EXPECT_EQ(layout_memo_counts(e).laid_out == 0, c.taken);
  }
}

// What an engine keeps is its own: one made where another lay before it
// starts with nothing, and two engines laying out the same tree in turn
// each take only from their own last layout.
TEST(LayoutMemo, EnginesKeepTheirOwnLastLayout) {
  // The first box's width sets where the second starts, so the second's x tells which tree a
  // result came from.
  auto build = [](LayoutEngine& e, float width) {
    e.clear();
    LayoutId a = e.add_node(layout_box(width, 10));
    LayoutId b = e.add_node(layout_box(20, 10));
    LayoutId kids[] = {a, b};
    return e.add_node({}, kids);
  };
  std::optional<LayoutEngine> slot;
  slot.emplace();
  slot->compute(build(*slot, 30), {300, 100});
  slot->compute(build(*slot, 30), {300, 100});
  // The repeat is taken whole at the root, which shows there was a layout to leak before the
  // engine is destroyed.
  EXPECT_EQ(layout_memo_counts(*slot).taken, 1u);
  slot.reset();
  // The optional builds the new engine in the same storage, so it has the old one's address.
  // Anything remembered by address outside the engine would be found again here.
  slot.emplace();
  slot->compute(build(*slot, 30), {300, 100});
  EXPECT_EQ(layout_memo_counts(*slot).taken, 0u) << "a new engine took an earlier engine's layout";

  // Their layouts alternate, and the trees differ just in the first box's width. A memo shared
  // between them would hold the other engine's tree each time.
  LayoutEngine narrow, wide;
  for (int pass = 0; pass < 2; ++pass) {
    narrow.compute(build(narrow, 30), {300, 100});
    wide.compute(build(wide, 60), {300, 100});
    EXPECT_EQ(narrow.bounds(LayoutId{1}).origin.x, 30);
    EXPECT_EQ(wide.bounds(LayoutId{1}).origin.x, 60);
  }
  // Both repeats are taken whole although the other engine ran in between.
  EXPECT_EQ(layout_memo_counts(narrow).taken, 1u);
  EXPECT_EQ(layout_memo_counts(wide).taken, 1u);
}

// A box whose children were added out of order is not one run of nodes, so
// it cannot be taken whole; it must still lay out right, each time.
TEST(LayoutMemo, ChildrenAddedOutOfOrderAreLaidOutAnew) {
  LayoutEngine e;
  for (int pass = 0; pass < 2; ++pass) {
    e.clear();
    LayoutId a = e.add_node(layout_box(30, 10));
    LayoutId b = e.add_node(layout_box(20, 10));
    // Listed against the order they were added in. The row follows this list, so the 20-pixel box
    // comes first and the 30-pixel one starts at 20.
    LayoutId kids[] = {b, a};
    LayoutId root = e.add_node({}, kids);
    e.compute(root, {300, 100});
    EXPECT_EQ(e.bounds(b).origin.x, 0) << pass;
    EXPECT_EQ(e.bounds(a).origin.x, 20) << pass;
    // Checked on the second pass, as the first has no earlier layout to take from. The root is the
    // one box laid out again, and both leaves are taken.
    if (pass == 1) EXPECT_EQ(layout_memo_counts(e).laid_out, 1u) << "only the leaves may be taken";
  }
}

}  // namespace
}  // namespace quibra::toolkit
