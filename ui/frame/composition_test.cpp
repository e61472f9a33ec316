// The window's composition as the element dump shows it.
#include <algorithm>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
using Ids = std::vector<std::string>;

// Checks the tree that compose builds by opening a window on the test platform and reading back
// element ids, bounds and paths. Each test installs its settings, opens a root, and lets the
// platform run until idle before it looks, since the tree changes only with a new frame. Where a
// test sets fields of the root directly, it calls refresh itself to ask for that frame. Lists of
// children are compared whole, so an added, missing or moved region fails them.
const std::string kRoot = "window-root";
const std::string kBody = "window-root/body";
const std::string kMain = "window-root/body/main-column";

TEST_F(ShellTest, TheRegionsComeInTheirOrderWithTheDropFrameLast) {
  install();
  auto root = open({.start = compare("l", "r"), .geometry = {}, .launch = true});
  platform.run_until_idle();
  // The two probes that compose adds ahead of the editor input anchor have no entry in this list.
  EXPECT_EQ(children_of(root.get(), kRoot), (Ids{"editor-input-anchor", "title-bar", "tab-bar", "toolbar", "location-row",
                                            "body", "fps-anchor", "status-bar", "drop-frame"}));
  EXPECT_EQ(children_of(root.get(), kBody), (Ids{"body-top-probe", "main-column"}));
  EXPECT_EQ(children_of(root.get(), kMain), (Ids{"view-box"}));
  // The tab's view: the scanning message, or the comparison once it is ready.
  Ids view = children_of(root.get(), kMain + "/view-box");
  // Fatal, because the next check reads view[0].
  ASSERT_EQ(view.size(), 1u);
  EXPECT_TRUE(view[0] == "tab-message" || view[0] == "aligned-view") << view[0];
  EXPECT_EQ(children_of(root.get(), kRoot + "/title-bar"),
            (Ids{"title-bar-menu", "title-bar-centre", "title-bar-palette", "title-bar-gap[1]", "title-bar-tools",
                 "window-controls"}));
  auto bar = root->window().element_bounds("title-bar");
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->size.height, 34);
  EXPECT_FLOAT_EQ(root->window().element_bounds("window-close")->size.width, 35);
  // The drop frame and the body-top probe cover what they must.
  EXPECT_EQ(root->window().element_bounds("drop-frame")->size, (toolkit::Size{1200, 800}));
  // The probe's callback writes this cell and asks for another frame when it does, so the two
  // agree only once the platform is idle.
  EXPECT_FLOAT_EQ(*root->workbench.body_top, root->window().element_bounds("body")->origin.y);
}

// The tab bar is gone from the root's children, and the side list comes before the main column in
// the body's row. The toolbar and the location row keep their order relative to each other and to
// the view.
TEST_F(ShellTest, VerticalTabsMoveToolbarAndLocationRowBesideTheSideList) {
  install(R"({"workbench": {"vertical_tabs": true}})");
  auto root = open();
  platform.run_until_idle();
  EXPECT_EQ(children_of(root.get(), kRoot),
            (Ids{"editor-input-anchor", "title-bar", "body", "fps-anchor", "status-bar", "drop-frame"}));
  EXPECT_EQ(children_of(root.get(), kBody), (Ids{"body-top-probe", "side-list", "main-column"}));
  EXPECT_EQ(children_of(root.get(), kMain), (Ids{"toolbar", "location-row", "view-box"}));
}

TEST_F(ShellTest, APanelOpenAndMaximisedTakesTheViewsPlace) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical tabs" : "horizontal tabs");
    // Both layouts are tried because compose adds the toolbar and location row at a different
    // place in each.
    install(vertical ? R"({"workbench": {"vertical_tabs": true}})" : "{}");
    {
      auto root = open();
      root->workbench.open = true;
      root->workbench.maximized = true;
      root->refresh();
      platform.run_until_idle();
      Ids all = dump_paths(root.get());
      // The whole dump is searched, not one parent's children, so an element that turned up at
      // another depth would be found too. An element's own path ends with its id, which is why the
      // end of the path is compared.
      for (const char* gone : {"location-row", "toolbar", "view-box"})
        for (const std::string& p : all) EXPECT_FALSE(p.ends_with(gone)) << p;
      EXPECT_EQ(children_of(root.get(), kMain).back(), "bottom-panel");
      Ids top = children_of(root.get(), kRoot);
      auto body = std::find(top.begin(), top.end(), "body");
      ASSERT_NE(body, top.end());
      // The exact tail also shows that the panel, already moved into the main column, is not added
      // a second time below the body.
      EXPECT_EQ(Ids(body + 1, top.end()), (Ids{"fps-anchor", "status-bar", "drop-frame"}));
      // Open but not maximised: below the body.
      root->workbench.maximized = false;
      root->refresh();
      platform.run_until_idle();
      top = children_of(root.get(), kRoot);
      body = std::find(top.begin(), top.end(), "body");
      EXPECT_EQ(*(body + 1), "bottom-panel");
      EXPECT_EQ(children_of(root.get(), kMain).back(), "view-box");
    }
    // The inner block has already destroyed the root, so the window goes before the shell and the
    // application do. The next pass then installs its own settings from the start.
    shell.reset();
    application.reset();
  }
}

TEST_F(ShellTest, ASettingsTabHidesTheToolbarAndTheLocationRowInBothLayouts) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical tabs" : "horizontal tabs");
    install(vertical ? R"({"workbench": {"vertical_tabs": true}})" : "{}");
    {
      auto root = open({.start = app::QuibraURI{app::QuibraURI::Settings{}}, .geometry = {}, .launch = false});
      platform.run_until_idle();
      // The toolbar is hidden because of this context, so a tab without it stops the test here
      // with the cause, not later with a stray toolbar path.
      ASSERT_TRUE(root->state.tabs().active_tab().context.get<app::SettingsContext>());
      for (const std::string& p : dump_paths(root.get()))
        for (const char* gone : {"toolbar", "location-row"}) EXPECT_FALSE(p.ends_with(gone)) << p;
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(ShellTest, TheLocationEditCatcherCoversTheWindowAndSwallowsThePress) {
  install();
  auto root = open();
  // Setting the field is enough to bring up the catcher, as compose adds it whenever location_edit
  // holds a value.
  root->location_edit = LocationEdit{1};
  root->refresh();
  platform.run_until_idle();
  auto catcher = root->window().element_bounds("location-edit-catcher");
  ASSERT_TRUE(catcher);
  EXPECT_EQ(*catcher, (toolkit::Bounds{{0, 0}, {1200, 800}}));
  Ids top = children_of(root.get(), kRoot);
  // With no overlay open and no notifications, the catcher comes directly before the drop frame.
  // Any overlay would be added between the two.
  EXPECT_EQ(Ids(top.end() - 2, top.end()), (Ids{"location-edit-catcher", "drop-frame"}));
  // A click on the close button under the catcher ends the edit and nothing else.
  auto close = root->window().element_bounds("window-close");
  ASSERT_TRUE(close);
  // The centre of the button: with its width of 35 the point lies 17.5 to the right of its left
  // edge.
  toolkit::Point at{close->origin.x + close->size.width / 2, close->origin.y + close->size.height / 2};
  auto& w = platform_window(root.get());
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  // The catcher stays in the tree until the next frame, so the second click below must wait for
  // this run to reach the button.
  platform.run_until_idle();
  EXPECT_FALSE(w.closed());
  EXPECT_FALSE(root->location_edit);
  EXPECT_FALSE(root->window().element_bounds("location-edit-catcher"));
  // Without the catcher the same click closes the window.
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  // The same point is used again, which proves that the first click was over the close button and
  // that only the catcher kept the window open.
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  EXPECT_TRUE(w.closed());
}

TEST_F(ShellTest, TheFileManagerDialogsSlotStacksAboveTheCommandLineToolDialog) {
  install();
  auto root = open();
  platform.run_until_idle();
  root->open_cli_tools_dialog();
  platform.run_until_idle();
  ASSERT_TRUE(root->window().element_bounds("cli-tools-dialog"));
  root->open_file_manager_dialog();
  platform.run_until_idle();
  const Ids paths = dump_paths(root.get());
  // The position of the first path that contains the id, or the number of paths when there is
  // none.
  auto first = [&](std::string_view id) {
    return std::ranges::find_if(paths, [&](const std::string& p) { return p.find(id) != std::string::npos; }) -
           paths.begin();
  };
  // A missing dialog would give exactly the size of the list, so this check must come before the
  // two positions are compared.
  ASSERT_LT(first("file-manager-dialog"), std::ssize(paths));
  EXPECT_LT(first("cli-tools-dialog"), first("file-manager-dialog")) << "drawn later, so above";
  // Nothing keeps a slot filled: the next frame has only what is open.
  root->close_file_manager_dialog();
  platform.run_until_idle();
  EXPECT_FALSE(root->window().element_bounds("file-manager-dialog"));
  // Closing one dialog must leave the other, which is still open, in the new frame.
  EXPECT_TRUE(root->window().element_bounds("cli-tools-dialog"));
}

}  // namespace
}  // namespace quibra::ui
