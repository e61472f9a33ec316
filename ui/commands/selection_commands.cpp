/*
 * Builds and registers 49 commands: 24 rows for an explorer tab, then 9 and 16 rows for a compare
 * tab. row() makes each CommandDescriptor out of a when-test, an action and a tooltip, plain
 * functions that keep no state of their own. An action writes one field of the root view,
 * explorer_op_request, pending_selection_request or session_jump_request, and a second write
 * before the frame takes it replaces the first. The when-tests ask for the active tab's kind and,
 * for six rows, whether an editor is installed; they do not look at the selection. Registration
 * follows table order and ends at the first error.
 */
#include "ui/commands/request_commands.h"
#include "ui/commands/selection_commands.h"

#include <array>
#include <utility>

#include "ui/commands/active_tab_kind.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::selection_commands {

namespace {

using request_codes::ExplorerOp;
using request_codes::SelectionAction;

// The spelling is part of a contract: on_with_editor() passes these names as they stand to the
// root view's editor_installed callback, so a name changed here alone would no longer match what
// the callback compares with, and its two rows could disappear.
constexpr std::string_view kVsCode = "VS Code", kCursor = "Cursor", kZed = "Zed";

// The wrong tab gives Hidden, not Disabled, so the dispatcher answers a key press there with the
// Hidden outcome and the action does not run.
CommandState on(const ActionContext& c, TabKind kind) {
  return active_tab_kind(c.root) == kind ? CommandState::Enabled : CommandState::Hidden;
}
// The installed-editors answer is asked only on the right tab.
CommandState on_with_editor(const ActionContext& c, TabKind kind, std::string_view editor) {
  // This test comes first so that a settings or repository tab never calls the callback, which is
  // then asked about an editor only for rows that could show.
  if (active_tab_kind(c.root) != kind) return CommandState::Hidden;
  // The callback may be unset; calling an empty one would throw or crash, so it is tested first
  // and an unset one hides the row just as a negative answer does.
  return c.root.editor_installed && c.root.editor_installed(editor) ? CommandState::Enabled : CommandState::Hidden;
}

// The text is a template argument so that each tooltip is a function of its own without captured
// data. That needs an array with static storage, which is why the texts below are named constexpr
// arrays: a string literal cannot be passed here directly.
template <const char* Text>
CommandTooltip fixed(const ActionContext&) {
  // The second member is the hint; these tooltips carry none.
  return {Text, std::nullopt};
}

// One function per operation, made at compile time: the code is part of the function's type, so a
// row needs no captured value.
template <ExplorerOp Op>
ActionResult action_explorer(ActionContext& c) {
  // The field holds a single byte, not a queue. Running Copy and then Move before the next frame
  // leaves Move alone, and the frame sets the field back once it has taken it.
  c.root.explorer_op_request = uint8_t(Op);
  return {};
}
// Works like action_explorer but writes the compare view's own field, so a request for one kind of
// tab is never read as an operation of the other, even where two codes have the same number.
template <SelectionAction A>
ActionResult action_selection(ActionContext& c) {
  c.root.pending_selection_request = uint8_t(A);
  return {};
}
// Comparing the two folders leads to another session, so it goes through session_jump_request
// rather than explorer_op_request. The repository tab's explore commands use the same field, and
// the last of them before a frame wins.
template <bool NewTab>
ActionResult action_compare_folders(ActionContext& c) {
  c.root.session_jump_request = request_codes::SessionJump{request_codes::SessionJumpKind::CompareFolders, NewTab};
  return {};
}

// The one place where a descriptor is filled in. Designated initializers have to follow the order
// in which CommandDescriptor declares its members, so a member moved there has to move here too.
// Without a bindings argument the command has no default key from this table.
CommandDescriptor row(std::string_view id, std::string_view title, std::string_view category,
                      std::optional<CommandIcon> icon, WhenTest when, CommandAction action, TooltipOf tooltip,
                      std::vector<KeyBinding> bindings = {}) {
  return {.id = id,
          .title = title,
          .category = category,
          .icon = icon,
          .bindings = std::move(bindings),
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

// --- tooltips ---
constexpr char kExplorerCopy[] = "Copy the selected entry (F5)";
// The key in brackets is plain text. The row is registered without a binding, so nothing here
// keeps the text in step when the key changes; the same goes for the other explorer texts that
// name a function key.
constexpr char kExplorerMove[] = "Move the selected entry (F6)";
constexpr char kExplorerCopyBeside[] = "Copy the selected entry under a new name (Shift-F5)";
constexpr char kExplorerRename[] = "Rename the selected entry (F2)";
constexpr char kExplorerDelete[] = "Delete the selected entry (F8)";
constexpr char kExplorerNewFolder[] = "A new folder here (F7)";
constexpr char kExplorerNewFile[] = "A new, empty file here (Shift-F4)";
constexpr char kExplorerPaste[] = "Paste the files on the clipboard here (Ctrl-V, Cmd-V on macOS)";
constexpr char kExplorerOpenEntry[] =
    "Open the selected entry: a file's content in its row, a folder as the panel's folder";
constexpr char kExplorerOpenInNewTab[] =
    "Open the selected folder in a new Explorer tab (Cmd-double-click, Ctrl on Windows and Linux)";
constexpr char kExplorerCompare[] = "Compare the selected items, or the folders where nothing is selected";
// This text and the next belong to the two values of new_tab in
// command_explorer_compare_folders().
constexpr char kExplorerCompareFolders[] = "Compare the two folders, the selected item selected there";
constexpr char kExplorerCompareFoldersInNewTab[] =
    "Compare the two folders in a new tab, the selected item selected there";
constexpr char kExplorerOpenAsRepository[] = "Open the selected folder's repository: its branches and history";
constexpr char kExplorerShowMenu[] =
    "Open the menu of the selected rows, or of the panel's folder where nothing is selected";
constexpr char kExplorerCopyPath[] =
    "Copy the selected entry's path, or the panel's folder's where nothing is selected";
constexpr char kExplorerCopyRelativePath[] = "Copy the selected entry's path from the panel's folder";
constexpr char kExplorerCopyName[] =
    "Copy the selected entry's name, or the panel's folder's where nothing is selected";
constexpr char kExplorerReveal[] = "Show the selected entry in the file manager";
constexpr char kExplorerOpenInTerminal[] = "Take the terminal to the selected entry's folder";
constexpr char kExplorerOpenInVsCode[] = "Open the selected entry in VS Code";
constexpr char kExplorerOpenInCursor[] = "Open the selected entry in Cursor";
constexpr char kExplorerOpenInZed[] = "Open the selected entry in Zed";
// Shared by the compare view's row of the same name.
constexpr char kOpenInDefaultApp[] = "Open the selected file in the application the system opens it with";

constexpr char kSelectionCopyPath[] = "Copy the selected rows' paths, one per line";
constexpr char kSelectionCopyRelativePath[] = "Copy the selected rows' paths from the compared folder";
constexpr char kSelectionCopyName[] = "Copy the selected rows' names, one per line";
constexpr char kSelectionReveal[] = "Show the selected rows in the file manager";
constexpr char kSelectionOpenInTerminal[] = "Take the terminal to the selected row's folder";
constexpr char kSelectionOpenInVsCode[] = "Open the selected rows in VS Code";
constexpr char kSelectionOpenInCursor[] = "Open the selected rows in Cursor";
constexpr char kSelectionOpenInZed[] = "Open the selected rows in Zed";

// The update texts speak of copying what is missing or different, the mirror texts of making one
// side equal the other, which can also mean removing entries from the side that is changed.
constexpr char kUpdateRight[] = "Copy what is missing or different to the right side";
constexpr char kUpdateLeft[] = "Copy what is missing or different to the left side";
constexpr char kMirrorRight[] = "Make the right side equal the left";
constexpr char kMirrorLeft[] = "Make the left side equal the right";

constexpr char kCopyToRight[] = "Copy selection to the right side";
constexpr char kCopyToLeft[] = "Copy selection to the left side";
constexpr char kDelete[] = "Delete the selected files";
constexpr char kRename[] = "Rename the selected file";
constexpr char kRenameThisSide[] = "Rename the selected entry on its own side only";
constexpr char kPaste[] = "Paste the files on the clipboard into the selected row's folder";
constexpr char kDismiss[] = "Hide the selection from this tab";
constexpr char kRestoreDismissed[] = "Show the hidden rows again";
constexpr char kCompareInNewTab[] = "Compare the selected left and right items in a new tab";
constexpr char kAlign[] = "Pair the selected left and right rows with each other";
constexpr char kUnalign[] = "Take the selected pair apart again";
constexpr char kGoToCounterpart[] = "Reveal the other row of this moved pair";

// --- the explorer's rows ---
CommandDescriptor explorer_row(std::string_view id, std::string_view title, CommandAction action, TooltipOf tooltip,
                               WhenTest when = when_explorer, std::vector<KeyBinding> bindings = {}) {
  // Explorer rows made here have no icon. The two folder comparisons do, so they call row()
  // themselves.
  return row(id, title, "Explorer", std::nullopt, when, action, tooltip, std::move(bindings));
}

// Makes either of two rows. The flag is a run-time value and cannot be a template argument, so
// each branch names its own instance: true pairs action_compare_folders<true> with the new-tab
// text, false the other two. Mixing them would open a tab that the tooltip does not announce.
CommandDescriptor command_explorer_compare_folders(bool new_tab) {
  const CommandIcon columns = CommandIcon::asset("icons/columns-2.svg");
  if (new_tab)
    return row("explorer.compare_folders_in_new_tab", "Explorer: Compare Folders in New Tab", "Explorer", columns,
               when_explorer, action_compare_folders<true>, fixed<kExplorerCompareFoldersInNewTab>);
  return row("explorer.compare_folders", "Explorer: Compare Folders", "Explorer", columns, when_explorer,
             action_compare_folders<false>, fixed<kExplorerCompareFolders>);
}

RegistryResult register_explorer_commands(CommandRegistry& registry) {
  using enum ExplorerOp;
  // The enumerators are brought in for this function alone. ExplorerOp and SelectionAction share
  // names such as CopyPath and Reveal, so with both enums open in one scope those names would not
  // compile. The braces build the complete table before the first row is registered, and its order
  // is the order the registry lists: explorer.copy has to stay first for code that takes the group
  // by its first and last id.
  return request_commands::register_in_order(
      registry,
      {
          explorer_row("explorer.copy", "Explorer: Copy…", action_explorer<Copy>, fixed<kExplorerCopy>),
          explorer_row("explorer.move", "Explorer: Move…", action_explorer<Move>, fixed<kExplorerMove>),
          explorer_row("explorer.copy_beside", "Explorer: Copy Beside…", action_explorer<CopyBeside>,
                       fixed<kExplorerCopyBeside>),
          explorer_row("explorer.rename", "Explorer: Rename…", action_explorer<Rename>, fixed<kExplorerRename>),
          explorer_row("explorer.delete", "Explorer: Delete…", action_explorer<Delete>, fixed<kExplorerDelete>),
          explorer_row("explorer.new_folder", "Explorer: New Folder…", action_explorer<NewFolder>,
                       fixed<kExplorerNewFolder>),
          explorer_row("explorer.new_file", "Explorer: New File…", action_explorer<NewFile>,
                       fixed<kExplorerNewFile>),
          explorer_row("explorer.paste", "Explorer: Paste Files…", action_explorer<Paste>, fixed<kExplorerPaste>),
          explorer_row("explorer.open_entry", "Explorer: Open", action_explorer<OpenEntry>,
                       fixed<kExplorerOpenEntry>),
          explorer_row("explorer.open_in_new_tab", "Explorer: Open in New Tab", action_explorer<OpenInNewTab>,
                       fixed<kExplorerOpenInNewTab>),
          explorer_row("explorer.compare", "Explorer: Compare", action_explorer<Compare>, fixed<kExplorerCompare>),
          command_explorer_compare_folders(false),
          command_explorer_compare_folders(true),
          explorer_row("explorer.open_as_repository", "Explorer: Open as Repository",
                       action_explorer<OpenAsRepository>, fixed<kExplorerOpenAsRepository>),
          explorer_row("explorer.show_menu", "Explorer: Show Menu", action_explorer<ShowMenu>,
                       fixed<kExplorerShowMenu>),
          explorer_row("explorer.copy_path", "Explorer: Copy Path", action_explorer<CopyPath>,
                       fixed<kExplorerCopyPath>, when_explorer, mac_and_others("alt+cmd+c", "ctrl+shift+c")),
          explorer_row("explorer.copy_relative_path", "Explorer: Copy Relative Path",
                       action_explorer<CopyRelativePath>, fixed<kExplorerCopyRelativePath>, when_explorer,
                       mac_and_others("shift+alt+cmd+c", "ctrl+alt+shift+c")),
          explorer_row("explorer.copy_name", "Explorer: Copy Name", action_explorer<CopyName>,
                       fixed<kExplorerCopyName>),
          explorer_row("explorer.reveal", "Explorer: Show in File Manager", action_explorer<Reveal>,
                       fixed<kExplorerReveal>),
          explorer_row("explorer.open_in.terminal", "Explorer: Open in Terminal", action_explorer<OpenInTerminal>,
                       fixed<kExplorerOpenInTerminal>),
          explorer_row("explorer.open_in.vscode", "Explorer: Open in VS Code", action_explorer<OpenInVsCode>,
                       fixed<kExplorerOpenInVsCode>, when_explorer_vscode),
          explorer_row("explorer.open_in.cursor", "Explorer: Open in Cursor", action_explorer<OpenInCursor>,
                       fixed<kExplorerOpenInCursor>, when_explorer_cursor),
          explorer_row("explorer.open_in.zed", "Explorer: Open in Zed", action_explorer<OpenInZed>,
                       fixed<kExplorerOpenInZed>, when_explorer_zed),
          explorer_row("explorer.open_in.default_app", "Explorer: Open in Default App",
                       action_explorer<OpenInDefaultApp>, fixed<kOpenInDefaultApp>),
      });
}

// --- the compare view's rows ---
CommandDescriptor selection_row(std::string_view id, std::string_view title, std::optional<CommandIcon> icon,
                                CommandAction action, TooltipOf tooltip, WhenTest when = when_compare_session) {
  // Passes no bindings, so none of the compare rows gets a key here, unlike explorer.copy_path,
  // which has one for each system.
  return row(id, title, "Selection", icon, when, action, tooltip);
}

// The rows that take the selection elsewhere: to the clipboard, the file manager, the terminal or
// another application. Three of them replace the default when-test with one that also asks for the
// editor. The enum is opened locally because the namespace-wide using enum comes further down.
RegistryResult register_elsewhere_commands(CommandRegistry& registry) {
  using enum SelectionAction;
  return request_commands::register_in_order(
      registry,
      {
          selection_row("selection.copy_path", "Selection: Copy Path", std::nullopt, action_selection<CopyPath>,
                        fixed<kSelectionCopyPath>),
          selection_row("selection.copy_relative_path", "Selection: Copy Relative Path", std::nullopt,
                        action_selection<CopyRelativePath>, fixed<kSelectionCopyRelativePath>),
          selection_row("selection.copy_name", "Selection: Copy Name", std::nullopt, action_selection<CopyName>,
                        fixed<kSelectionCopyName>),
          selection_row("selection.reveal", "Selection: Show in File Manager", std::nullopt,
                        action_selection<Reveal>, fixed<kSelectionReveal>),
          selection_row("selection.open_in.terminal", "Selection: Open in Terminal", std::nullopt,
                        action_selection<OpenInTerminal>, fixed<kSelectionOpenInTerminal>),
          selection_row("selection.open_in.vscode", "Selection: Open in VS Code", std::nullopt,
                        action_selection<OpenInVsCode>, fixed<kSelectionOpenInVsCode>, when_selection_vscode),
          selection_row("selection.open_in.cursor", "Selection: Open in Cursor", std::nullopt,
                        action_selection<OpenInCursor>, fixed<kSelectionOpenInCursor>, when_selection_cursor),
          selection_row("selection.open_in.zed", "Selection: Open in Zed", std::nullopt,
                        action_selection<OpenInZed>, fixed<kSelectionOpenInZed>, when_selection_zed),
          selection_row("selection.open_in.default_app", "Selection: Open in Default App", std::nullopt,
                        action_selection<OpenInDefaultApp>, fixed<kOpenInDefaultApp>),
      });
}

// The update and mirror rows: they only record the request; the transfer
// dialog asks before anything is copied or removed.
CommandDescriptor command_sync(std::string_view id, std::string_view title, CommandAction action,
                               TooltipOf tooltip) {
  // Differs from selection_row() in the category alone. The action still writes
  // pending_selection_request, so an update and a copy asked for before the same frame replace one
  // another.
  return row(id, title, "Session", std::nullopt, when_compare_session, action, tooltip);
}

// Looks an icon up by name; the columns icon is given by its asset path instead.
constexpr CommandIcon icon(std::string_view name) { return CommandIcon::named(name); }

using enum SelectionAction;
// From here on the SelectionAction names are open for the rest of the namespace, which the
// functions below and the table in register_selection_commands() rely on.
CommandDescriptor command_copy_to_right() {
  return selection_row("selection.copy_to_right", "Selection: Copy to Right", icon("arrow-right"),
                       action_selection<CopyToRight>, fixed<kCopyToRight>);
}
CommandDescriptor command_copy_to_left() {
  return selection_row("selection.copy_to_left", "Selection: Copy to Left", icon("arrow-left"),
                       action_selection<CopyToLeft>, fixed<kCopyToLeft>);
}
// Leaves a request like the others; nothing is deleted by running the action.
CommandDescriptor command_delete() {
  return selection_row("selection.delete", "Selection: Delete…", icon("trash-2"), action_selection<Delete>,
                       fixed<kDelete>);
}
CommandDescriptor command_rename() {
  return selection_row("selection.rename", "Selection: Rename", icon("pencil"), action_selection<Rename>,
                       fixed<kRename>);
}
// Shares the pencil with command_rename(), so the title, the tooltip and the request code are what
// tell the two apart.
CommandDescriptor command_rename_this_side() {
  return selection_row("selection.rename_this_side", "Selection: Rename This Side Only", icon("pencil"),
                       action_selection<RenameThisSide>, fixed<kRenameThisSide>);
}
CommandDescriptor command_paste() {
  return selection_row("selection.paste", "Selection: Paste Files…", std::nullopt, action_selection<Paste>,
                       fixed<kPaste>);
}
CommandDescriptor command_dismiss() {
  return selection_row("selection.dismiss", "Selection: Hide from View", icon("eye-off"), action_selection<Dismiss>,
                       fixed<kDismiss>);
}
// Undoes what command_dismiss() asks for. It is enabled on a compare tab whether or not rows are
// hidden, because the when-test does not look at them.
CommandDescriptor command_restore_dismissed() {
  return selection_row("selection.restore_dismissed", "Selection: Show Hidden Rows", icon("eye"),
                       action_selection<RestoreDismissed>, fixed<kRestoreDismissed>);
}
// Although it opens a tab, this goes through the selection request and not session_jump_request:
// which items to compare depends on the selected rows, and the action does not read them.
CommandDescriptor command_compare_in_new_tab() {
  return selection_row("selection.compare_in_new_tab", "Selection: Compare in New Tab",
                       CommandIcon::asset("icons/columns-2.svg"), action_selection<CompareInNewTab>,
                       fixed<kCompareInNewTab>);
}
// Enabled without regard to what is selected, so the request can be left when there is no left and
// right row to pair. The same holds for unaligning and for going to the counterpart.
CommandDescriptor command_align() {
  return selection_row("selection.align", "Selection: Align", icon("link-2"), action_selection<Align>,
                       fixed<kAlign>);
}
CommandDescriptor command_unalign() {
  return selection_row("selection.unalign", "Selection: Unalign", icon("scissors"), action_selection<Unalign>,
                       fixed<kUnalign>);
}
// The last row of the whole group; the tests take the group as the ids from explorer.copy up to
// this one.
CommandDescriptor command_go_to_counterpart() {
  return selection_row("selection.go_to_counterpart", "Selection: Go to Counterpart", icon("arrow-left-right"),
                       action_selection<GoToCounterpart>, fixed<kGoToCounterpart>);
}

}  // namespace

CommandState when_explorer(const ActionContext& c) { return on(c, TabKind::Explore); }
CommandState when_compare_session(const ActionContext& c) { return on(c, TabKind::Compare); }
// A when-test receives the context and nothing else, so each pairing of tab kind and editor needs
// a named function: two kinds by three editors give these six.
CommandState when_explorer_vscode(const ActionContext& c) { return on_with_editor(c, TabKind::Explore, kVsCode); }
CommandState when_explorer_cursor(const ActionContext& c) { return on_with_editor(c, TabKind::Explore, kCursor); }
CommandState when_explorer_zed(const ActionContext& c) { return on_with_editor(c, TabKind::Explore, kZed); }
CommandState when_selection_vscode(const ActionContext& c) { return on_with_editor(c, TabKind::Compare, kVsCode); }
CommandState when_selection_cursor(const ActionContext& c) { return on_with_editor(c, TabKind::Compare, kCursor); }
CommandState when_selection_zed(const ActionContext& c) { return on_with_editor(c, TabKind::Compare, kZed); }

// With "alt+cmd+c" and "ctrl+shift+c" the result is three bindings: the first chord for Mac, the
// second once for Windows and once for Linux. Both arguments are needed, since a binding belongs
// to one system.
std::vector<KeyBinding> mac_and_others(std::string_view mac, std::string_view others) {
  return {chord(mac, BindingOs::Mac), chord(others, BindingOs::Windows), chord(others, BindingOs::Linux)};
}

// Registers 24, then 9, then 16 rows. An error in one table is returned at once and the later
// tables are not tried; rows registered before it are not taken back here, so a failed call can
// leave the registry partly filled.
RegistryResult register_selection_commands(CommandRegistry& registry) {
  if (RegistryResult r = register_explorer_commands(registry); !r) return r;
  if (RegistryResult r = register_elsewhere_commands(registry); !r) return r;
  // These rows come last so that the group ends with selection.go_to_counterpart.
  return request_commands::register_in_order(registry, {
                                    command_sync("session.update_right", "Session: Update Right from Left…",
                                                 action_selection<UpdateRight>, fixed<kUpdateRight>),
                                    command_sync("session.update_left", "Session: Update Left from Right…",
                                                 action_selection<UpdateLeft>, fixed<kUpdateLeft>),
                                    command_sync("session.mirror_right", "Session: Mirror Left to Right…",
                                                 action_selection<MirrorRight>, fixed<kMirrorRight>),
                                    command_sync("session.mirror_left", "Session: Mirror Right to Left…",
                                                 action_selection<MirrorLeft>, fixed<kMirrorLeft>),
                                    command_copy_to_right(),
                                    command_copy_to_left(),
                                    command_delete(),
                                    command_rename(),
                                    command_rename_this_side(),
                                    command_paste(),
                                    command_dismiss(),
                                    command_restore_dismissed(),
                                    command_compare_in_new_tab(),
                                    command_align(),
                                    command_unalign(),
                                    command_go_to_counterpart(),
                                });
}

}  // namespace quibra::ui::selection_commands
