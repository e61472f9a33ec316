// The terminal's gear and context menus on a window of the test platform:
// the check marks read at opening, rows that run their commands as from a
// menu, one menu replacing another, and context rows enabled by the
// selection, the clipboard and the commands' when-tests for the active tab.
#include "ui/terminal_view/terminal_menus.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_menus_test {
namespace {

namespace fs = std::filesystem;
using Row = terminal_context_menu::Row;

// Drives the menus through the root view and checks both records of an open menu: the popup in the
// bottom panel's slot and the field in terminal_ui. Helpers look rows up by the ids that row_id
// builds, such as "terminal-gear-scroll_to_top".
class TerminalMenusTest : public testing::PanelFixture {
 protected:
  // The gear and context menus share this one slot, so the helpers below see whichever was opened
  // last.
  std::optional<toolkit::PopupMenu>& slot() { return r().popup_menus[size_t(PopupMenuSlot::BottomPanel)]; }
  // Returns null when no menu is open or no row has the id. The pointer leads into the open menu's
  // own items, so fetch it again after another menu opens.
  const toolkit::MenuItem* item(const std::string& id) {
    if (!slot()) return nullptr;
    for (const toolkit::MenuItem& i : slot()->model().items())
      if (i.id == id) return &i;
    return nullptr;
  }
  // Enabled rows by label, the separators left out.
  std::vector<std::string> enabled_labels() {
    std::vector<std::string> out;
    if (!slot()) return out;
    for (const toolkit::MenuItem& i : slot()->model().items())
      if (i.kind != toolkit::MenuItem::Kind::Separator && !i.disabled) out.push_back(i.label);
    return out;
  }
  // Calls the row's action directly, not through the menu's key or mouse handling, so a disabled
  // row would run too. A failed ASSERT leaves only this helper, and the test that called it goes
  // on.
  void choose(const std::string& id) {
    const toolkit::MenuItem* i = item(id);
    ASSERT_TRUE(i && i->action) << id;
    i->action();
    frame();
  }
  // The context menu as the key handler opens it, once the clipboard answered.
  void open_context() {
    r().open_terminal_context_menu({40, 500});
    platform.run_until_idle();
  }
  // A file that does not exist yet reads as an empty string, so a test can poll this until the
  // settings are saved.
  std::string settings_file() {
    std::ifstream in(dir / "settings.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // `at` throws when there is no active tab, so a test must add a terminal, or check that `tabs`
  // is not empty, before calling this.
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
};

// With no terminal the mouse mode row falls back to checked, while copy on select comes from the
// settings and starts off here.
TEST_F(TerminalMenusTest, TheGearMenuChecksMouseModeWithoutATerminalAndShowsCopyOnSelectAsSet) {
  start();
  r().open_gear_menu({300, 400});
  ASSERT_TRUE(item("terminal-gear-toggle_mouse_mode"));
  EXPECT_TRUE(item("terminal-gear-toggle_mouse_mode")->checked);
  EXPECT_FALSE(item("terminal-gear-toggle_copy_on_select")->checked);
  EXPECT_FALSE(item("terminal-gear-scroll_to_top")->checked);
  EXPECT_TRUE(r().terminal_ui.gear_menu.has_value());

  choose("terminal-gear-toggle_copy_on_select");
  EXPECT_TRUE(r().settings.snapshot().terminal.copy_on_select);
  // The setting changes in memory at once, but the file is polled over several frames because the
  // save may come later.
  ASSERT_TRUE(frames_until([&] { return settings_file().find("\"copy_on_select\": true") != std::string::npos; }))
      << settings_file();
  // Check marks are read while the menu is built, so it has to be opened again to show the new
  // value.
  r().open_gear_menu({300, 400});
  EXPECT_TRUE(item("terminal-gear-toggle_copy_on_select")->checked);

  // A terminal with mouse mode off shows it unchecked.
  terminals({"a"});
  // The flag belongs to the tab, so the row now follows this tab instead of the fallback used
  // without a terminal.
  tab().mouse_to_programs = false;
  r().open_gear_menu({300, 400});
  EXPECT_FALSE(item("terminal-gear-toggle_mouse_mode")->checked);
}

// Opens gear, gear and then context, and expects the slot and the terminal_ui fields to follow the
// latest one each time.
TEST_F(TerminalMenusTest, ASecondOpeningReplacesTheFirstAndDismissalHandsTheGridTheKeys) {
  start();
  terminals({"a"});
  r().open_gear_menu({300, 400});
  const toolkit::MenuModel* first = &slot()->model();
  r().open_gear_menu({310, 420});
  ASSERT_TRUE(slot());
  EXPECT_NE(&slot()->model(), first);
  EXPECT_EQ(slot()->position(), (toolkit::Point{310, 420}));
  EXPECT_EQ(r().terminal_ui.gear_menu->position, (toolkit::Point{310, 420}));
  // The context menu takes the same place.
  open_context();
  EXPECT_FALSE(r().terminal_ui.gear_menu.has_value());
  EXPECT_TRUE(r().terminal_ui.context_menu.has_value());
  ASSERT_TRUE(item("terminal-context-copy"));
  // Focus is taken away first, so finding it on the grid at the end shows that the dismissal put
  // it there.
  r().window().blur();
  // Escape goes straight to the menu's model; running the platform until idle then lets the
  // dismissal finish before the fields are checked.
  ASSERT_TRUE(slot()->model().handle_key(*toolkit::Keystroke::parse("escape")));
  platform.run_until_idle();
  EXPECT_FALSE(r().terminal_ui.context_menu.has_value());
  EXPECT_FALSE(slot().has_value());
  EXPECT_TRUE(r().terminal_ui.focus.is_focused(r().window()));
}

// The scroll commands must act on the active terminal when chosen from the menu, even if the grid
// does not have the keyboard.
TEST_F(TerminalMenusTest, AScrollRowScrollsTheTerminalWhileTheKeyboardIsElsewhere) {
  start();
  // The 500 numbered lines overflow the screen into the scrollback, and the sleep keeps the shell
  // alive while the test scrolls.
  shell_script("seq 1 500; exec sleep 100");
  r().workbench.open = true;
  r().workbench.view = PanelView::Terminal;
  frame();
  // The empty check has to come first: tab() would throw in the frames before the terminal's tab
  // exists.
  ASSERT_TRUE(frames_until([&] {
    return !r().terminal_ui.tabs.empty() && tab().session && terminal::session_testing::screen_has(*tab().session, "500");
  }));
  r().window().blur();
  frame();
  // Guards the premise: if the terminal still had the keys, the scrolling below would prove
  // nothing about the menu.
  ASSERT_FALSE(r().state.terminal_status().keys_in_terminal);
  r().open_gear_menu({300, 400});
  choose("terminal-gear-scroll_to_top");
  // Scrolling to the top goes back by all lines above the screen. With 500 lines printed, more
  // than 400 means that fewer than 100 fit on the screen.
  EXPECT_GT(tab().session->scrolled_back(), 400u);
  r().open_gear_menu({300, 400});
  choose("terminal-gear-scroll_to_bottom");
  EXPECT_EQ(tab().session->scrolled_back(), 0u);
}

TEST_F(TerminalMenusTest, CopyNeedsASelectionAndPasteAClipboardText) {
  start();
  terminals({"a"});
  struct Case {
    std::optional<toolkit::ClipboardItem> clipboard;
    bool paste;
  };
  // The order matters: nothing clears the clipboard between cases, so the case without a clip must
  // run before the first write. The clip with only a file path has empty text and must leave Paste
  // disabled.
  const Case cases[] = {
      {std::nullopt, false},
      {toolkit::ClipboardItem{"", {}}, false},
      {toolkit::ClipboardItem{"", {"/tmp/picture.png"}}, false},
      {toolkit::ClipboardItem{"ls", {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipboard ? c.clipboard->text : "none");
    if (c.clipboard) platform.write_to_clipboard(*c.clipboard);
    open_context();
    ASSERT_TRUE(item("terminal-context-copy"));
    EXPECT_TRUE(item("terminal-context-copy")->disabled) << "no session, no selection";
    EXPECT_EQ(!item("terminal-context-paste")->disabled, c.paste);
  }
}

// A compare tab supplies two folders but, with nothing focused, no file or name. So the name, path
// and run rows stay disabled, as do Copy without a selection and Paste without a clip.
TEST_F(TerminalMenusTest, OnACompareTabWithNothingFocusedTheFolderRowsAreEnabled) {
  const fs::path left = folder("a"), right = folder("b");
  write(left / "x.txt", "1");
  write(right / "x.txt", "2");
  install("{}");
  root.emplace(open({.start = compare("a", "b"), .geometry = {}, .launch = false}));
  platform_window(r()).simulate_resize({1200, 800}, 1);
  frame();
  terminals({"a"});
  open_context();
  EXPECT_THAT(enabled_labels(), ::testing::ElementsAre("Insert Folder Path", "Insert Other Folder Path",
                                                       "cd to Folder", "Clear"));
}

// Moves the explorer's focus between an executable script and a plain text file, and opens the
// context menu anew for each.
TEST_F(TerminalMenusTest, RunFileNeedsAnExecutableSelectedInTheExplorer) {
  const fs::path left = folder("l"), right = folder("r");
  write(left / "run.sh", "#!/bin/sh\n");
  // The owner's execute bit is what sets this file apart from notes.txt, which is written without
  // it.
  fs::permissions(left / "run.sh", fs::perms::owner_all);
  write(left / "notes.txt", "x\n");
  install("{}");
  root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
  platform_window(r()).simulate_resize({1200, 800}, 1);
  const app::TabId tab_id = r().state.tabs().active_tab().id;
  // Looks the panel up anew on each call and gives null while the tab or its first panel does not
  // exist, so it can be polled while the explorer loads.
  auto tree = [&]() -> view::explorer::ExplorerPanel* {
    auto it = r().explorer_tabs.find(tab_id);
    if (it == r().explorer_tabs.end() || !it->second.panels[0]) return nullptr;
    return it->second.panels[0]->panel.get();
  };
  // Both entries must be listed before the loop below, which sets the focus to whatever
  // child_named returns.
  ASSERT_TRUE(frames_until([&] {
    view::explorer::ExplorerPanel* p = tree();
    return p && p->child_named(p->cwd, "run.sh") && p->child_named(p->cwd, "notes.txt");
  }));
  r().explorer_tabs.at(tab_id).active_panel = 0;
  terminals({"a"});
  const std::pair<const char*, bool> cases[] = {{"run.sh", true}, {"notes.txt", false}};
  for (const auto& [name, runs] : cases) {
    SCOPED_TRACE(name);
    // The focus must be set before opening, because the opening publishes the targets that the
    // rows are then built from.
    tree()->focus = tree()->child_named(tree()->cwd, name);
    open_context();
    ASSERT_TRUE(item("terminal-context-run_file"));
    // The when-test answers enabled for both files, so the difference comes only from the
    // `executable` argument passed to rows().
    EXPECT_EQ(!item("terminal-context-run_file")->disabled, runs);
    EXPECT_FALSE(item("terminal-context-insert_path")->disabled);
    // The command itself runs either (it opens what does not run).
    const ActionContext c{r(), r().settings, ActionTriggerSource::Palette};
    EXPECT_EQ(r().dispatcher->registry().find("terminal.run_file")->when(c), CommandState::Enabled);
  }
}

// Sets the status by hand and calls rows() directly; opening the menu would first publish a status
// of its own.
TEST_F(TerminalMenusTest, ANameWithoutAFileEnablesOnlyTheNameInsert) {
  start();
  r().state.set_terminal_status({.targets = {.name = "main"}, .panel_shows_terminals = true});
  // No selection, clipboard text, not executable: Paste is enabled by its argument alone, while
  // Copy is not.
  const std::vector<Row> rows = terminal_context_menu::rows(false, true, false, r());
  std::vector<std::string_view> enabled;
  for (const Row& row : rows)
    if (row.enabled) enabled.push_back(row.label);
  EXPECT_THAT(enabled, ::testing::ElementsAre("Paste", "Insert File Name", "Clear"));
  // Executable alone does not enable Run File: its command wants a file.
  const std::vector<Row> again = terminal_context_menu::rows(true, false, true, r());
  // Here the arguments are turned round, with a selection and `executable` true. Index 7 counts
  // the separator at 2: Copy, Paste, separator, four inserts, then Run File. The command is
  // checked as well, so a reordered table cannot pass unnoticed.
  EXPECT_TRUE(again[0].enabled);
  EXPECT_FALSE(again[7].enabled);
  EXPECT_EQ(again[7].command, "terminal.run_file");
}

}  // namespace
}  // namespace quibra::ui::terminal_menus_test
