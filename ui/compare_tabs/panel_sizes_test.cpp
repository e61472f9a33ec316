// The dragged sizes' arithmetic and the terminal tabs' order, apart from a
// window.
#include "ui/compare_tabs/panel_sizes.h"

#include <gmock/gmock.h>

#include "app/layout.h"

namespace quibra::ui::panel_sizes {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(PanelSizes, TheLayoutIsBroughtIntoItsRanges) {
  app::settings::Layout l;
  l.panel_fraction = 0.9f;
  l.repository_detail_fraction = 0.7f;
  l.panel_height = 50;
  l.tab_sidebar_width = 10;
  l.repository_tree_width = 100;
  l.repository_detail_height = 20;
  l.repository_detail_files_width = 159;
  const WorkbenchState high = WorkbenchState::from_layout(l);
  EXPECT_EQ(high.panel_fraction, 0.8f);
  EXPECT_EQ(high.repository_detail_fraction, 0.6f);
  EXPECT_EQ(high.panel_height, 120);
  EXPECT_EQ(high.tab_sidebar_width, 160);
  EXPECT_EQ(high.repository_tree_width, 160);
  EXPECT_EQ(high.repository_detail_height, 60);
  EXPECT_EQ(high.repository_detail_files_width, 160);
  EXPECT_FALSE(high.open);
  EXPECT_FALSE(high.maximized);
  EXPECT_EQ(high.dragging, Divider::None);

  l.panel_fraction = -0.5f;
  l.repository_detail_fraction.reset();
  const WorkbenchState low = WorkbenchState::from_layout(l);
  EXPECT_EQ(low.panel_fraction, 0.0f);
  EXPECT_FALSE(low.repository_detail_fraction);
  // A share of 0 is raised to the panel's least height.
  EXPECT_EQ(panel_height(low.panel_fraction, low.panel_height, 600, 1), 120);
  EXPECT_EQ(panel_height(low.panel_fraction, low.panel_height, 600, 1.5f), 180);
}

TEST(PanelSizes, ThePanelHeightStaysInItsRange) {
  struct Case {
    std::optional<float> fraction;
    float legacy, available, scale, height;
  };
  const Case cases[] = {
      {0.5f, 240, 600, 1, 300},
      {0.8f, 240, 600, 1, 480},
      {0.1f, 240, 600, 1, 120},
      {1.0f, 240, 600, 1, 480},
      // The least height wins over 0.8 of a low window.
      {0.5f, 240, 100, 1, 120},
      {0.8f, 240, 100, 1, 120},
      // Without a share, the older height at the scale.
      {std::nullopt, 240, 600, 1, 240},
      {std::nullopt, 240, 600, 2, 480},
      {std::nullopt, 50, 600, 1, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fraction.value_or(-1) << " of " << c.available << " at " << c.scale);
    EXPECT_FLOAT_EQ(panel_height(c.fraction, c.legacy, c.available, c.scale), c.height);
  }
}

TEST(PanelSizes, EveryRangeHoldsItsMinimum) {
  for (Divider kind : {Divider::Panel, Divider::TabSidebar, Divider::RepositoryTree, Divider::RepositoryDetail,
                       Divider::RepositoryDetailFiles})
    for (float scale : {1.0f, 2.5f}) {
      const Range r = range(kind, scale, 10, 10);
      EXPECT_GE(r.max, r.min) << int(kind);
      EXPECT_GT(r.min, 0) << int(kind);
    }
  EXPECT_FLOAT_EQ(range(Divider::TabSidebar, 1, 1000, 0).max, 500);
  EXPECT_FLOAT_EQ(range(Divider::RepositoryTree, 1, 1000, 0).max, 600);
  EXPECT_FLOAT_EQ(range(Divider::RepositoryDetailFiles, 1, 1000, 0).max, 700);
  EXPECT_FLOAT_EQ(range(Divider::RepositoryDetail, 1, 0, 1000).max, 600);
}

TEST(PanelSizes, TheAvailableHeightFallsBackWithoutMeasures) {
  EXPECT_FLOAT_EQ(available_height(100, 700, 800, 1), 600);
  // No status bar measured: the window's bottom edge.
  EXPECT_FLOAT_EQ(available_height(100, 0, 800, 1), 700);
  // Nothing measured: the viewport less 140 × scale, never below 1.
  EXPECT_FLOAT_EQ(available_height(0, 0, 800, 2), 520);
  EXPECT_FLOAT_EQ(available_height(0, 0, 100, 1), 1);
  EXPECT_FLOAT_EQ(available_height(500, 500, 800, 1), 660);
}

TEST(PanelSizes, MovingATabRemapsEveryIndex) {
  struct Case {
    size_t from, slot;
    std::vector<size_t> order;  // of A B C, or empty: no move
  };
  const Case cases[] = {
      {0, 2, {1, 0, 2}}, {2, 0, {2, 0, 1}}, {0, 3, {1, 2, 0}}, {1, 1, {}}, {1, 2, {}},
      {3, 0, {}},  // past the tabs
      {0, 4, {}},  // past the last gap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.slot);
    const std::optional<size_t> target = move_target(3, c.from, c.slot);
    ASSERT_EQ(target.has_value(), !c.order.empty());
    const std::vector<size_t> shown = landing_order(3, c.from, c.slot);
    if (c.order.empty()) {
      EXPECT_THAT(shown, ElementsAre(0, 1, 2));
      continue;
    }
    EXPECT_THAT(shown, ElementsAreArray(c.order));
    // Each stored index follows its tab to the tab's new place.
    for (size_t x = 0; x < 3; ++x) EXPECT_EQ(shown[remap(x, c.from, *target)], x);
  }
  EXPECT_THAT(landing_order(3, std::nullopt, 0), ElementsAre(0, 1, 2));
  EXPECT_THAT(landing_order(3, 0, std::nullopt), ElementsAre(0, 1, 2));
}

// Three tabs 100 wide with gaps of 10, at y 0 to 20.
std::vector<TabBox> shown(const std::vector<size_t>& order) {
  std::vector<TabBox> out;
  for (size_t p = 0; p < order.size(); ++p) out.push_back({order[p], float(p) * 110, 0, 100, 20});
  return out;
}

TEST(PanelSizes, TheDragHoverNamesTheGapTheDropWouldGive) {
  struct Case {
    const char* what;
    std::vector<size_t> order;
    size_t dragged;
    float x, y;
    std::optional<size_t> slot;
    bool kept;
  };
  const Case cases[] = {
      {"A over B's right half", {0, 1, 2}, 0, 180, 10, 2, false},
      // The gap before B is where A already is.
      {"A over B's left half", {0, 1, 2}, 0, 120, 10, 0, false},
      {"C over A's left half", {0, 1, 2}, 2, 10, 10, 0, false},
      {"A over its own place", {0, 1, 2}, 0, 50, 10, std::nullopt, true},
      {"A shown after B, still over B's right half", {1, 0, 2}, 0, 80, 10, 2, false},
      {"A shown after B, over B's left half", {1, 0, 2}, 0, 20, 10, 0, false},
      {"in a gap", {0, 1, 2}, 0, 105, 10, std::nullopt, true},
      {"past the last tab", {0, 1, 2}, 0, 400, 10, 3, false},
      {"above the strip", {0, 1, 2}, 0, 180, -1, std::nullopt, false},
      {"below the strip", {0, 1, 2}, 0, 180, 20, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DragHover h = drag_hover(shown(c.order), c.dragged, c.x, c.y);
    EXPECT_EQ(h.slot, c.slot);
    EXPECT_EQ(h.kept, c.kept);
  }
  // Dropped where it shows, the drag gives what the strip showed.
  const DragHover over_b = drag_hover(shown({0, 1, 2}), 0, 180, 10);
  EXPECT_THAT(landing_order(3, 0, over_b.slot), ElementsAre(1, 0, 2));
}

}  // namespace
}  // namespace quibra::ui::panel_sizes
