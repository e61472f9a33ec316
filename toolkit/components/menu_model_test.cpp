/*
 * Drives the menu model with parsed keystrokes and direct pointer calls, and checks the
 * highlights, the open levels and the order of what gets logged. Most cases share one fixture
 * whose rows and dismissal listener write to the same log, so a single comparison shows both which
 * action ran and that dismissal came after it. Menus with nothing to pick and a model moved while
 * a submenu is open are built separately.
 */
#include "toolkit/components/menu_model.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

Keystroke key(std::string_view t) { return *Keystroke::parse(t); }

// The rows by index are 0 heading, 1 copy, 2 paste (disabled), 3 separator, 4 open-with and 5
// last; in the submenu 0 is disabled, 1 is editor and 2 is viewer. The callbacks capture `this`,
// so a fixture must stay where it was constructed. The log is declared before the menu and so
// outlives it.
struct Fixture {
  std::vector<std::string> log;
  MenuModel menu;
  Fixture()
      : menu({MenuItem::label_row("heading", "Heading"),
              MenuItem::row("copy", "Copy", [this] { log.push_back("copy"); }).with_key("ctrl-c"),
              MenuItem::row("paste", "Paste", [this] { log.push_back("paste"); }).with_disabled(),
              MenuItem::separator(),
              MenuItem::sub("open-with", "Open With",
                            {MenuItem::row("gone", "Gone", nullptr).with_disabled(),
                             MenuItem::row("editor", "Editor", [this] { log.push_back("editor"); }),
                             MenuItem::row("viewer", "Viewer", [this] { log.push_back("viewer"); })
                                 .with_checked()}),
              MenuItem::row("last", "Last", [this] { log.push_back("last"); })}) {
    menu.on_dismissed([this](MenuDismissReason r) {
      log.push_back(r == MenuDismissReason::Picked ? "dismissed picked" : "dismissed cancelled");
    });
  }
};

TEST(MenuModel, ArrowsSkipWhatCannotBePickedAndWrap) {
  Fixture f;
  EXPECT_FALSE(f.menu.highlighted(0));
  std::vector<size_t> seen;
  for (int i = 0; i < 4; ++i) {
    f.menu.handle_key(key("down"));
    seen.push_back(*f.menu.highlighted(0));
  }
  // Label, disabled row and separator are skipped; after the last, the first.
  EXPECT_EQ(seen, (std::vector<size_t>{1, 4, 5, 1}));
  // From row 1, up tries the heading at 0, cannot stop there and wraps to 5.
  f.menu.handle_key(key("up"));
  EXPECT_EQ(f.menu.highlighted(0), 5u);
  f.menu.handle_key(key("home"));
  EXPECT_EQ(f.menu.highlighted(0), 1u);
  f.menu.handle_key(key("end"));
  EXPECT_EQ(f.menu.highlighted(0), 5u);
  // A control combination is refused before the key name is looked at, so the caller may use it.
  EXPECT_FALSE(f.menu.handle_key(key("ctrl-down")));
}

TEST(MenuModel, EnterInASubmenuRunsTheActionThenDismisses) {
  Fixture f;
  f.menu.handle_key(key("down"));
  f.menu.handle_key(key("down"));  // "Open With"
  f.menu.handle_key(key("right"));
  ASSERT_EQ(f.menu.depth(), 2u);
  EXPECT_EQ(f.menu.highlighted(1), 1u);  // the disabled first row is skipped
  f.menu.handle_key(key("left"));
  EXPECT_EQ(f.menu.depth(), 1u);
  EXPECT_FALSE(f.menu.dismissed());
  // Closing with left kept row 4 highlighted, which is why enter has a row to act on here.
  f.menu.handle_key(key("enter"));  // enter on a submenu opens it too
  ASSERT_EQ(f.menu.depth(), 2u);
  // The reopened submenu starts at row 1 again, so one step down reaches the viewer at row 2.
  f.menu.handle_key(key("down"));
  f.menu.handle_key(key("enter"));
  EXPECT_EQ(f.log, (std::vector<std::string>{"viewer", "dismissed picked"}));
  EXPECT_FALSE(f.menu.handle_key(key("enter")));  // a dismissed menu takes no keys
  f.menu.cancel();
  EXPECT_EQ(f.log.size(), 2u);  // dismissed once only
}

// Each escape undoes one step: the first only drops the submenu level and logs nothing, the second
// finds level 0 alone and dismisses.
TEST(MenuModel, EscapeClosesTheSubmenuFirstThenCancels) {
  Fixture f;
  f.menu.hover(0, 4);
  ASSERT_EQ(f.menu.depth(), 2u);
  EXPECT_FALSE(f.menu.highlighted(1));  // by pointer, nothing highlighted inside yet
  f.menu.handle_key(key("escape"));
  EXPECT_EQ(f.menu.depth(), 1u);
  EXPECT_TRUE(f.log.empty());
  f.menu.handle_key(key("escape"));
  EXPECT_EQ(f.log, (std::vector<std::string>{"dismissed cancelled"}));
}

TEST(MenuModel, PointerHoverAndClick) {
  Fixture f;
  f.menu.click(0, 2);  // disabled
  f.menu.click(0, 0);  // label
  f.menu.click(0, 3);  // separator
  EXPECT_FALSE(f.menu.dismissed());
  f.menu.hover(0, 4);
  // Highlighting inside level 1 leaves that level open, since only levels above the hovered one
  // are closed.
  f.menu.hover(1, 2);
  EXPECT_EQ(f.menu.highlighted(1), 2u);
  f.menu.hover(0, 5);  // leaving the submenu's row closes it
  EXPECT_EQ(f.menu.depth(), 1u);
  f.menu.click(0, 4);  // a click on a submenu row opens, never picks
  EXPECT_EQ(f.menu.depth(), 2u);
  f.menu.click(1, 1);
  EXPECT_EQ(f.log, (std::vector<std::string>{"editor", "dismissed picked"}));
}

// The submenu without rows is unselectable too, so down finds no row and enter has no highlight to
// pick.
TEST(MenuModel, AMenuOfNothingSelectableStaysQuiet) {
  MenuModel m({MenuItem::separator(), MenuItem::label_row("x", "X"), MenuItem::sub("empty", "Empty", {})});
  m.handle_key(key("down"));
  EXPECT_FALSE(m.highlighted(0));
  m.handle_key(key("enter"));
  EXPECT_FALSE(m.dismissed());
  MenuModel none;
  // Even a menu without rows claims the arrow key; the move itself stops before computing an index
  // from zero rows.
  EXPECT_TRUE(none.handle_key(key("down")));
  EXPECT_FALSE(none.highlighted(0));
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

// The open level is stored as opener index 0, not as a pointer to its rows, so it resolves against
// the rows of the new object. Enter then still reaches the row inside the submenu.
TEST(MenuModel, AMovedModelKeepsItsOpenSubmenu) {
  std::vector<std::string> log;
  MenuModel m({MenuItem::sub("more", "More", {MenuItem::row("deep", "Deep", [&] { log.push_back("deep"); })})});
  m.handle_key(*Keystroke::parse("down"));
  m.handle_key(*Keystroke::parse("right"));
  MenuModel moved = std::move(m);
  ASSERT_EQ(moved.depth(), 2u);
  EXPECT_EQ(moved.level_items(1).front().id, "deep");
  moved.handle_key(*Keystroke::parse("enter"));
  EXPECT_EQ(log, (std::vector<std::string>{"deep"}));
}

}  // namespace
}  // namespace quibra::toolkit
