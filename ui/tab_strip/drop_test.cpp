// Where a dragged tab lands: the placement along a strip or the pins, and
// which area of a window's last drawn layout the pointer targets.
#include "ui/tab_strip/drop.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/frame/ui_root.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::tab_drag::drop {
namespace {

using toolkit::Bounds;
using toolkit::Point;
using toolkit::Size;

constexpr app::TabId kFirst{1}, kSecond{2}, kThird{3}, kForeign{~uint64_t{0}};

// Strip tabs of width 96 at x = 0, 100 and 200 (a gap of 4), 30 high.
std::vector<TabBounds> three_tabs() {
  return {{kFirst, {{0, 0}, {96, 30}}}, {kSecond, {{100, 0}, {96, 30}}}, {kThird, {{200, 0}, {96, 30}}}};
}

TEST(DropPlace, TheNearestSlotOnceTheDraggedTabsHoleIsClosed) {
  const auto tabs = three_tabs();
  struct Case {
    const char* what;
    std::vector<TabBounds> entries;
    app::TabId dragged;
    float extent, position, fraction;
    size_t index;
  } cases[] = {
      {"the first, between the others", tabs, kFirst, 0, 150, 0.5f, 1},
      {"the first, back in its place", tabs, kFirst, 0, 49, 0.5f, 0},
      {"the first, past the last", tabs, kFirst, 0, 260, 0.5f, 2},
      {"the last, to the front", tabs, kThird, 0, 10, 0.5f, 0},
      // Slots 0, 100, 200, 300: 198 is as near 148 as 248, and the earlier wins.
      {"from another window, on a tie", tabs, kForeign, 96, 198, 0.5f, 1},
      {"from another window, past the end", tabs, kForeign, 96, 400, 0.5f, 3},
      // Held by its right edge, the tab's centre lies 48 left of the pointer.
      {"held at its right edge", tabs, kForeign, 96, 230, 1.0f, 1},
      {"held at its left edge", tabs, kForeign, 96, 160, 0.0f, 2},
      // One entry: no gap, slots at its start (0) and its end (96).
      {"one entry, before it", {tabs[0]}, kForeign, 96, 40, 0.5f, 0},
      {"one entry, after it", {tabs[0]}, kForeign, 96, 120, 0.5f, 1},
      {"the dragged tab alone", {tabs[0]}, kFirst, 96, 500, 0.5f, 0},
      {"no entries", {}, kForeign, 96, 500, 0.5f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(place(c.entries, c.dragged, Axis::X, c.extent, c.position, c.fraction), c.index) << c.what;
}

TEST(DropPlace, TheSideListPlacesAlongY) {
  const std::vector<TabBounds> rows{{kFirst, {{0, 0}, {200, 28}}}, {kSecond, {{0, 30}, {200, 28}}}};
  // Slots at 0, 30 and 60, 28 high.
  EXPECT_EQ(place(rows, kForeign, Axis::Y, 28, 70, 0.5f), 2u);
  EXPECT_EQ(place(rows, kForeign, Axis::Y, 28, 40, 0.5f), 1u);
  EXPECT_EQ(place(rows, kForeign, Axis::X, 28, 20, 0.5f), 0u) << "along x the rows start together";
}

// A title bar with its pin area over a horizontal strip below it.
TabLayout bar() {
  TabLayout l;
  l.pins = {{kFirst, {{300, 4}, {40, 20}}}};
  l.pin_area = Bounds{{300, 0}, {200, 28}};
  l.tabs = three_tabs();
  for (TabBounds& t : l.tabs) t.bounds.origin.y = 40;
  l.strip_area = Bounds{{0, 40}, {800, 30}};
  return l;
}

TEST(DropTarget, PinsFirstThenTheStripGrownByEight) {
  const TabLayout l = bar();
  const Size size{96, 30};
  const Point grab{48, 15};
  struct Case {
    const char* what;
    Point pointer;
    std::optional<DropAt> target;
  } cases[] = {
      {"between the strip's tabs", {150, 55}, DropAt{1, DropZone::Strip}},
      {"8 below the strip", {150, 78}, DropAt{1, DropZone::Strip}},
      {"9 below the strip", {150, 79}, std::nullopt},
      {"8 left of the strip", {-8, 55}, DropAt{0, DropZone::Strip}},
      {"on the pin area's left edge", {300, 10}, DropAt{0, DropZone::Pinned}},
      {"on the pin area's bottom edge", {499, 28}, DropAt{1, DropZone::Pinned}},
      {"between the pin area and the grown strip", {450, 30}, std::nullopt},
      {"nowhere", {900, 200}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(drop_target(l, kForeign, grab, size, 40, c.pointer), c.target) << c.what;
  // Inside both: the pins win.
  TabLayout overlap = l;
  overlap.strip_area = Bounds{{0, 0}, {800, 70}};
  EXPECT_EQ(drop_target(overlap, kForeign, grab, size, 40, {400, 10}), (DropAt{1, DropZone::Pinned}));
}

TEST(DropTarget, NegativeZeroLiesBelowAnEdgeAtZero) {
  TabLayout l;
  l.pin_area = Bounds{{0, 0}, {100, 20}};
  EXPECT_TRUE(drop_target(l, kForeign, {0, 0}, {96, 30}, 40, {0.0f, 5}));
  EXPECT_FALSE(drop_target(l, kForeign, {0, 0}, {96, 30}, 40, {-0.0f, 5}));
}

TEST(DropTarget, ExtentAndGrabFractionFollowTheOrientation) {
  TabLayout side;
  side.vertical = true;
  side.strip_area = Bounds{{0, 40}, {200, 400}};
  side.tabs = {{kFirst, {{0, 40}, {200, 28}}}, {kSecond, {{0, 70}, {200, 28}}}};
  // The rows' height is the extent, whatever size the dragged tab had.
  EXPECT_EQ(drop_target(side, kForeign, {10, 14}, {96, 30}, 40, {100, 105}), (DropAt{2, DropZone::Strip}));
  // Held at its very top, the dragged row's centre lies 14 below the pointer.
  EXPECT_EQ(drop_target(side, kForeign, {10, 14}, {96, 28}, 40, {100, 60}), (DropAt{0, DropZone::Strip}));
  EXPECT_EQ(drop_target(side, kForeign, {10, 0}, {96, 28}, 40, {100, 60}), (DropAt{1, DropZone::Strip}));

  // No recorded tab size: placed by its centre at the pointer.
  TabLayout empty;
  empty.strip_area = Bounds{{0, 0}, {800, 30}};
  EXPECT_EQ(drop_target(empty, kForeign, {90, 0}, {0, 0}, 40, {10, 10}), (DropAt{0, DropZone::Strip}));
  EXPECT_EQ(drop_target(bar(), kForeign, {90, 0}, {0, 0}, 40, {210, 55}), (DropAt{2, DropZone::Strip}));
}

// A real window over compare tabs, some pinned, drawn once.
class DropProbes : public testing::ShellTest {
 protected:
  toolkit::Entity<UiRoot> with_tabs(size_t n, std::initializer_list<size_t> pinned, const std::string& settings = "{}") {
    install(settings);
    auto root = open({.start = compare("l0", "r0"), .geometry = {}, .launch = false});
    for (size_t i = 1; i < n; ++i) {
      auto link = compare("l" + std::to_string(i), "r" + std::to_string(i));
      root->state.add_tab(link, app::SessionContext::from_uri(link));
    }
    ids.clear();
    for (const app::Tab& t : root->state.tabs().tabs()) ids.push_back(t.id);
    for (size_t i : pinned) root->state.set_tab_pinned(ids[i], true);
    frame(root.get());
    return root;
  }
  // The ids a layout list holds, in its order.
  static std::vector<app::TabId> tabs_of(const std::vector<TabBounds>& list) {
    std::vector<app::TabId> out;
    for (const TabBounds& t : list) out.push_back(t.tab);
    return out;
  }
  std::vector<app::TabId> ids;
};

TEST_F(DropProbes, AFrameRecordsTheStripTabsAndPillsInDrawingOrder) {
  auto root = with_tabs(5, {1, 3});
  const TabLayout& l = *root->tab_layout;
  EXPECT_EQ(tabs_of(l.tabs), (std::vector{ids[0], ids[2], ids[4]}));
  EXPECT_EQ(tabs_of(l.pins), (std::vector{ids[1], ids[3]}));
  EXPECT_FALSE(l.vertical);
  ASSERT_TRUE(l.strip_area);
  ASSERT_TRUE(l.pin_area);
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    const auto drawn = root->window().element_bounds(
        "window-root/tab-bar/tab-bar-row/tab-strip/tab-row[" + std::to_string(l.tabs[i].tab.value) + "]");
    ASSERT_TRUE(drawn);
    // The probe lies inside the row's border.
    const toolkit::Bounds& got = l.tabs[i].bounds;
    EXPECT_NEAR(got.origin.x, drawn->origin.x, 1);
    EXPECT_NEAR(got.origin.y, drawn->origin.y, 1);
    EXPECT_NEAR(got.right(), drawn->right(), 1);
    EXPECT_NEAR(got.bottom(), drawn->bottom(), 1);
    if (i > 0) {
      EXPECT_GT(l.tabs[i].bounds.origin.x, l.tabs[i - 1].bounds.origin.x);
    }
  }
  // The record answers a drop between the first two strip tabs.
  const toolkit::Bounds& first = l.tabs[0].bounds;
  const auto at = drop_target(l, ids[4], {first.size.width / 2, 4}, first.size, 40,
                              {l.tabs[1].bounds.origin.x + 2, first.center().y});
  EXPECT_EQ(at, (DropAt{1, DropZone::Strip}));

  // The next frame records afresh: an unpinned pill is a strip tab now.
  root->state.set_tab_pinned(ids[3], false);
  frame(root.get());
  EXPECT_EQ(tabs_of(root->tab_layout->pins), (std::vector{ids[1]}));
  EXPECT_EQ(root->tab_layout->tabs.size(), 4u);
}

TEST_F(DropProbes, TabsInTheOverflowListAreNotRecorded) {
  auto root = with_tabs(60, {});
  ASSERT_FALSE(root->tab_overflow.empty());
  std::set<app::TabId> recorded;
  for (const TabBounds& t : root->tab_layout->tabs) recorded.insert(t.tab);
  EXPECT_EQ(recorded.size() + root->tab_overflow.size(), 60u);
  for (const auto& [hidden, _] : root->tab_overflow) EXPECT_FALSE(recorded.contains(hidden));
}

TEST_F(DropProbes, TheSideListRecordsItsRowsAlongY) {
  auto root = with_tabs(3, {}, R"({"workbench": {"vertical_tabs": true}})");
  const TabLayout& l = *root->tab_layout;
  EXPECT_TRUE(l.vertical);
  ASSERT_EQ(l.tabs.size(), 3u);
  ASSERT_TRUE(l.strip_area);
  EXPECT_GT(l.tabs[1].bounds.origin.y, l.tabs[0].bounds.origin.y);
  EXPECT_EQ(l.tabs[1].bounds.origin.x, l.tabs[0].bounds.origin.x);
}

}  // namespace
}  // namespace quibra::ui::tab_drag::drop
