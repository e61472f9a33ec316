// The session toolbar's sort and refresh buttons in a window over a real
// comparison: the sort menu that stays open across its rows, and the
// refresh button's state by tab kind and unsaved edits.
#include <gmock/gmock.h>

#include "ui/compare_tabs/session_toolbar.h"
#include "ui/editing/editor_testing.h"
#include "ui/shell/assets.h"

namespace quibra::ui {
namespace {

using session_toolbar::WatchLine;
using session_toolbar::WatchStatus;

// The number in each expected line is its tint: 0 while there is no root, while everything is
// watched or while watches are being installed, 1 where part or all of the listing goes unwatched,
// 2 once a watch is lost. The reason in the Lost status ends up behind the colon of its line.
TEST(RefreshWatchLines, EachStateWithItsTint) {
  struct Case {
    WatchStatus status;
    WatchLine line;
  };
  const Case cases[] = {
      {{WatchStatus::Kind::NoRoot, ""}, {"No root yet", 0}},
      {{WatchStatus::Kind::Watching, ""}, {"Watching every listed folder", 0}},
      {{WatchStatus::Kind::OverBudget, ""}, {"Watching part of the listing: more folders than the watch budget", 1}},
      {{WatchStatus::Kind::Installing, ""}, {"Installing watches…", 0}},
      {{WatchStatus::Kind::NotWatched, ""}, {"Not watched: refresh to see changes", 1}},
      {{WatchStatus::Kind::Lost, "the folder went away"}, {"Watch lost: the folder went away", 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(session_toolbar::watch_line(c.status), c.line) << c.line.text;
}

// A button is drawn in a window of its own while the menu it opens belongs to the root view's
// window, so the tests press in one window and look for the panel in the other.
class SessionToolbar : public testing::EditorFixture {
 protected:
  // Has to run first in each test: it opens the comparison, and the hook needs the root's
  // dispatcher, which is reached through r().
  void begin_here() {
    begin("a\n", "b\n");
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    r().dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
    frames();
  }
  // A button of the root view on a window of its own.
  toolkit::Window& show(std::function<std::optional<toolkit::AnyElement>()> build) {
    // The builder is captured by value because the window goes on calling it after this method has
    // returned. A button that is absent becomes an empty div, so the window still has an element
    // to draw.
    const toolkit::WindowId id = application->open_window({}, [build](toolkit::Window&) {
      std::optional<toolkit::AnyElement> b = build();
      return b ? std::move(*b) : toolkit::into_any(toolkit::div());
    });
    platform.run_until_idle();
    return *application->window(id);
  }
  // Presses the centre of the element: one at x 10 with width 24 is pressed at x 22. A path that
  // is not laid out fails the test, but the assertion leaves only this helper, and the test's next
  // lines still run.
  void press(toolkit::Window& w, const std::string& path) {
    auto bounds = w.element_bounds(path);
    ASSERT_TRUE(bounds) << path;
    const toolkit::Point at{bounds->origin.x + bounds->size.width / 2, bounds->origin.y + bounds->size.height / 2};
    auto& pw = static_cast<toolkit::TestWindow&>(w.platform_window());
    pw.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Action ids in the order the dispatcher reported them. A test that checks a second press clears
  // the list first.
  std::vector<std::string> ran;
};

TEST_F(SessionToolbar, TheSortMenuStaysOpenAcrossRowsAndDescendingTwiceIsAscending) {
  begin_here();
  toolkit::Window& w = show([this] { return r().session_toolbar_sort_button(); });
  press(w, "session-toolbar-sort/tool-button");
  frames();
  ASSERT_TRUE(r().sort_menu);
  const toolkit::Bounds button = *w.element_bounds("session-toolbar-sort/tool-button");
  // The root view keeps the press point although the press happened in the other window.
  EXPECT_TRUE(button.contains(r().sort_menu->anchor)) << "the press point is the anchor";
  ASSERT_TRUE(r().window().element_bounds("sort-menu-panel"));
  // The panel leaves at least 18 below the anchor: with the anchor at y 12 its top is at 30 or
  // lower.
  EXPECT_GE(r().window().element_bounds("sort-menu-panel")->origin.y, r().sort_menu->anchor.y + 18);
  // The sort starts ascending, so the first click on the row turns that off and the second turns
  // it on again.
  for (bool ascending : {false, true}) {
    click(r(), "view.sort.descending");
    frames();
    EXPECT_EQ(state().stage.sort.ascending, ascending);
    EXPECT_TRUE(r().sort_menu) << "still open";
  }
  click(r(), "view.sort.by_size");
  frames();
  EXPECT_EQ(state().stage.sort.key, view::sort::SortKey::Size);
  // A choice in the menu also marks the tab's sort as set here.
  EXPECT_EQ(state().view_value_marks[CompareTabState::Sort], CompareTabState::kSetHere);
  // A click outside the panel closes the menu and runs no action, which is why the list below ends
  // with the size row.
  click(r(), "view-box");
  EXPECT_FALSE(r().sort_menu);
  EXPECT_THAT(ran, ::testing::ElementsAre("view.sort.menu", "view.sort.descending", "view.sort.descending",
                                          "view.sort.by_size"));
}

TEST_F(SessionToolbar, TheSortPanelKeepsItsLeastHeightAndWaitsForATabWithoutItsSort) {
  begin_here();
  // Less room under the button than the panel's least height.
  platform_window(r()).simulate_resize({900, 240}, 1);
  // The window is 240 high and the anchor sits at 170, so only 70 remain below it. The panel must
  // still be 120 high.
  r().sort_menu = UiRoot::SortMenu{tab, {120, 170}};
  frames();
  auto panel = r().window().element_bounds("sort-menu-panel");
  ASSERT_TRUE(panel);
  EXPECT_NEAR(panel->size.height, 120, 0.5);

  // A tab that has no sort: nothing shows, the menu waits until the tab changes.
  const app::TabId settings =
      r().state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}});
  r().state.activate_tab(settings);
  // The menu now names the settings tab, which is also the active one, so it has no reason to
  // close and yet nothing to draw.
  r().sort_menu = UiRoot::SortMenu{settings, {120, 40}};
  frames();
  // A second frame shows that the waiting menu is not dropped later either.
  frames();
  EXPECT_TRUE(r().sort_menu);
  EXPECT_FALSE(r().window().element_bounds("sort-menu-panel"));
  EXPECT_FALSE(r().window().element_bounds("sort-menu"));
  // The active tab is no longer the one the menu names, so the next frame drops the menu.
  r().state.activate_tab(tab);
  frames();
  EXPECT_FALSE(r().sort_menu);
  EXPECT_FALSE(r().window().element_bounds("sort-menu-panel"));
}

TEST_F(SessionToolbar, RefreshIsDisabledWithUnsavedEditsAndAbsentOnASettingsTab) {
  begin_here();
  press(show([this] { return r().session_toolbar_refresh_button(); }), "session-toolbar-refresh/tool-button");
  EXPECT_THAT(ran, ::testing::ElementsAre("session.refresh"));
  ran.clear();
  frames();
  edit_at(1, {0, 1});
  frames();
  platform_window(r()).simulate_keystroke("!");
  // The edit is answered asynchronously, so each round replays queued keys and takes in what was
  // published. Waiting for the dirty tab alone could stop while keys are still queued.
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    if (r().editor.text_focus) r().editor_awaiting_publish(*r().editor.text_focus);
    return !r().editor.awaiting_edit && r().editor.queued_keys.empty() && r().tab_is_dirty(tab);
  }));
  frames();
  // The press finds the button's bounds, so the button is still there and merely runs nothing.
  press(show([this] { return r().session_toolbar_refresh_button(); }), "session-toolbar-refresh/tool-button");
  EXPECT_TRUE(ran.empty()) << "disabled";
  r().state.activate_tab(
      r().state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}}));
  EXPECT_FALSE(r().session_toolbar_refresh_button());
}

}  // namespace
}  // namespace quibra::ui
