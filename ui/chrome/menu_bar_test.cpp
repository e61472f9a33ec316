// The in-window menus on a window of the real shell: what a press and the
// pointer open, switch and close, what the rows hold once resolved, and
// that a chosen row runs its command with no menu left open.
#include <gmock/gmock.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/chrome/menu_bar.h"
#include "ui/chrome/state.h"
#include "ui/commands/keybindings.h"
#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using toolkit::MenuItem;
using Labels = std::vector<std::string>;

// Element ids of the top-level menus, counted in table order: 0 is File, 1 is Edit, 2 is View.
// Presses and presence checks here use the first id, hovers the second.
std::string top(size_t i) { return toolkit::ElementId("menu-bar-top", i).text(); }
std::string top_hit(size_t i) { return toolkit::ElementId("menu-bar-top-hit", i).text(); }

// The labels of a popup's rows, separators as "-".
Labels labels_of(const std::vector<MenuItem>& rows) {
  Labels out;
  for (const MenuItem& m : rows) out.push_back(m.kind == MenuItem::Kind::Separator ? "-" : m.label);
  return out;
}

// Looks at plain rows of this level and does not descend into submenus. The first row with the
// label wins, and null means there is none. The pointer leads into `items`, so the vector must
// outlive it.
const ResolvedItem::Item* find_row(const std::vector<ResolvedItem>& items, std::string_view label) {
  for (const ResolvedItem& i : items)
    if (const auto* row = std::get_if<ResolvedItem::Item>(&i.value); row && row->label == label) return row;
  return nullptr;
}

// Holds the window's root in an optional because it can be opened only once the settings are
// installed. A test calls start() before any other helper, since r() dereferences the optional
// unchecked.
class MenuBar : public testing::ShellTest {
 protected:
  void start(const std::string& settings_json = "{}") {
    // Settings go in before the window opens, so that its first frame is already built from them,
    // as the compact-style test needs.
    install(settings_json);
    root.emplace(open());
    platform.run_until_idle();
    // The probe's measurement takes a frame of its own.
    frame(r());
  }
  void TearDown() override {
    // The root is let go before the base class takes down the shell that it was opened on.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // A press with the pointer brought there first, or (`jump`) one that
  // lands with no move before it.
  void press(const std::string& path, bool jump = false) {
    auto b = r().window().element_bounds(path);
    // A fatal assertion leaves this helper alone, not the test that called it. The test runs on
    // after a missing element, so later failures may only follow from this one.
    ASSERT_TRUE(b) << "no element " << path;
    const toolkit::Point at{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2};
    auto& w = platform_window(r());
    // With a menu open, this move can already switch menus as a hover does, and the press would
    // then land on the button of a menu that is open. A jump leaves the press to do the switching
    // by itself.
    if (!jump) w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  void hover(const std::string& path) {
    auto b = r().window().element_bounds(path);
    ASSERT_TRUE(b) << "no element " << path;
    platform_window(r()).simulate_input(
        toolkit::MouseMoveEvent{{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}, std::nullopt, {}});
    platform.run_until_idle();
  }
  bool dumped(std::string_view id) {
    // Matches the end of a path, so a test can name an element by its own id without spelling out
    // the elements that contain it.
    return std::ranges::any_of(dump_paths(r()), [&](const std::string& p) { return p.ends_with(id); });
  }
  // Reads the popup's model and not the drawn elements. With no popup open the list is empty, so
  // calling front() on it needs an open menu.
  Labels open_labels() { return r().menu_bar_popup ? labels_of(r().menu_bar_popup->model().items()) : Labels{}; }
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(MenuBar, APressOpensSwitchesAndClosesTheTopLevelMenus) {
  start();
  ASSERT_TRUE(dumped(top(0))) << "the full bar shows in a window this wide";
  press(top(0));
  EXPECT_EQ(r().menu_bar_open, MenuKey{0});
  EXPECT_TRUE(dumped("menu-row-tab.new"));
  EXPECT_THAT(open_labels(), ::testing::Contains("Quit"));

  // Straight to Edit: the File popup's own dismissal must not close it.
  press(top(1), true);
  EXPECT_EQ(r().menu_bar_open, MenuKey{1});
  EXPECT_TRUE(dumped("menu-row-menu.editor.undo"));
  // The old row must be gone as well: the key alone would not tell a switched popup from a second
  // one laid over the first.
  EXPECT_FALSE(dumped("menu-row-tab.new"));

  // This press is both outside the popup and on the button of the open menu. A dismissal followed
  // by a fresh opening would leave key 1 set, so the key, the popup and the drawn row are all
  // checked.
  press(top(1));
  EXPECT_FALSE(r().menu_bar_open);
  EXPECT_FALSE(r().menu_bar_popup);
  EXPECT_FALSE(dumped("menu-row-menu.editor.undo"));
}

TEST_F(MenuBar, HoverSwitchesOnlyWhileAMenuIsOpen) {
  start();
  hover(top_hit(2));
  EXPECT_FALSE(r().menu_bar_open) << "hovering with every menu closed opens nothing";
  press(top(0));
  hover(top_hit(2));
  EXPECT_EQ(r().menu_bar_open, MenuKey{2});
  // The expected label is resolved afresh from the View table, so the check holds whichever row
  // comes first there. std::get throws if that first entry is a separator or a submenu.
  EXPECT_EQ(open_labels().front(), std::get<ResolvedItem::Item>(r().resolve_entries(menus::app_menu_table()[2].entries)
                                                                     .front()
                                                                     .value)
                                       .label);
}

TEST_F(MenuBar, EscapeAndAPressOutsideCloseTheMenu) {
  start();
  press(top(0));
  ASSERT_TRUE(r().menu_bar_open);
  platform_window(r()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_FALSE(r().menu_bar_open);

  press(top(0));
  ASSERT_TRUE(r().menu_bar_open);
  const toolkit::Size view = r().window().viewport_size();
  auto& w = platform_window(r());
  // A point 20 units in from the bottom right corner, away from the File popup at the other end of
  // the window. For a view of 1000 by 700 it is (980, 680).
  const toolkit::Point far{view.width - 20, view.height - 20};
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, far, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, far, {}, 1});
  platform.run_until_idle();
  EXPECT_FALSE(r().menu_bar_open);
}

TEST_F(MenuBar, AChosenRowRunsItsCommandAndLeavesNoMenuOpen) {
  start();
  // A tab that a new one does not replace, as it would an empty one.
  r().state.add_tab(compare("a", "b"), app::SessionContext::from_uri(compare("a", "b")));
  frame(r());
  // Counted after the comparison tab is added, so the one extra tab expected below can come only
  // from the chosen row.
  const size_t tabs = r().state.tabs().tabs().size();
  press(top(0));
  press("menu-row-tab.new");
  EXPECT_FALSE(r().menu_bar_open);
  EXPECT_FALSE(r().menu_bar_popup);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs + 1);
}

TEST_F(MenuBar, AMenuCommandFromTheWindowSystemClosesTheOpenMenu) {
  start();
  press(top(0));
  ASSERT_TRUE(r().menu_bar_open);
  shell->get().active_window = r().window_id();
  // The same action name and the same std::string id that entries_to_native_items() puts on the
  // New Tab row, sent without touching the popup. The popup must therefore close because of the
  // command, not because of a press.
  r().window().dispatch_action(menus::MenuCommand::kName, std::string("tab.new"));
  platform.run_until_idle();
  EXPECT_FALSE(r().menu_bar_open);
}

TEST_F(MenuBar, TheCompactButtonListsTheEightMenusInTableOrder) {
  start(R"({"workbench": {"menu_style": "compact"}})");
  EXPECT_FALSE(dumped(top(0)));
  press("title-bar-compact-menu");
  EXPECT_EQ(r().menu_bar_open, kCompactMenuKey);
  Labels names;
  for (const MenuTopLevel& m : menus::app_menu_table()) names.emplace_back(m.name);
  // Compares names and order in one go, so a menu that is missing, doubled or moved fails here.
  // The loop below then checks that none of them became a plain row.
  EXPECT_EQ(open_labels(), names);
  for (const MenuItem& m : r().menu_bar_popup->model().items()) EXPECT_EQ(m.kind, MenuItem::Kind::Submenu) << m.label;
  EXPECT_THAT(labels_of(r().menu_bar_popup->model().items().front().submenu), ::testing::Contains("New Tab"));
  press("title-bar-compact-menu");
  EXPECT_FALSE(r().menu_bar_open);
}

// The settings are left at their defaults, under which the first test finds the full bar, so the
// change to the compact button comes from the resize alone.
TEST_F(MenuBar, ANarrowWindowShowsTheCompactButtonWhateverTheStyle) {
  start();
  platform_window(r()).simulate_resize({560, 700}, 1);
  platform.run_until_idle();
  frame(r());
  EXPECT_TRUE(dumped("title-bar-compact-menu"));
  EXPECT_FALSE(dumped(top(0)));
  ASSERT_TRUE(r().menu_bar_width->width) << "the last full width stays";
}

// --- resolving ---

ActionResult succeeds(ActionContext&) { return {}; }
// When-tests with a fixed answer, so that what happens to a row depends on its descriptor and not
// on the state of the window.
CommandState disabled(const ActionContext&) { return CommandState::Disabled; }
CommandState hidden(const ActionContext&) { return CommandState::Hidden; }

constexpr MenuEntry kSep{MenuEntry::Separator{}};
constexpr MenuEntry cmd(std::string_view label, std::string_view id) { return {MenuEntry::Command{label, id, {}}}; }

TEST_F(MenuBar, HiddenAndUnknownCommandsAreLeftOutAndTheirSeparatorsWithThem) {
  start();
  auto registry = std::make_shared<CommandRegistry>();
  for (CommandDescriptor d : std::initializer_list<CommandDescriptor>{
           {.id = "t.plain", .title = "T: Plain", .action = succeeds},
           {.id = "t.greyed", .title = "T: Greyed", .when = disabled, .action = succeeds},
           {.id = "t.hidden", .title = "T: Hidden", .when = hidden, .action = succeeds},
       })
    ASSERT_TRUE(registry->register_command(d));
  // Swapped in after start(), so that rows now resolve against these three commands alone. The id
  // t.unknown is in no registry, which makes its row the unknown one.
  r().dispatcher = std::make_shared<ActionDispatcher>(registry);
  struct Case {
    const char* what;
    std::vector<MenuEntry> entries;
    Labels rows;
  };
  const Case cases[] = {
      {"a leading separator goes", {kSep, cmd("Plain", "t.plain")}, {"Plain"}},
      {"a hidden run between separators leaves one",
       {cmd("Plain", "t.plain"), kSep, cmd("Hidden", "t.hidden"), cmd("Gone", "t.unknown"), kSep,
        cmd("Greyed", "t.greyed")},
       {"Plain", "-", "Greyed"}},
      {"a trailing separator goes", {cmd("Plain", "t.plain"), kSep, cmd("Hidden", "t.hidden")}, {"Plain"}},
      {"all left out, still a menu", {cmd("Hidden", "t.hidden"), kSep}, {}},
  };
  for (const Case& c : cases) {
    std::vector<MenuItem> rows;
    // Runs both steps, resolving and then filling the popup. In the second case, dropping Hidden
    // and Gone leaves Plain, -, -, Greyed, and the separator that follows another one goes too,
    // giving Plain, -, Greyed.
    menu_bar::populate_popup_menu(rows, r().resolve_entries(c.entries), [](const ResolvedItem&) {}, 1);
    EXPECT_EQ(labels_of(rows), c.rows) << c.what;
  }
  const std::vector<ResolvedItem> resolved = r().resolve_entries(std::vector{cmd("Greyed", "t.greyed")});
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_TRUE(std::get<ResolvedItem::Item>(resolved[0].value).disabled);
  std::vector<MenuItem> rows;
  menu_bar::populate_popup_menu(rows, resolved, [](const ResolvedItem&) {}, 1);
  EXPECT_FALSE(rows[0].selectable()) << "a greyed row cannot be chosen";
}

TEST_F(MenuBar, EditingRowsShowTheirFixedShortcutsWhateverTheBindings) {
  start();
  (*r().key_bindings)["menu.editor.undo"] = {chord("ctrl+u")};
  (*r().key_bindings)["editor.undo"] = {chord("ctrl+u")};
  const std::vector<ResolvedItem> edit = r().resolve_entries(menus::app_menu_table()[1].entries);
  auto shown = [](std::vector<KeyToken> keys) { return key_tokens_to_display(keys); };
  const KeyToken ctrl = KeyToken::ctrl(), shift = KeyToken::shift();
  struct Case {
    const char* label;
    std::string shortcut;
    const char* icon;
  };
  // Undo is bound to ctrl+u above, under its menu id and its command id alike, yet the row must
  // show ctrl+z. The expected text goes through the same display function as the rows, so it does
  // not depend on how keys are spelled.
  for (const Case& c : {Case{"Undo", shown({ctrl, KeyToken::chr('z')}), "icons/undo-2.svg"},
                        Case{"Redo", shown({ctrl, shift, KeyToken::chr('z')}), "icons/redo-2.svg"},
                        Case{"Select All", shown({ctrl, KeyToken::chr('a')}), "icons/text-select.svg"}}) {
    const ResolvedItem::Item* row = find_row(edit, c.label);
    ASSERT_TRUE(row) << c.label;
    EXPECT_EQ(row->shortcut, c.shortcut) << c.label;
    EXPECT_EQ(row->icon, c.icon) << c.label;
  }
  const std::vector<ResolvedItem> file = r().resolve_entries(menus::app_menu_table()[0].entries);
  const ResolvedItem::Item* quit = find_row(file, "Quit");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->shortcut, shown({ctrl, KeyToken::chr('q')}));
  EXPECT_EQ(quit->icon, "icons/log-out.svg");
  EXPECT_TRUE(std::holds_alternative<menus::Quit>(quit->dispatch));
  // An id outside the editing rows yields an empty icon and an empty shortcut, not an error.
  EXPECT_EQ(menu_bar::editor_menu_chrome("menu.editor.other"), menu_bar::EditorChrome{});
}

TEST_F(MenuBar, RefreshShowsTheBindingChosenForTheActiveTabsKind) {
  start();
  // Searches by command id, because the Repository menu has a row labelled Refresh too. The text
  // "(no row)" keeps a missing row apart from a row that has no shortcut, which gives nullopt.
  auto refresh_shortcut = [&] {
    for (const MenuTopLevel& m : menus::app_menu_table())
      for (const ResolvedItem& i : r().resolve_entries(m.entries))
        if (const auto* row = std::get_if<ResolvedItem::Item>(&i.value))
          if (const auto* c = std::get_if<menus::MenuCommand>(&row->dispatch); c && c->id == "session.refresh")
            return row->shortcut;
    return std::optional<std::string>("(no row)");
  };
  const auto bindings = r().dispatcher->registry().effective_bindings("session.refresh", r().key_bindings.get());
  ASSERT_TRUE(bindings);
  auto expected = [&](bool explorer) {
    auto b = shown_binding("session.refresh", *bindings, kRunningOs, explorer);
    return b ? std::optional(key_tokens_to_display(b->keys)) : std::nullopt;
  };
  // Without this the test would pass even if the kind of the active tab were ignored, since both
  // expectations below would be the same.
  ASSERT_NE(expected(true), expected(false)) << "the two kinds of tab show different keys";
  r().state.add_tab(compare("a", "b"), app::SessionContext::from_uri(compare("a", "b")));
  EXPECT_EQ(refresh_shortcut(), expected(false));
  r().state.open_fresh_explorer_tab();
  ASSERT_TRUE(r().state.tabs().active_tab().context.get<app::ExplorerContext>());
  EXPECT_EQ(refresh_shortcut(), expected(true));
}

}  // namespace
}  // namespace quibra::ui
