// The tab strip as the window's frame lays it out: tab widths, the bar with
// and without its strip, the drag preview and the side list; then the tab
// and strip menus as a user meets them: which lines they offer and whether
// they are enabled, what a pick does, closing several tabs at once and
// bringing closed tabs back in place.
#include "ui/tab_strip/tab_strip.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

#include "app/closed_tabs.h"
#include "ui/shell/shell_testing.h"
#include "ui/tab_strip/tab_menu.h"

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

TEST(DragPreview, TheOriginDimsTheTabUntilItHasATargetAndTheTargetWindowShowsACopyAtTheIndex) {
  constexpr toolkit::WindowId here = 1, there = 2;
  constexpr uint64_t P = tab_bar::kPlaceholder.value;
  struct Case {
    const char* name;
    toolkit::WindowId origin;
    std::optional<DropTarget> target;
    std::vector<uint64_t> pinned, unpinned;
    std::optional<uint64_t> dimmed;
  };
  // Pinned 1, 2; unpinned 3, 4, 5; the dragged tab is 4 here, 9 elsewhere.
  const Case cases[] = {
      {"here without a target: in place, dimmed", here, std::nullopt, {1, 2}, {3, 4, 5}, 4},
      {"here with a target here: only the picture", here, DropTarget{here, 0, DropZone::Strip}, {1, 2}, {3, 5},
       std::nullopt},
      {"here with a target elsewhere", here, DropTarget{there, 1, DropZone::Pinned}, {1, 2}, {3, 5}, std::nullopt},
      {"from elsewhere into the pins", there, DropTarget{here, 0, DropZone::Pinned}, {P, 1, 2}, {3, 4, 5}, P},
      {"from elsewhere into the strip's middle", there, DropTarget{here, 1, DropZone::Strip}, {1, 2}, {3, P, 4, 5},
       P},
      {"from elsewhere past the end", there, DropTarget{here, 7, DropZone::Strip}, {1, 2}, {3, 4, 5, P}, P},
      {"from elsewhere with its target in a third window", there, DropTarget{3, 0, DropZone::Strip}, {1, 2},
       {3, 4, 5}, std::nullopt},
      {"from elsewhere without a target", there, std::nullopt, {1, 2}, {3, 4, 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tab_bar::CaptionedTab> pinned{captioned(1, true), captioned(2, true)};
    std::vector<tab_bar::CaptionedTab> unpinned{captioned(3, false), captioned(4, false), captioned(5, false)};
    TabDrag drag;
    drag.origin_window = c.origin;
    drag.tab = app::TabId{c.origin == here ? 4u : 9u};
    drag.snapshot = captioned(drag.tab.value, false);
    drag.started = true;
    drag.drop_target = c.target;
    const auto dimmed = tab_strip::preview_drag(pinned, unpinned, drag, here);
    EXPECT_EQ(strip_ids(pinned), c.pinned);
    EXPECT_EQ(strip_ids(unpinned), c.unpinned);
    EXPECT_EQ(dimmed ? std::optional(dimmed->value) : std::nullopt, c.dimmed);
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

TEST(SideListRows, TopsAreSummedAsTheLayoutSumsThemAndAStandInEndsExactlyWhereItsRowsDid) {
  for (float scale : {1.0f, 1.1f, 1.5f, 2.25f}) {
    SCOPED_TRACE(scale);
    const float row = tab_bar::kTabHeight * scale, gap = 2 * scale;
    const std::vector<float> tops = tab_strip::side_row_tops(200, row, gap);
    ASSERT_EQ(tops.size(), 201u);
    float cursor = 0;
    for (size_t i = 0; i < tops.size(); ++i, cursor += row + gap) ASSERT_EQ(tops[i], cursor) << i;
    // What follows a stand-in after the gap lands on the row it stands before.
    for (auto [from, to] : {std::pair{0ul, 1ul}, {0ul, 97ul}, {3ul, 200ul}, {120ul, 200ul}, {199ul, 200ul}}) {
      const float h = tab_strip::stand_in_height(tops[from], tops[to], gap);
      EXPECT_EQ(tops[from] + (h + gap), tops[to]) << from << " to " << to;
      // Near the product; the sums drift from it by a few hundredths at 1.1.
      EXPECT_NEAR(h, float(to - from) * (row + gap) - gap, 0.05f);
    }
  }
}

TEST(SideListRows, TheRowsBuiltAreThoseInViewAndTwoMoreEachSideEvenWhenTheScrollIsLeftPastTheEnd) {
  struct Case {
    const char* name;
    size_t count;
    float scrolled, height;
    std::pair<size_t, size_t> want;
  };
  // Rows 40 high with 2 between: row k's top is 42 k.
  const Case cases[] = {
      {"none", 0, 0, 800, {0, 0}},
      {"at the start", 200, 0, 800, {0, 22}},             // row 19 starts at 798
      {"in the middle", 200, 4200, 800, {98, 122}},      // rows 100 to 119 show
      {"a row's bottom on the top edge", 200, 4240, 800, {99, 122}},  // row 100 does not show
      {"at the end", 200, 7600, 800, {179, 200}},
      {"all fit", 10, 0, 800, {0, 10}},
      {"a shortened list's stale scroll", 100, 9000, 800, {79, 100}},  // held at 3400 at most
      {"a list that now fits", 10, 2000, 800, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> tops = tab_strip::side_row_tops(c.count, 40, 2);
    EXPECT_EQ(tab_strip::side_rows_shown(tops, 40, c.scrolled, c.height), c.want);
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
  // A side-list row's place as the tab drag reads it.
  static toolkit::Bounds place_of(const UiRoot& root, app::TabId tab) {
    for (const TabBounds& b : root.tab_layout->tabs)
      if (b.tab == tab) return b.bounds;
    ADD_FAILURE() << "no place for tab " << tab.value;
    return {};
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

  root->state.set_tab_pinned(second, true);
  frame(root.get());
  EXPECT_EQ(rows_drawn(root.get()), 2u) << "a pinned tab leaves the strip for the pills";
  root->state.set_tab_pinned(second, false);
  frame(root.get());
  EXPECT_EQ(rows_drawn(root.get()), 3u);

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

  // A drag of a pinned tab brings the strip out to drop it in; a mere press
  // does not.
  TabDrag drag;
  drag.tab = root->state.tabs().tabs()[1].id;
  drag.origin_window = root->window_id();
  shell->get().tab_drag = drag;
  frame(root.get());
  EXPECT_EQ(children_of(root.get(), "window-root/tab-bar"), (Ids{"tab-drag-listeners", "tab-drag-layers"}));
  shell->get().tab_drag->started = true;
  frame(root.get());
  EXPECT_EQ(children_of(root.get(), "window-root/tab-bar/tab-bar-row/tab-strip"), (Ids{"tab-new", "tab-strip-space"}));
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
  // Where the row lies, built or not.
  auto row = [&, id = root->state.tabs().tabs()[39].id] { return place_of(root.get(), id); };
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

TEST_F(TabStrip, ASideListOf200TabsBuildsTheRowsInViewAndPlacesEveryRowWhereTheLayoutPutsIt) {
  for (const char* settings : {R"({"workbench": {"vertical_tabs": true}})",
                               R"({"workbench": {"vertical_tabs": true}, "font": {"scale": 1.1}})"}) {
    SCOPED_TRACE(settings);
    {
      auto root = with_comparisons(200, settings);
      const std::vector<app::Tab>& tabs = root->state.tabs().tabs();
      auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const toolkit::Bounds list = *root->window().element_bounds("tab-sidebar-list");
        ASSERT_EQ(root->tab_layout->tabs.size(), tabs.size());
        size_t built = 0, in_view = 0;
        for (size_t i = 0; i < tabs.size(); ++i) {
          const TabBounds& placed = root->tab_layout->tabs[i];
          ASSERT_EQ(placed.tab, tabs[i].id) << "in list order";
          const auto drawn = root->window().element_bounds(row(root.get(), i));
          const bool shows = placed.bounds.bottom() > list.top() && placed.bounds.top() < list.bottom();
          in_view += shows;
          if (shows) EXPECT_TRUE(drawn) << "row " << i << " shows but was not built";
          if (!drawn) continue;
          ++built;
          EXPECT_EQ(*drawn, placed.bounds) << "row " << i;
        }
        EXPECT_GT(in_view, 10u);
        // At most what a list as high as the window shows, and the margins.
        const float s = root->effective_zoom();
        const float window_rows = root->window().viewport_size().height / (tab_bar::kTabHeight * s + 2 * s);
        EXPECT_LE(float(built), std::ceil(window_rows) + 1 + 2 * tab_strip::kSideListMargin) << "built " << built;
        // The stand-ins keep the list as long as all its rows would make it.
        const std::vector<float> tops = tab_strip::side_row_tops(tabs.size(), tab_bar::kTabHeight * s, 2 * s);
        EXPECT_FLOAT_EQ(root->side_list_scroll.content_size().height, tops.back() + 24 * s + 6 * s);
      };
      check("at the start");
      root->state.activate_tab(tabs[100].id);
      frame(root.get());
      frame(root.get());
      ASSERT_GT(-root->side_list_scroll.offset().y, 3000) << "scrolled to the active row";
      check("in the middle");
      // The wheel over the list: the next frame builds what came into view.
      const toolkit::Bounds list = *root->window().element_bounds("tab-sidebar-list");
      platform_window(root.get()).simulate_input(toolkit::ScrollWheelEvent{
          {list.origin.x + 40, list.origin.y + 100}, {toolkit::ScrollDelta::Unit::Pixels, {0, -900}}, {}});
      platform.run_until_idle();
      check("wheeled further down");
      root->side_list_scroll.set_offset({0, -1e6f});
      frame(root.get());
      check("at the end");
      // Most tabs closed at the end of the list: the scroll is held at the
      // new end, and the rows there are built in that same frame.
      for (size_t i = 0; i < 150; ++i) root->state.close_tab(root->state.tabs().tabs()[10].id);
      frame(root.get());
      check("after closing most");
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(TabStrip, ATabDraggedNearTheSideListsBottomScrollsItEachFrameUntilItsEnd) {
  auto root = with_comparisons(40, R"({"workbench": {"vertical_tabs": true}})");
  root->state.activate_tab(root->state.tabs().tabs()[0].id);
  frame(root.get());
  ASSERT_EQ(root->side_list_scroll.offset().y, 0);
  const toolkit::Bounds list = *root->window().element_bounds("tab-sidebar-list");
  TabDrag drag;
  drag.tab = root->state.tabs().tabs()[3].id;
  drag.origin_window = drag.hover_window.emplace(root->window_id());
  drag.started = true;
  drag.hover_point = toolkit::Point{list.origin.x + 50, list.bottom() - 10};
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
  shell->get().tab_drag->hover_point = toolkit::Point{list.origin.x + 50, list.top() + 5};
  w.draw();
  EXPECT_FLOAT_EQ(-root->side_list_scroll.offset().y, end - 8);
}

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui::tab_menu_tests {
namespace {

using testing::ShellTest;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// A line of the open menu: an entry by its id ("tab-menu/close") or a
// submenu by its label.
const toolkit::MenuItem* menu_find(const std::vector<toolkit::MenuItem>& items, std::string_view key) {
  for (const toolkit::MenuItem& item : items) {
    if (item.id == key || (item.kind == toolkit::MenuItem::Kind::Submenu && item.label == key)) return &item;
    if (const toolkit::MenuItem* deeper = menu_find(item.submenu, key)) return deeper;
  }
  return nullptr;
}

std::vector<std::string> menu_ids(const std::vector<toolkit::MenuItem>& items) {
  std::vector<std::string> out;
  for (const toolkit::MenuItem& item : items)
    if (!item.id.empty()) out.push_back(item.id);
  return out;
}

class TabMenu : public ShellTest {
 protected:
  app::TabId add(UiRoot& root, const app::QuibraURI& link, bool pinned = false) {
    app::TabId tab = root.state.add_tab(link, app::SessionContext::from_uri(link));
    if (pinned) root.state.set_tab_pinned(tab, true);
    return tab;
  }
  app::TabId add(UiRoot& root, const std::string& name, bool pinned = false) {
    return add(root, compare(name + "-l", name + "-r"), pinned);
  }
  const std::vector<toolkit::MenuItem>& open_menu(UiRoot& root, app::TabId tab) {
    root.open_tab_menu(tab, {40, 40});
    return items(root);
  }
  const std::vector<toolkit::MenuItem>& items(UiRoot& root) {
    static const std::vector<toolkit::MenuItem> none;
    auto& menu = root.popup_menus[static_cast<size_t>(PopupMenuSlot::SharedLine)];
    return menu ? menu->model().items() : none;
  }
  // Picks the entry of the open menu as a click would, then lets the frame run.
  void pick(UiRoot& root, std::string_view id) {
    const toolkit::MenuItem* item = menu_find(items(root), id);
    ASSERT_TRUE(item) << "no line " << id;
    ASSERT_FALSE(item->disabled) << id;
    item->action();
    frame(root);
  }
  std::vector<std::string> links(const UiRoot& root) {
    std::vector<std::string> out;
    for (const app::Tab& t : root.state.tabs().tabs()) out.push_back(t.link.to_uri_string() + (t.pinned ? " pinned" : ""));
    return out;
  }
  std::string name_of(const app::QuibraURI& link) { return link.to_uri_string(); }
  std::string element_path(const UiRoot& root, const std::string& id) {
    for (const std::string& p : dump_paths(root))
      if (p == id || p.ends_with("/" + id)) return p;
    return id;
  }
  std::string last_log() {
    const auto& log = shell->get().log.entries();
    return log.empty() ? std::string() : *log.back().text;
  }
};

TEST_F(TabMenu, LinesAreEnabledByWhatTheTabAndTheWindowHold) {
  install();
  auto root = open();
  const app::QuibraURI zip{app::QuibraURI::Compare{dir / "a.zip!" / "inner", dir / "b.zip!" / "inner"}};
  write(dir / "a.zip", "PK");
  write(dir / "b.zip", "PK");
  const app::TabId first = add(root.get(), "first");
  const app::TabId settings = add(root.get(), app::QuibraURI{app::QuibraURI::Settings{}});
  const app::TabId right_only = add(root.get(), app::QuibraURI{app::QuibraURI::Explore{std::nullopt, folder("r-only")}});
  const app::TabId archive = add(root.get(), zip);
  const app::TabId blank = add(root.get(), app::QuibraURI{app::QuibraURI::Explore{}});
  frame(root.get());
  // The blank start tab the window opened with gave way to the others.
  ASSERT_EQ(root->state.tabs().tabs().front().id, first);

  struct Case {
    const char* name;
    app::TabId tab;
    std::vector<std::string> enabled, disabled, absent;
  } cases[] = {
      {"the first tab", first, {"tab-menu/close-right", "tab-menu/duplicate", "tab-menu/copy-link"},
       {"tab-menu/close-left", "tab-menu/move-window", "tab-menu/reopen-closed"}, {"tab-menu/show-in-repository"}},
      {"the settings tab", settings, {"tab-menu/move-new-window"}, {"tab-menu/duplicate"},
       {"tab-menu/left", "tab-menu/copy-link", "tab-menu/show-in-repository", "tab-menu/stop-following"}},
      {"an explorer with only its right side", right_only, {"tab-menu/right/copy-path", "tab-menu/right/reveal"},
       {"tab-menu/left"}, {}},
      {"a comparison inside an archive", archive, {"tab-menu/left/copy-path", "tab-menu/left/copy-name"}, {},
       {"tab-menu/left/reveal", "tab-menu/left/open-in-terminal"}},
      {"a blank tab, the last", blank, {"tab-menu/new-right", "tab-menu/close-left"},
       {"tab-menu/move-new-window", "tab-menu/duplicate", "tab-menu/close-right"}, {"tab-menu/left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& lines = open_menu(root.get(), c.tab);
    for (const std::string& id : c.enabled) {
      const toolkit::MenuItem* item = menu_find(lines, id);
      ASSERT_TRUE(item) << id;
      EXPECT_FALSE(item->disabled) << id;
    }
    for (const std::string& id : c.disabled) {
      const toolkit::MenuItem* item = menu_find(lines, id);
      ASSERT_TRUE(item) << id;
      EXPECT_TRUE(item->disabled) << id;
    }
    for (const std::string& id : c.absent) EXPECT_FALSE(menu_find(lines, id)) << id;
  }

  // The archive's side submenu holds only the two copies.
  const toolkit::MenuItem* left = menu_find(open_menu(root.get(), archive), "Left: inner");
  ASSERT_TRUE(left);
  EXPECT_EQ(menu_ids(left->submenu), (std::vector<std::string>{"tab-menu/left/copy-path", "tab-menu/left/copy-name"}));
  // The explorer's right side is a submenu named after its folder.
  EXPECT_TRUE(menu_find(open_menu(root.get(), right_only), "Right: r-only"));
}

TEST_F(TabMenu, AnotherWindowIsOfferedByItsTitleAndTheTabMovesThere) {
  install();
  auto a = open(), b = open();
  const app::TabId tab = add(a.get(), "moving");
  add(a.get(), "staying");
  add(b.get(), "there");
  frame(a.get());
  frame(b.get());
  const toolkit::MenuItem* windows = menu_find(open_menu(a.get(), tab), "Move to Window");
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->submenu.size(), 1u);
  EXPECT_EQ(windows->submenu[0].id, "tab-menu/move-window/0");
  EXPECT_EQ(windows->submenu[0].label, b->window_title_text());
  const size_t before = shell->get().closed_tabs->entries().size();
  pick(a.get(), "tab-menu/move-window/0");
  platform.run_until_idle();
  EXPECT_FALSE(a->state.tabs().index_of(tab));
  EXPECT_THAT(links(b.get()), ::testing::Contains(name_of(compare("moving-l", "moving-r"))));
  frame(a.get());
  frame(b.get());
  EXPECT_EQ(shell->get().closed_tabs->entries().size(), before) << "a move is not a close";
}

TEST_F(TabMenu, TheSideListReadsAboveAndBelow) {
  install(R"({"workbench": {"vertical_tabs": true}})");
  auto root = open();
  const app::TabId tab = add(root.get(), "a");
  frame(root.get());
  const auto& lines = open_menu(root.get(), tab);
  std::vector<std::string> labels;
  for (const char* id : {"tab-menu/new-right", "tab-menu/close-left", "tab-menu/close-right"})
    labels.push_back(menu_find(lines, id)->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"New Tab Below", "Close Tabs Above", "Close Tabs Below"}));
}

TEST_F(TabMenu, GroupLinesNeverClosePinnedTabsButCloseTabDoes) {
  install();
  auto root = open();
  const app::QuibraURI pinned = compare("p-l", "p-r");
  const app::TabId p = add(root.get(), pinned, true);
  const app::TabId a = add(root.get(), "a");
  add(root.get(), "b");
  frame(root.get());
  open_menu(root.get(), a);
  pick(root.get(), "tab-menu/close-others");
  EXPECT_THAT(links(root.get()), ElementsAre(name_of(pinned) + " pinned", name_of(compare("a-l", "a-r"))));
  // Only pinned tabs besides this one: nothing left for the group lines.
  for (const char* id : {"tab-menu/close-others", "tab-menu/close-left", "tab-menu/close-right"})
    EXPECT_TRUE(menu_find(open_menu(root.get(), a), id)->disabled) << id;
  open_menu(root.get(), p);
  pick(root.get(), "tab-menu/close");
  EXPECT_FALSE(root->state.tabs().index_of(p));
}

TEST_F(TabMenu, ClosingToTheRightIsOneGroupThatComesBackInOrderAndPlace) {
  install();
  auto root = open();
  std::vector<app::QuibraURI> tabs;
  std::vector<app::TabId> ids;
  for (const char* name : {"a", "b", "c", "d"}) {
    tabs.push_back(compare(std::string(name) + "-l", std::string(name) + "-r"));
    ids.push_back(add(root.get(), tabs.back()));
  }
  frame(root.get());
  const std::vector<std::string> before = links(root.get());
  open_menu(root.get(), ids[0]);
  pick(root.get(), "tab-menu/close-right");
  EXPECT_EQ(links(root.get()).size(), 1u);
  const auto& store = shell->get().closed_tabs->entries();
  ASSERT_EQ(store.size(), 3u);
  EXPECT_EQ(store[0].group, store[2].group) << "closed together";
  // Saved as it changed.
  EXPECT_EQ(app::closed_tabs::ClosedTabs::load(dir / "closed-tabs.json").entries(), store);

  open_menu(root.get(), ids[0]);
  pick(root.get(), "tab-menu/reopen-closed");
  EXPECT_EQ(links(root.get()), before);
  EXPECT_TRUE(shell->get().closed_tabs->entries().empty());
  EXPECT_TRUE(app::closed_tabs::ClosedTabs::load(dir / "closed-tabs.json").entries().empty());
  frame(root.get());
  EXPECT_TRUE(shell->get().closed_tabs->entries().empty()) << "a reopen is not recorded as anything";
}

TEST_F(TabMenu, TwoTabsClosedByDifferentActionsBeforeAFrameAreOneGroup) {
  install();
  auto root = open();
  const app::TabId a = add(root.get(), "a"), b = add(root.get(), "b");
  add(root.get(), "c");
  frame(root.get());
  root->request_close_tab(a);
  root->request_close_tabs({b});
  frame(root.get());
  const auto& store = shell->get().closed_tabs->entries();
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store[0].group, store[1].group);
}

TEST_F(TabMenu, APinnedTabComesBackPinnedAtItsIndex) {
  install();
  auto root = open();
  const app::QuibraURI p1 = compare("p1-l", "p1-r"), p2 = compare("p2-l", "p2-r");
  add(root.get(), p1, true);
  const app::TabId second = add(root.get(), p2, true);
  add(root.get(), "a");
  frame(root.get());
  const std::vector<std::string> before = links(root.get());
  root->request_close_tab(second);
  frame(root.get());
  root->reopen_closed_tab();
  EXPECT_EQ(links(root.get()), before);
}

TEST_F(TabMenu, ReopeningOneEntryLeavesTheRestOfItsGroupAndAFailedTabWarnsOnce) {
  install();
  auto root = open();
  std::vector<app::TabId> ids;
  for (const char* name : {"a", "b", "c", "d"}) ids.push_back(add(root.get(), name));
  frame(root.get());
  root->request_close_tabs({ids[1], ids[2], ids[3]});
  frame(root.get());
  app::closed_tabs::ClosedTabs& store = *shell->get().closed_tabs;
  ASSERT_EQ(store.entries().size(), 3u);
  // The newest entry is the last of the group in tab order.
  root->reopen_closed_tab_at(0);
  EXPECT_EQ(links(root.get()).back(), name_of(compare("d-l", "d-r")));
  ASSERT_EQ(store.entries().size(), 2u);
  EXPECT_EQ(store.entries()[0].group, store.entries()[1].group);

  // One of the group no longer parses: the other comes back, one warning.
  store.push_group({{app::closed_tabs::TabRestore{app::closed_tabs::TabRestore::Compare{.uri = "quibc://nonsense"}},
                     std::nullopt},
                    {app::closed_tabs::TabRestore{app::closed_tabs::TabRestore::Compare{
                         .uri = compare("e-l", "e-r").to_uri_string()}},
                     app::closed_tabs::Place{false, 0}}});
  const size_t logged = shell->get().log.entries().size();
  root->reopen_closed_tab();
  EXPECT_EQ(links(root.get()).front(), name_of(compare("e-l", "e-r")));
  size_t warnings = 0;
  for (size_t i = logged; i < shell->get().log.entries().size(); ++i)
    warnings += *shell->get().log.entries()[i].text == "Could not reopen the tab; the log has the reason";
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(store.entries().size(), 2u) << "the failed entry is not put back";
}

TEST_F(TabMenu, AnEmptyStoreSaysSoAndClosingASettingsTabRecordsNothing) {
  install();
  auto root = open();
  const app::TabId settings = add(root.get(), app::QuibraURI{app::QuibraURI::Settings{}});
  add(root.get(), "a");
  frame(root.get());
  root->request_close_tab(settings);
  frame(root.get());
  EXPECT_TRUE(shell->get().closed_tabs->entries().empty());
  root->reopen_closed_tab();
  EXPECT_EQ(last_log(), "No closed tab to reopen");
  EXPECT_EQ(shell->get().log.entries().back().level, NoticeLevel::Info);
}

TEST_F(TabMenu, AFailedSaveKeepsTheStoreRightAndTheNextSaveWritesIt) {
  install();
  auto root = open();
  const app::TabId a = add(root.get(), "a"), b = add(root.get(), "b");
  add(root.get(), "c");
  frame(root.get());
  // A folder where the file goes: the save cannot replace it.
  fs::create_directories(dir / "closed-tabs.json" / "in-the-way");
  root->request_close_tab(a);
  frame(root.get());
  EXPECT_TRUE(fs::is_directory(dir / "closed-tabs.json"));
  fs::remove_all(dir / "closed-tabs.json");
  EXPECT_EQ(shell->get().closed_tabs->entries().size(), 1u);
  root->request_close_tab(b);
  frame(root.get());
  EXPECT_EQ(app::closed_tabs::ClosedTabs::load(dir / "closed-tabs.json").entries().size(), 2u);
}

TEST_F(TabMenu, AClosedTabKeepsItsViewAndComesBackWithIt) {
  install();
  auto root = open();
  namespace wr = app::workbench_restore;
  const app::QuibraURI followed = compare("f-l", "f-r");
  const app::TabId shown = add(root.get(), app::QuibraURI{app::QuibraURI::Explore{folder("x-l"), folder("x-r")}});
  const app::TabId follower = add(root.get(), followed);
  const app::TabId repo = add(root.get(), app::QuibraURI{app::QuibraURI::Repo{folder("repo"), std::nullopt}}, true);
  add(root.get(), "keep");
  // The explorer is drawn once, so its panels and their focus are its own.
  root->state.activate_tab(shown);
  frame(root.get());
  ASSERT_TRUE(root->explorer_tabs.contains(shown));
  root->explorer_tabs.at(shown).active_panel = 1;
  app::stage_restore::StageRestore view;
  view.root_rel_path = "inner/deeper";
  view.profile = 3;
  root->pending_restores.insert_or_assign(follower, view);
  root->follower_tabs.insert_or_assign(follower, FollowerEntry{7});
  root->repository_restore_bits.insert_or_assign(repo, RepositoryRestoreBits{9, "topic", "tip", true});
  root->request_close_tabs({shown, follower});
  root->request_close_tab(repo);
  frame(root.get());

  const auto entries = app::closed_tabs::ClosedTabs::load(dir / "closed-tabs.json").entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries, shell->get().closed_tabs->entries()) << "what was saved is what is kept";
  // Newest first: the last in tab order (the pinned tab leads) heads the list.
  const auto* c = std::get_if<wr::TabRestore::Compare>(&entries[0].tab.tab);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->uri, followed.to_uri_string());
  EXPECT_EQ(c->stage, view);
  EXPECT_EQ(c->follows, 7u);
  const auto* e = std::get_if<wr::TabRestore::Explore>(&entries[1].tab.tab);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->roots.left, (dir / "x-l").native());
  EXPECT_EQ(e->focused, 1u) << "the explorer's own record";
  const auto* r = std::get_if<wr::TabRestore::Repository>(&entries[2].tab.tab);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, (dir / "repo").native());
  EXPECT_EQ(r->filter_tip, "tip");
  EXPECT_EQ(r->link, 9u);
  EXPECT_TRUE(r->pinned);

  // The comparison comes back scrolled as it was and still following.
  root->reopen_closed_tab_at(0);
  const app::TabId again = root->state.tabs().active_tab().id;
  EXPECT_EQ(root->state.tabs().active_tab().link, followed);
  EXPECT_EQ(root->follower_tabs[again], 7u);
  ASSERT_TRUE(root->pending_restores.contains(again) || root->compare_tabs.contains(again));
  EXPECT_EQ(root->capture_stage_restore(again)->root_rel_path, "inner/deeper");
}

TEST_F(TabMenu, DuplicateGivesTheCopyTheViewOfTheTabItCopies) {
  install();
  auto root = open();
  const app::TabId cmp = add(root.get(), "c");
  const app::TabId repo = add(root.get(), app::QuibraURI{app::QuibraURI::Repo{folder("repo"), std::nullopt}});
  const app::TabId expl = add(root.get(), app::QuibraURI{app::QuibraURI::Explore{folder("x-l"), folder("x-r")}});
  root->state.activate_tab(expl);
  frame(root.get());
  ASSERT_TRUE(root->explorer_tabs.contains(expl));
  root->explorer_tabs.at(expl).active_panel = 1;
  app::stage_restore::StageRestore view;
  view.root_rel_path = "inner";
  root->pending_restores.insert_or_assign(cmp, view);
  root->repository_restore_bits.insert_or_assign(repo, RepositoryRestoreBits{9, "topic", "tip", true});
  // Picked as a click would, read before a frame draws the copies.
  auto duplicate = [&](app::TabId tab) {
    open_menu(root.get(), tab);
    const toolkit::MenuItem* item = menu_find(items(root.get()), "tab-menu/duplicate");
    EXPECT_TRUE(item && !item->disabled);
    if (item) item->action();
    const auto at = root->state.tabs().index_of(tab);
    EXPECT_TRUE(at && *at + 1 < root->state.tabs().tabs().size());
    return root->state.tabs().tabs()[*at + 1].id;
  };
  const app::TabId cmp_copy = duplicate(cmp);
  EXPECT_EQ(root->pending_restores.at(cmp_copy), view);
  const app::TabId repo_copy = duplicate(repo);
  EXPECT_EQ(root->repository_restore_bits.at(repo_copy), (RepositoryRestoreBits{std::nullopt, "topic", "tip", true}))
      << "the copy is not followed in the original's place";
  const app::TabId expl_copy = duplicate(expl);
  EXPECT_EQ(root->pending_explorer_restores.at(expl_copy).focused, 1u);
  std::vector<std::string> order = links(root.get());
  EXPECT_EQ(order[0], order[1]);
  EXPECT_EQ(order[2], order[3]);
  EXPECT_EQ(order[4], order[5]);
}

// --- the strip's menu ---

TEST_F(TabMenu, TheStripMenuListsTheNewestTenClosedTabsAndFollowsTheSideListSetting) {
  install();
  auto root = open();
  add(root.get(), "keep");
  frame(root.get());
  root->open_tab_strip_menu({10, 10});
  EXPECT_TRUE(menu_find(items(root.get()), "strip-menu/closed")->disabled);
  EXPECT_TRUE(menu_find(items(root.get()), "strip-menu/reopen-closed")->disabled);

  for (int i = 0; i < 12; ++i)
    shell->get().closed_tabs->push_group(
        {{app::closed_tabs::TabRestore{app::closed_tabs::TabRestore::Compare{
              .uri = compare(fmt::format("{}-l", i), fmt::format("{}-r", i)).to_uri_string()}},
          std::nullopt}});
  root->open_tab_strip_menu({10, 10});
  const toolkit::MenuItem* recent = menu_find(items(root.get()), "Recently Closed");
  ASSERT_TRUE(recent);
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) want.push_back(fmt::format("strip-menu/closed/{}", i));
  EXPECT_EQ(menu_ids(recent->submenu), want);
  EXPECT_FALSE(menu_find(items(root.get()), "strip-menu/reopen-closed")->disabled);
  // The newest first: picking closed/0 reopens the twelfth.
  pick(root.get(), "strip-menu/closed/0");
  EXPECT_EQ(links(root.get()).back(), name_of(compare("11-l", "11-r")));

  root->open_tab_strip_menu({10, 10});
  EXPECT_EQ(menu_find(items(root.get()), "strip-menu/vertical-tabs")->label, "Show Tabs on the Side");
  pick(root.get(), "strip-menu/vertical-tabs");
  root->open_tab_strip_menu({10, 10});
  EXPECT_EQ(menu_find(items(root.get()), "strip-menu/vertical-tabs")->label, "Show Tabs on Top");
}

TEST_F(TabMenu, ARightPressOnTheStripsSpaceOpensTheStripMenuAndOnATabThatTabsMenu) {
  install();
  auto root = open();
  add(root.get(), "a");
  const app::TabId b = add(root.get(), "b");
  frame(root.get());
  auto& w = platform_window(root.get());
  auto right_press = [&](const std::string& id) {
    const auto bounds = root->window().element_bounds(element_path(root.get(), id));
    ASSERT_TRUE(bounds) << id;
    const toolkit::Point at{bounds->origin.x + 4, bounds->origin.y + bounds->size.height / 2};
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
    platform.run_until_idle();
  };
  // The space begins right after the last tab.
  right_press("tab-strip-space");
  EXPECT_TRUE(menu_find(items(root.get()), "strip-menu/new-tab"));
  EXPECT_FALSE(menu_find(items(root.get()), "tab-menu/close"));
  root->popup_menus[static_cast<size_t>(PopupMenuSlot::SharedLine)].reset();
  frame(root.get());
  right_press(fmt::format("tab-row[{}]", b.value));
  EXPECT_TRUE(menu_find(items(root.get()), "tab-menu/close"));
  // The last tab's menu: nothing after it.
  EXPECT_TRUE(menu_find(items(root.get()), "tab-menu/close-right")->disabled);
  EXPECT_FALSE(menu_find(items(root.get()), "tab-menu/close-left")->disabled);
}

TEST_F(TabMenu, CloseAllIsDisabledWithOnlyPinnedOrBlankTabs) {
  install();
  auto root = open();
  add(root.get(), "p", true);
  frame(root.get());
  root->state.add_tab(app::QuibraURI{app::QuibraURI::Explore{}}, app::SessionContext{app::ExplorerContext{}});
  root->open_tab_strip_menu({10, 10});
  EXPECT_TRUE(menu_find(items(root.get()), "strip-menu/close-all")->disabled);
  add(root.get(), "a");
  root->open_tab_strip_menu({10, 10});
  EXPECT_FALSE(menu_find(items(root.get()), "strip-menu/close-all")->disabled);
}

// --- closing several tabs ---

class CloseSeveral : public TabMenu {
 protected:
  // Tabs in `unsaved` report one edited file.
  void edits(UiRoot& root) {
    root.editing.unsaved_files = [this](app::TabId tab) {
      return unsaved.contains(tab) ? std::vector<EditorFocus>{EditorFocus{tab, 0, core::model::FileId{7}}}
                                   : std::vector<EditorFocus>{};
    };
  }
  // The two tabs show one session.
  void share(UiRoot& a, app::TabId in_a, UiRoot& b, app::TabId in_b) {
    a.compare_tabs.insert_or_assign(in_a, compare_state({}));
    auto model = SessionModel::create(a.compare_tabs.at(in_a).handle, {folder("s-l"), folder("s-r")}, {}, 0);
    a.compare_tabs.at(in_a).model = model;
    b.compare_tabs.insert_or_assign(in_b, compare_state({}));
    b.compare_tabs.at(in_b).model = model;
  }
  std::set<app::TabId> unsaved;
};

TEST_F(CloseSeveral, CleanTabsCloseAtOnceAndTheDirtyOnesAreAskedAboutTogether) {
  install();
  auto root = open();
  edits(root.get());
  const app::TabId keep = add(root.get(), "keep");
  const app::TabId a = add(root.get(), "a"), dirty = add(root.get(), "dirty"), b = add(root.get(), "b");
  frame(root.get());
  unsaved = {dirty};
  root->bulk_close = std::vector<app::TabId>{keep};
  root->request_close_tabs({a, b});
  EXPECT_FALSE(root->bulk_close) << "a question from before goes away";
  root->request_close_tabs({dirty});
  EXPECT_EQ(root->bulk_close, std::vector<app::TabId>{dirty});
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "1 tab has unsaved changes"));
  click(root.get(), element_path(root.get(), "bulk-close-cancel"));
  EXPECT_TRUE(root->state.tabs().index_of(dirty));
  EXPECT_FALSE(root->bulk_close);
}

TEST_F(CloseSeveral, WithSaveOnFocusLossDirtyTabsAreSavedUnasked) {
  install(R"({"editor": {"save_on_focus_loss": true}})");
  auto root = open();
  edits(root.get());
  const app::TabId dirty = add(root.get(), "dirty");
  add(root.get(), "keep");
  frame(root.get());
  unsaved = {dirty};
  std::vector<std::vector<EditorFocus>> saved;
  root->auto_save_trace = [&](const std::vector<EditorFocus>& files, bool close_after) {
    if (close_after) saved.push_back(files);
  };
  root->request_close_tabs({dirty});
  EXPECT_FALSE(root->bulk_close);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].front().tab, dirty);
}

TEST_F(CloseSeveral, ASessionHeldElsewhereClosesUnaskedButTheRequestsLastHolderIsAsked) {
  install();
  auto a = open(), b = open();
  edits(a.get());
  const app::TabId here = add(a.get(), "s"), there = add(b.get(), "s");
  add(a.get(), "keep");
  share(a.get(), here, b.get(), there);
  unsaved = {here};
  a->request_close_tabs({here});
  EXPECT_FALSE(a->state.tabs().index_of(here)) << "the other window keeps the edits";
  EXPECT_FALSE(a->bulk_close);
  EXPECT_TRUE(b->state.tabs().index_of(there));

  // Two tabs of one window on one edited session, both closed by one request.
  const app::TabId one = add(a.get(), "s"), two = add(a.get(), "s");
  share(a.get(), one, a.get(), two);
  unsaved = {one, two};
  const app::TabId keep = a->state.tabs().tabs().front().id;
  open_menu(a.get(), keep);
  pick(a.get(), "tab-menu/close-others");
  EXPECT_FALSE(a->state.tabs().index_of(one));
  EXPECT_EQ(a->bulk_close, std::vector<app::TabId>{two}) << "the edits are not dropped unasked";
}

TEST_F(CloseSeveral, ATabClosedBeforeTheFrameNoLongerKeepsTheSessionsEditsForTheOther) {
  install();
  auto root = open();
  edits(root.get());
  const app::TabId one = add(root.get(), "s"), two = add(root.get(), "s");
  add(root.get(), "keep");
  share(root.get(), one, root.get(), two);
  unsaved = {one, two};
  root->request_close_tab(one);
  EXPECT_FALSE(root->state.tabs().index_of(one)) << "the other tab keeps the edits";
  // Its state stays until the frame sweeps it; the last open holder is asked.
  root->request_close_tab(two);
  EXPECT_TRUE(root->state.tabs().index_of(two));
  EXPECT_EQ(root->close_tab_request, two);
}

// --- reveal ---

TEST_F(ShellTest, RevealHandsTheAbsoluteParentAsItsOneArgumentAndLeavesNoZombie) {
  const fs::path bin = dir / "bin", record = dir / "args";
  write(bin / "xdg-open", fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{}.tmp'\nmv '{}.tmp' '{}'\n",
                                      record.native(), record.native(), record.native()));
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* old = ::getenv("PATH");
  const std::string saved = old ? old : "";
  const fs::path cwd = fs::current_path();
  // The program ends by itself; the waiter reaps it.
  auto zombies = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') ++n;
    }
    return n;
  };
  struct Case {
    const char* name;
    fs::path shown;
    fs::path want;
  } cases[] = {
      {"a name like an option", dir / "sub" / "-rf", dir / "sub"},
      {"a relative path whose folder reads like an option", fs::path("-n") / "file", dir / "-n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    ::setenv("PATH", (bin.native() + ":" + saved).c_str(), 1);
    fs::current_path(dir);
    tab_menu::reveal(c.shown);
    fs::current_path(cwd);
    ::setenv("PATH", saved.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!fs::exists(record) || zombies() > 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{c.want.native()}));
    EXPECT_EQ(zombies(), 0u);
  }
}


// --- the overflow list ---

TEST_F(TabMenu, TheOverflowListOpensAtThePressStaysInsideAndClosesOnAPressOutsideOrEscape) {
  install();
  auto root = open();
  std::vector<app::TabId> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(add(root.get(), fmt::format("t{}", i)));
  // The settings are active: the toolbar controls of a comparison or an
  // explorer would lie over the end of the strip.
  ids.push_back(add(root.get(), app::QuibraURI{app::QuibraURI::Settings{}}));
  root->state.activate_tab(ids.back());
  frame(root.get());
  ASSERT_FALSE(root->tab_overflow.empty());
  for (const auto& [tab, caption] : root->tab_overflow) EXPECT_NE(tab, ids.back()) << "the active tab is shown";
  EXPECT_THAT(root->tab_overflow.front().second, ::testing::HasSubstr("\u2194"));
  const std::string button = element_path(root.get(), "tabs-overflow");
  auto& w = platform_window(root.get());
  auto press = [&](toolkit::Point at, toolkit::MouseButton b = toolkit::MouseButton::Left) {
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{b, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{b, at, {}, 1});
    platform.run_until_idle();
  };
  const auto bounds = root->window().element_bounds(button);
  ASSERT_TRUE(bounds);
  press({bounds->origin.x + 4, bounds->origin.y + 4});
  ASSERT_TRUE(root->tab_overflow_anchor);
  const std::string list = element_path(root.get(), "tab-overflow-list");
  const auto box = root->window().element_bounds(list);
  ASSERT_TRUE(box) << "the list is drawn";
  const toolkit::Size view = root->window().viewport_size();
  EXPECT_FLOAT_EQ(box->size.width, 280);
  EXPECT_LE(box->origin.x + box->size.width, view.width - 8 + 0.01f) << "kept inside near the right edge";
  // A press outside, on a tab too, only closes the list.
  const size_t active = root->state.tabs().active();
  const auto first_tab = root->window().element_bounds(
      element_path(root.get(), fmt::format("tab-row[{}]", root->state.tabs().tabs().front().id.value)));
  ASSERT_TRUE(first_tab);
  press({first_tab->origin.x + 10, first_tab->origin.y + 10});
  EXPECT_FALSE(root->tab_overflow_anchor);
  EXPECT_EQ(root->state.tabs().active(), active);
  // Escape closes it, but not with a modifier held.
  auto escape = [&](bool control) {
    toolkit::Keystroke k{.key = "escape"};
    k.modifiers.control = control;
    w.simulate_input(toolkit::KeyDownEvent{k, false});
    platform.run_until_idle();
  };
  // A hook after the window's own sees what Escape goes on to.
  size_t passed = 0;
  toolkit::Subscription after = toolkit::KeyHooks::of(application->app()).intercept(
      [&](const toolkit::KeystrokeEvent& e, toolkit::Window&) { passed += e.keystroke.key == "escape"; });
  press({bounds->origin.x + 4, bounds->origin.y + 4});
  escape(true);
  EXPECT_TRUE(root->tab_overflow_anchor);
  EXPECT_EQ(passed, 1u) << "with a modifier it passes";
  escape(false);
  EXPECT_FALSE(root->tab_overflow_anchor);
  EXPECT_EQ(passed, 1u) << "consumed by the list it closed";
  escape(false);
  EXPECT_EQ(passed, 2u) << "with nothing open it passes";
  // Reopened, a row activates its tab.
  press({bounds->origin.x + 4, bounds->origin.y + 4});
  const app::TabId first = root->tab_overflow.front().first;
  click(root.get(), element_path(root.get(), fmt::format("tab-overflow-item[{}]", first.value)));
  EXPECT_FALSE(root->tab_overflow_anchor);
  EXPECT_EQ(root->state.tabs().active_tab().id, first);
}

}  // namespace
}  // namespace quibra::ui::tab_menu_tests
