// Line menus: joining groups, collecting commands and their key hints, the
// rows a menu fills, and the menu in a real window driven by clicks and keys:
// picks in submenus, rows that cannot act, replacement, a rebind while open,
// and a pick after the window's root view is gone.
#include "ui/places/line_menu.h"

#include <gmock/gmock.h>

#include "ui/commands/commands_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using L = Line<int>;
using toolkit::Keystroke;
using toolkit::MenuItem;

// A line's shape as text: "a" for a row, "-" a separator, "~x" inert,
// "[label: …]" a submenu.
std::string menu_shape(const std::vector<L>& lines) {
  // Submenus recurse through this same function, so a nested list is spelled by the same rules
  // inside its brackets, and an empty submenu would read "[More: ]".
  std::string out;
  for (const L& line : lines) {
    // The space goes in only when something precedes the entry, so an empty list gives "" and the
    // expected strings need no trimming.
    if (!out.empty()) out += ' ';
    if (const auto* row = line.as_row()) out += row->id;
    else if (std::holds_alternative<L::Separator>(line.value)) out += '-';
    else if (const auto* inert = std::get_if<L::Inert>(&line.value)) out += "~" + inert->id;
    else if (const auto* sub = std::get_if<L::Submenu>(&line.value))
      out += "[" + sub->label + ": " + menu_shape(sub->lines) + "]";
  }
  return out;
}

// Takes the line by value, so the caller's copy stays as it was. The line must be a row: as_row()
// is dereferenced unchecked, and it gives null for separators, inert lines and submenus.
L with_command(L line, std::string command) {
  line.as_row()->command = std::move(command);
  return line;
}

TEST(LineMenuLines, GroupsJoinWithOneSeparatorBetweenTheNonEmptyOnes) {
  const L a = L::row("a", "A", 1), b = L::row("b", "B", 2), c = L::row("c", "C", 3);
  struct Case {
    std::vector<std::vector<L>> groups;
    std::string want;
  };
  // In the first case the empty middle group adds neither lines nor a separator, hence "a b - c"
  // and not "a b - - c". Leading and trailing empty groups leave no stray separator either.
  const std::vector<Case> cases = {
      {{{a, b}, {}, {c}}, "a b - c"},
      {{{}, {a}}, "a"},
      {{{}, {}}, ""},
      {{{a}, {}, {}}, "a"},
      {{{a, L::separator()}, {c}}, "a - - c"},  // a caller's own separator stays
  };
  for (const Case& c0 : cases) EXPECT_EQ(menu_shape(line_menu::grouped(c0.groups)), c0.want) << c0.want;
}

TEST(LineMenuLines, CommandsComeDepthFirstWithRepeats) {
  // The submenu's "y" must come out between the two "x" rows, which pins the depth-first order.
  // The inert line and the row without a command add nothing, and the second "x" is kept because
  // collapsing repeats is left to key_hints.
  const std::vector<L> lines = {
      with_command(L::row("one", "One", 1), "x"),
      L::submenu("More", {with_command(L::row("two", "Two", 2), "y"), L::inert("gone", "Gone")}),
      L::row("plain", "Plain", 3),
      with_command(L::row("again", "Again", 4), "x"),
  };
  std::vector<std::string> ids{"before"};
  line_menu::commands(lines, ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"before", "x", "y", "x"})) << "appended to what the list held";
}

TEST(LineMenuLines, HintsAskOncePerCommandAndUnboundOnesGetNone) {
  std::vector<std::string> asked;
  // Four ids go in with "tab.new" twice, so the lookup must run three times, in order of first
  // appearance. Only one lookup yields a keystroke, so the map ends with a single entry instead of
  // holding empty hints for the others.
  const line_menu::KeyHints hints =
      line_menu::key_hints({"tab.new", "unknown", "tab.new", "unbound"}, [&](std::string_view id) {
        asked.emplace_back(id);
        return id == "tab.new" ? Keystroke::parse("ctrl-t") : std::nullopt;
      });
  EXPECT_EQ(asked, (std::vector<std::string>{"tab.new", "unknown", "unbound"}));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints.at("tab.new"), *Keystroke::parse("ctrl-t"));
}

TEST(LineMenuLines, RowsCarryTheirPatternedIdsHintsAndStates) {
  std::vector<int> acted;
  Rows<int> rows;
  rows.keys = std::make_shared<const line_menu::KeyHints>(line_menu::KeyHints{{"tab.new", *Keystroke::parse("ctrl-t")}});
  rows.jig_id = std::make_shared<const LineJigId>(line_menu::pattern("strip-menu/{}"));
  // This row shares its command with the enabled "new" row, so the two items can differ only
  // through the enabled flag and not through a missing hint.
  L off = with_command(L::row("off", "Off", 2), "tab.new");
  off.as_row()->enabled = false;
  const std::vector<MenuItem> items = rows.fill({
      with_command(L::row("new", "New", 1), "tab.new"),
      with_command(L::row("unhinted", "Unhinted", 3), "tab.unbound"),
      off,
      L::separator(),
      L::inert("missing", "Missing"),
      L::submenu("More", {L::row("left/copy-path", "Copy Path", 9)}),
  });
  // Six lines make six items: the submenu's row is nested inside items[5] and not flattened into
  // the top level.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].id, "strip-menu/new");
  EXPECT_EQ(items[0].key_hint, Keystroke::parse("ctrl-t"));
  EXPECT_FALSE(items[0].disabled);
  EXPECT_FALSE(items[1].key_hint) << "a command without an entry only loses its hint";
  EXPECT_TRUE(items[1].selectable());
  EXPECT_TRUE(items[2].disabled);
  EXPECT_EQ(items[2].key_hint, Keystroke::parse("ctrl-t")) << "dimmed, the hint stays";
  EXPECT_EQ(items[3].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(items[4].id, "strip-menu/missing");
  EXPECT_EQ(items[4].label, "Missing");
  EXPECT_FALSE(items[4].selectable());
  EXPECT_FALSE(items[4].key_hint);
  ASSERT_EQ(items[5].kind, MenuItem::Kind::Submenu);
  EXPECT_EQ(items[5].label, "More");
  EXPECT_FALSE(items[5].icon);
  ASSERT_EQ(items[5].submenu.size(), 1u);
  // The id pattern reaches nested rows too, and an id that itself contains a slash is put in
  // whole.
  EXPECT_EQ(items[5].submenu[0].id, "strip-menu/left/copy-path");
}

TEST(LineMenuLines, APickWithoutItsRootViewDoesNothing) {
  int calls = 0;
  Rows<int> rows;  // a root handle that was never alive
  rows.on_act = std::make_shared<const LineHandler<int>>([&](UiRoot&, const int&, toolkit::Window&) { ++calls; });
  const std::vector<MenuItem> items = rows.fill({L::row("a", "A", 1)});
  // The action exists even though the root handle is dead. The handle is tested when the action
  // runs, not when the rows are filled, because a root can also vanish after the menu was built.
  ASSERT_TRUE(items[0].action);
  items[0].action();
  EXPECT_EQ(calls, 0);
}

// Opens a real root view for each test and records the acts that picks deliver. Tests reach the
// menu through slot(), which reads the root's SharedLine popup slot, and drive it with click() and
// key().
class LineMenus : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    held.emplace(open());
    frame(r());
  }
  // The root handle goes before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    held.reset();
    ShellTest::TearDown();
  }
  // Dereferences held, so it must not be called once a test has reset held.
  UiRoot& r() { return held->get(); }
  // Returns a reference to the slot itself, so each call sees the menu that is there now, or an
  // empty optional after a dismissal.
  std::optional<toolkit::PopupMenu>& slot() { return r().popup_menus[size_t(PopupMenuSlot::SharedLine)]; }
  // Each menu opened here gets a handler that appends to the same picked list, so acts from
  // successive menus in one test add up. Running until idle lets queued work settle before the
  // test looks at the result.
  void open_menu(std::vector<L> lines, std::string pattern = "test-menu/{}") {
    r().open_line_menu<int>(
        std::move(lines), [this](UiRoot&, const int& act, toolkit::Window&) { picked.push_back(act); }, {200, 120},
        line_menu::pattern(pattern));
    platform.run_until_idle();
  }
  // The dump path of the row whose id ends the path.
  std::string row(const std::string& id) {
    // The slash in front makes the match begin at a path component: "a" would not match a row
    // whose id merely ends in that letter.
    for (const std::string& p : dump_paths(r()))
      if (p.ends_with("/" + id)) return p;
    ADD_FAILURE() << "no row " << id << " in " << ::testing::PrintToString(dump_paths(r()));
    return {};
  }
  // Settles the work after each keystroke, so a sequence such as down, right, enter acts on the
  // state the previous key left behind.
  void key(std::string_view k) {
    platform_window(r()).simulate_keystroke(k);
    platform.run_until_idle();
  }

  // Optional so that a test can drop its root view early, as the closed-window test does.
  std::optional<toolkit::Entity<UiRoot>> held;
  std::vector<int> picked;
};

TEST_F(LineMenus, AClickedRowRunsItsActAndTheMenuClosesItself) {
  open_menu({L::row("copy-path", "Copy Path", 1), L::row("copy-name", "Copy Name", 2)});
  ASSERT_TRUE(slot());
  EXPECT_TRUE(painted(r(), "Copy Name"));
  click(r(), row("test-menu/copy-name"));
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_FALSE(slot()) << "dismissed after the pick";
  EXPECT_FALSE(painted(r(), "Copy Name"));
}

TEST_F(LineMenus, ALineOfASubmenuRunsTheSameHandlerWithItsAct) {
  open_menu({L::row("top", "Top", 1), L::submenu("More", {L::row("deep", "Deep", 7), L::row("deeper", "Deeper", 8)})});
  // By the keyboard: the menu has it from the start.
  key("down");
  // The first down lands on "Top" and the second on "More". Right then enters the submenu at its
  // first row, so enter picks "Deep" with act 7.
  key("down");
  key("right");
  key("enter");
  EXPECT_EQ(picked, std::vector<int>{7});
  EXPECT_FALSE(slot());

  // By the pointer: the submenu opens on hover, its row takes the click.
  open_menu({L::row("top", "Top", 1), L::submenu("More", {L::row("deep", "Deep", 7), L::row("deeper", "Deeper", 8)})});
  // The keys open the submenu here as well, and only the pick is a click. The 7 from the first
  // menu is still in picked, hence {7, 8} below.
  key("down");
  key("down");
  key("right");
  click(r(), row("test-menu/deeper"));
  EXPECT_EQ(picked, (std::vector<int>{7, 8}));
}

TEST_F(LineMenus, DisabledAndInertRowsTakeNeitherClicksNorEnter) {
  L off = L::row("paste", "Paste and Go", 1);
  off.as_row()->enabled = false;
  // Neither row can be selected, so down finds nothing to land on and enter has nothing to run.
  open_menu({off, L::inert("missing", "Missing Place")});
  click(r(), row("test-menu/paste"));
  click(r(), row("test-menu/missing"));
  key("down");
  key("enter");
  EXPECT_TRUE(picked.empty());
  ASSERT_TRUE(slot()) << "nothing picked, nothing closed";
  key("escape");
  EXPECT_FALSE(slot());
  EXPECT_TRUE(picked.empty());
}

TEST_F(LineMenus, ARebindShowsInTheNextOpeningOnly) {
  // The list is copied into each opening, so both menus come from identical lines and only the
  // bindings can explain a different hint.
  const std::vector<L> lines = {with_command(L::row("new-tab", "New Tab", 1), "tab.new"), L::row("plain", "Plain", 2)};
  open_menu(lines);
  ASSERT_TRUE(slot());
  // Reads the slot anew on each call, so after the second opening it reports the new menu's hint.
  const auto hint = [&] { return slot()->model().items()[0].key_hint; };
  EXPECT_EQ(hint(), Keystroke::parse("ctrl-t"));
  EXPECT_FALSE(slot()->model().items()[1].key_hint);

  (*r().key_bindings)["tab.new"] = {testing::binding_of("ctrl-shift-y")};
  // Draws a frame after the rebind, which would expose a menu that looked its hints up again while
  // drawing.
  frame(r());
  EXPECT_EQ(hint(), Keystroke::parse("ctrl-t")) << "the open menu keeps the hint it opened with";
  open_menu(lines);
  EXPECT_EQ(hint(), Keystroke::parse("ctrl-shift-y"));
}

TEST_F(LineMenus, AReplacedMenusLateDismissalLeavesItsSuccessorOpen) {
  open_menu({L::row("first", "First", 1)});
  ASSERT_TRUE(slot());
  toolkit::PopupMenu replaced = *slot();  // shares the menu's state
  open_menu({L::row("second", "Second", 2)});
  ASSERT_TRUE(slot());
  EXPECT_EQ(slot()->model().items()[0].id, "test-menu/second");
  EXPECT_FALSE(painted(r(), "First"));

  // Cancelling the kept copy plays the late dismissal: the slot already holds the second menu, so
  // clearing it without checking whose dismissal this is would close the wrong one.
  replaced.model().cancel();
  platform.run_until_idle();
  ASSERT_TRUE(slot()) << "the old menu's dismissal clears nothing";
  EXPECT_EQ(slot()->model().items()[0].id, "test-menu/second");
  EXPECT_TRUE(painted(r(), "Second"));
  key("down");
  key("enter");
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_FALSE(slot());
}

TEST_F(LineMenus, AnEmptyListOpensNothingAndLeavesAnOpenMenuAlone) {
  open_menu({});
  EXPECT_FALSE(slot());
  EXPECT_FALSE(platform_window(r()).frame_requested()) << "no redraw asked for";

  open_menu({L::row("a", "A", 1)});
  // Opening an empty list must return before it touches the slot, or it would close the menu
  // opened just above.
  open_menu({});
  ASSERT_TRUE(slot());
  EXPECT_EQ(slot()->model().items()[0].id, "test-menu/a");
}

TEST_F(LineMenus, TheMenuActsForTheFocusItTookAndScalesWithTheZoom) {
  const toolkit::FocusHandle before;
  before.focus(r().window());
  ASSERT_EQ(r().window().focused(), before.id());
  r().adaptive_zoom.factor = 1.5f;
  open_menu({L::row("a", "A", 1)});
  ASSERT_TRUE(slot());
  // Opening moves the focus to the menu, so the earlier focus has to be remembered for actions to
  // go where the user was working.
  EXPECT_EQ(slot()->action_context(), before.id());
  EXPECT_TRUE(slot()->focus_handle().is_focused(r().window())) << "the keyboard drives the menu";
  const auto level = r().window().element_bounds(row("test-menu/a"));
  ASSERT_TRUE(level);
  // With the factor at 1.5 the row must be at least 39 high.
  EXPECT_GE(level->size.height, 26 * 1.5f) << "rows grow with the zoom";
}

TEST_F(LineMenus, AnOpenMenuDoesNotKeepAClosedWindowsRootView) {
  open_menu({L::row("a", "A", 1)});
  ASSERT_TRUE(slot());
  // Copied out now because the slot disappears with the root, while the copy can still be called
  // afterwards.
  const std::function<void()> pick = slot()->model().items()[0].action;
  const toolkit::WeakEntity<UiRoot> weak = r().weak_self;
  ASSERT_TRUE(platform_window(r()).simulate_close_request());
  // Together with the close request this releases the test's own handle, so a weak handle that is
  // still alive would mean the menu or its action holds the root.
  held.reset();
  platform.run_until_idle();
  EXPECT_FALSE(weak.alive());
  pick();
  EXPECT_TRUE(picked.empty());
}

}  // namespace
}  // namespace quibra::ui
