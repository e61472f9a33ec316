// The tab strip as the window's frame lays it out: tab widths, the bar with
// and without its strip, the drag preview and the side list.
#include "ui/tab_strip/tab_strip.h"

#include <cmath>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
using Ids = std::vector<std::string>;
using tab_strip::TabSizing;

TEST(TabSizingTable, WidthIsTheStripsShareHeldBetween40And220AndEachBoundaryFallsInTheHigherClass) {
  struct Case {
    float strip;
    size_t shown;
    bool overflow;
    TabSizing want;
  };
  const Case cases[] = {
      {1000, 5, false, {200, 0}},
      {1000, 10, false, {100, 2}},
      {1000, 10, true, {94.8f, 3}},
      {1128, 5, false, {220, 0}},    // 225.6 held at 220
      {1128, 10, false, {112.8f, 2}},
      {30, 1, false, {40, 4}},       // too narrow for one tab
      {-72, 3, true, {40, 4}},       // a window narrower than the bar's chrome
      {1000, 0, false, {220, 0}},    // nothing shown: divided by one
      {700, 5, false, {140, 1}},
      {480, 5, false, {96, 2}},
      {300, 5, false, {60, 3}},
      {299, 5, false, {59.8f, 4}},
      {995, 5, false, {199, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.strip << " / " << c.shown << (c.overflow ? " with overflow" : ""));
    TabSizing got = tab_strip::tab_sizing(c.strip, c.shown, c.overflow);
    EXPECT_NEAR(got.width, c.want.width, 1e-3);
    EXPECT_EQ(got.size_class, c.want.size_class);
  }
}

tab_bar::CaptionedTab captioned(uint64_t id, bool pinned) {
  app::Tab t;
  t.id = app::TabId{id};
  t.pinned = pinned;
  return {t, TabCaptionRecord{}};
}

std::vector<uint64_t> strip_ids(const std::vector<tab_bar::CaptionedTab>& list) {
  std::vector<uint64_t> out;
  for (const auto& t : list) out.push_back(t.first.id.value);
  return out;
}

TEST(DragPreview, TheDraggedTabLeavesItsListForTheTargetIndexClampedWithItsPinnedFlagMatching) {
  struct Case {
    const char* name;
    uint64_t dragged;
    bool target_pinned;
    size_t index;
    std::vector<uint64_t> pinned, unpinned;
  };
  // Pinned 1, 2; unpinned 3, 4, 5; tab 9 comes from another window.
  const Case cases[] = {
      {"unpinned to pinned front", 4, true, 0, {4, 1, 2}, {3, 5}},
      {"pinned to unpinned end, clamped", 1, false, 99, {2}, {3, 4, 5, 1}},
      {"within its list, index of the list without it", 3, false, 2, {1, 2}, {4, 5, 3}},
      {"from elsewhere, clamped", 9, true, 7, {1, 2, 9}, {3, 4, 5}},
      {"from elsewhere into the middle", 9, false, 1, {1, 2}, {3, 9, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tab_bar::CaptionedTab> pinned{captioned(1, true), captioned(2, true)};
    std::vector<tab_bar::CaptionedTab> unpinned{captioned(3, false), captioned(4, false), captioned(5, false)};
    TabDrag drag;
    drag.tab = captioned(c.dragged, !c.target_pinned).first;
    drag.target_pinned = c.target_pinned;
    drag.target_index = c.index;
    tab_strip::preview_drag(pinned, unpinned, drag, captioned(c.dragged, !c.target_pinned));
    EXPECT_EQ(strip_ids(pinned), c.pinned);
    EXPECT_EQ(strip_ids(unpinned), c.unpinned);
    for (const auto& t : pinned) EXPECT_TRUE(t.first.pinned) << t.first.id.value;
    for (const auto& t : unpinned) EXPECT_FALSE(t.first.pinned) << t.first.id.value;
  }
}

TEST(SideListSizes, TheStoredWidthTimesScaleHeldBetween160AndHalfTheWindow) {
  struct Case {
    float stored, scale, viewport, want;
  };
  const Case cases[] = {
      {240, 1, 1200, 240}, {240, 2, 1200, 480}, {100, 1, 1200, 160}, {100, 1.5f, 1200, 240},
      {1000, 1, 1200, 600}, {1000, 1, 200, 160},  // the minimum wins over half a narrow window
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(tab_strip::side_list_width(c.stored, c.scale, c.viewport), c.want)
        << c.stored << " at " << c.scale << " in " << c.viewport;
}

TEST(SideListSizes, EdgeScrollingMovesEightTimesScaleTowardsTheNearEdgeWithinTheRange) {
  const toolkit::Bounds list{{0, 100}, {240, 500}};  // top 100, bottom 600
  struct Case {
    const char* name;
    float offset, max;
    toolkit::Point pointer;
    float scale;
    std::optional<float> want;
  };
  const Case cases[] = {
      {"near the bottom", 40, 400, {100, 590}, 1, 48},
      {"below the bottom within the zone", 40, 400, {100, 628}, 1, 48},
      {"just past the bottom zone", 40, 400, {100, 629}, 1, std::nullopt},
      {"at the bottom zone's inner edge", 40, 400, {100, 572}, 1, std::nullopt},
      {"near the top", 40, 400, {100, 110}, 1, 32},
      {"above the top within the zone", 40, 400, {100, 72}, 1, 32},
      {"at the top zone's inner edge", 40, 400, {100, 128}, 1, std::nullopt},
      {"at scale two", 40, 400, {100, 560}, 2, 56},
      {"at the end", 400, 400, {100, 590}, 1, std::nullopt},
      {"a step past the end is held there", 396, 400, {100, 590}, 1, 400},
      {"at the start", 0, 400, {100, 110}, 1, std::nullopt},
      {"left of the list", 40, 400, {-1, 590}, 1, std::nullopt},
      {"on its right edge", 40, 400, {240, 590}, 1, 48},
      {"in the middle", 40, 400, {100, 350}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tab_strip::edge_scroll(c.offset, c.max, list, c.pointer, c.scale), c.want);
  }
}

class TabStrip : public ShellTest {
 protected:
  // A window with `n` comparisons besides its blank tab.
  toolkit::Entity<UiRoot> with_comparisons(size_t n, const std::string& settings = "{}") {
    install(settings);
    auto root = open({.start = compare("l0", "r0"), .geometry = {}, .launch = false});
    for (size_t i = 1; i < n; ++i) {
      auto link = compare("l" + std::to_string(i), "r" + std::to_string(i));
      root->state.add_tab(link, app::SessionContext::from_uri(link));
    }
    frame(root.get());
    return root;
  }
  // The id of the element of the tab at `index` in the tab list.
  static std::string row(const UiRoot& root, size_t index) {
    return "tab-row[" + std::to_string(root.state.tabs().tabs().at(index).id.value) + "]";
  }
  size_t rows_drawn(const UiRoot& root) {
    size_t n = 0;
    for (const std::string& p : dump_paths(root)) n += p.substr(p.rfind('/') + 1).starts_with("tab-row[");
    return n;
  }
  float width_of(UiRoot& root, const std::string& id) {
    auto b = root.window().element_bounds(id);
    EXPECT_TRUE(b) << id;
    return b ? b->size.width : -1;
  }
};

TEST_F(TabStrip, ShownTabsTakeTheirShareOfTheStripAndAPressActivatesOne) {
  for (auto [n, want] : {std::pair{5ul, 220.0f}, std::pair{10ul, 112.8f}}) {
    SCOPED_TRACE(n);
    {
      auto root = with_comparisons(n);
      ASSERT_EQ(root->state.tabs().tabs().size(), n);
      for (size_t i = 0; i < n; ++i) EXPECT_NEAR(width_of(root.get(), row(root.get(), i)), want, 0.01);
      EXPECT_EQ(rows_drawn(root.get()), n);
      EXPECT_TRUE(root->tab_overflow.empty());
      click(root.get(), "window-root/tab-bar/tab-bar-row/tab-strip/" + row(root.get(), 2));
      EXPECT_EQ(root->state.tabs().active(), 2u);
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(TabStrip, TheStripKeptBetweenFramesFollowsEveryChangeOfTheTabList) {
  auto root = with_comparisons(3);
  const app::TabId second = root->state.tabs().tabs()[1].id;
  const std::string strip = "window-root/tab-bar/tab-bar-row/tab-strip/";
  auto shown = [&](const std::string& text) { return painted(root.get(), text); };

  // A comparison's caption: its two folder names, one line each.
  const std::string before = "l1 r1";
  ASSERT_TRUE(shown(before));
  auto link = compare("elsewhere-left", "elsewhere-right");
  ASSERT_TRUE(root->state.set_tab_context(second, link, app::SessionContext::from_uri(link)));
  frame(root.get());
  const std::string changed = "elsewhere-left elsewhere-right";
  EXPECT_TRUE(shown(changed)) << "a tab shown elsewhere is captioned again";
  EXPECT_FALSE(shown(before));

  root->state.close_tab(second);
  frame(root.get());
  EXPECT_FALSE(shown(changed)) << "a closed tab leaves the strip";
  EXPECT_FALSE(root->window().element_bounds("tab-row[" + std::to_string(second.value) + "]"));
  EXPECT_EQ(rows_drawn(root.get()), 2u);
  click(root.get(), strip + row(root.get(), 1));
  EXPECT_EQ(root->state.tabs().active(), 1u) << "the kept strip's tabs still press the right tab";
  EXPECT_EQ(shell->get().closed_groups.size(), 1u) << "the closed tab is remembered once";
}

TEST_F(TabStrip, WithEveryTabPinnedTheBarHoldsNoStripUntilATabDragBegins) {
  auto root = with_comparisons(2);
  for (const app::Tab& t : std::vector(root->state.tabs().tabs())) root->state.set_tab_pinned(t.id, true);
  frame(root.get());
  EXPECT_EQ(children_of(root.get(), "window-root/tab-bar"), (Ids{"tab-drag-listeners", "tab-drag-layers"}));
  bool title_bar_new_tab = false;
  for (const std::string& p : dump_paths(root.get())) {
    // With no unpinned tab the title bar shows the new-tab button instead.
    if (p.starts_with("window-root/title-bar/")) {
      title_bar_new_tab |= p.ends_with("/tab-new");
      continue;
    }
    for (const char* gone : {"tab-new", "tab-strip-space"}) EXPECT_FALSE(p.ends_with(gone)) << p;
    EXPECT_EQ(p.find("tab-row["), std::string::npos) << p;
  }
  EXPECT_TRUE(title_bar_new_tab);

  // A drag of a pinned tab to the strip shows it there, and the strip with it.
  TabDrag drag;
  drag.tab = root->state.tabs().tabs()[1];
  drag.source = drag.window = root->window_id();
  drag.target_pinned = false;
  shell->get().tab_drag = drag;
  frame(root.get());
  EXPECT_EQ(children_of(root.get(), "window-root/tab-bar/tab-bar-row/tab-strip"),
            (Ids{"tab-row[" + std::to_string(drag.tab.id.value) + "]", "tab-new", "tab-strip-space"}));
  EXPECT_TRUE(painted(root.get(), drag.tab.title()));
}

TEST_F(TabStrip, TheSideListIsItsStoredWidthAndItsRowsTheCaptionWidth) {
  struct Case {
    std::optional<float> stored;  // none: no layout file
    const char* settings;
    float want_width, want_row;
  };
  for (const Case& c : {Case{std::nullopt, "{}", 240, 220}, Case{300, "{}", 300, 280}, Case{100, "{}", 160, 140},
                        Case{900, "{}", 600, 580}, Case{std::nullopt, R"({"font": {"scale": 1.5}})", 360, 340},
                        Case{120, R"({"font": {"scale": 1.5}})", 240, 220}}) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "no layout file");
    {
      std::string settings = c.settings;
      settings.insert(1, R"("workbench": {"vertical_tabs": true})" + std::string(settings.size() > 2 ? ", " : ""));
      // The width the layout store holds, as a drag of the handle left it.
      std::filesystem::remove(dir / "layout.json");
      if (c.stored) std::ofstream(dir / "layout.json") << "{\"tab_sidebar_width\": " << *c.stored << "}";
      auto root = with_comparisons(3, settings);
      EXPECT_FLOAT_EQ(width_of(root.get(), "side-list"), c.want_width);
      EXPECT_FLOAT_EQ(width_of(root.get(), row(root.get(), 1)), c.want_row);
      EXPECT_TRUE(root->tab_overflow.empty());
      EXPECT_TRUE(root->window().element_bounds("tab-sidebar-resize-handle"));
      // The main column keeps the rest.
      EXPECT_FLOAT_EQ(width_of(root.get(), "main-column"), 1200 - c.want_width);
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(TabStrip, TheSideListScrollsTheActiveTabBackIntoViewWhenItsHeightChanges) {
  auto root = with_comparisons(40, R"({"workbench": {"vertical_tabs": true}})");
  root->state.activate_tab(root->state.tabs().tabs()[39].id);
  frame(root.get());
  frame(root.get());
  auto row = [&, id = TabStrip::row(root.get(), 39)] { return *root->window().element_bounds(id); };
  auto list = [&] { return *root->window().element_bounds("tab-sidebar-list"); };
  EXPECT_LE(row().bottom(), list().bottom() + 0.5f);
  // Scrolled away by hand, the row stays away while nothing changes.
  root->side_list_scroll.set_offset({0, 0});
  frame(root.get());
  EXPECT_GT(row().top(), list().bottom());
  // A taller window: the list grows, and the active row comes back.
  platform_window(root.get()).simulate_resize({1200, 700}, 1);
  platform.run_until_idle();
  frame(root.get());
  EXPECT_LE(row().bottom(), list().bottom() + 0.5f);
  EXPECT_GE(row().top(), list().top() - 0.5f);
}

TEST_F(TabStrip, ATabDraggedNearTheSideListsBottomScrollsItEachFrameUntilItsEnd) {
  auto root = with_comparisons(40, R"({"workbench": {"vertical_tabs": true}})");
  root->state.activate_tab(root->state.tabs().tabs()[0].id);
  frame(root.get());
  ASSERT_EQ(root->side_list_scroll.offset().y, 0);
  const toolkit::Bounds list = *root->window().element_bounds("tab-sidebar-list");
  TabDrag drag;
  drag.tab = root->state.tabs().tabs()[3];
  drag.source = drag.window = root->window_id();
  drag.pointer = toolkit::Point{list.origin.x + 50, list.bottom() - 10};
  shell->get().tab_drag = drag;
  // One frame after another, each 8 further, until the end; the frame that
  // finds the end asks for no other.
  auto& w = platform_window(root.get());
  const int before = w.frame_count();
  std::vector<float> seen;
  for (int i = 0; i < 3; ++i) {
    w.draw();
    seen.push_back(-root->side_list_scroll.offset().y);
  }
  EXPECT_EQ(seen, (std::vector<float>{8, 16, 24}));
  platform.run_until_idle();
  const float end = root->side_list_scroll.max_offset().y;
  ASSERT_GT(end, 100);
  EXPECT_FLOAT_EQ(-root->side_list_scroll.offset().y, end);
  EXPECT_GE(w.frame_count() - before, int(std::ceil(end / 8)) + 1) << "never more than 8 a frame";
  EXPECT_FALSE(w.frame_requested());
  // Near the top it goes back towards the start.
  shell->get().tab_drag->pointer = toolkit::Point{list.origin.x + 50, list.top() + 5};
  w.draw();
  EXPECT_FLOAT_EQ(-root->side_list_scroll.offset().y, end - 8);
}

}  // namespace
}  // namespace quibra::ui
