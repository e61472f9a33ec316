// The Repository tab's measures and lane graph as values: the graph column
// and the page, pans on device pixels, the graph's boxes against hand-worked
// lists, the lanes past the eighth, the dotted lines of the unstaged row,
// and the lane and selection colours.
#include <gmock/gmock.h>

#include "toolkit/theme/color.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui::repository_graph_test {
namespace {

namespace rv = repository_view;
using Kind = rv::GraphShape::Kind;
using view::repo::LaneMark;
using view::repo::LaneRow;

TEST(RepositoryFrameSizes, TheGraphColumnGrowsWithTheLanesUpToEightAndTheLabel) {
  struct Case {
    std::size_t lanes;
    float s;
    float width;
  };
  // Each lane adds 16 to a base of 8, so eight give 136. The ninth adds 18 for the label, once,
  // which is why 9 and 30 lanes are equally wide. No lanes and one lane share 24.
  const Case cases[] = {{0, 1, 24},   {1, 1, 24},    {8, 1, 136},   {9, 1, 154},
                        {30, 1, 154}, {0, 1.25f, 30}, {8, 1.25f, 170}, {9, 2, 308}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(rv::graph_width(c.lanes, c.s), c.width) << c.lanes << " at " << c.s;
}

TEST(RepositoryFrameSizes, AHistoryPageIsAtLeastOneRowAndCountsFromSixtyPixels) {
  struct Case {
    float avail, detail, s;
    std::uint64_t rows;
  };
  // In the second case a row is 35 high, and 468 / 35 rounds down to 13. In the third the minimum
  // of 60 holds two rows of 28.
  const Case cases[] = {
      {600, 132, 1, 16},   // floor(468 / 28)
      {600, 132, 1.25f, 13},
      {100, 90, 1, 2},     // 10 px left: counted as 60
      {10, 60, 3, 1},      // 60 / 84 rounds down to none
  };
  for (const Case& c : cases) EXPECT_EQ(rv::history_page_rows(c.avail, c.detail, c.s), c.rows) << c.avail;
}

TEST(RepositoryFrameSizes, PansAreClampedAndDrawnOnDevicePixels) {
  EXPECT_EQ(rv::clamp_pan(500, 120), std::make_pair(120.0f, 120.0f));
  EXPECT_EQ(rv::clamp_pan(-4, 120), std::make_pair(0.0f, 120.0f));
  EXPECT_EQ(rv::clamp_pan(30, -10), std::make_pair(0.0f, 0.0f)) << "a negative largest pan is none";
  // 10.4 logical pixels are 15.6 device pixels, which round to 16 and are then turned back into
  // logical ones.
  EXPECT_FLOAT_EQ(rv::snap_pan(10.4f, 1.5f), 16 / 1.5f);
  EXPECT_FLOAT_EQ(rv::snap_pan(10.4f, 0), 10.4f) << "an unknown scale factor leaves it";
}

// These three helpers fill GraphShape by position, so a change in the order of its fields has to
// be followed here.
rv::GraphShape bar(float l, float t, float w, float h, view::repo::Slot slot = 0) {
  return {Kind::Bar, l, t, w, h, slot};
}
// Takes the final box, so its side is already the curve's radius plus half the line: 17 at scale 1
// and not 16.
rv::GraphShape quarter(std::uint8_t corner, float l, float t, float q, float border, view::repo::Slot slot) {
  return {Kind::Quarter, l, t, q, q, slot, corner, border};
}
rv::GraphShape circle(float l, float t, float d, float border, bool hollow, view::repo::Slot slot = 0) {
  return {Kind::Circle, l, t, d, d, slot, 0, border, hollow};
}

// Marks are written as lane and slot. The lane count is worked out as the highest lane used plus
// one, so a case need not state it; marks pushed on afterwards do not update it.
LaneRow lane_row(std::size_t lane, view::repo::Slot slot, std::vector<LaneMark> enter, std::vector<LaneMark> leave,
                 std::vector<LaneMark> pass = {}) {
  LaneRow row;
  row.lane = lane;
  row.slot = slot;
  row.enter = std::move(enter);
  row.leave = std::move(leave);
  row.pass = std::move(pass);
  row.lanes = 1;
  for (const auto* marks : {&row.enter, &row.leave, &row.pass})
    for (const LaneMark& m : *marks) row.lanes = std::max(row.lanes, m.lane + 1);
  row.lanes = std::max(row.lanes, lane + 1);
  return row;
}

// Takes the row by value, so a case can wrap a fresh row and the caller's own stays unchanged.
LaneRow ring(LaneRow row) {
  row.focus = true;
  return row;
}

// At s 1 on a plain display: line 2, node 8, centre 14, lanes at 12, 28, 44.
// At s 1.25 on a display of 2: line 3, node 10, centre 17.5, lane 0 at 15,
// row 35, one device pixel 0.5, ring 18 with ticks of 4.
TEST(RepositoryGraph, RowsDrawTheBoxesWorkedOutByHand) {
  struct Case {
    const char* name;
    LaneRow row;
    float s, f;
    std::vector<rv::GraphShape> shapes;
  };
  // In the merge case, lane 1 is centred at 28, so the curve's right edge is 29 and its left 29 -
  // 17 = 12. Its bottom is 15, so its top is -2, above the row. The straight piece runs from the
  // node's centre at 12 to 28 - 16 + 2 = 14.
  const Case cases[] = {
      {"linear",
       lane_row(0, 0, {{0, 0}}, {{0, 0}}),
       1,
       1,
       {bar(11, -1, 2, 15), bar(11, 14, 2, 15), circle(8, 10, 8, 2, false)}},
      {"linear at 1.25 on 2",
       lane_row(0, 0, {{0, 0}}, {{0, 0}}),
       1.25f,
       2,
       {bar(13.5f, -0.5f, 3, 18), bar(13.5f, 17.5f, 3, 18), circle(10, 12.5f, 10, 2, false)}},
      {"linear at 1.25 on 1",
       lane_row(0, 0, {{0, 0}}, {{0, 0}}),
       1.25f,
       1,
       // line 2, node 10, centre 18 (17.5 away from zero), lane 0 at 15
       {bar(14, -1, 2, 19), bar(14, 18, 2, 18), circle(10, 13, 10, 2, false)}},
      {"merge joined from the right",
       lane_row(0, 0, {{0, 0}, {1, 1}}, {{0, 0}}),
       1,
       1,
       {bar(11, -1, 2, 15), bar(27, -1, 2, 3, 1), quarter(3, 12, -2, 17, 2, 1), bar(12, 13, 2, 2, 1), bar(11, 14, 2, 15),
        circle(8, 10, 8, 2, false)}},
      {"fork to the left",
       lane_row(1, 1, {{1, 1}}, {{1, 1}, {0, 0}}),
       1,
       1,
       {bar(27, -1, 2, 15, 1), bar(27, 14, 2, 15, 1), bar(26, 13, 2, 2, 0), quarter(0, 11, 13, 17, 2, 0),
        bar(11, 26, 2, 3, 0), circle(24, 10, 8, 2, false, 1)}},
      {"a lane passing a ring node",
       ring(lane_row(0, 2, {}, {{0, 2}}, {{1, 3}})),
       1,
       1,
       {bar(11, 14, 2, 15, 2), bar(27, -1, 2, 30, 3), circle(5, 7, 14, 2, true, 2), bar(11, 9, 2, 3, 2),
        bar(11, 16, 2, 3, 2), bar(7, 13, 3, 2, 2), bar(14, 13, 3, 2, 2)}},
      {"ring at 1.25 on 2",
       ring(lane_row(0, 2, {}, {})),
       1.25f,
       2,
       {circle(6, 8.5f, 18, 3, true, 2), bar(13.5f, 11.5f, 3, 4, 2), bar(13.5f, 19.5f, 3, 4, 2), bar(9, 16, 4, 3, 2),
        bar(17, 16, 4, 3, 2)}},
  };
  // The flags are empty, so no line is dotted. The lists are compared whole, which fixes the order
  // of the shapes as well as their sizes.
  for (const Case& c : cases)
    EXPECT_EQ(rv::history_graph_shapes(c.row, {}, c.s, c.f), c.shapes) << c.name;
}

TEST(RepositoryGraph, LanesPastTheEighthDrawNothingAndAreCountedInTheLabel) {
  // Lane 7 is the eighth and the last to be drawn, so this row sits right at the limit.
  const LaneRow within = lane_row(0, 0, {{0, 0}}, {{0, 0}}, {{7, 1}});
  LaneRow beyond = within;
  beyond.pass.push_back({8, 2});
  beyond.enter.push_back({8, 2});
  beyond.leave.push_back({9, 3});
  // The count is set by hand because the marks above were pushed after lane_row had worked it out.
  // The label reads this field and not the marks.
  beyond.lanes = 9;
  EXPECT_EQ(rv::history_graph_shapes(beyond, {}, 1, 1), rv::history_graph_shapes(within, {}, 1, 1));
  EXPECT_EQ(rv::lane_overflow_label(beyond), "+1");
  EXPECT_EQ(rv::lane_overflow_label(within), std::nullopt);
  beyond.lanes = 12;
  EXPECT_EQ(rv::lane_overflow_label(beyond), "+4");

  // A node in lane 8 is clipped away whole: only the lines within show.
  const LaneRow node_beyond = lane_row(8, 0, {{0, 0}}, {});
  // The line from lane 0 is still drawn towards the node's place at x 140, so the list is not
  // empty. What must be absent is the circle.
  for (const rv::GraphShape& shape : rv::history_graph_shapes(node_beyond, {}, 1, 1))
    EXPECT_NE(shape.kind, Kind::Circle);
}

TEST(RepositoryGraph, AMatchesOnlyRowIsItsNodeAloneInLaneZero) {
  // The row carries everything that flattening has to drop: another lane, joins on both sides, a
  // passing lane, a stub and a ring. Slot 4 and working are what must survive.
  LaneRow row = ring(lane_row(3, 4, {{3, 4}, {5, 1}}, {{3, 4}, {1, 0}}, {{0, 2}}));
  row.starts = true;
  row.working = true;
  const LaneRow flat = rv::flattened(row);
  EXPECT_EQ(flat.lane, 0u);
  EXPECT_EQ(flat.lanes, 1u);
  EXPECT_EQ(rv::history_graph_shapes(flat, {}, 1, 1), (std::vector{circle(8, 10, 8, 2, true, 4)}))
      << "one hollow node in the row's own colour, no lines, stub or ring";
}

TEST(RepositoryGraph, TheUnstagedRowIsReachedByDotsAndTheStagedRowBySolidLines) {
  // Reduces shapes to their kinds, for checks where the kind of line matters and not its exact
  // place.
  const auto kinds = [](const std::vector<rv::GraphShape>& shapes) {
    std::vector<Kind> out;
    for (const auto& s : shapes) out.push_back(s.kind);
    return out;
  };
  using ::testing::Contains;
  using ::testing::Each;
  using ::testing::Not;

  // The unstaged row's own line down.
  auto unstaged = rv::history_graph_shapes(lane_row(0, 0, {}, {{0, 0}}), {.unstaged = true}, 1, 1);
  // Asks for two shapes so that at least one dot remains once the node is removed; Each also
  // passes on an empty list and would then prove nothing.
  ASSERT_GE(unstaged.size(), 2u);
  unstaged.pop_back();  // the node
  EXPECT_THAT(kinds(unstaged), Each(Kind::Dot));
  // Its dots start below the node (o = 20) and stay in the row.
  for (const auto& dot : unstaged) EXPECT_TRUE(dot.top >= 20 && dot.top + dot.height <= 28) << dot.top;

  // The commit right below it on the same lane: dots down to the node.
  auto same = rv::history_graph_shapes(lane_row(0, 0, {{0, 0}}, {}), {.unstaged_above = 0}, 1, 1);
  same.pop_back();
  ASSERT_FALSE(same.empty());
  EXPECT_THAT(kinds(same), Each(Kind::Dot));
  // The lane's centre is 12 and a dot is 2 wide, hence the left edge at 11.
  for (const auto& dot : same) EXPECT_FLOAT_EQ(dot.left, 11);
  // The pattern goes on from 20 and 25 in the row above to 30 and 35, which are 2 and 7 here. The
  // last dot ends at 9, above the node's top at 10.
  EXPECT_LE(same.back().top + same.back().height, 10) << "they end at the node's top";

  // On another lane: a dotted curve, no quarter box and no bars.
  auto other = rv::history_graph_shapes(lane_row(1, 1, {{0, 0}}, {}), {.unstaged_above = 0}, 1, 1);
  other.pop_back();
  // The path is about 25.1 long and its dots start at 4, 9, 14, 19 and 24, so five are expected;
  // three are enough to show a direction.
  ASSERT_GE(other.size(), 3u);
  EXPECT_THAT(kinds(other), Each(Kind::Dot));
  EXPECT_LT(other.front().left, other.back().left) << "the curve runs right towards the node";
  EXPECT_GT(other.back().top, other.front().top);

  // The staged row: the same marks drawn solid.
  const auto staged = rv::history_graph_shapes(lane_row(1, 1, {{0, 0}}, {{1, 1}}), {}, 1, 1);
  // Without unstaged_above the same join falls back to a stub, a quarter and a bar, so this also
  // shows that the flag alone picks the dotted form.
  EXPECT_THAT(kinds(staged), Not(Contains(Kind::Dot)));
  EXPECT_THAT(kinds(staged), Contains(Kind::Quarter));
}

TEST(RepositoryColours, LaneSlotsCycleThroughSixHuesInTheThemesLightness) {
  struct Case {
    view::repo::Slot slot;
    bool dark;
    toolkit::Hsla expected;
  };
  // Slot 5 takes the last hue and slot 6 is back at the first, which pins the wrap on both sides.
  // Slot 0 is tried in both themes.
  const Case cases[] = {{0, true, {86 / 360.0f, 0.70f, 0.74f, 1}},
                        {0, false, {86 / 360.0f, 0.62f, 0.34f, 1}},
                        {1, true, {243 / 360.0f, 0.70f, 0.74f, 1}},
                        {5, false, {280 / 360.0f, 0.62f, 0.34f, 1}},
                        {6, true, {86 / 360.0f, 0.70f, 0.74f, 1}}};
  for (const Case& c : cases) {
    // The colour is turned back from RGB to HSL, and that round trip costs some precision, so the
    // parts are compared within a tolerance.
    const toolkit::Hsla got = toolkit::to_hsla(rv::lane_colour(c.slot, c.dark));
    EXPECT_NEAR(got.h, c.expected.h, 1e-3) << int(c.slot);
    EXPECT_NEAR(got.s, c.expected.s, 1e-3) << int(c.slot);
    EXPECT_NEAR(got.l, c.expected.l, 1e-3) << int(c.slot);
    EXPECT_FLOAT_EQ(got.a, 1);
  }
}

TEST(RepositoryColours, TheNewerSideIsGreenAndTheOlderRedInTheBackgroundsLightness) {
  struct Case {
    std::uint8_t side;
    float l;
    float hue, sat, light, hover_sat, hover_light, bar_light;
  };
  // The last two cases lie outside the clamp. 0.98 is held at 0.91 and goes down to 0.85 on hover;
  // 0.02 is held at 0.09 and goes up to 0.15. The bar's lightness depends just on dark or light,
  // so it is 0.56 for both 0.12 and 0.02.
  const Case cases[] = {{1, 0.12f, 0.37f, 0.30f, 0.12f, 0.42f, 0.18f, 0.56f},
                        {2, 0.12f, 0.98f, 0.30f, 0.12f, 0.42f, 0.18f, 0.56f},
                        {1, 0.98f, 0.37f, 0.60f, 0.91f, 0.72f, 0.85f, 0.42f},
                        {2, 0.02f, 0.98f, 0.30f, 0.09f, 0.42f, 0.15f, 0.56f}};
  for (const Case& c : cases) {
    const rv::RowPaint p = rv::row_paint(c.side, c.l);
    const toolkit::Hsla bg = toolkit::to_hsla(p.background), hover = toolkit::to_hsla(p.hover),
                        side_bar = toolkit::to_hsla(p.bar);
    // The cast to int is needed because a uint8_t would be printed as a character in the failure
    // message.
    EXPECT_NEAR(bg.h, c.hue, 2e-3) << int(c.side) << " at " << c.l;
    EXPECT_NEAR(bg.s, c.sat, 2e-3);
    EXPECT_NEAR(bg.l, c.light, 2e-3);
    EXPECT_NEAR(hover.s, c.hover_sat, 2e-3);
    EXPECT_NEAR(hover.l, c.hover_light, 2e-3);
    EXPECT_NEAR(side_bar.s, 0.62f, 2e-3);
    EXPECT_NEAR(side_bar.l, c.bar_light, 2e-3);
  }
}

}  // namespace
}  // namespace quibra::ui::repository_graph_test
