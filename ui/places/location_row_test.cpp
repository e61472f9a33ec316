// The location row as the frame builds it for each kind of tab, and the
// root's listeners: the modifier keys during an explorer drag, paths dropped
// on the window, the location-edit catcher and the new-window request.
#include "ui/places/location_row.h"

#include "ui/commands/commands_testing.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
using Ids = std::vector<std::string>;
using location_row::LocationButton;

// Checks the row from the plain choice of a button up to whole frames in a test window. The middle
// buttons are first compared as values, with no window at all. The later tests open a root through
// the LocationRow fixture, write its fields directly and draw a frame, because a changed field
// shows in the element tree only after one. They then read element names, bounds and focus, or
// click by element path. RootListeners works on the same fixture but sends platform events, and
// runs the platform until idle before it looks at the result.
TEST(LocationMiddle, TheExplorersButtonFollowsTheClosedPanelTheFocusedSideAndItsPlace) {
  // A missing left or right text stands for a panel that exists but has no place yet.
  struct Case {
    const char* name;
    std::optional<std::string> left, right;
    bool closed;
    size_t closed_side, focused;
    LocationButton want;
  };
  const std::string sync_right = "Sync the right panel to this one: root, place, filter and sort";
  const std::string sync_left = "Sync the left panel to this one: root, place, filter and sort";
  // The closed rows show that the focus has no say: the left panel is closed while the right is
  // focused. The open rows all carry closed_side 1, which must then change nothing.
  const Case cases[] = {
      {"right closed", "/a", "/b", true, 1, 0, {"location-open-panel", "icons/panel-right.svg", "Open the right panel", true}},
      {"left closed", "/a", "/b", true, 0, 1, {"location-open-panel", "icons/panel-left.svg", "Open the left panel", true}},
      {"left focused, both placed", "/a", "/b", false, 1, 0, {"location-sync", "icons/arrow-right.svg", sync_right, true}},
      {"right focused, both placed", "/a", "/b", false, 1, 1, {"location-sync", "icons/arrow-left.svg", sync_left, true}},
      {"left focused, right unplaced", "/a", {}, false, 1, 0, {"location-sync", "icons/arrow-right.svg", sync_right, false}},
      // Nothing to send to a picker while the other side has a root.
      {"left focused, unplaced", {}, "/b", false, 1, 0, {"location-sync", "icons/arrow-right.svg", "Choose the right root", false}},
      {"right focused, unplaced", "/a", {}, false, 1, 1, {"location-sync", "icons/arrow-left.svg", "Choose the left root", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExplorerTabState s;
    // Both panels exist in every row of the table; a state without panels is tried after the loop.
    s.panels[0] = ExplorerPanel{c.left, true};
    s.panels[1] = ExplorerPanel{c.right, true};
    s.panel_closed = c.closed;
    s.closed_side = c.closed_side;
    s.active_panel = c.focused;
    EXPECT_EQ(location_row::explorer_middle(s), c.want);
  }
  ExplorerTabState empty;  // no roots, the right side shows its orientation card
  empty.empty_mode[1] = EmptyPanelMode::Orientation;
  EXPECT_EQ(location_row::explorer_middle(empty),
            (LocationButton{"location-sync", "icons/arrow-right.svg", "Choose the right root", true}));
  // Only the empty mode differs from the check before, so the enabled state must come from it.
  empty.empty_mode[1] = EmptyPanelMode::Picker;
  EXPECT_FALSE(location_row::explorer_middle(empty).enabled) << "already showing its picker";
  ExplorerTabState one;  // a single panel: the other one does not exist
  one.panels[0] = ExplorerPanel{"/a", true};
  EXPECT_FALSE(location_row::explorer_middle(one).enabled);
  EXPECT_EQ(location_row::compare_middle(),
            (LocationButton{"location-swap", "icons/arrow-left-right.svg", "Swap sides", true}));
}

// Opens a root on a given link and reads the drawn row back by element name.
class LocationRow : public ShellTest {
 protected:
  // The settings are installed before the root is opened, so its first frame is already drawn with
  // them. That one frame is needed for the tree to have elements to look up.
  toolkit::Entity<UiRoot> showing(app::QuibraURI link, const std::string& settings = "{}") {
    install(settings);
    auto root = open({.start = std::move(link), .geometry = {}, .launch = false});
    root->seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    frame(root.get());
    return root;
  }
  // Gives the names of the row's children in drawing order. The marker text keeps a missing row
  // apart from a row without children, which would give an empty list.
  Ids row(UiRoot& root) {
    for (const std::string& p : dump_paths(root))
      if (p.ends_with("location-row")) return children_of(root, p);
    return {"(no row)"};
  }
  // A missing element fails the expectation and gives -1, so the test goes on without reading
  // absent bounds.
  float width_of(UiRoot& root, const std::string& id) {
    auto b = root.window().element_bounds(id);
    EXPECT_TRUE(b) << id;
    return b ? b->size.width : -1;
  }
  std::vector<std::string> traced;
};

TEST_F(LocationRow, ASettingsTabHasNoRowAndDropsTheEditInProgress) {
  auto root = showing(compare("l", "r"));
  // The edit is set while the compare tab is active, so that the settings tab's frame is the one
  // that has to drop it.
  root->location_edit = LocationEdit{1};
  root->state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}});
  // The added tab is the last in the list, and its id is needed to make it active.
  root->state.activate_tab(root->state.tabs().tabs().back().id);
  frame(root.get());
  EXPECT_EQ(row(root.get()), Ids{"(no row)"});
  EXPECT_FALSE(root->location_edit);
}

TEST_F(LocationRow, ARepositoryTabHasOneSideOfPlainRunsFromItsFirstDraw) {
  auto root = showing(compare("l", "r"));
  const auto repo = folder("repo");
  const app::QuibraURI link{app::QuibraURI::Repo{repo, std::nullopt}};
  root->state.add_tab(link, app::SessionContext::from_uri(link));
  root->state.activate_tab(root->state.tabs().tabs().back().id);
  frame(root.get());
  // The row needs the tab's entry in repository_tabs, which the first draw makes, so a second
  // frame is drawn before the row is checked.
  frame(root.get());
  EXPECT_TRUE(root->repository_tabs.contains(root->state.tabs().active_tab().id)) << "made by the first draw";
  EXPECT_EQ(row(root.get()), Ids{"location-side[0]"});
  // 1170, not 1200: the room for a middle control is left out even though this tab has none.
  EXPECT_FLOAT_EQ(width_of(root.get(), "location-side[0]"), 1200 - 30);
  EXPECT_TRUE(painted(root.get(), repo.string()));
}

TEST_F(LocationRow, ACompareTabsSwapButtonDispatchesTheCommandAndNeverSwapsItself) {
  // Runs once with the default tabs and once with vertical ones; every expectation has to hold for
  // both.
  for (const char* settings : {"{}", R"({"workbench": {"vertical_tabs": true}})"}) {
    SCOPED_TRACE(settings);
    {
      auto root = showing(compare("l", "r"), settings);
      testing::TestCommands commands({{.id = "session.swap_sides"}});
      // With the test's dispatcher in place the command is only recorded. The link can then change
      // only if the button swaps the sides itself, which the last check rules out.
      root->dispatcher = commands.dispatcher();
      EXPECT_EQ(row(root.get()), (Ids{"location-side[0]", "location-middle", "location-side[1]"}));
      // The whole window's width, even beside the side list.
      EXPECT_FLOAT_EQ(width_of(root.get(), "location-side[0]"), (1200 - 30) / 2.0f);
      EXPECT_FLOAT_EQ(width_of(root.get(), "location-side[1]"), (1200 - 30) / 2.0f);
      EXPECT_FLOAT_EQ(root->window().element_bounds("location-row")->size.height, 30);
      const auto before = root->state.tabs().active_tab().link;
      std::string swap;
      for (const std::string& p : dump_paths(root.get()))
        if (p.ends_with("location-swap")) swap = p;
      // Stops the test here, as a click needs a path that was found.
      ASSERT_FALSE(swap.empty());
      click(root.get(), swap);
      EXPECT_EQ(*commands.ran, (testing::TestCommands::Ran{{"session.swap_sides", ActionTriggerSource::Pointer}}));
      EXPECT_EQ(root->state.tabs().active_tab().link, before);
    }
    // The root and the commands have left their block by now. The shell goes before the
    // application, and the next pass starts from nothing.
    shell.reset();
    application.reset();
  }
}

TEST_F(LocationRow, AnExplorerWithItsRightPanelClosedShowsOneWideSideAndTheOpenButton) {
  auto root = showing(app::QuibraURI{app::QuibraURI::Explore{folder("a"), folder("b")}}, R"({"font": {"scale": 2}})");
  const app::TabId tab = root->state.tabs().active_tab().id;
  ASSERT_TRUE(root->explorer_tabs.contains(tab));
  EXPECT_EQ(row(root.get()), (Ids{"location-drop[0]", "location-middle", "location-drop[1]"}));
  // The panel is closed by writing the state, so the row keeps its old children until the next
  // frame.
  root->explorer_tabs[tab].panel_closed = true;
  root->explorer_tabs[tab].closed_side = 1;
  frame(root.get());
  EXPECT_EQ(row(root.get()), (Ids{"location-drop[0]", "location-middle"}));
  // The zoom is read from the root and not taken to be the 2 of the settings. At exactly 2 the
  // side would be 1200 - 60 = 1140 wide.
  const float s = root->effective_zoom();
  EXPECT_GT(s, 1);
  EXPECT_FLOAT_EQ(width_of(root.get(), "location-drop[0]"), 1200 - 30 * s);
  EXPECT_FLOAT_EQ(width_of(root.get(), "location-middle"), 30 * s);
  click(root.get(), "window-root/location-row/location-middle/location-open-panel");
  EXPECT_FALSE(root->explorer_tabs[tab].panel_closed);
  EXPECT_EQ(row(root.get()), (Ids{"location-drop[0]", "location-middle", "location-drop[1]"}));
  // Both mounted: the sync button points the right panel at the left's root.
  ExplorerTabState& ex = root->explorer_tabs[tab];
  // Runs the platform's queue over and over until the condition holds or 60 seconds pass, since
  // the panels are not ready at a fixed moment. It draws a frame and then tests the condition
  // again, so running out of time gives false.
  const auto settle = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame(root.get());
    return done();
  };
  // The sync needs both panels mounted, and the lines below read through them.
  ASSERT_TRUE(settle([&] { return ex.panels[0] && ex.panels[1]; }));
  // The focused side is the source of a sync, so this sets the direction from left to right.
  ex.active_panel = 0;
  frame(root.get());
  click(root.get(), "window-root/location-row/location-middle/location-sync");
  // Right after the click the new root may be still pending or already in place, and either is
  // accepted. The wait that follows requires the finished state.
  EXPECT_TRUE(ex.pending_roots[1] || ex.panels[1]->place == folder("a")) << "the right side takes the left's root";
  EXPECT_TRUE(settle([&] { return !ex.pending_roots[1] && ex.panels[1]->place == folder("a"); }));
}

TEST_F(LocationRow, AfterACommitTheNextFrameTakesTheFocusAway) {
  auto root = showing(compare("l", "r"));
  root->location_inputs[0].focus(root->window());
  frame(root.get());
  ASSERT_TRUE(root->window().focused());
  // A frame without a commit comes first, to show that drawing alone does not take the focus.
  frame(root.get());
  EXPECT_TRUE(root->window().focused()) << "no commit, the focus stays";
  root->location_committed = true;
  frame(root.get());
  EXPECT_FALSE(root->window().focused());
  // The flag is used up by the frame; otherwise an input focused later would lose the focus again.
  EXPECT_FALSE(root->location_committed);
}

// Adds simulated platform input to the row's fixture.
class RootListeners : public LocationRow {
 protected:
  void modifiers(UiRoot& root, toolkit::Modifiers m) {
    platform_window(root).simulate_input(toolkit::ModifiersChangedEvent{m});
    platform.run_until_idle();
  }
};

TEST_F(RootListeners, PathsDroppedOnTheWindowReachThePickWindowAfterTheEvent) {
  auto root = showing(compare("l", "r"));
  auto& w = platform_window(root.get());
  // Three paths for two sides: the expected pick has the first and the last, "l" and "third", and
  // leaves "r" out.
  const std::vector<std::filesystem::path> paths{dir / "l", dir / "r", dir / "third"};
  // The files enter the window before they are let go, which sets files_dragged_over, so the later
  // check that it is cleared means something.
  w.simulate_input(toolkit::FileDropEvent{toolkit::FileDropEvent::Kind::Entered, {300, 300}, paths});
  platform.run_until_idle();
  EXPECT_TRUE(root->files_dragged_over);
  w.simulate_input(toolkit::FileDropEvent{toolkit::FileDropEvent::Kind::Submit, {300, 300}, paths});
  // The pick window opens only after the drop event has been handled, so the queue has to run
  // before it is looked for.
  platform.run_until_idle();
  auto* picked = application->app().global<pick_panel::PickPanelState>();
  ASSERT_TRUE(picked && picked->open);
  EXPECT_EQ(picked->open->second->sides, (pick_panel::Sides{dir / "l", dir / "third"}));
  EXPECT_FALSE(root->files_dragged_over);
}

TEST_F(RootListeners, TheCatcherTakesTheEditAwayWithTheFocusAndAsksForAFollowUp) {
  auto root = showing(compare("l", "r"));
  root->location_inputs[0].focus(root->window());
  root->location_edit = LocationEdit{0};
  // The catcher exists only in a frame drawn while an edit is open, so the frame has to come
  // before the click.
  frame(root.get());
  click(root.get(), "window-root/location-edit-catcher");
  EXPECT_FALSE(root->location_edit);
  EXPECT_FALSE(root->window().focused());
  EXPECT_TRUE(root->location_follow_up);
}

TEST_F(RootListeners, EachNewWindowRequestOpensOneWindowAfterItsFrame) {
  auto root = showing(compare("l", "r"));
  ASSERT_EQ(shell->get().windows.size(), 1u);
  // The request is made twice, to show that a used one does not block the next: the count goes
  // from 1 to 2 and then to 3.
  for (size_t want : {2u, 3u}) {
    root->new_window_requested = true;
    frame(root.get());
    EXPECT_FALSE(root->new_window_requested);
    EXPECT_EQ(shell->get().windows.size(), want);
  }
  // One more frame with no new request, which must leave the count at 3.
  frame(root.get());
  EXPECT_EQ(shell->get().windows.size(), 3u) << "a request opens one window only";
}

}  // namespace
}  // namespace quibra::ui
