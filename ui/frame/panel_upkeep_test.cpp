// The bottom panel's upkeep: a maximized panel gives way to what opens in
// the window, and the keyboard leaves a terminal that is not on screen.
#include <gmock/gmock.h>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui::panel_upkeep_test {
namespace {

namespace fs = std::filesystem;

class PanelUpkeep : public testing::PanelFixture {
 protected:
  void maximized() {
    r().toggle_panel_maximized();
    frame();
    frame();
    ASSERT_TRUE(r().workbench.open && r().workbench.maximized);
  }
  bool terminal_has_keys() { return r().terminal_ui.focus.is_focused(r().window()); }
};

TEST_F(PanelUpkeep, WhatOpensWhileMaximizedRestoresThePanelAndClosingItDoesNotMaximizeAgain) {
  struct Case {
    const char* name;
    std::function<void(UiRoot&, bool)> set;
  };
  const Case cases[] = {
      {"the filter presets", [](UiRoot& r, bool on) { r.panels.filters = on; }},
      {"an explorer find bar",
       [](UiRoot& r, bool on) { r.explorer_tabs.at(r.state.tabs().active_tab().id).find_bar_open = on; }},
  };
  const fs::path left = dir / "l", right = dir / "r";
  fs::create_directories(left);
  fs::create_directories(right);
  install("{}");
  root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
  platform_window(r()).simulate_resize({1200, 800}, 1);
  frame();
  ASSERT_TRUE(r().explorer_tabs.contains(r().state.tabs().active_tab().id));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maximized();
    c.set(r(), true);
    frame();
    EXPECT_TRUE(r().workbench.open);
    EXPECT_FALSE(r().workbench.maximized);
    c.set(r(), false);
    frame();
    EXPECT_FALSE(r().workbench.maximized);
    // Maximized with it open, only something new restores the panel.
    c.set(r(), true);
    maximized();
    frame();
    EXPECT_TRUE(r().workbench.maximized);
    c.set(r(), false);
    frame();
    EXPECT_TRUE(r().workbench.maximized) << "closing it is no reason to give way";
    r().toggle_panel_maximized();
  }
}

TEST_F(PanelUpkeep, TheTerminalLosesTheKeyboardWhenItLeavesTheScreenAndGetsItWhenAskedFor) {
  start();
  terminals({"sh"});
  r().window().focus(r().terminal_ui.focus);
  frame();
  ASSERT_TRUE(terminal_has_keys());
  EXPECT_TRUE(r().state.terminal_status().keys_in_terminal);

  // The Log view in its place: the keys go, and the status says so in the same frame.
  r().workbench.view = PanelView::Log;
  frame();
  EXPECT_FALSE(terminal_has_keys());
  EXPECT_FALSE(r().state.terminal_status().keys_in_terminal);

  // Asked for while the panel shows no terminal, the focus waits for it.
  r().terminal_ui.focus_pending = true;
  frame();
  EXPECT_FALSE(terminal_has_keys());
  EXPECT_TRUE(r().terminal_ui.focus_pending);
  r().workbench.view = PanelView::Terminal;
  frame();
  EXPECT_TRUE(terminal_has_keys());
  EXPECT_FALSE(r().terminal_ui.focus_pending);

  // A closed panel takes the keys from it too.
  r().workbench.open = false;
  frame();
  EXPECT_FALSE(terminal_has_keys());
}

}  // namespace
}  // namespace quibra::ui::panel_upkeep_test
