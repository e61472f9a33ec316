// The application menus: the table against its checked-in listing, the
// window system's list built from it, the check marks on each kind of tab,
// the editing keystrokes, the toolbar's folded rows and the menu actions;
// then the rows of the window's own popups, laid out and painted in a
// headless window: sizes by scale, colours by state, hover and clicks.
#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "toolkit/components/popup_menu.h"
#include "toolkit/headless.h"
#include "ui/chrome/menus.h"
#include "ui/chrome/popup_rows.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/shell/shell_testing.h"
#include "quibra_test_paths.h"

namespace quibra::ui {
namespace {

using app::settings::HighlightMode;
using ::testing::ElementsAre;
using C = MenuCheck;

// Names a check for the listing and for failure messages: the kind's own name, an empty string for
// Plain, and the mode in brackets for SyntaxColor. The text must match the last column of the
// checked-in listing, so renaming an entry here also means editing that listing.
std::string check_name(const MenuCheck& c) {
  // Indexed by the numeric value of the kind, so the order has to be that of MenuCheck::Kind.
  static constexpr std::string_view kNames[] = {
      "",
      "MonospaceFont",
      "SoftWrap",
      "LineNumbers",
      "SizeColumn",
      "ModifiedColumn",
      "StickyHeaders",
      "DetailsShowAll",
      "DetailsHideAll",
      "RenderWhitespace",
      "MonospaceNames",
      "MenuBar",
      "SyntaxColor",
      "MaximizePanel",
      "RepositoryFocus",
      "FirstParentOnly",
      "KeepFetching",
      "MatchingContentShowAll",
      "MatchingContentCollapse",
      "MatchingItemsShowAll",
      "MatchingItemsCollapse",
      "DifferencesOnly",
      "TreeLayout",
      "ListLayout",
      "DimOff",
      "DimLines",
      "DimLinesAndBytes",
      "InlineDiffWords",
      "InlineDiffChars",
      "ImageDiffOff",
      "ImageDiffHeatMap",
      "ImageDiffOnionSkin",
      "VerticalTabs",
  };
  // VerticalTabs is the last kind, so its value plus one is the number of kinds. The assertion
  // catches a wrong count, not a wrong order: a kind inserted in the middle needs its name at the
  // same place. A kind added after VerticalTabs means changing this line and the loop bound in
  // all_checks as well.
  static_assert(std::size(kNames) == size_t(C::VerticalTabs) + 1, "a name for every check");
  std::string name(kNames[size_t(c.kind)]);
  if (c.kind == C::SyntaxColor) {
    // Indexed by the mode's numeric value, so SyntaxColor with Monochrome gives
    // "SyntaxColor(monochrome)".
    static constexpr std::string_view kModes[] = {"color", "monochrome", "off"};
    name += fmt::format("({})", kModes[size_t(c.mode)]);
  }
  return name;
}

std::string_view op_name(EditorOp op) {
  // The words follow the order of EditorOp. A new operation needs a word here too, or the index
  // runs past the end of the array.
  static constexpr std::string_view kOps[] = {"cut", "copy", "paste", "select all", "undo", "redo"};
  return kOps[size_t(op)];
}

// One line per row: menu | row | kind | label | id | check.
void list_rows(std::string_view menu, std::string_view prefix, std::span<const MenuEntry> entries,
               std::vector<std::string>& out) {
  // Counts from 1 within each list of entries. Separators take a number as well, so adding or
  // removing one renumbers the rows after it in the listing.
  size_t n = 0;
  for (const MenuEntry& e : entries) {
    // The prefix holds the numbers of the enclosing submenus: the third row inside a menu's tenth
    // row is "10.3".
    const std::string row = fmt::format("{}{}", prefix, ++n);
    std::string line;
    if (std::get_if<MenuEntry::Separator>(&e.value)) {
      line = fmt::format("{} | {} | separator |  |  |", menu, row);
    } else if (auto* c = std::get_if<MenuEntry::Command>(&e.value)) {
      line = fmt::format("{} | {} | command | {} | {} | {}", menu, row, c->label, c->id, check_name(c->check));
    } else if (auto* ed = std::get_if<MenuEntry::EditorItem>(&e.value)) {
      line = fmt::format("{} | {} | editor | {} | {} ({}) |", menu, row, ed->label, ed->id, op_name(ed->op));
    } else if (auto* q = std::get_if<MenuEntry::QuitItem>(&e.value)) {
      line = fmt::format("{} | {} | quit | {} |  |", menu, row, q->label);
    } else if (auto* os = std::get_if<MenuEntry::OsItem>(&e.value)) {
      line = fmt::format("{} | {} | os | {} | {} |", menu, row, os->label, os->action.action_name());
    } else if (auto* s = std::get_if<MenuEntry::Submenu>(&e.value)) {
      // The submenu's own line goes out before its children, which keeps the listing in the order
      // a reader meets the rows. The line already ends in a bar, so skipping the trimming below
      // loses nothing.
      out.push_back(fmt::format("{} | {} | submenu | {} |  |", menu, row, s->label));
      list_rows(menu, row + ".", s->entries, out);
      continue;
    }
    while (line.ends_with(' ')) line.pop_back();
    // Trimming matters for a command with a Plain check, whose empty last column leaves "| " at
    // the end. It becomes "|", so the checked-in listing needs no trailing spaces.
    out.push_back(std::move(line));
  }
}

// Flattens the whole table, menu after menu. Each menu starts with an empty prefix, so row numbers
// begin again at 1 and the menu name in the first column tells them apart.
std::vector<std::string> table_listing() {
  std::vector<std::string> out;
  for (const MenuTopLevel& top : menus::app_menu_table()) list_rows(top.name, "", top.entries, out);
  return out;
}

std::vector<std::string> golden_listing() {
  // A file that cannot be opened yields an empty listing rather than an error here; the test that
  // uses it catches that by its row count.
  std::ifstream in(QUIBRA_SOURCE_DIR "/ui/chrome/testdata/app_menus.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !line.starts_with('#')) out.push_back(line);
  // Empty lines and lines starting with '#' have been dropped, so an index into the result counts
  // rows and not lines of the file.
  return out;
}

// Every command id of the rows, submenus included.
void command_ids(std::span<const MenuEntry> entries, std::vector<std::string_view>& out) {
  // Only Command rows are collected, depth first. Editing rows carry pseudo-ids that no registry
  // knows, so including them would break the registration test below. The views point into the
  // menu table's strings and are not copies.
  for (const MenuEntry& e : entries) {
    if (auto* c = std::get_if<MenuEntry::Command>(&e.value)) out.push_back(c->id);
    if (auto* s = std::get_if<MenuEntry::Submenu>(&e.value)) command_ids(s->entries, out);
  }
}

TEST(MenuTable, MatchesTheCheckedInListingRowForRow) {
  const std::vector<std::string> golden = golden_listing();
  // Fatal, so a missing or cut-off listing stops the test here instead of producing one failure
  // per table row. The number has to change together with the listing when a row is added or
  // removed.
  ASSERT_EQ(golden.size(), 249u) << "the listing was read";
  const std::vector<std::string> table = table_listing();
  for (size_t i = 0; i < std::max(golden.size(), table.size()); ++i)
    EXPECT_EQ(i < table.size() ? table[i] : "<none>", i < golden.size() ? golden[i] : "<none>") << "line " << i + 1;
  std::vector<std::string_view> names;
  for (const MenuTopLevel& top : menus::app_menu_table()) names.push_back(top.name);
  EXPECT_THAT(names, ElementsAre("File", "Edit", "View", "Comparison", "Terminal", "Repository", "Tabs", "Help"));
}

TEST(MenuTable, EditHoldsOpenInTwiceTheSelectionsThenTheExplorers) {
  // Edit is found by position, the second menu; the listing test above pins that order by name.
  const MenuTopLevel& edit = menus::app_menu_table()[1];
  std::vector<std::vector<std::string_view>> open_in;
  for (const MenuEntry& e : edit.entries)
    if (auto* s = std::get_if<MenuEntry::Submenu>(&e.value); s && s->label == "Open In") {
      std::vector<std::string_view> ids;
      command_ids(s->entries, ids);
      open_in.push_back(ids);
    }
  // Must hold before the loop indexes both groups. The first submenu in table order has to be the
  // selection's and the second the explorer's, with five commands each.
  ASSERT_EQ(open_in.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string_view prefix = i == 0 ? "selection.open_in." : "explorer.open_in.";
    ASSERT_EQ(open_in[i].size(), 5u);
    for (std::string_view id : open_in[i]) EXPECT_TRUE(id.starts_with(prefix)) << id;
  }
}

TEST(MenuTable, TheWindowSystemsListCarriesEachRowsActionAndChecksOnlyWhatItIsTold) {
  const std::vector<toolkit::AppMenu> off = menus::app_menus();
  // Marks each check that is not Plain without asking a tab or the settings, so the marks counted
  // below come from the table alone.
  const std::vector<toolkit::AppMenu> on = menus::app_menus_checked([](const MenuCheck& c) { return c.kind != C::Plain; });
  ASSERT_EQ(off.size(), 8u);
  ASSERT_EQ(on.size(), 8u);
  using Item = toolkit::AppMenuItem;
  size_t checked = 0, unchecked_off = 0, actions = 0;
  // Walks both lists in step and descends into submenus. Both are built from one table, so they
  // must have the same shape at each level. A fatal assertion in here leaves only the current call
  // of the lambda, not the whole test.
  std::function<void(const std::vector<Item>&, const std::vector<Item>&)> walk = [&](const std::vector<Item>& a,
                                                                                     const std::vector<Item>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_FALSE(a[i].checked) << a[i].label << ": built with every check off";
      unchecked_off += !a[i].checked;
      checked += b[i].checked;
      if (a[i].kind == Item::Kind::Submenu) walk(a[i].items, b[i].items);
      if (a[i].kind == Item::Kind::Action) ++actions;
    }
  };
  for (size_t m = 0; m < 8; ++m) walk(off[m].items, on[m].items);
  // The rows of the table that carry a check other than Plain.
  EXPECT_EQ(checked, 34u);
  // Items of kind Action at every depth. Submenu headings and separators are of other kinds and
  // add nothing, though the actions inside a submenu do count.
  EXPECT_EQ(actions, 199u);

  // File: a command row, the quit row; Edit: an editing row with its role.
  const std::vector<Item>& file = off[0].items;
  EXPECT_EQ(file[0].label, "New Tab");
  EXPECT_EQ(file[0].action, menus::MenuCommand::kName);
  // any_cast to a value throws unless exactly a std::string is stored, so this pins the payload's
  // type as well as its text. The menu bar test further down passes the same type when it
  // dispatches MenuCommand.
  EXPECT_EQ(std::any_cast<std::string>(file[0].data), "tab.new");
  EXPECT_EQ(file[4].kind, Item::Kind::Separator);
  EXPECT_EQ(file.back().label, "Quit");
  EXPECT_EQ(file.back().action, menus::Quit::kName);
  // The fixed positions in the Edit menu count separators and submenus, so inserting a row above
  // Copy or Lines moves these indices as well as the listing's numbers.
  const Item& copy = off[1].items[6];
  EXPECT_EQ(copy.label, "Copy");
  EXPECT_EQ(copy.role, Item::EditRole::Copy);
  EXPECT_EQ(std::any_cast<std::string>(copy.data), "menu.editor.copy");
  const Item& lines = off[1].items[9];
  EXPECT_EQ(lines.kind, Item::Kind::Submenu);
  EXPECT_EQ(lines.label, "Lines");
  EXPECT_EQ(lines.items.size(), 10u);
  // An operating-system row, for the systems that have them.
  const MenuEntry os_rows[] = {{MenuEntry::OsItem{"Hide Quibra", OsMenuAction::Hide}}};
  // The check function is empty, and calling an empty std::function throws. Converting an
  // operating-system row therefore must not ask for a check.
  const std::vector<Item> os = menus::entries_to_native_items(os_rows, {});
  ASSERT_EQ(os.size(), 1u);
  EXPECT_EQ(os[0].action, "menu::Hide");
}

TEST(MenuTable, OsRowsAndTheirKeys) {
  struct Case {
    OsMenuAction action;
    std::string_view name;
    std::optional<std::vector<KeyToken>> keys;
  };
  // The tokens are compared in order, modifiers first and the letter last. A row without a key
  // must answer nullopt; an empty vector would not compare equal to it.
  const Case cases[] = {
      {OsMenuAction::Minimize, "menu::Minimize", std::vector{KeyToken::cmd(), KeyToken::named("m")}},
      {OsMenuAction::Zoom, "menu::Zoom", std::nullopt},
      {OsMenuAction::BringAllToFront, "menu::BringAllToFront", std::nullopt},
      {OsMenuAction::Hide, "menu::Hide", std::vector{KeyToken::cmd(), KeyToken::named("h")}},
      {OsMenuAction::HideOthers, "menu::HideOthers",
       std::vector{KeyToken::cmd(), KeyToken::alt(), KeyToken::named("h")}},
      {OsMenuAction::ShowAll, "menu::ShowAll", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.action.action_name(), c.name);
    EXPECT_EQ(c.action.keys(), c.keys) << c.name;
  }
  // The letter is a named key and is displayed as written, hence the lower-case "h" after the
  // capitalised modifiers.
  EXPECT_EQ(key_tokens_to_display(*OsMenuAction(OsMenuAction::HideOthers).keys()), "Cmd + Alt + h");
}

TEST(MenuEditorKeys, OnlyThePlatformKeyWithOneLetterStandsForAnEditingRow) {
  struct Case {
    toolkit::Modifiers modifiers;
    std::string key;
    std::optional<std::string_view> row;
  };
  const toolkit::Modifiers super{.platform = true};
  const toolkit::Modifiers super_shift{.shift = true, .platform = true};
  // The letter's case does not count, only the Shift flag: Super with "Z" is undo, and it takes
  // Super, Shift and "z" to get redo. Shift with any other letter stands for no row, and neither
  // does a key text of two characters or none, even when it begins with a known letter.
  const Case cases[] = {
      {super_shift, "a", std::nullopt},
      {super_shift, "z", "menu.editor.redo"},
      {super, "Z", "menu.editor.undo"},
      {super, "a", "menu.editor.select_all"},
      {super, "c", "menu.editor.copy"},
      {super, "v", "menu.editor.paste"},
      {super, "x", "menu.editor.cut"},
      {super, "y", std::nullopt},
      {{.control = true, .platform = true}, "c", std::nullopt},
      {{.alt = true, .platform = true}, "c", std::nullopt},
      {{.platform = true, .function = true}, "c", std::nullopt},
      {{.control = true}, "c", std::nullopt},
      {super, "za", std::nullopt},
      {super, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const toolkit::Keystroke k{c.modifiers, c.key, std::nullopt};
    // The result is the row's pseudo-id, the same text that editor_op_id gives and that the row
    // carries as its payload.
    EXPECT_EQ(menus::editor_menu_item_for_keystroke(k), c.row) << k.text();
  }
}

TEST(MenuFold, TheToolbarsTwelveFoldedRows) {
  struct Case {
    std::string_view id;
    std::string_view label;
    MenuCheck check;
  };
  // The two layout rows and the six editor toggles carry a check; the four rows whose labels end
  // in an ellipsis carry Plain.
  const Case cases[] = {
      {"view.text.menu", "Text…", C::Plain},
      {"view.sort.menu", "Sort…", C::Plain},
      {"view.layout.tree", "Tree Layout", C::TreeLayout},
      {"view.layout.list", "List Layout", C::ListLayout},
      {"view.matching.menu", "Matching Content…", C::Plain},
      {"view.matching_items.menu", "Matching Items…", C::Plain},
      {"editor.gutter.toggle", "Line Numbers", C::LineNumbers},
      {"editor.soft_wrap.toggle", "Soft Wrap", C::SoftWrap},
      {"editor.whitespace.toggle", "Render Whitespace", C::RenderWhitespace},
      {"editor.size_column.toggle", "Size Column", C::SizeColumn},
      {"editor.sticky_headers.toggle", "Sticky Item Headers", C::StickyHeaders},
      {"editor.modified_column.toggle", "Modified Column", C::ModifiedColumn},
  };
  for (const Case& c : cases) {
    const std::optional<MenuEntry> e = menus::toolbar_fold_entry(c.id);
    ASSERT_TRUE(e) << c.id;
    // Command's equality covers the label, the id and the check, so a folded row with the right
    // name but a missing mark fails here.
    EXPECT_EQ(e->value, (MenuEntry{MenuEntry::Command{c.label, c.id, c.check}}.value)) << c.id;
  }
  // The lookup takes whole ids only: a shorter id, or one with a trailing space, finds nothing.
  for (std::string_view id : {"view.unknown", "view.sort", "view.sort.menu ", "editor.columns.cycle"})
    EXPECT_FALSE(menus::toolbar_fold_entry(id)) << id;
}

TEST(MenuActions, TheTwoThatCarryTextRefuseJsonTheUnitActionsIgnoreIt) {
  // Holds both members that the two text-carrying actions would need, "id" and "link", so the
  // refusals below cannot be put down to a missing member.
  const base::json::Value argument = *base::json::parse(R"({"id": "tab.new", "link": "quibc://compare"})");
  for (auto [name, error] : {std::pair{"menu::MenuCommand", "menu::MenuCommand cannot be built from JSON"},
                             std::pair{"menu::OpenRecent", "menu::OpenRecent cannot be built from JSON"}}) {
    // The refusal and its message must be the same with a usable-looking object and with a
    // default-constructed value, since the argument plays no part in it.
    for (const base::json::Value& arg : {argument, base::json::Value()}) {
      const auto built = menus::action_from_json(name, arg);
      ASSERT_FALSE(built) << name;
      EXPECT_EQ(built.error(), error);
    }
  }
  for (std::string_view name : {"menu::Quit", "menu::Hide", "menu::HideOthers", "menu::ShowAll", "menu::Minimize",
                                "menu::Zoom", "menu::BringAllToFront", "menu::DockNewWindow"}) {
    // An object, a default value and a number all give the same action, and its name leads back to
    // the name it was built from.
    for (const base::json::Value& arg : {argument, base::json::Value(), base::json::Value(7)}) {
      const auto built = menus::action_from_json(name, arg);
      ASSERT_TRUE(built) << name;
      EXPECT_EQ(menus::action_name(*built), name);
    }
  }
  EXPECT_FALSE(menus::action_from_json("menu::Nothing", {}));
  // Equal by type, and by payload for the command.
  EXPECT_EQ(menus::MenuAction(menus::MenuCommand{"tab.new"}), menus::MenuAction(menus::MenuCommand{"tab.new"}));
  EXPECT_NE(menus::MenuAction(menus::MenuCommand{"tab.new"}), menus::MenuAction(menus::MenuCommand{"tab.close"}));
  // Both structs are empty, so only the variant's active alternative tells them apart.
  EXPECT_NE(menus::MenuAction(menus::Hide{}), menus::MenuAction(menus::HideOthers{}));
}

// --- over the real shell ---

class MenuChecks : public testing::ShellTest {
 protected:
  // The order matters: the base fixture first, then the installation, then the window. Running
  // until idle lets the work queued by opening finish before a test changes settings or counts
  // menu lists.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    platform.run_until_idle();
  }
  // Undoes SetUp in reverse: the handle on the window's root is given up while the base fixture's
  // platform and shell are still there.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // Valid only between SetUp and TearDown, as it dereferences the optional that they fill and
  // reset.
  UiRoot& r() { return root->get(); }
  // The tests count on the new tab becoming the active one, because is_checked reads the active
  // tab.
  app::TabId add(app::QuibraURI link) { return r().state.add_tab(link, app::SessionContext::from_uri(link)); }
  // Every check as the active tab reads it now.
  std::vector<std::pair<std::string, bool>> all_checks() {
    // Gives 35 results: 32 kinds with one entry each and SyntaxColor with three, one per mode.
    // They follow the enum's order, which the expected rows in the test below must keep.
    std::vector<std::pair<std::string, bool>> out;
    for (uint8_t k = 0; k <= uint8_t(C::VerticalTabs); ++k) {
      // The braces turn the number into a Kind without a cast; that works because Kind has uint8_t
      // as its fixed underlying type.
      const C check(C::Kind{k});
      if (check.kind != C::SyntaxColor) {
        out.emplace_back(check_name(check), check.is_checked(r()));
        continue;
      }
      for (HighlightMode m : {HighlightMode::Color, HighlightMode::Monochrome, HighlightMode::Off})
        out.emplace_back(check_name(C::syntax_color(m)), C::syntax_color(m).is_checked(r()));
    }
    return out;
  }
  // Optional because there is no window to refer to until SetUp has opened one.
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(MenuChecks, EveryCommandOfTheTableIsRegistered) {
  std::vector<std::string_view> ids;
  for (const MenuTopLevel& top : menus::app_menu_table()) command_ids(top.entries, ids);
  // A row fires its command by id, so an id the registry does not know would leave a row that
  // leads nowhere.
  const CommandRegistry& registry = *shell->get().commands;
  // The terminal's group is the one still to come; its rows wait for it.
  const bool terminal_group = std::ranges::any_of(
      registry.order(), [](std::string_view id) { return id.starts_with("terminal."); });
  // Gathers the unknown ids instead of stopping at the first, so one run names them all. Terminal
  // ids are excused only while the registry has no command of that group; once a single one is
  // registered, each terminal row must resolve.
  std::vector<std::string_view> missing;
  for (std::string_view id : ids)
    if (!registry.find(id) && (terminal_group || !id.starts_with("terminal."))) missing.push_back(id);
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

TEST_F(MenuChecks, ANewWindowHandsOverTheListWithNoCheckWhateverTheSettings) {
  r().settings.update([](app::settings::Settings& s) {
    s.workbench.vertical_tabs = true;
    s.editor.show_whitespace = true;
  });
  // Shows that the settings really switch a mark on. Without this, finding no marks in the list
  // below would prove little.
  ASSERT_TRUE(C(C::VerticalTabs).is_checked(r()));
  const int sets = platform.app_menu_sets;
  // Kept in a variable so that the second window's handle lives until the end of the test. Opening
  // it must hand the platform exactly one more list.
  auto second = open();
  platform.run_until_idle();
  EXPECT_EQ(platform.app_menu_sets, sets + 1);
  ASSERT_EQ(platform.app_menus().size(), 8u);
  // Counts marks through submenus; an item without children adds only its own. It is a
  // std::function with a written-out type because the lambda calls itself by name.
  std::function<size_t(const std::vector<toolkit::AppMenuItem>&)> marks = [&](const auto& items) {
    size_t n = 0;
    for (const toolkit::AppMenuItem& i : items) n += i.checked + marks(i.items);
    return n;
  };
  for (const toolkit::AppMenu& m : platform.app_menus()) EXPECT_EQ(marks(m.items), 0u) << m.name;
}

TEST_F(MenuChecks, TheMenuBarRowTogglesTheStyleAndItsCheckFollows) {
  using app::settings::WindowMenuStyle;
  // Both rounds depend on starting from MenuBar: the first toggle must give Compact and the second
  // must lead back.
  ASSERT_EQ(r().settings.snapshot().workbench.menu_style, WindowMenuStyle::MenuBar);
  EXPECT_TRUE(C(C::MenuBar).is_checked(r()));
  for (WindowMenuStyle after : {WindowMenuStyle::Compact, WindowMenuStyle::MenuBar}) {
    // What the row fires, run by the next frame.
    r().window().dispatch_action(menus::MenuCommand::kName, std::string("view.menu_bar.toggle"));
    // Dispatching only queues the action. Without this the settings would still hold the old style
    // when they are read.
    platform.run_until_idle();
    EXPECT_EQ(r().settings.snapshot().workbench.menu_style, after);
    EXPECT_EQ(C(C::MenuBar).is_checked(r()), after == WindowMenuStyle::MenuBar);
  }
}

TEST_F(MenuChecks, EachKindOfTabAnswersWithItsOwnValuesOrTheSettings) {
  // The settings are the fallback for a tab without a value of its own, so each is set opposite to
  // what the compare or explorer tab gets below. Soft wrap, for example, is off here and on in
  // those two tabs: a true result can only have come from the tab.
  r().settings.update([](app::settings::Settings& s) {
    s.font.monospace = false;
    s.font.monospace_names = true;
    s.editor.soft_wrap = false;
    s.editor.show_gutter = true;
    s.editor.show_size_column = false;
    s.editor.show_modified_column = true;
    s.editor.sticky_headers = false;
    s.editor.show_whitespace = true;
    // The two modes differ so that the row that is marked tells which one was read. No editor has
    // the keyboard in this test, so the viewing mode, monochrome, must win on each tab.
    s.editor.highlight_view = HighlightMode::Monochrome;
    s.editor.highlight_edit = HighlightMode::Off;
    s.editor.dim_scope = app::settings::DimScope::Lines;
    s.editor.inline_diff = app::settings::InlineDiffSetting::Chars;
    s.workbench.menu_style = app::settings::WindowMenuStyle::Compact;
    s.workbench.vertical_tabs = true;
  });
  // The panel is both open and maximized here, and the maximize row is then marked on each of the
  // four tabs, whatever their kind.
  r().workbench.open = true;
  r().workbench.maximized = true;

  // Each kind's tab with values of its own where it has them, each unlike
  // the settings'.
  const app::TabId cmp = add(compare("a", "b"));
  // The values have to be in place before all_checks runs, and that call has to come before the
  // next tab is added, since it reads only the active tab.
  CompareTabState& c = r().compare_tabs[cmp];
  c.stage.soft_wrap = true;
  c.show_size_column = true;
  c.show_modified_column = false;
  c.stage.aligned.list_layout = true;
  // The tab stores a fold mode and not the setting, so the setting goes through the same
  // conversion as in the matching test below.
  c.stage.aligned.fold_mode = session_toolbar::elision_mode(app::settings::MatchingDisplaySetting::Collapse);
  c.stage.aligned.set_matching_items(uint8_t(app::settings::MatchingItemsDisplaySetting::Collapse), 1);
  c.stage.aligned.image_diff = uint8_t(app::settings::ImageDiffSetting::OnionSkin);
  std::vector<std::pair<std::string, bool>> compare_checks = all_checks();

  add(app::QuibraURI{app::QuibraURI::Explore{folder("l"), folder("r")}});
  ExplorerTabState& e = r().explorer_tabs[r().state.tabs().active_tab().id];
  e.soft_wrap = true;
  // Size column on and modified column off, the reverse of the settings. The two therefore show up
  // swapped against the repository and settings tabs in the expected rows.
  e.columns = ViewColumns{true, false};
  std::vector<std::pair<std::string, bool>> explorer_checks = all_checks();

  add(app::QuibraURI{app::QuibraURI::Repo{folder("repo")}});
  // The subscript is there for its effect: on a map it inserts a default state when there is none.
  // The tab then has a state but no column or wrap values set here, and its expected results are
  // those of the settings.
  r().repository_tabs[r().state.tabs().active_tab().id];
  std::vector<std::pair<std::string, bool>> repository_checks = all_checks();

  add(app::QuibraURI{app::QuibraURI::Settings{}});
  // Nothing is stored for this tab, so the column shows the plain fallback: rows backed by
  // settings follow them, while the layout, matching and image rows stay unmarked.
  std::vector<std::pair<std::string, bool>> settings_checks = all_checks();

  struct Row {
    std::string check;
    bool compare, explorer, repository, settings;
  };
  // One row per result of all_checks, in the same order. A kind added to the enum needs its row at
  // the same place, or later rows are compared with the wrong check.
  const Row rows[] = {
      {"", false, false, false, false},
      {"MonospaceFont", false, false, false, false},
      {"SoftWrap", true, true, false, false},
      {"LineNumbers", true, true, true, true},
      {"SizeColumn", true, true, false, false},
      {"ModifiedColumn", false, false, true, true},
      {"StickyHeaders", false, false, false, false},
      // No view shows details on every row: "Hide All" holds the mark.
      {"DetailsShowAll", false, false, false, false},
      {"DetailsHideAll", true, true, true, true},
      {"RenderWhitespace", true, true, true, true},
      {"MonospaceNames", true, true, true, true},
      {"MenuBar", false, false, false, false},
      {"SyntaxColor(color)", false, false, false, false},
      {"SyntaxColor(monochrome)", true, true, true, true},
      {"SyntaxColor(off)", false, false, false, false},
      {"MaximizePanel", true, true, true, true},
      // The repository view's focus, first-parent and fetch values are
      // still to come: unchecked on every tab.
      {"RepositoryFocus", false, false, false, false},
      {"FirstParentOnly", false, false, false, false},
      {"KeepFetching", false, false, false, false},
      {"MatchingContentShowAll", false, false, false, false},
      {"MatchingContentCollapse", true, false, false, false},
      {"MatchingItemsShowAll", false, false, false, false},
      {"MatchingItemsCollapse", true, false, false, false},
      {"DifferencesOnly", false, false, false, false},
      {"TreeLayout", false, false, false, false},
      {"ListLayout", true, false, false, false},
      {"DimOff", false, false, false, false},
      {"DimLines", true, true, true, true},
      {"DimLinesAndBytes", false, false, false, false},
      {"InlineDiffWords", false, false, false, false},
      {"InlineDiffChars", true, true, true, true},
      {"ImageDiffOff", false, false, false, false},
      {"ImageDiffHeatMap", false, false, false, false},
      {"ImageDiffOnionSkin", true, false, false, false},
      {"VerticalTabs", true, true, true, true},
  };
  // Checking one list is enough, as the four come from the same loop and have equal lengths. It is
  // fatal because the loop below indexes them by the expected rows.
  ASSERT_EQ(std::size(rows), compare_checks.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    // Compares the name together with the mark, so a row in the wrong place fails even if its mark
    // happens to agree.
    EXPECT_EQ(compare_checks[i], std::pair(row.check, row.compare)) << "compare tab";
    EXPECT_EQ(explorer_checks[i], std::pair(row.check, row.explorer)) << "explorer tab";
    EXPECT_EQ(repository_checks[i], std::pair(row.check, row.repository)) << "repository tab";
    EXPECT_EQ(settings_checks[i], std::pair(row.check, row.settings)) << "settings tab";
  }
}

TEST_F(MenuChecks, TheLayoutAndMatchingChecksFollowTheCompareTabsOwnValues) {
  const app::TabId tab = add(compare("a", "b"));
  // A reference into the tab's stored state, so the changes below reach the menu checks directly.
  // It must not be used once the state is erased near the end of the test.
  CompareTabState& c = r().compare_tabs[tab];
  using app::settings::MatchingDisplaySetting;
  using app::settings::MatchingItemsDisplaySetting;
  // The two layout rows read one flag in opposite senses, so exactly one is marked: with
  // list_layout false the tree row is, with true the list row.
  for (bool list : {false, true}) {
    c.stage.aligned.list_layout = list;
    EXPECT_EQ(C(C::TreeLayout).is_checked(r()), !list);
    EXPECT_EQ(C(C::ListLayout).is_checked(r()), list);
    // The folded toolbar row carries the same check.
    const auto folded = menus::toolbar_fold_entry("view.layout.tree");
    EXPECT_EQ(std::get<MenuEntry::Command>(folded->value).check.is_checked(r()), !list);
  }
  struct Items {
    MatchingItemsDisplaySetting mode;
    bool show_all, collapse, differences_only;
  };
  // Preview has none of these three checks, so choosing it leaves all three rows unmarked. The
  // other modes mark exactly one row each.
  for (Items i : {Items{MatchingItemsDisplaySetting::Show, true, false, false},
                  Items{MatchingItemsDisplaySetting::Preview, false, false, false},
                  Items{MatchingItemsDisplaySetting::Collapse, false, true, false},
                  Items{MatchingItemsDisplaySetting::DifferencesOnly, false, false, true}}) {
    c.stage.aligned.set_matching_items(uint8_t(i.mode), 1);
    EXPECT_EQ(C(C::MatchingItemsShowAll).is_checked(r()), i.show_all) << int(i.mode);
    EXPECT_EQ(C(C::MatchingItemsCollapse).is_checked(r()), i.collapse) << int(i.mode);
    EXPECT_EQ(C(C::DifferencesOnly).is_checked(r()), i.differences_only) << int(i.mode);
  }
  for (MatchingDisplaySetting m :
       {MatchingDisplaySetting::Show, MatchingDisplaySetting::Preview, MatchingDisplaySetting::Collapse}) {
    // Preview again marks neither row; Show and Collapse mark one each.
    c.stage.aligned.fold_mode = session_toolbar::elision_mode(m);
    EXPECT_EQ(C(C::MatchingContentShowAll).is_checked(r()), m == MatchingDisplaySetting::Show);
    EXPECT_EQ(C(C::MatchingContentCollapse).is_checked(r()), m == MatchingDisplaySetting::Collapse);
  }
  // A compare tab whose state is gone reads as unchecked.
  r().compare_tabs.erase(tab);
  // The tab is still active but has no state to read. The checks must come out false and not fall
  // back to a default, so neither layout row is marked even though one of them was in the loops
  // above.
  for (C check : {C(C::TreeLayout), C(C::ListLayout), C(C::MatchingItemsShowAll), C(C::ImageDiffOff)})
    EXPECT_FALSE(check.is_checked(r())) << check_name(check);
}

TEST_F(MenuChecks, SyntaxColorFollowsTheEditModeWhileAnEditorOfTheActiveTabHasTheKeyboard) {
  // Two different modes, so the marked row shows which of them the check has read.
  r().settings.update([](app::settings::Settings& s) {
    s.editor.highlight_edit = HighlightMode::Off;
    s.editor.highlight_view = HighlightMode::Color;
  });
  // Opened first so that the second tab ends up active; this one then serves as the tab whose
  // caret must not count.
  const app::TabId other = add(compare("c", "d"));
  const app::TabId tab = add(compare("a", "b"));
  // Lists the modes whose row is marked. Comparing it with a single element also proves that the
  // other two are unmarked.
  auto shown = [&] {
    std::vector<HighlightMode> out;
    for (HighlightMode m : {HighlightMode::Color, HighlightMode::Monochrome, HighlightMode::Off})
      if (C::syntax_color(m).is_checked(r())) out.push_back(m);
    return out;
  };
  EXPECT_THAT(shown(), ElementsAre(HighlightMode::Color));
  r().editor.text_focus = EditorFocus{tab, 0, {}};
  EXPECT_THAT(shown(), ElementsAre(HighlightMode::Off));
  // A caret in another tab is not this tab's editing.
  r().editor.text_focus = EditorFocus{other, 0, {}};
  EXPECT_THAT(shown(), ElementsAre(HighlightMode::Color));
  // The text caret is cleared before the hex caret is set, so the next result can only come from
  // the hex editor's focus.
  r().editor.text_focus.reset();
  r().editor.hex_focus = HexFocus{.cursor = {}, .focus = EditorFocus{tab, 1, {}}};
  EXPECT_THAT(shown(), ElementsAre(HighlightMode::Off));
  r().editor.hex_focus.reset();
  EXPECT_THAT(shown(), ElementsAre(HighlightMode::Color));
}

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui::popup_rows_tests {
namespace {

using namespace toolkit;

Theme light_rows_theme() { return Theme::from_config(*default_light_theme()); }

// The colour the frame painted the text `label` in.
std::optional<Rgba> ink_of(HeadlessWindow& h, std::string_view label) {
  // Takes the first painted line whose whole text equals the label, and the colour of its first
  // run. A label that was not painted gives nullopt, which equals no colour, so an equality check
  // on it fails cleanly.
  for (const auto& item : h.scene().items())
    if (const auto* t = std::get_if<TextPaint>(&item.primitive); t && t->line->text == label && !t->run_colors.empty())
      return t->run_colors.front();
  return std::nullopt;
}

// Whether the frame painted a background quad over `box`.
bool filled(HeadlessWindow& h, Bounds box) {
  // The quad must match the box exactly in position and size, and have some opacity. A fully
  // transparent background therefore counts as not filled.
  for (const auto& item : h.scene().items())
    if (const auto* q = std::get_if<Quad>(&item.primitive);
        q && q->background.a > 0 && q->bounds.origin == box.origin && q->bounds.size == box.size)
      return true;
  return false;
}

TEST(ContextMenuRows, SizeFollowsTheScaleAndTheRadiusIsCappedByTheTheme) {
  const Theme theme = light_rows_theme();
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    HeadlessWindow h(
        [&](Window&) {
          // The fixed column of 200 gives the row a known width that does not grow with the scale;
          // only the height and the padding do. The inner id makes the label reachable as
          // "row/label".
          return into_any(div().size_full().flex_col().child(div().w(px(200)).child(context_menu::menu_row_with(
              "row", into_any(div().id("label").child(text("Copy"))), true, false, {}, nullptr, scale, theme))));
        },
        {400, 300});
    h.settle();
    const Bounds row = h.bounds_of("row"), label = h.bounds_of("row/label");
    // At scale 1.5 the row is 39 high and the label starts 12 from its left edge, against 26 and 8
    // at scale 1.
    EXPECT_FLOAT_EQ(row.size.height, 26 * scale);
    EXPECT_FLOAT_EQ(row.size.width, 200);
    EXPECT_FLOAT_EQ(label.origin.x - row.origin.x, 8 * scale);
    // Hovered, the background shows the radius.
    h.move_to(h.center_of("row"));
    for (const auto& item : h.scene().items())
      if (const auto* q = std::get_if<Quad>(&item.primitive); q && q->bounds.size == row.size)
        EXPECT_FLOAT_EQ(q->corner_radii.top_left, std::min(theme.radius, 8 * scale));
  }
}

TEST(ContextMenuRows, ADisabledRowIsMutedAndInertAndADangerRowKeepsItsColourOnHover) {
  const Theme theme = light_rows_theme();
  struct Case {
    const char* label;
    bool enabled, danger;
    Rgba ink, hovered_ink;
    bool hover_fill;
    int clicks;
  } cases[] = {
      {"Plain", true, false, theme.colors.foreground, theme.colors.accent_foreground, true, 1},
      {"Delete", true, true, theme.colors.danger_background, theme.colors.danger_background, true, 1},
      {"Gone", false, true, theme.colors.muted_foreground, theme.colors.muted_foreground, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the window because the click handler holds a reference to it.
    int clicks = 0;
    HeadlessWindow h(
        [&](Window&) {
          return into_any(div().size_full().flex_col().child(div().w(px(200)).child(context_menu::menu_row(
              "row", c.label, c.enabled, c.danger, {}, [&](const ClickEvent&, Window&) { ++clicks; }, 1, theme))));
        },
        {400, 300});
    h.settle();
    // Read before the pointer moves; the same text is read again after the hover has been painted.
    EXPECT_EQ(ink_of(h, c.label), c.ink);
    h.move_to(h.center_of("row"));
    // Lets the hover reach the painted frame, since ink_of and filled read the scene and not the
    // row's state.
    h.settle();
    EXPECT_EQ(ink_of(h, c.label), c.hovered_ink);
    EXPECT_EQ(filled(h, h.bounds_of("row")), c.hover_fill);
    h.click("row");
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST(ContextMenuRows, ATrailingElementFollowsTheLabelAndTheSeparatorReachesThroughThePadding) {
  const Theme theme = light_rows_theme();
  HeadlessWindow h(
      [&](Window&) {
        // The popup's padding is a quarter rem on each side and lies within its width of 200. At a
        // rem of 16, for example, that leaves 192 for the row, while the separator must still
        // cover the full 200.
        return into_any(div().size_full().flex_col().child(
            div().id("popup").w(px(200)).p(rems(0.25f)).flex_col()
                .child(context_menu::menu_row("row", "Copy", true, false, into_any(div().id("tail").w(px(20)).h(px(10))),
                                              nullptr, 1, theme))
                .child(context_menu::menu_separator(1, theme))));
      },
      {400, 300});
  h.settle();
  // The 8 is the row's left padding at scale 1, so the trailing element has to start beyond the
  // point where the label begins.
  EXPECT_GT(h.bounds_of("row/tail").origin.x, h.bounds_of("row").origin.x + 8);
  const float rem = h.window().current_rem();
  EXPECT_FLOAT_EQ(h.bounds_of("popup").size.width, 200);
  // The rule is wider than the row by the popup's padding on both sides.
  Bounds rule{};
  // The separator has no id to look up, so it is recognised by its bottom border of 2 at scale 1.
  // If none is painted, the rule keeps its zero size and the width check fails.
  for (const auto& item : h.scene().items())
    if (const auto* q = std::get_if<Quad>(&item.primitive); q && q->border_widths.bottom == 2) rule = q->bounds;
  EXPECT_FLOAT_EQ(rule.size.width, 200);
  EXPECT_FLOAT_EQ(rule.origin.x, h.bounds_of("popup").origin.x);
  EXPECT_GT(rem, 0);
}

TEST(PopupRowLook, OnlyCheckableEntriesGetTheColumnAndADisabledDangerEntryIsNotRed) {
  const Theme theme = light_rows_theme();
  const RowLook look = RowLook::of(theme, 1);
  // The heading has to stay first, because index 0 stands for it in the model checks at the end.
  std::vector<MenuItem> items;
  items.push_back(look.heading("Sort"));
  items.push_back(look.row("Checked", std::nullopt, RowCheck::Checked, true, false, {}, nullptr));
  items.push_back(look.row("Unchecked", std::nullopt, RowCheck::Unchecked, true, false, {}, nullptr));
  items.push_back(look.row("Plain", std::nullopt, RowCheck::None, true, false, {}, nullptr));
  items.push_back(look.row("Erase", std::nullopt, RowCheck::None, false, true, {}, nullptr));
  items.push_back(look.row("Remove", std::nullopt, RowCheck::None, true, true, {}, nullptr));
  // The popup takes over the entries here, so later checks read them through menu.model(). It is
  // declared before the window because the frame callback uses it each time it renders.
  PopupMenu menu("menu", std::move(items), {10, 10});
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); }, {400, 400});
  h.settle();
  // Keyed by the painted text, so each entry needs a label of its own. Subscripting a label that
  // was not painted would give 0 and not an error.
  std::map<std::string, float> text_x;
  for (const auto& item : h.scene().items())
    if (const auto* t = std::get_if<TextPaint>(&item.primitive)) text_x[t->line->text] = t->origin.x;
  EXPECT_FLOAT_EQ(text_x["Checked"], text_x["Unchecked"]) << "labels of checkable entries line up";
  // The plain entry's label starts without the check column. Half a unit is allowed for rounding,
  // so the checkable label must lie more than 13.5 further right.
  EXPECT_GT(text_x["Checked"], text_x["Plain"] + 14 - 0.5f) << "the column is 14 wide plus the gap";
  EXPECT_NE(ink_of(h, "Erase"), theme.colors.danger_background);
  EXPECT_EQ(ink_of(h, "Remove"), theme.colors.danger_background);
  EXPECT_EQ(ink_of(h, "Sort"), theme.colors.muted_foreground);
  EXPECT_FALSE(menu.model().items()[0].selectable()) << "a heading is never chosen";
  // Hovering the heading highlights nothing.
  h.move_to({text_x["Sort"] + 2, h.bounds_of("menu/level[0]").origin.y + 8});
  // No highlight at all is fine, and so is one on another entry; only entry 0, the heading, is
  // ruled out.
  EXPECT_FALSE(menu.model().highlighted(0).has_value() && *menu.model().highlighted(0) == 0);
}

TEST(PopupRowLook, AHeadingAndADisabledEntryCannotBeChosenAndAnOrphanedRowDoesNothing) {
  Theme theme;
  const RowLook look = RowLook::of(theme, 1);
  int clicks = 0;
  // No window is opened in this test: whether an entry can be chosen is settled when it is built,
  // without any layout or painting.
  const MenuItem heading = look.heading("Recent");
  const MenuItem disabled = look.row("Delete", std::nullopt, RowCheck::None, false, true, {}, nullptr);
  EXPECT_FALSE(heading.selectable());
  EXPECT_FALSE(disabled.selectable());
  // A row whose window went does nothing.
  const MenuItem orphan =
      look.row("Open", std::nullopt, RowCheck::None, true, false, {}, [&](UiRoot&) { ++clicks; });
  // Being selectable depends on the enabled flag and not on a window being there, so the entry can
  // still be chosen and its action must cope on its own.
  EXPECT_TRUE(orphan.selectable());
  // The handler takes a UiRoot by reference and this test has none, so the action must return
  // without calling it. The counter staying at 0 shows that it did.
  orphan.action();
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace quibra::ui::popup_rows_tests
