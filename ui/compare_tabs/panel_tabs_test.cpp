// The panel strip's terminal tabs on a real window with stand-in terminals:
// the tab menu's close variants, the rename, moving and dragging tabs, and
// actions that find their terminal again after another one exited.
#include "ui/compare_tabs/panel_tabs.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using toolkit::Point;

// Collects the close calls a test causes, next to the gestures on the tab menu. A test calls
// start_with first, because r() reads the root that start() fills in.
class TerminalTabs : public testing::PanelFixture {
 protected:
  void start_with(std::initializer_list<const char*> names) {
    start();
    // Set after start(), which makes the root, and before the tabs exist. Only calls whose text
    // begins with close_terminal_tab are kept, in call order, each with the index it was given.
    r().seam_trace = [this](std::string call) {
      if (call.starts_with("close_terminal_tab")) closed.push_back(std::move(call));
    };
    terminals(names);
  }
  // The tab menu of terminal `index`, opened by a right press on its tab.
  void open_menu(size_t index) {
    const std::string id = "panel-tab-terminal[" + std::to_string(index) + "]";
    // The bounds come from the last drawn frame, so a test that changes the tabs draws one before
    // it calls this.
    const Point at = centre(*bounds(id));
    press(at, 1, toolkit::MouseButton::Right);
    release(at, 1, toolkit::MouseButton::Right);
    frame();
    ASSERT_TRUE(shows("panel-tab-menu"));
  }
  void pick(const std::string& row) {
    // Checked before the click so that a missing row fails under its own name. The frame after the
    // click draws its outcome for the checks that follow.
    ASSERT_TRUE(bounds(row)) << row;
    click(r(), row);
    frame();
  }
  std::vector<std::string> closed;
};

TEST_F(TerminalTabs, TheCloseVariantsCloseFromTheHighestIndexDown) {
  struct Case {
    const char* row;
    std::vector<std::string> closed;
    std::vector<std::string> left;
  };
  // The menu is opened on C, index 2 of A, B, C, D. For close-others the calls are 3, 1, 0:
  // closing D leaves A and B where they were. Going up instead, closing A first would move C down
  // to index 1, and the next call would hit C itself.
  const Case cases[] = {
      {"close", {"close_terminal_tab 2"}, {"A", "B", "D"}},
      {"close-left", {"close_terminal_tab 1", "close_terminal_tab 0"}, {"C", "D"}},
      {"close-right", {"close_terminal_tab 3"}, {"A", "B", "C"}},
      {"close-others", {"close_terminal_tab 3", "close_terminal_tab 1", "close_terminal_tab 0"}, {"C"}},
  };
  start_with({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The cases share one window, so each puts back the four tabs the one before it closed. The
    // frame draws them, since the menu is opened by a press on a drawn tab.
    r().terminal_ui.tabs.clear();
    for (const char* n : {"A", "B", "C", "D"}) r().terminal_ui.add(n);
    frame();
    closed.clear();
    open_menu(2);
    pick(c.row);
    EXPECT_THAT(closed, ElementsAreArray(c.closed));
    EXPECT_THAT(says(), ElementsAreArray(c.left));
    EXPECT_FALSE(shows("panel-tab-menu"));
  }
}

// The only tab has nothing to its left or right and no others, so these three rows must cause no
// close call at all, not merely leave the tab in place.
TEST_F(TerminalTabs, WithOneTabOnlyItsOwnCloseWorks) {
  start_with({"A"});
  for (const char* row : {"close-others", "close-left", "close-right"}) {
    SCOPED_TRACE(row);
    open_menu(0);
    pick(row);
    EXPECT_THAT(closed, ElementsAre());
    EXPECT_THAT(says(), ElementsAre("A"));
    // The disabled row leaves the menu open; Escape closes it.
    r().popup_menus[size_t(PopupMenuSlot::BottomPanel)].reset();
    frame();
  }
  open_menu(0);
  pick("close");
  EXPECT_THAT(says(), ElementsAre());
}

TEST_F(TerminalTabs, ARightClickOpensTheMenuWithoutSwitchingTheView) {
  start_with({"A", "B"});
  r().show_panel_view(PanelView::Log);
  frame();
  open_menu(1);
  EXPECT_EQ(r().workbench.view, PanelView::Log);
  r().popup_menus[size_t(PopupMenuSlot::BottomPanel)].reset();
  frame();
  // The left click is the counterpart: it does switch the view, and it makes the clicked terminal
  // the active one.
  click(r(), "panel-tab-terminal[1]");
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  EXPECT_EQ(r().terminal_ui.active, 1u);
}

TEST_F(TerminalTabs, TheCloseBoxClosesItsTabOnly) {
  start_with({"A", "B", "C"});
  r().terminal_ui.active = 2;
  // The close box's own id carries no index, so the path through its tab says which box is meant.
  click(r(), "panel-tab-terminal[1]/panel-tab-terminal-close");
  EXPECT_THAT(says(), ElementsAre("A", "C"));
  // C was active at index 2. With B gone it sits at index 1, so the active index has to drop by
  // one to stay on it.
  EXPECT_EQ(r().terminal_ui.active, 1u) << "C stays the active terminal";
}

TEST_F(TerminalTabs, ARenameIsCleanedAndAnEmptyOneGivesTheFolderBack) {
  start_with({"~/src"});
  struct Case {
    std::string typed;
    std::optional<std::string> own;
  };
  // The cases run in order on the same tab, each over the name left by the last. The empty text
  // therefore meets a name of 256 characters and has to clear it to no value, not to an empty
  // string. An inner line break becomes a space, a trailing one goes, and 300 characters are cut
  // to kOwnNameLimit.
  const Case cases[] = {
      {"server", "server"},
      {"two\nlines\r\n", "two lines"},
      {"  padded  ", "padded"},
      {std::string(300, 'x'), std::string(256, 'x')},
      {"", std::nullopt},
      {"\x1b\x07", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open_menu(0);
    pick("rename");
    ASSERT_TRUE(r().terminal_rename_input);
    r().terminal_rename_input->set_text(c.typed);
    click(r(), "terminal-rename-apply");
    frame();
    EXPECT_FALSE(r().terminal_rename_input);
    EXPECT_EQ(r().terminal_ui.tabs[0].own_name, c.own);
  }
  EXPECT_THAT(says(), ElementsAre("~/src"));
  // Opened again, the dialog offers the own name, the folder as its hint.
  r().terminal_ui.tabs[0].own_name = "web";
  r().open_terminal_rename(0);
  EXPECT_EQ(r().terminal_rename_input->text(), "web");
  r().cancel_terminal_rename();
  EXPECT_EQ(r().terminal_ui.tabs[0].own_name, "web");
  r().open_terminal_rename(5);
  EXPECT_FALSE(r().terminal_rename_input) << "no tab there";
}

TEST(TerminalTabTooltip, ALongCaptionIsShownInFull) {
  // One below kCaptionTooltipFrom and exactly at it.
  const std::string short_one(24, 'c'), long_one(25, 'c');
  EXPECT_THAT(terminal_tab_tooltip_lines(short_one, {}, std::nullopt), ElementsAre());
  EXPECT_THAT(terminal_tab_tooltip_lines(long_one, {}, std::nullopt), ElementsAre(long_one));
  // Characters, not bytes: 24 two-byte letters are still short.
  std::string letters;
  // In UTF-8 this makes 48 bytes, well past the limit of 25 if bytes were counted.
  for (int i = 0; i < 24; ++i) letters += "é";
  EXPECT_THAT(terminal_tab_tooltip_lines(letters, {}, std::nullopt), ElementsAre());
  EXPECT_THAT(terminal_tab_tooltip_lines("zsh", {"running make"}, TerminalCommandMark{}),
              ElementsAre("running make", "A command finished here"));
  EXPECT_THAT(terminal_tab_tooltip_lines("zsh", {}, TerminalCommandMark{-2}),
              ElementsAre("A command failed here (exit -2)"));
}

TEST_F(TerminalTabs, MovingATabKeepsTheActiveTerminal) {
  start_with({"A", "B", "C"});
  struct Case {
    // The slot is a gap in the order before the move, from 0 to the number of tabs. Moving 0 to
    // slot 2 puts A between B and C, so it ends at index 1. Slots 1 and 2 are the two sides of B
    // and leave it in place; slot 3 is the end. There is no tab 7, so that move changes nothing.
    size_t from, slot;
    std::vector<std::string> order;
    size_t active;  // after, with C active before
  };
  const Case cases[] = {
      {0, 2, {"B", "A", "C"}, 2}, {2, 0, {"C", "A", "B"}, 0}, {1, 1, {"A", "B", "C"}, 2},
      {1, 2, {"A", "B", "C"}, 2}, {0, 3, {"B", "C", "A"}, 1}, {7, 0, {"A", "B", "C"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.slot);
    // Sorting by label restores A, B, C after the previous case's move, so that index 2 is C
    // again.
    std::sort(r().terminal_ui.tabs.begin(), r().terminal_ui.tabs.end(),
              [](const TerminalTab& a, const TerminalTab& b) { return a.label < b.label; });
    r().terminal_ui.active = 2;
    r().move_terminal_tab(c.from, c.slot);
    EXPECT_THAT(says(), ElementsAreArray(c.order));
    EXPECT_EQ(r().terminal_ui.active, c.active);
    EXPECT_EQ(r().terminal_ui.tabs[r().terminal_ui.active].label, "C");
  }
}

TEST_F(TerminalTabs, DraggingOverTheRightHalfOfTheNextShowsAndDropsTheNewOrder) {
  start_with({"A", "B", "C"});
  r().terminal_ui.active = 2;
  r().show_panel_view(PanelView::Log);
  frame();
  const Point a = centre(*bounds("panel-tab-terminal[0]"));
  // Both places are taken before the drag, because the strip draws the tabs in another order while
  // it lasts.
  const toolkit::Bounds b = *bounds("panel-tab-terminal[1]");
  press(a);
  drag_to({a.x + 5, a.y});
  frame();
  // The drag of a tab while Log shows switches to the terminals, on it.
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  EXPECT_EQ(r().terminal_ui.active, 0u);
  // Three quarters across B is the gap after it, so A goes between B and C.
  const Point right_half{b.origin.x + b.size.width * 0.75f, a.y};
  drag_to(right_half);
  frame();
  EXPECT_THAT(drawn_tabs(), ElementsAre("panel-tab-terminal[1]", "panel-tab-terminal[0]", "panel-tab-terminal[2]"));
  EXPECT_THAT(says(), ElementsAre("A", "B", "C")) << "nothing moves before the drop";
  // Above the strip the order from before the drag shows.
  drag_to({right_half.x, a.y - 100});
  frame();
  EXPECT_THAT(drawn_tabs(), ElementsAre("panel-tab-terminal[0]", "panel-tab-terminal[1]", "panel-tab-terminal[2]"));
  drag_to(right_half);
  frame();
  release(right_half);
  frame();
  EXPECT_THAT(says(), ElementsAre("B", "A", "C"));
  EXPECT_EQ(r().terminal_ui.active, 1u) << "A stays active where it went";
  EXPECT_FALSE(r().terminal_ui.tab_drag_slot);
}

TEST_F(TerminalTabs, PastTheLastTabADraggedOneGoesLast) {
  start_with({"A", "B", "C"});
  const Point a = centre(*bounds("panel-tab-terminal[0]"));
  const toolkit::Bounds c = *bounds("panel-tab-terminal[2]");
  press(a);
  drag_to({a.x + 5, a.y});
  frame();
  // 20 to the right of C's edge, where no tab lies under the pointer.
  const Point past{c.origin.x + c.size.width + 20, a.y};
  drag_to(past);
  frame();
  release(past);
  frame();
  EXPECT_THAT(says(), ElementsAre("B", "C", "A"));
}

TEST_F(TerminalTabs, ADropOutsideThePanelKeepsTheOrder) {
  start_with({"A", "B", "C"});
  const Point a = centre(*bounds("panel-tab-terminal[0]"));
  const toolkit::Bounds b = *bounds("panel-tab-terminal[1]");
  press(a);
  drag_to({a.x + 5, a.y});
  drag_to({b.origin.x + b.size.width * 0.75f, a.y});
  frame();
  // Makes sure a slot was set, so that finding it empty at the end shows the drop cleared it.
  ASSERT_TRUE(r().terminal_ui.tab_drag_slot);
  drag_to({300, 100});
  release({300, 100});
  frame();
  EXPECT_THAT(says(), ElementsAre("A", "B", "C"));
  EXPECT_FALSE(r().terminal_ui.tab_drag_dragged);
  EXPECT_FALSE(r().terminal_ui.tab_drag_slot);
}

TEST_F(TerminalTabs, ActionsFindTheirTerminalAfterAnotherExited) {
  start_with({"A", "B", "C"});
  // The rename opened on C lands on C, now at index 1.
  r().open_terminal_rename(2);
  r().terminal_ui.tabs.erase(r().terminal_ui.tabs.begin());
  frame();
  r().terminal_rename_input->set_text("renamed");
  r().submit_terminal_rename();
  frame();
  EXPECT_THAT(says(), ElementsAre("B", "renamed"));

  // A menu on a terminal that exited meanwhile does nothing.
  open_menu(0);
  // The menu belongs to B, which goes while the menu is open; the other tab slides into index 0.
  r().terminal_ui.tabs.erase(r().terminal_ui.tabs.begin());
  frame();
  closed.clear();
  pick("close-others");
  EXPECT_THAT(closed, ElementsAre());
  EXPECT_THAT(says(), ElementsAre("renamed"));
  // One tab is left, so index 3 names none and no menu opens.
  r().open_panel_tab_menu(3, {10, 10});
  EXPECT_FALSE(r().popup_menus[size_t(PopupMenuSlot::BottomPanel)]);
}

}  // namespace
}  // namespace quibra::ui
