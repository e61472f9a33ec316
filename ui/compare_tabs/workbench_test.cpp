// The bottom panel on a real window: opening, switching, maximizing and
// closing it with the sessions' debug recording, the layout it keeps, and
// the dividers and strip that resize it.
#include <gmock/gmock.h>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui {
namespace {

using toolkit::Point;

// Passed to start() as the settings; the tests that need a stored layout pass it as the second
// argument.
constexpr const char* kDeveloper = R"({"workbench": {"developer_tools": true}})";

// Drives UiRoot directly and through pointer events. State set by a method can be checked at once,
// while request flags, bounds and measured sizes need a frame() first.
class BottomPanel : public testing::PanelFixture {
 protected:
  // A compare tab over a real session of two small folders.
  app::TabId add_compare(const std::string& left, const std::string& right) {
    // The two files share a name and differ in content, so the session has a changed pair to work
    // with.
    write(dir / left / "f.txt", "left\n");
    write(dir / right / "f.txt", "right\n");
    const app::QuibraURI link = compare(left, right);
    const app::TabId t = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().ensure_compare_tab(t, {dir / left, dir / right});
    EXPECT_TRUE(r().compare_tabs.at(t).handle);
    return t;
  }
  // One entry per compare tab, in the order of the container. It reads through each handle, so the
  // tabs must come from add_compare, which checks that the handle exists.
  std::vector<bool> recording() {
    std::vector<bool> out;
    for (auto& [t, s] : r().compare_tabs) out.push_back(s.handle->debug_active());
    return out;
  }
  // Needs a frame in which the panel was built; without one there are no bounds to read.
  float panel_height() { return bounds("bottom-panel")->size.height; }
  // A point on the strip's empty part, right of the terminal tabs.
  Point strip_space() {
    // Four pixels in from the right end and halfway down: tabs starting at x 200 and 600 wide give
    // x 796. It stays empty only while the terminal tabs do not fill that width.
    const toolkit::Bounds tabs = *bounds("panel-tabs");
    return {tabs.origin.x + tabs.size.width - 4, tabs.origin.y + tabs.size.height / 2};
  }
};

// Follows the one-time move from the stored pixel height to a share, from the first frame through
// to the file on disk.
TEST_F(BottomPanel, AnOlderPixelHeightBecomesAShareOnceMeasured) {
  start("{}", R"({"panel_height": 240})");
  // Loading alone converts nothing, because the share depends on a measured body.
  ASSERT_FALSE(r().workbench.panel_fraction);
  const uint64_t before = shell->get().layout->writes();
  r().toggle_panel_on(PanelView::Log);
  frame();
  const float s = r().effective_zoom();
  // The older height is kept without zoom, so the panel on screen is 240 times the zoom.
  EXPECT_FLOAT_EQ(panel_height(), 240 * s);
  ASSERT_TRUE(r().workbench.panel_fraction);
  // The window is 800 high and the body ends at its bottom. At zoom 1 with a body_top of 40, the
  // share would be 240 / 760.
  const float available = 800 - *r().workbench.body_top;
  EXPECT_NEAR(*r().workbench.panel_fraction, 240 * s / available, 1e-5);
  ASSERT_TRUE(layout_written(before));
  auto stored = app::layout::load_from_disk(dir / "layout.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->panel_fraction, r().workbench.panel_fraction);
  // The share now holds: the same height, frame after frame.
  frame();
  EXPECT_FLOAT_EQ(panel_height(), 240 * s);
}

// The least height of 120 is scaled by the zoom as well, so a stored 40 is raised to 120 times the
// zoom.
TEST_F(BottomPanel, AnOlderHeightBelowTheLeastOpensAtIt) {
  start("{}", R"({"panel_height": 40})");
  r().toggle_panel_on(PanelView::Log);
  frame();
  EXPECT_FLOAT_EQ(panel_height(), 120 * r().effective_zoom());
}

// Uses two sessions so that a rule reaching only one of them would fail, and goes through each way
// of leaving the Debug view.
TEST_F(BottomPanel, EachSessionRecordsDebugEventsOnlyWhileTheDebugViewShows) {
  start(kDeveloper);
  add_compare("a", "b");
  add_compare("c", "d");
  frame();
  EXPECT_THAT(recording(), ::testing::ElementsAre(false, false));

  r().toggle_panel_on(PanelView::Debug);
  EXPECT_TRUE(r().workbench.open);
  // No frame lies between the toggle and this check: toggle_panel_on applies the rule itself.
  EXPECT_THAT(recording(), ::testing::ElementsAre(true, true));
  // Log on a panel showing Debug switches and stops the recording.
  r().toggle_panel_on(PanelView::Log);
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  EXPECT_THAT(recording(), ::testing::ElementsAre(false, false));
  r().toggle_panel_on(PanelView::Log);
  EXPECT_FALSE(r().workbench.open);

  // The strip's close button stops it as well.
  r().toggle_panel_on(PanelView::Debug);
  // The close button has to be laid out before it can be clicked.
  frame();
  ASSERT_THAT(recording(), ::testing::ElementsAre(true, true));
  click(r(), "panel-close");
  EXPECT_FALSE(r().workbench.open);
  EXPECT_THAT(recording(), ::testing::ElementsAre(false, false));
  // Reopened by the plain toggle, the panel shows its last view again.
  r().panel_toggle_requested = true;
  // The flag only asks; the panel opens when the frame handles the request.
  frame();
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Debug);
  EXPECT_THAT(recording(), ::testing::ElementsAre(true, true));
  // Closed by it again, every session stops.
  r().panel_toggle_requested = true;
  frame();
  EXPECT_FALSE(r().workbench.open);
  EXPECT_THAT(recording(), ::testing::ElementsAre(false, false));
}

// Tries the three ways into Debug with the setting off: the tab, the request flag and the direct
// call.
TEST_F(BottomPanel, WithoutDeveloperToolsThereIsNoDebugView) {
  start();
  add_compare("a", "b");
  r().toggle_panel_on(PanelView::Log);
  frame();
  EXPECT_TRUE(shows("panel-tab-log"));
  EXPECT_FALSE(shows("panel-tab-debug"));
  // The request is used up as well as refused. Were it kept, the panel would toggle by itself when
  // the setting is turned on further down.
  r().debug_panel_toggle_requested = true;
  frame();
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  r().show_panel_view(PanelView::Debug);
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  EXPECT_THAT(recording(), ::testing::ElementsAre(false));

  r().settings.update([](app::settings::Settings& s) { s.workbench.developer_tools = true; });
  frame();
  EXPECT_TRUE(shows("panel-tab-debug"));
  click(r(), "panel-tab-debug");
  EXPECT_EQ(r().workbench.view, PanelView::Debug);
  EXPECT_THAT(recording(), ::testing::ElementsAre(true));
  // Switched off again: the view goes and so does the recording.
  r().settings.update([](app::settings::Settings& s) { s.workbench.developer_tools = false; });
  // The guards in show_panel_view and toggle_panel_on stop only entry. Leaving a Debug view that
  // is already showing takes this frame.
  frame();
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  EXPECT_THAT(recording(), ::testing::ElementsAre(false));
}

// The view reaches the layout inside the toggle itself, so the snapshot is right without a frame.
TEST_F(BottomPanel, TheViewIsKeptInTheLayoutButNotTheOpenState) {
  start(kDeveloper);
  r().toggle_panel_on(PanelView::Debug);
  EXPECT_EQ(shell->get().layout->snapshot().panel_view, app::settings::PanelView::Debug);
  r().toggle_panel_on(PanelView::Log);
  EXPECT_EQ(shell->get().layout->snapshot().panel_view, app::settings::PanelView::Log);
  // Never the older height: that key is only read.
  shell->get().layout->update([](app::settings::Layout& l) { l.panel_height = 333; });
  // Two different numbers on purpose: a save that copied the older height would turn 333 into 500.
  r().workbench.panel_height = 500;
  r().persist_workbench();
  EXPECT_EQ(shell->get().layout->snapshot().panel_height, 333);
}

// Walks through what ends a maximize, a changed tab and a new overlay, and what does not, an
// unchanged frame and an overlay that was there before.
TEST_F(BottomPanel, MaximizeOpensAndTheWatchRestores) {
  start();
  const app::TabId compare_tab = add_compare("a", "b");
  ASSERT_TRUE(r().state.activate_tab(compare_tab));
  frame();
  r().panel_maximize_requested = true;
  frame();
  EXPECT_TRUE(r().workbench.open);
  EXPECT_TRUE(r().workbench.maximized);
  // The panel takes the main column, and the tab's view is gone.
  EXPECT_FALSE(shows("view-box"));
  // Half the window's height of 800, a bound that does not depend on the exact height of the bars
  // above.
  EXPECT_GT(panel_height(), 400);

  // Another tab restores it.
  const app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId other = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  r().state.activate_tab(other);
  // The watch holds the compare tab, so this frame sees a different active tab and restores.
  frame();
  EXPECT_TRUE(r().workbench.open);
  EXPECT_FALSE(r().workbench.maximized);
  // The watch is cleared with the restore, so the next maximize starts from its own baseline.
  EXPECT_FALSE(r().workbench.maximize_watch);

  // So does the compare find bar opening.
  r().state.activate_tab(compare_tab);
  r().toggle_panel_maximized();
  // This frame records the baseline and the next one compares against it; two are needed to show
  // that an unchanged state is kept.
  frame();
  ASSERT_TRUE(r().workbench.maximized);
  frame();
  ASSERT_TRUE(r().workbench.maximized) << "an unchanged frame keeps it";
  r().compare_tabs.at(compare_tab).find_bar_open = true;
  frame();
  EXPECT_FALSE(r().workbench.maximized);

  // Maximized with the bar already open, only a new overlay restores it.
  r().toggle_panel_maximized();
  // The find bar is still open, so its bit is part of the new baseline: 1 & ~1 is 0 and the panel
  // stays maximized.
  frame();
  frame();
  EXPECT_TRUE(r().workbench.maximized);
  r().toggle_panel_maximized();
  EXPECT_FALSE(r().workbench.maximized);
  // Restoring returns the panel to its normal height and does not close it.
  EXPECT_TRUE(r().workbench.open);
}

// Starts on the Terminal view so that the first click has a view to switch and the second a size
// to toggle.
TEST_F(BottomPanel, ADoubleClickOnTheLogTabShowsItAndMaximizes) {
  start();
  r().terminal_ui.add("zsh");
  r().toggle_panel_on(PanelView::Terminal);
  frame();
  double_click(centre(*bounds("panel-tab-log")));
  frame();
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  EXPECT_TRUE(r().workbench.maximized);
  // The bounds are read again because the maximized panel has moved its strip up. The view is Log
  // already, so only the size changes.
  double_click(centre(*bounds("panel-tab-log")));
  frame();
  EXPECT_FALSE(r().workbench.maximized);
}

// Both halves use the same strip; what separates them is whether a control recorded the press
// first.
TEST_F(BottomPanel, ADoubleClickOnTheStripTogglesMaximizeButNotOnAControl) {
  start();
  r().toggle_panel_on(PanelView::Log);
  frame();
  double_click(strip_space());
  frame();
  EXPECT_TRUE(r().workbench.maximized);
  // strip_space() is called anew, since the strip sits higher once the panel is maximized.
  double_click(strip_space());
  frame();
  EXPECT_FALSE(r().workbench.maximized);
  // The close button is a control: its presses are its own.
  const Point close = centre(*bounds("panel-close"));
  press(close, 1);
  release(close, 1);
  EXPECT_FALSE(r().workbench.open);
  // The press on the button also passes the strip, which must leave it alone.
  EXPECT_FALSE(r().workbench.maximized);
}

// Three pixels is one short of the threshold and changes nothing, neither the divider nor the
// height.
TEST_F(BottomPanel, AStripPressBecomesAResizeFromFourPixels) {
  start("{}", R"({"panel_fraction": 0.3})");
  r().toggle_panel_on(PanelView::Log);
  frame();
  const float before = panel_height();
  const Point at = strip_space();
  press(at);
  drag_to({at.x, at.y - 3});
  frame();
  EXPECT_EQ(r().workbench.dragging, Divider::None);
  EXPECT_FLOAT_EQ(panel_height(), before);
  drag_to({at.x, at.y - 4});
  frame();
  EXPECT_EQ(r().workbench.dragging, Divider::Panel);
  // Once the drag begins, the full distance from the press counts, so the height grows by 4 and
  // not by 0.
  EXPECT_NEAR(panel_height(), before + 4, 0.01);
  drag_to({at.x, at.y - 50});
  release({at.x, at.y - 50});
  frame();
  EXPECT_EQ(r().workbench.dragging, Divider::None);
  // Measured from the press again: 50 in total, not 46 on top of the earlier 4.
  EXPECT_NEAR(panel_height(), before + 50, 0.01);
}

// Ten pixels is well past the threshold that starts a resize on the empty strip, so only the tab's
// claim on the press keeps the height.
TEST_F(BottomPanel, PressingATerminalTabDoesNotResize) {
  start("{}", R"({"panel_fraction": 0.3})");
  terminals({"zsh", "make"});
  const float before = panel_height();
  const Point at = centre(*bounds("panel-tab-terminal[0]"));
  press(at);
  drag_to({at.x, at.y - 10});
  frame();
  release({at.x, at.y - 10});
  frame();
  EXPECT_FLOAT_EQ(panel_height(), before);
  EXPECT_EQ(r().workbench.panel_fraction, 0.3f);
}

// Covers free movement, both limits and the single write on release in one uninterrupted drag.
TEST_F(BottomPanel, TheHandleResizesWithinItsLimitsAndOneReleaseStoresIt) {
  start("{}", R"({"panel_fraction": 0.3})");
  r().toggle_panel_on(PanelView::Log);
  frame();
  const float available = 800 - *r().workbench.body_top;
  const float before = panel_height();
  const Point at = centre(*bounds("panel-resize-handle"));
  press(at);
  // Every step is an offset from the same press point, so each expected height is the first height
  // plus dy and not a running sum.
  for (float dy : {50.0f, 100.0f, 200.0f}) {
    drag_to({at.x, at.y - dy});
    frame();
    EXPECT_NEAR(panel_height(), before + dy, 0.01);
  }
  // The pointer moves write nothing; the layout still holds the old share.
  EXPECT_EQ(shell->get().layout->snapshot().panel_fraction, 0.3f);
  // The top of the window asks for more than is allowed, and the height stops at the 0.8 limit.
  drag_to({at.x, 0});
  frame();
  EXPECT_NEAR(panel_height(), 0.8f * available, 0.01) << "no taller than 0.8 of the height";
  drag_to({at.x, 790});
  frame();
  EXPECT_NEAR(panel_height(), 120 * r().effective_zoom(), 0.01) << "no lower than the least height";
  // After both limits the pointer comes back to 100 above the press. The height follows exactly,
  // which shows that the stops leave no offset behind.
  drag_to({at.x, at.y - 100});
  // Counted just before the release, so the final check proves that it makes exactly one write.
  const uint64_t writes = shell->get().layout->writes();
  release({at.x, at.y - 100});
  ASSERT_TRUE(layout_written(writes));
  auto stored = app::layout::load_from_disk(dir / "layout.json");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->panel_fraction);
  EXPECT_NEAR(*stored->panel_fraction * available, before + 100, 0.01);
  EXPECT_EQ(shell->get().layout->writes(), writes + 1);
}

// The drag must begin at the full height on screen; beginning at the stored share of 0.3 would
// make the panel jump.
TEST_F(BottomPanel, DraggingAMaximizedPanelRestoresItFromItsHeight) {
  start("{}", R"({"panel_fraction": 0.3})");
  r().toggle_panel_maximized();
  frame();
  frame();
  const float full = panel_height();
  ASSERT_FLOAT_EQ(*r().workbench.panel_measured_height, full);
  const Point at = centre(*bounds("panel-resize-handle"));
  press(at);
  drag_to({at.x, at.y + 100});
  frame();
  EXPECT_FALSE(r().workbench.maximized);
  const float available = 800 - *r().workbench.body_top;
  // The limit of 0.8 applies again once the panel is restored. With 760 available and a full
  // height of 760, dragging down 100 asks for 660 and gives 608.
  EXPECT_NEAR(panel_height(), std::min(full - 100, 0.8f * available), 0.5);
  release({at.x, at.y + 100});
}

// The width is stored without zoom and drawn with it, hence 160 in the state and 160 times the
// zoom on screen.
TEST_F(BottomPanel, TheSideListStopsAtItsLeastWidth) {
  start(R"({"workbench": {"vertical_tabs": true}})", R"({"tab_sidebar_width": 300})");
  const toolkit::Bounds handle = *bounds("tab-sidebar-resize-handle");
  const Point at = centre(handle);
  press(at);
  drag_to({100, at.y});
  frame();
  const float s = r().effective_zoom();
  EXPECT_FLOAT_EQ(r().workbench.tab_sidebar_width, 160);
  EXPECT_NEAR(bounds("side-list")->size.width, 160 * s, 0.5);
  drag_to({at.x + 40, at.y});
  release({at.x + 40, at.y});
  // Pointer distance is divided by the zoom before it is added: 40 pixels at zoom 2 would add 20.
  // The earlier stop at 160 has no effect on it.
  EXPECT_NEAR(r().workbench.tab_sidebar_width, 300 + 40 / s, 0.01);
  EXPECT_NEAR(shell->get().layout->snapshot().tab_sidebar_width, 300 + 40 / s, 0.01);
}

// Calls the drag methods directly with made-up positions, so the rules for each divider are
// checked without laying out the repository view.
TEST_F(BottomPanel, TheRepositorySizesFollowTheirDividers) {
  start();
  const float s = r().effective_zoom();
  const float width = 1200;
  // The detail file list sits on the right: its divider going right narrows it.
  r().workbench.repository_detail_files_width = 400;
  r().workbench_drag_start(Divider::RepositoryDetailFiles, 500);
  r().workbench_dragged(Divider::RepositoryDetailFiles, 560, 0, width);
  EXPECT_NEAR(r().workbench.repository_detail_files_width, 400 - 60 / s, 0.01);
  // Another divider's moves do nothing to this drag.
  r().workbench_dragged(Divider::RepositoryTree, 900, 0, width);
  EXPECT_NEAR(r().workbench.repository_tree_width, 272, 0.01);
  r().workbench_drag_end();
  r().workbench_dragged(Divider::RepositoryDetailFiles, 700, 0, width);
  EXPECT_NEAR(r().workbench.repository_detail_files_width, 400 - 60 / s, 0.01) << "after the release";

  r().workbench_drag_start(Divider::RepositoryTree, 300);
  r().workbench_dragged(Divider::RepositoryTree, 2000, 0, width);
  // The tree stops at 0.6 of the width given with the move, here 720 of 1200 pixels.
  EXPECT_NEAR(r().workbench.repository_tree_width * s, 0.6f * width, 0.01);
  r().workbench_drag_end();

  // The detail pane's height: dragging up makes it taller, as a share.
  *r().workbench.repository_view_height = 600;
  const float start_height = r().repository_detail_height_px();
  r().workbench_drag_start(Divider::RepositoryDetail, 400);
  r().workbench_dragged(Divider::RepositoryDetail, 0, 350, width);
  EXPECT_NEAR(r().repository_detail_height_px(), start_height + 50, 0.01);
  r().workbench_drag_end();
  // Ending the drag saves the share, so the layout and the state agree.
  EXPECT_EQ(shell->get().layout->snapshot().repository_detail_fraction, r().workbench.repository_detail_fraction);
}

}  // namespace
}  // namespace quibra::ui
