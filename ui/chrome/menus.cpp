/*
 * Keeps the application's menus as constant tables and turns them into the item lists that the
 * platform's menu takes. app_menu_table() hands the tables out as they are, while
 * entries_to_native_items() walks them recursively and asks a test given by the caller whether a
 * command row is marked. MenuCheck::is_checked() can answer that question for one window, from its
 * settings and the state of its active tab. Smaller functions map between editing operations, ids,
 * keystrokes and actions. The tables live as long as the program, so the spans and string views
 * taken from them stay valid.
 */
#include "ui/chrome/menus.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

using app::settings::HighlightMode;
using Entry = MenuEntry;
using C = MenuCheck;

constexpr Entry sep() { return {Entry::Separator{}}; }
// The id is not checked here. One that the registry does not know still compiles: its row is left
// out of the in-window menus, while the native list carries it all the same. A row with no check
// given is Plain and is not marked.
constexpr Entry cmd(std::string_view label, std::string_view id, MenuCheck check = C::Plain) {
  return {Entry::Command{label, id, check}};
}
// Indexed by the value of EditorOp, so the order here must be that of the enumerators: Cut is 0
// and Redo is 5. Reordering either side alone would give rows the wrong id without any compile
// error.
constexpr std::array<std::string_view, 6> kEditorIds = {"menu.editor.cut",        "menu.editor.copy",
                                                        "menu.editor.paste",      "menu.editor.select_all",
                                                        "menu.editor.undo",       "menu.editor.redo"};
// The id is looked up from the operation and not passed in, so the two cannot disagree within a
// row.
constexpr Entry editor(std::string_view label, EditorOp op) {
  return {Entry::EditorItem{label, kEditorIds[size_t(op)], op}};
}
constexpr Entry quit(std::string_view label) { return {Entry::QuitItem{label}}; }
// Stores a span, not a copy. The array behind it needs static storage and a definition above its
// use, which is why the submenus come first.
constexpr Entry sub(std::string_view label, std::span<const Entry> entries) { return {Entry::Submenu{label, entries}}; }

// --- the table: each submenu before the menu that holds it ---

constexpr Entry kFile[] = {
    cmd("New Tab", "tab.new"),
    cmd("New Window", "workbench.new_window"),
    cmd("Open Explorer", "explorer.open"),
    cmd("Open Repository…", "repository.open"),
    sep(),
    cmd("Save", "file.save"),
    cmd("Save All", "file.save_all"),
    cmd("Discard All Changes…", "file.discard_all"),
    sep(),
    cmd("Settings…", "app.settings.open"),
    sep(),
    cmd("Close Tab", "tab.close"),
    cmd("Close All Tabs", "tab.close_all"),
    cmd("Close Window", "workbench.close_window"),
    cmd("Reopen Closed Tab", "tab.reopen_closed"),
    sep(),
    quit("Quit"),
};

// The labels are free text, but the ids are what a chosen row dispatches. Changing an id means
// changing it where the command is registered as well.
constexpr Entry kEditLines[] = {
    cmd("Move Line Up", "editor.move_line_up"),
    cmd("Move Line Down", "editor.move_line_down"),
    cmd("Copy Line Up", "editor.copy_line_up"),
    cmd("Copy Line Down", "editor.copy_line_down"),
    sep(),
    cmd("Join Lines", "editor.join_lines"),
    cmd("Delete Line", "editor.delete_line"),
    sep(),
    cmd("Sort Lines Ascending", "editor.sort_lines_ascending"),
    cmd("Sort Lines Descending", "editor.sort_lines_descending"),
};
constexpr Entry kEditCarets[] = {
    cmd("Add Caret Above", "editor.add_caret_above"),
    cmd("Add Caret Below", "editor.add_caret_below"),
    sep(),
    cmd("Add Next Occurrence", "editor.add_next_occurrence"),
    cmd("Select All Occurrences", "editor.select_all_occurrences"),
};
constexpr Entry kEditConvert[] = {
    cmd("Indentation to Spaces", "editor.indent_to_spaces"),
    cmd("Indentation to Tabs", "editor.indent_to_tabs"),
    sep(),
    cmd("Line Endings to LF", "editor.line_endings_to_lf"),
    cmd("Line Endings to CRLF", "editor.line_endings_to_crlf"),
    sep(),
    cmd("Add Byte Order Mark", "editor.add_byte_order_mark"),
    cmd("Remove Byte Order Mark", "editor.remove_byte_order_mark"),
    sep(),
    cmd("Selection to Uppercase", "editor.upper_case"),
    cmd("Selection to Lowercase", "editor.lower_case"),
};
// Has the same five labels as kExplorerOpenIn, with the ids of the compare view's selection. A
// target added to one list needs its twin in the other to be offered in both views.
constexpr Entry kSelectionOpenIn[] = {
    cmd("Terminal", "selection.open_in.terminal"),
    cmd("VS Code", "selection.open_in.vscode"),
    cmd("Cursor", "selection.open_in.cursor"),
    cmd("Zed", "selection.open_in.zed"),
    cmd("Default App", "selection.open_in.default_app"),
};
constexpr Entry kExplorerOpenIn[] = {
    cmd("Terminal", "explorer.open_in.terminal"),
    cmd("VS Code", "explorer.open_in.vscode"),
    cmd("Cursor", "explorer.open_in.cursor"),
    cmd("Zed", "explorer.open_in.zed"),
    cmd("Default App", "explorer.open_in.default_app"),
};
// Several labels, such as Copy Path and Delete…, stand here twice under different ids, so rows
// must be told apart by id. When a whole group is hidden, the separators around it meet, and
// populate_popup_menu() reduces them to one.
constexpr Entry kEdit[] = {
    editor("Undo", EditorOp::Undo),
    editor("Redo", EditorOp::Redo),
    cmd("Undo Replace All", "find.undo_replace_all"),
    cmd("Undo File Operation", "file.undo_operation"),
    sep(),
    editor("Cut", EditorOp::Cut),
    editor("Copy", EditorOp::Copy),
    editor("Paste", EditorOp::Paste),
    editor("Select All", EditorOp::SelectAll),
    sub("Lines", kEditLines),
    sub("Carets", kEditCarets),
    sub("Convert", kEditConvert),
    sep(),
    cmd("Find…", "find.open"),
    cmd("Replace…", "find.replace"),
    cmd("Find Next", "find.next"),
    cmd("Find Previous", "find.prev"),
    cmd("Use Selection for Find", "find.use_selection"),
    cmd("Go to Line…", "editor.go_to_line"),
    sep(),
    // The compare view's rows, then the explorer's: each row's when-test
    // keeps those of the other view out.
    cmd("Copy to Left", "selection.copy_to_left"),
    cmd("Copy to Right", "selection.copy_to_right"),
    cmd("Rename", "selection.rename"),
    cmd("Rename This Side Only", "selection.rename_this_side"),
    cmd("Paste Files…", "selection.paste"),
    cmd("Delete…", "selection.delete"),
    cmd("Copy Path", "selection.copy_path"),
    cmd("Copy Relative Path", "selection.copy_relative_path"),
    cmd("Copy Name", "selection.copy_name"),
    cmd("Show in File Manager", "selection.reveal"),
    sub("Open In", kSelectionOpenIn),
    sep(),
    cmd("Open", "explorer.open_entry"),
    cmd("Open in New Tab", "explorer.open_in_new_tab"),
    cmd("Open as Repository", "explorer.open_as_repository"),
    cmd("Compare", "explorer.compare"),
    cmd("Compare Folders", "explorer.compare_folders"),
    cmd("Compare Folders in New Tab", "explorer.compare_folders_in_new_tab"),
    cmd("Show in Repository", "explorer.show_in_repository"),
    cmd("Copy…", "explorer.copy"),
    cmd("Move…", "explorer.move"),
    cmd("Copy Beside…", "explorer.copy_beside"),
    cmd("Rename…", "explorer.rename"),
    cmd("Delete…", "explorer.delete"),
    cmd("New Folder…", "explorer.new_folder"),
    cmd("New File…", "explorer.new_file"),
    cmd("Paste Files…", "explorer.paste"),
    cmd("Copy Path", "explorer.copy_path"),
    cmd("Copy Relative Path", "explorer.copy_relative_path"),
    cmd("Copy Name", "explorer.copy_name"),
    cmd("Show in File Manager", "explorer.reveal"),
    sub("Open In", kExplorerOpenIn),
    sep(),
    cmd("Update Left from Right…", "session.update_left"),
    cmd("Update Right from Left…", "session.update_right"),
    cmd("Mirror Right to Left…", "session.mirror_left"),
    cmd("Mirror Left to Right…", "session.mirror_right"),
    sep(),
    cmd("Hide from View", "selection.dismiss"),
    cmd("Show Hidden Rows", "selection.restore_dismissed"),
    sep(),
    cmd("Align Selected", "selection.align"),
    cmd("Unalign", "selection.unalign"),
    cmd("Go to Counterpart", "selection.go_to_counterpart"),
};

// Show All and Collapse are states and carry a check. More Context and Less Context are steps from
// the current state, so there is nothing to mark on them.
constexpr Entry kViewMatchingContent[] = {
    cmd("Show All", "view.matching.show", C::MatchingContentShowAll),
    cmd("More Context", "view.matching.more"),
    cmd("Less Context", "view.matching.less"),
    cmd("Collapse", "view.matching.collapse", C::MatchingContentCollapse),
    sep(),
    cmd("Matching Content…", "view.matching.menu"),
};
// The three checks compare the same value of the active comparison, so at most one row is marked,
// and none when the active tab is no comparison.
constexpr Entry kViewMatchingItems[] = {
    cmd("Show All", "view.matching_items.show", C::MatchingItemsShowAll),
    cmd("More Context", "view.matching_items.more"),
    cmd("Less Context", "view.matching_items.less"),
    cmd("Collapse", "view.matching_items.collapse", C::MatchingItemsCollapse),
    cmd("Differences Only", "view.matching_items.differences_only", C::DifferencesOnly),
    sep(),
    cmd("Matching Items…", "view.matching_items.menu"),
};
// The two checks are each other's negation: exactly one of these rows is marked, whatever kind of
// tab is active.
constexpr Entry kViewItemDetails[] = {
    cmd("Show All", "view.details.show_all", C::DetailsShowAll),
    cmd("Hide All", "view.details.hide_all", C::DetailsHideAll),
    sep(),
    cmd("Focused Item", "item.details.toggle"),
};
constexpr Entry kViewDefinitions[] = {
    cmd("Fold Definition", "view.fold.scope"),
    cmd("Unfold Definition", "view.unfold.scope"),
    sep(),
    cmd("Fold All Definitions", "view.fold.all"),
    cmd("Unfold All Definitions", "view.unfold.all"),
};
// The check carries the mode along with its kind, so the three rows share the single SyntaxColor
// case of is_checked().
constexpr Entry kViewSyntaxColor[] = {
    cmd("Color", "editor.highlight.color", C::syntax_color(HighlightMode::Color)),
    cmd("Monochrome", "editor.highlight.monochrome", C::syntax_color(HighlightMode::Monochrome)),
    cmd("Off", "editor.highlight.off", C::syntax_color(HighlightMode::Off)),
};
constexpr Entry kViewDimMatching[] = {
    cmd("Off", "editor.dim_scope.off", C::DimOff),
    cmd("Lines", "editor.dim_scope.lines", C::DimLines),
    cmd("Lines and Bytes", "editor.dim_scope.lines_and_bytes", C::DimLinesAndBytes),
};
constexpr Entry kViewInlineDiff[] = {
    cmd("Words", "editor.inline_diff.words", C::InlineDiffWords),
    cmd("Characters", "editor.inline_diff.chars", C::InlineDiffChars),
};
// Unlike the dimming and inline rows, which read the settings, these read the active comparison.
// Without one, not even Off is marked.
constexpr Entry kViewImageDiff[] = {
    cmd("Off", "view.image_diff.off", C::ImageDiffOff),
    cmd("Heat Map", "view.image_diff.heat_map", C::ImageDiffHeatMap),
    cmd("Onion Skin", "view.image_diff.onion_skin", C::ImageDiffOnionSkin),
};
// The rows that also fold into the toolbar's overflow menu are repeated in kFoldRows with their
// own label and check. A change to such a row has to be made in both places.
constexpr Entry kView[] = {
    cmd("Tree Layout", "view.layout.tree", C::TreeLayout),
    cmd("List Layout", "view.layout.list", C::ListLayout),
    cmd("Sort…", "view.sort.menu"),
    sub("Matching Content", kViewMatchingContent),
    sub("Matching Items", kViewMatchingItems),
    sub("Item Details", kViewItemDetails),
    sub("Definitions", kViewDefinitions),
    sep(),
    cmd("Soft Wrap", "editor.soft_wrap.toggle", C::SoftWrap),
    cmd("Line Numbers", "editor.gutter.toggle", C::LineNumbers),
    cmd("Size Column", "editor.size_column.toggle", C::SizeColumn),
    cmd("Modified Column", "editor.modified_column.toggle", C::ModifiedColumn),
    cmd("Cycle Columns", "editor.columns.cycle"),
    cmd("Sticky Item Headers", "editor.sticky_headers.toggle", C::StickyHeaders),
    cmd("Show Everything in Explorer Panel", "explorer.show_all"),
    cmd("Render Whitespace", "editor.whitespace.toggle", C::RenderWhitespace),
    sub("Syntax Color", kViewSyntaxColor),
    cmd("Treat As…", "view.treat_as.menu"),
    sub("Dim Matching", kViewDimMatching),
    sub("Inline Diff", kViewInlineDiff),
    sub("Image Diff", kViewImageDiff),
    cmd("Monospace Font", "editor.monospace.toggle", C::MonospaceFont),
    cmd("Monospace File Names", "editor.monospace_names.toggle", C::MonospaceNames),
    sep(),
    cmd("Zoom In", "view.zoom_in"),
    cmd("Zoom Out", "view.zoom_out"),
    cmd("Reset Zoom", "view.zoom_reset"),
    sep(),
    cmd("Choose Theme…", "view.theme.select"),
    cmd("Vertical Tabs", "view.vertical_tabs.toggle", C::VerticalTabs),
    sep(),
    cmd("Toggle Panel", "view.toggle_panel"),
    cmd("Toggle Log", "view.toggle_log_panel"),
    cmd("Maximize Panel", "view.maximize_panel", C::MaximizePanel),
    cmd("Menu Bar", "view.menu_bar.toggle", C::MenuBar),
};

// No row of this menu has a check, so is_checked() answers false for all of them. Refresh here is
// session.refresh, a different command from the Refresh of the Repository menu.
constexpr Entry kComparison[] = {
    cmd("Refresh", "session.refresh"),
    cmd("Swap Sides", "session.swap_sides"),
    cmd("Explore", "session.explore"),
    cmd("Explore in New Tab", "session.explore_in_new_tab"),
    cmd("Show in Repository", "session.show_in_repository"),
    sep(),
    cmd("Check Remaining Files for Moves", "comparison.outrider_check_remaining"),
    cmd("Score Remaining Files for Moves", "comparison.outrider_score_remaining"),
    cmd("Stop Checking for Moves", "comparison.outrider_stop"),
    cmd("Profile…", "session.profile.menu"),
    cmd("Save to Profile", "session.profile.save"),
    cmd("Reset to Profile", "session.profile.reset"),
    cmd("Filters…", "session.filter.menu"),
    sep(),
    cmd("Next Difference", "view.difference.next"),
    cmd("Previous Difference", "view.difference.previous"),
    sep(),
    cmd("Compare Selected in New Tab", "selection.compare_in_new_tab"),
    cmd("Reset Tab to Defaults", "view.reset_to_defaults"),
    cmd("Restore Previous Tabs", "workbench.restore"),
};

constexpr Entry kTerminal[] = {
    cmd("Toggle Terminal", "terminal.toggle"),
    cmd("New Terminal", "terminal.new"),
    cmd("Close Terminal", "terminal.close"),
    cmd("Rename Terminal…", "terminal.rename"),
    sep(),
    cmd("cd to Folder", "terminal.cd"),
    cmd("Insert Folder Path", "terminal.insert_folder"),
    cmd("Insert File Path", "terminal.insert_path"),
    cmd("Insert File Name", "terminal.insert_name"),
    cmd("Insert Other Folder Path", "terminal.insert_other_folder"),
    cmd("Run or Open File", "terminal.run_file"),
    sep(),
    cmd("Clear", "terminal.clear"),
    sep(),
    cmd("Open in External Terminal", "terminal.open_external"),
    sep(),
    cmd("Terminal Settings…", "terminal.settings"),
};

// The three checks here need an active repository tab. In front of any other tab the rows are
// unmarked.
constexpr Entry kRepository[] = {
    cmd("Refresh", "repository.refresh"),
    cmd("Fetch", "repository.fetch"),
    cmd("Keep Fetching", "repository.toggle_keep_fetching", C::KeepFetching),
    cmd("Clean Up Branches and Worktrees…", "repository.clean_up"),
    cmd("Write Commit-Graph", "repository.write_commit_graph"),
    cmd("Explore", "repository.explore"),
    cmd("Explore in New Tab", "repository.explore_in_new_tab"),
    cmd("Show Follower", "repository.follower"),
    sep(),
    cmd("Focus", "repository.toggle_focus", C::RepositoryFocus),
    cmd("First Parent Only", "repository.toggle_first_parent", C::FirstParentOnly),
    cmd("Show All History", "repository.clear_filter"),
};

constexpr Entry kTabs[] = {
    cmd("Next Tab", "tab.next"),
    cmd("Previous Tab", "tab.previous"),
    cmd("Move Tab to New Window", "tab.detach"),
};

constexpr Entry kHelp[] = {
    cmd("Command Palette", "app.command_palette.open"),
    cmd("Show Commands", "app.command_palette.commands"),
    cmd("Keyboard Shortcuts…", "app.shortcuts.open"),
    sep(),
    cmd("Command Line Tools…", "app.cli_tools.install"),
    cmd("File Manager Integration…", "app.file_manager.integration"),
    sep(),
    cmd("Send Feedback…", "app.feedback.send"),
    sep(),
    cmd("Check for Updates…", "app.updates.check"),
    sep(),
    cmd("About Quibra", "app.about.open"),
};

// The position is part of the contract: a menu's index is its key while it is open, and the
// compact button lists the menus in this order. Inserting a menu shifts the keys of those after
// it, and code that picks a menu by number must follow.
constexpr MenuTopLevel kAppMenus[] = {
    {"File", kFile},          {"Edit", kEdit},         {"View", kView}, {"Comparison", kComparison},
    {"Terminal", kTerminal}, {"Repository", kRepository}, {"Tabs", kTabs}, {"Help", kHelp},
};

// The toolbar's commands that fold into its overflow menu, with the row
// each becomes there.
constexpr Entry::Command kFoldRows[] = {
    {"Text…", "view.text.menu", C::Plain},
    {"Sort…", "view.sort.menu", C::Plain},
    {"Tree Layout", "view.layout.tree", C::TreeLayout},
    {"List Layout", "view.layout.list", C::ListLayout},
    {"Matching Content…", "view.matching.menu", C::Plain},
    {"Matching Items…", "view.matching_items.menu", C::Plain},
    {"Line Numbers", "editor.gutter.toggle", C::LineNumbers},
    {"Soft Wrap", "editor.soft_wrap.toggle", C::SoftWrap},
    {"Render Whitespace", "editor.whitespace.toggle", C::RenderWhitespace},
    {"Size Column", "editor.size_column.toggle", C::SizeColumn},
    {"Sticky Item Headers", "editor.sticky_headers.toggle", C::StickyHeaders},
    {"Modified Column", "editor.modified_column.toggle", C::ModifiedColumn},
};

// The role marks the native row as a standard editing command, beside the id that it carries like
// other rows. The switch has no default, so a compiler that warns about unhandled enumerators can
// point at a new operation; None is left for values outside the enumeration.
toolkit::AppMenuItem::EditRole role_of(EditorOp op) {
  using R = toolkit::AppMenuItem::EditRole;
  switch (op) {
    case EditorOp::Cut: return R::Cut;
    case EditorOp::Copy: return R::Copy;
    case EditorOp::Paste: return R::Paste;
    case EditorOp::SelectAll: return R::SelectAll;
    case EditorOp::Undo: return R::Undo;
    case EditorOp::Redo: return R::Redo;
  }
  return R::None;
}

// Copies the label and the action name into strings that the item owns. The data stays empty for
// rows whose action name says everything, such as Quit; command rows put their id there.
toolkit::AppMenuItem action_item(std::string_view label, std::string_view action, std::any data = {}) {
  toolkit::AppMenuItem item;
  item.kind = toolkit::AppMenuItem::Kind::Action;
  item.label = std::string(label);
  item.action = std::string(action);
  item.data = std::move(data);
  return item;
}

// --- the stand-ins of parts not built yet: each reads as unchecked ---

bool repository_focus_set(const RepositoryTabState& s) { return s.panel.filter.tip.has_value(); }
// Reads the filter of the repository panel, the same record whose tip tells repository_focus_set()
// that a focus is set.
bool repository_first_parent(const RepositoryTabState& s) { return s.panel.filter.first_parent; }

}  // namespace

std::string_view editor_op_id(EditorOp op) { return kEditorIds[size_t(op)]; }

// The inverse of editor_op_id(), by the same positions: "menu.editor.paste" is found at index 2
// and gives EditorOp(2). An ordinary command id such as "tab.new" gives nullopt, so the call also
// serves to tell the two sorts of id apart.
std::optional<EditorOp> editor_op_of(std::string_view id) {
  for (size_t i = 0; i < kEditorIds.size(); ++i)
    if (kEditorIds[i] == id) return EditorOp(i);
  return std::nullopt;
}

// The shortcut of a window-system row, where nullopt means that the row has none and not that
// something failed. Hide Others is Hide with alt added.
std::optional<std::vector<KeyToken>> OsMenuAction::keys() const {
  switch (kind) {
    case Minimize: return std::vector{KeyToken::cmd(), KeyToken::named("m")};
    case Hide: return std::vector{KeyToken::cmd(), KeyToken::named("h")};
    case HideOthers: return std::vector{KeyToken::cmd(), KeyToken::alt(), KeyToken::named("h")};
    case Zoom:
    case BringAllToFront:
    case ShowAll: return std::nullopt;
  }
  return std::nullopt;
}

// Uses the kName of the action types that action_from_json() also tries, so a name given here can
// be turned back into its action. A value outside the enumeration gives an empty name.
std::string_view OsMenuAction::action_name() const {
  switch (kind) {
    case Minimize: return menus::Minimize::kName;
    case Zoom: return menus::Zoom::kName;
    case BringAllToFront: return menus::BringAllToFront::kName;
    case Hide: return menus::Hide::kName;
    case HideOthers: return menus::HideOthers::kName;
    case ShowAll: return menus::ShowAll::kName;
  }
  return {};
}

// Written out because std::span has no equality of its own. It compares the rows and not their
// addresses, so two tables with equal rows are equal; a submenu nested within them comes back
// through this operator.
bool MenuEntry::Submenu::operator==(const Submenu& o) const {
  return label == o.label && std::ranges::equal(entries, o.entries);
}

// Says whether a row is marked for this window at this moment. Some answers come from the
// settings, others from the active tab, and those that need a certain kind of tab are false in
// front of another kind.
bool MenuCheck::is_checked(const UiRoot& root) const {
  using namespace app::settings;
  // One snapshot for the whole answer.
  const Settings s = root.settings.snapshot();
  // The three maps are keyed by tab id, and a tab without an entry in one leaves that pointer
  // null. The cases below must test a pointer before using it; the pointers lead into the maps and
  // are meant for this call only.
  const app::Tab& active = root.state.tabs().active_tab();
  const app::TabId tab = active.id;
  auto compare = root.compare_tabs.find(tab);
  const CompareTabState* cmp = compare != root.compare_tabs.end() ? &compare->second : nullptr;
  auto explorer = root.explorer_tabs.find(tab);
  const ExplorerTabState* exp = explorer != root.explorer_tabs.end() ? &explorer->second : nullptr;
  auto repository = root.repository_tabs.find(tab);
  const RepositoryTabState* repo = repository != root.repository_tabs.end() ? &repository->second : nullptr;
  // This helper and the next three put the null test in front of the comparison, so a case built
  // on them is false without an active comparison and never reads its stage.
  const auto matching_items = [&](MatchingItemsDisplaySetting want) {
    return cmp && session_toolbar::matching_items(cmp->stage).first == want;
  };
  const auto matching_content = [&](MatchingDisplaySetting want) {
    return cmp && session_toolbar::matching_content(cmp->stage).first == want;
  };
  const auto image = [&](ImageDiffSetting want) { return cmp && session_toolbar::image_diff(cmp->stage) == want; };
  const auto layout = [&](TreeLayoutSetting want) { return cmp && session_toolbar::tree_layout(cmp->stage) == want; };

  switch (kind) {
    case Plain: return false;
    case MonospaceFont: return s.font.monospace;
    // The nearest choice wins: a comparison's own value, then an explorer tab's if it has set one,
    // then the setting. With the setting on and an explorer tab that has chosen false, the row is
    // unmarked.
    case SoftWrap:
      if (cmp) return cmp->stage.soft_wrap;
      if (exp && exp->soft_wrap) return *exp->soft_wrap;
      return s.editor.soft_wrap;
    case LineNumbers: return s.editor.show_gutter;
    case SizeColumn:
    case ModifiedColumn: {
      // Starts from the settings and is replaced as a pair, never one column at a time. The order
      // is that of soft wrap: a comparison's own columns, then an explorer tab's if set, else the
      // settings.
      ViewColumns columns{s.editor.show_size_column, s.editor.show_modified_column};
      if (cmp)
        columns = {cmp->show_size_column, cmp->show_modified_column};
      else if (exp && exp->columns)
        columns = *exp->columns;
      return kind == SizeColumn ? columns.size : columns.modified;
    }
    case StickyHeaders: return s.editor.sticky_headers;
    case DetailsShowAll: return root.active_view_details_all();
    case DetailsHideAll: return !root.active_view_details_all();
    case RenderWhitespace: return s.editor.show_whitespace;
    case MonospaceNames: return s.font.monospace_names;
    case MenuBar: return s.workbench.menu_style == WindowMenuStyle::MenuBar;
    case SyntaxColor: {
      // The edit mode while a caret of the compare view's text or hex
      // editor is in the active tab.
      const bool editing = (root.editor.text_focus && root.editor.text_focus->tab == tab) ||
                           (root.editor.hex_focus && root.editor.hex_focus->focus.tab == tab);
      // Viewing and editing have separate modes. With Color for viewing and Off for editing, the
      // Color row is marked until a caret enters this tab's text or hex editor, and then the Off
      // row is. A caret in another tab does not count.
      return (editing ? s.editor.highlight_edit : s.editor.highlight_view) == mode;
    }
    // Both flags are needed: a panel that is closed shows no mark, even if it is still flagged as
    // maximized.
    case MaximizePanel: return root.workbench.open && root.workbench.maximized;
    case RepositoryFocus: return repo && repository_focus_set(*repo);
    case FirstParentOnly: return repo && repository_first_parent(*repo);
    // The interval is looked up by the repository's path and not by tab, so two tabs on the same
    // path get the same answer. Zero counts as not fetching.
    case KeepFetching: return repo && root.repository_fetch_interval(repo->panel.path) > 0;
    case MatchingContentShowAll: return matching_content(MatchingDisplaySetting::Show);
    case MatchingContentCollapse: return matching_content(MatchingDisplaySetting::Collapse);
    case MatchingItemsShowAll: return matching_items(MatchingItemsDisplaySetting::Show);
    case MatchingItemsCollapse: return matching_items(MatchingItemsDisplaySetting::Collapse);
    case DifferencesOnly: return matching_items(MatchingItemsDisplaySetting::DifferencesOnly);
    case TreeLayout: return layout(TreeLayoutSetting::Tree);
    case ListLayout: return layout(TreeLayoutSetting::List);
    case DimOff: return s.editor.dim_scope == DimScope::Off;
    case DimLines: return s.editor.dim_scope == DimScope::Lines;
    case DimLinesAndBytes: return s.editor.dim_scope == DimScope::LinesAndBytes;
    case InlineDiffWords: return s.editor.inline_diff == InlineDiffSetting::Words;
    case InlineDiffChars: return s.editor.inline_diff == InlineDiffSetting::Chars;
    case ImageDiffOff: return image(ImageDiffSetting::Off);
    case ImageDiffHeatMap: return image(ImageDiffSetting::HeatMap);
    case ImageDiffOnionSkin: return image(ImageDiffSetting::OnionSkin);
    case VerticalTabs: return s.workbench.vertical_tabs;
  }
  // Reached only by a kind without a case above. The switch has no default, so a new kind compiles
  // and reads as unmarked until it gets one.
  return false;
}

namespace menus {

std::span<const MenuTopLevel> app_menu_table() { return kAppMenus; }

// Gives exactly one item per entry, in table order. Nothing is hidden, greyed or merged here,
// unlike in the in-window popups, so the separators come out just as the tables have them.
std::vector<toolkit::AppMenuItem> entries_to_native_items(std::span<const MenuEntry> entries,
                                                          const CheckOf& is_checked) {
  std::vector<toolkit::AppMenuItem> out;
  out.reserve(entries.size());
  for (const MenuEntry& e : entries) {
    std::visit(
        [&](const auto& row) {
          using T = std::decay_t<decltype(row)>;
          // The branch is chosen at compile time from the row's type. The last one takes what the
          // others leave, which is the submenu, so a new type of row lands there and fails to
          // compile unless it has a label and entries.
          if constexpr (std::is_same_v<T, MenuEntry::Separator>) {
            toolkit::AppMenuItem item;
            item.kind = toolkit::AppMenuItem::Kind::Separator;
            out.push_back(std::move(item));
          } else if constexpr (std::is_same_v<T, MenuEntry::Command>) {
            toolkit::AppMenuItem item = action_item(row.label, MenuCommand::kName, std::string(row.id));
            // An empty test is allowed and leaves the row unmarked; calling it without this guard
            // would throw std::bad_function_call.
            item.checked = is_checked && is_checked(row.check);
            out.push_back(std::move(item));
          } else if constexpr (std::is_same_v<T, MenuEntry::EditorItem>) {
            // Sent as the same MenuCommand action as an ordinary command, with the pseudo-id as
            // its data, so the receiver has to tell the two apart by the id. There is no check to
            // ask about, and the role is set instead.
            toolkit::AppMenuItem item = action_item(row.label, MenuCommand::kName, std::string(row.id));
            item.role = role_of(row.op);
            out.push_back(std::move(item));
          } else if constexpr (std::is_same_v<T, MenuEntry::QuitItem>) {
            out.push_back(action_item(row.label, Quit::kName));
          } else if constexpr (std::is_same_v<T, MenuEntry::OsItem>) {
            out.push_back(action_item(row.label, row.action.action_name()));
          } else {
            toolkit::AppMenuItem item;
            item.kind = toolkit::AppMenuItem::Kind::Submenu;
            item.label = std::string(row.label);
            // The same test goes down to the nested rows. The recursion ends because a constant
            // table can hold only tables defined before it, so no menu can contain itself.
            item.items = entries_to_native_items(row.entries, is_checked);
            out.push_back(std::move(item));
          }
        },
        e.value);
  }
  return out;
}

std::vector<toolkit::AppMenu> app_menus_checked(const CheckOf& is_checked) {
  std::vector<toolkit::AppMenu> out;
  for (const MenuTopLevel& top : kAppMenus)
    out.push_back({std::string(top.name), entries_to_native_items(top.entries, is_checked)});
  return out;
}

// The list with no marks at all, for a caller that has no window to ask.
std::vector<toolkit::AppMenu> app_menus() {
  return app_menus_checked([](const MenuCheck&) { return false; });
}

// Maps the platform key's editing shortcuts to pseudo-ids: with z it gives Undo, with shift and z
// Redo. Control, alt or function held as well rules the keystroke out, so longer combinations stay
// free for other bindings. The view returned points into kEditorIds and does not expire.
std::optional<std::string_view> editor_menu_item_for_keystroke(const toolkit::Keystroke& k) {
  const toolkit::Modifiers& m = k.modifiers;
  if (!m.platform || m.control || m.alt || m.function) return std::nullopt;
  // Named keys such as "escape" are longer than one character and end here, which also makes
  // reading key[0] below valid for an empty key.
  if (k.key.size() != 1) return std::nullopt;
  char c = k.key[0];
  // Folds A to Z to lower case, so the result does not depend on whether a shifted key arrives as
  // "z" or "Z".
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // Shift has a meaning with z alone. Returning here keeps platform+shift+c, for example, from
  // falling through to the switch and being taken for Copy.
  if (m.shift) return c == 'z' ? std::optional(editor_op_id(EditorOp::Redo)) : std::nullopt;
  switch (c) {
    case 'a': return editor_op_id(EditorOp::SelectAll);
    case 'c': return editor_op_id(EditorOp::Copy);
    case 'v': return editor_op_id(EditorOp::Paste);
    case 'x': return editor_op_id(EditorOp::Cut);
    case 'z': return editor_op_id(EditorOp::Undo);
    default: return std::nullopt;
  }
}

// Gives the overflow row for a toolbar command: "view.sort.menu" becomes the row Sort…. nullopt
// means that the command has no row to fold into. The entry is a copy whose text still points into
// the table.
std::optional<MenuEntry> toolbar_fold_entry(std::string_view command_id) {
  for (const MenuEntry::Command& row : kFoldRows)
    if (row.id == command_id) return MenuEntry{row};
  return std::nullopt;
}

// Requires a static kName of every type in the variant, so a new action without one fails to
// compile. The data that an action carries plays no part in its name.
std::string_view action_name(const MenuAction& action) {
  return std::visit([](const auto& a) { return std::decay_t<decltype(a)>::kName; }, action);
}

// Builds an action from its name alone; the JSON value is left unnamed because no action accepted
// here takes data. The two that do carry data are turned away first, with a message of their own,
// so they are not reported as unknown names.
std::expected<MenuAction, std::string> action_from_json(std::string_view name, const base::json::Value&) {
  // Rows carry their text themselves; a binding description cannot.
  if (name == MenuCommand::kName || name == OpenRecent::kName)
    return std::unexpected(fmt::format("{} cannot be built from JSON", name));
  std::optional<MenuAction> unit;
  // The argument serves only to name the type. Once a name has matched, later calls change
  // nothing. An action without data has to be added to the list below, or its name is answered
  // with the error at the end.
  auto try_unit = [&]<class A>(A) {
    if (!unit && name == A::kName) unit = A{};
  };
  try_unit(Quit{});
  try_unit(Hide{});
  try_unit(HideOthers{});
  try_unit(ShowAll{});
  try_unit(Minimize{});
  try_unit(Zoom{});
  try_unit(BringAllToFront{});
  try_unit(DockNewWindow{});
  if (unit) return *unit;
  return std::unexpected(fmt::format("no menu action is named {}", name));
}

}  // namespace menus

// Hands the platform the whole table, including commands that the in-window menus would hide at
// the moment. Since no mark is ever set in this list, none can go stale.
void UiRoot::install_app_menus() {
  // Every check off: the list is built once per window and never updated.
  app_->platform().set_app_menus(menus::app_menus());
}

}  // namespace quibra::ui
