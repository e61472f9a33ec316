// The explorer tab's own keys, offered every key press before the command
// bindings: one ordered table of rows, the first row that matches decides.
// A key no row handles goes on to the bindings and the focused input.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/explorer_roots.h"
#include "base/invariant.h"
#include "ui/explorer/listing.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"
#include "view/list_nav.h"

namespace quibra::ui {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;

namespace {

// Which held modifiers a row accepts. "Command" is Control or Super.
enum class KeyMods : uint8_t {
  Any,
  // Control is not excluded, so Ctrl+Shift+Enter fits this rule just as Shift+Enter does.
  ShiftNoAltNoPlatform,
  CommandNoShiftNoAlt,
  NoneAtAll,
  ShiftOnly,
  CtrlOnly,
  CommandHeld,
  AltHeld,
  ShiftHeld,
  // Looks at Shift alone. The rows that use it stand below the two that refuse Command and Alt, so
  // a key held with either never gets that far.
  NoShift,
};

// What the tab must look like for a row to apply. Some conditions also vouch for the pointers and
// optionals their action dereferences, so change a row's condition and its action together.
enum class KeyWhen : uint8_t {
  Always,
  NoExplorerState,
  ContentFocus,
  NoContentFocus,
  MenuOpen,
  SeveralSelectedWithFocus,
  NoMountedPanel,
  FocusedArchive,
  FocusedChevronClosed,
  FocusedChevronOpen,
  FocusedChevron,
  AtRootFolder,
};

enum class KeyDo : uint8_t {
  // Ends the search without taking the key: the rows below never see it, and it is reported as not
  // handled.
  Refuse,
  CopyLines,
  Paste,
  ShowMenu,
  SelectAll,
  CloseMenu,
  KeepFocusedOnly,
  ExtendContent,
  LeaveContent,
  EnterEdit,
  Operation,
  OtherSide,
  Picker,
  EnterArchive,
  ToggleContent,
  UpAboveRoot,
  ListMove,
  GoUp,
  SelectEnter,
};

// What a row's action answers: handled, not handled (the key goes on to the
// bindings), or try the rows after this one.
enum class KeyOutcome : uint8_t { Handled, NotHandled, GoOn };

struct ExplorerKeyRow {
  std::string_view keys;  // names separated by spaces; empty matches any key
  KeyMods mods;
  KeyWhen when;
  KeyDo action;
  // Read only by rows whose action is Operation; the others carry the default unread.
  request_codes::ExplorerOp op = request_codes::ExplorerOp::Copy;
};

using Op = request_codes::ExplorerOp;

// Order carries meaning here. The first row stops a tab without explorer state, so later actions
// may use the state pointer. Command shortcuts must stand above the CommandHeld row, which refuses
// the rest. The Picker row answers every key that reaches it on a side without a panel, so the
// rows below it use the panel unchecked. Escape tries the menu, then a multiple selection, then
// content focus, one step per press. Tab stands above Picker, so it can leave a side that has no
// panel.
constexpr ExplorerKeyRow kExplorerKeyRows[] = {
    {"", KeyMods::Any, KeyWhen::NoExplorerState, KeyDo::Refuse},
    {"enter", KeyMods::ShiftNoAltNoPlatform, KeyWhen::Always, KeyDo::Refuse},
    {"c", KeyMods::CommandNoShiftNoAlt, KeyWhen::ContentFocus, KeyDo::CopyLines},
    {"v", KeyMods::CommandNoShiftNoAlt, KeyWhen::NoContentFocus, KeyDo::Paste},
    {"menu contextmenu", KeyMods::NoneAtAll, KeyWhen::NoContentFocus, KeyDo::ShowMenu},
    {"f10", KeyMods::ShiftOnly, KeyWhen::NoContentFocus, KeyDo::ShowMenu},
    {"enter", KeyMods::CtrlOnly, KeyWhen::NoContentFocus, KeyDo::ShowMenu},
    {"a", KeyMods::CommandNoShiftNoAlt, KeyWhen::NoContentFocus, KeyDo::SelectAll},
    {"", KeyMods::CommandHeld, KeyWhen::Always, KeyDo::Refuse},
    {"", KeyMods::AltHeld, KeyWhen::Always, KeyDo::Refuse},
    {"escape", KeyMods::Any, KeyWhen::MenuOpen, KeyDo::CloseMenu},
    {"escape", KeyMods::Any, KeyWhen::SeveralSelectedWithFocus, KeyDo::KeepFocusedOnly},
    {"up down", KeyMods::ShiftHeld, KeyWhen::ContentFocus, KeyDo::ExtendContent},
    {"left escape", KeyMods::Any, KeyWhen::ContentFocus, KeyDo::LeaveContent},
    {"enter", KeyMods::Any, KeyWhen::ContentFocus, KeyDo::EnterEdit},
    {"f5", KeyMods::NoShift, KeyWhen::NoContentFocus, KeyDo::Operation, Op::Copy},
    {"f5", KeyMods::ShiftHeld, KeyWhen::NoContentFocus, KeyDo::Operation, Op::CopyBeside},
    {"f6", KeyMods::NoShift, KeyWhen::NoContentFocus, KeyDo::Operation, Op::Move},
    {"f6", KeyMods::ShiftHeld, KeyWhen::NoContentFocus, KeyDo::Operation, Op::Rename},
    {"f2", KeyMods::NoShift, KeyWhen::NoContentFocus, KeyDo::Operation, Op::Rename},
    {"f8", KeyMods::NoShift, KeyWhen::NoContentFocus, KeyDo::Operation, Op::Delete},
    {"f7", KeyMods::NoShift, KeyWhen::NoContentFocus, KeyDo::Operation, Op::NewFolder},
    {"f4", KeyMods::ShiftHeld, KeyWhen::NoContentFocus, KeyDo::Operation, Op::NewFile},
    {"tab", KeyMods::NoShift, KeyWhen::Always, KeyDo::OtherSide},
    {"", KeyMods::Any, KeyWhen::NoMountedPanel, KeyDo::Picker},
    {"enter", KeyMods::Any, KeyWhen::FocusedArchive, KeyDo::EnterArchive},
    {"right", KeyMods::Any, KeyWhen::FocusedChevronClosed, KeyDo::ToggleContent},
    {"left", KeyMods::Any, KeyWhen::FocusedChevronOpen, KeyDo::ToggleContent},
    {"space", KeyMods::Any, KeyWhen::FocusedChevron, KeyDo::ToggleContent},
    {"backspace", KeyMods::Any, KeyWhen::AtRootFolder, KeyDo::UpAboveRoot},
    {"up down home end pageup pagedown left right", KeyMods::Any, KeyWhen::Always, KeyDo::ListMove},
    {"backspace", KeyMods::Any, KeyWhen::Always, KeyDo::GoUp},
    {"enter", KeyMods::Any, KeyWhen::Always, KeyDo::SelectEnter},
    {"", KeyMods::Any, KeyWhen::Always, KeyDo::Refuse},
};

// Compares whole names, so "up" does not match "pageup". For "down" in "up down", the space is at
// 2, "up" differs, three characters are dropped and "down" matches. On the last name find gives
// npos, and substr then takes all that is left.
bool key_in_row(std::string_view names, std::string_view key) {
  if (names.empty()) return true;
  while (!names.empty()) {
    const size_t space = names.find(' ');
    if (names.substr(0, space) == key) return true;
    if (space == std::string_view::npos) break;
    names.remove_prefix(space + 1);
  }
  return false;
}

bool mods_fit(KeyMods rule, const toolkit::Modifiers& m) {
  const bool command = m.control || m.platform;
  switch (rule) {
    case KeyMods::Any: return true;
    case KeyMods::ShiftNoAltNoPlatform: return m.shift && !m.alt && !m.platform;
    case KeyMods::CommandNoShiftNoAlt: return command && !m.shift && !m.alt;
    case KeyMods::NoneAtAll: return !m.any();
    case KeyMods::ShiftOnly: return m.shift && !m.control && !m.alt && !m.platform;
    case KeyMods::CtrlOnly: return m.control && !m.shift && !m.alt && !m.platform;
    case KeyMods::CommandHeld: return command;
    case KeyMods::AltHeld: return m.alt;
    case KeyMods::ShiftHeld: return m.shift;
    case KeyMods::NoShift: return !m.shift;
  }
  return false;
}

// A file's content chevron: none on an archive, else open or closed.
std::optional<bool> chevron_open(const view::explorer::ExplorerPanel& p, FileId file) {
  if (app::explorer_roots::is_archive_name(p.entry_name(FileOrFolderId{file}))) return std::nullopt;
  return p.content_open(file);
}

// What the rows read of the tab; built once per key.
struct KeyContext {
  UiRoot& root;
  app::TabId tab;
  const toolkit::Keystroke& k;
  // Lower-cased copy of the key's name, the form the table is written in; `k` keeps the keystroke
  // as it came.
  std::string key;
  ExplorerTabState* state = nullptr;
  uint8_t side = 0;
  // Null when the side has no panel, even if it has an entry of its own; the handler clears it in
  // that case. Non-null therefore means the panel inside exists too.
  ExplorerPanel* mounted = nullptr;

  view::explorer::ExplorerPanel* panel() const { return mounted ? mounted->panel.get() : nullptr; }
  bool content_focus() const { return panel() && panel()->content_focus.has_value(); }
  std::optional<FileId> focused_file() const {
    if (!panel() || !panel()->focus) return std::nullopt;
    if (const auto* f = std::get_if<FileId>(&panel()->focus->value)) return *f;
    return std::nullopt;
  }
  std::optional<bool> focused_chevron() const {
    const std::optional<FileId> f = focused_file();
    return f ? chevron_open(*panel(), *f) : std::nullopt;
  }
  // Rows a page key moves by, at least 1. It reads `mounted` unchecked, so call it only from rows
  // below the Picker row.
  uint32_t page_size() const {
    if (content_focus()) {
      // With content focus the page is the whole rows that fit, less one: a 400 px viewport with
      // 18 px rows gives 22, so 21. The divisor is held at 1 or more, so a zero row height cannot
      // divide by zero.
      const double rows = std::floor(double(mounted->viewport_height) / std::max(double(root.content_row_height()), 1.0));
      return uint32_t(std::max(rows - 1, 1.0));
    }
    return std::max<uint32_t>(mounted->page_rows, 1);
  }
};

bool row_applies(KeyWhen when, const KeyContext& c) {
  switch (when) {
    case KeyWhen::Always: return true;
    case KeyWhen::NoExplorerState: return c.state == nullptr;
    case KeyWhen::ContentFocus: return c.content_focus();
    case KeyWhen::NoContentFocus: return !c.content_focus();
    case KeyWhen::MenuOpen: return c.root.editor.menu_open;
    case KeyWhen::SeveralSelectedWithFocus:
      return c.panel() && c.panel()->focus && c.panel()->selected_count() >= 2;
    case KeyWhen::NoMountedPanel: return c.panel() == nullptr;
    case KeyWhen::FocusedArchive: {
      const std::optional<FileId> f = c.focused_file();
      return f && app::explorer_roots::is_archive_name(c.panel()->entry_name(FileOrFolderId{*f}));
    }
    // An empty optional equals neither false nor true, so with no focused file, or with an archive
    // focused, neither this condition nor the next one holds.
    case KeyWhen::FocusedChevronClosed: return c.focused_chevron() == false;
    case KeyWhen::FocusedChevronOpen: return c.focused_chevron() == true;
    case KeyWhen::FocusedChevron: return c.focused_chevron().has_value();
    // Splits Backspace in two: at the panel's root it asks for the folder above the root, anywhere
    // deeper the later GoUp row moves within the panel.
    case KeyWhen::AtRootFolder: return c.panel() && c.panel()->cwd == c.panel()->root;
  }
  return false;
}

// A false answer ends the search as NotHandled; it does not try the rows below. An action that
// wants that must return GoOn itself.
KeyOutcome answered(bool handled) { return handled ? KeyOutcome::Handled : KeyOutcome::NotHandled; }

// Call only after row_applies has accepted the row for this same context: several actions
// dereference the panel, its focus or the focused file without looking again.
KeyOutcome run_key_row(const ExplorerKeyRow& row, KeyContext& c) {
  UiRoot& root = c.root;
  view::explorer::ExplorerPanel* p = c.panel();
  switch (row.action) {
    case KeyDo::Refuse: return KeyOutcome::NotHandled;
    case KeyDo::CopyLines: return answered(root.explorer_copy_lines(c.tab, c.side));
    case KeyDo::Paste: return answered(root.explorer_paste(false));
    case KeyDo::ShowMenu: root.explorer_show_menu(); return KeyOutcome::Handled;
    case KeyDo::SelectAll:
      if (p) p->select_all();
      root.refresh();
      return KeyOutcome::Handled;
    case KeyDo::CloseMenu:
      root.editor.menu_open = false;
      root.refresh();
      return KeyOutcome::Handled;
    case KeyDo::KeepFocusedOnly:
      p->select(*p->focus);
      root.refresh();
      return KeyOutcome::Handled;
    case KeyDo::ExtendContent:
      // The row admits only Up and Down, so anything but "up" means one step down. If nothing
      // could be extended, the key goes on to ListMove, which navigates instead of extending the
      // entry selection, since content focus is still set.
      if (!p->extend_content_focus(c.key == "up" ? -1 : 1)) return KeyOutcome::GoOn;
      root.explorer_reveal_selection(c.tab, c.side);
      return KeyOutcome::Handled;
    case KeyDo::LeaveContent:
      // When there is no focus to leave, Left may still close an open chevron or move in the list,
      // while Escape falls through to the final refusal.
      if (!p->leave_content_focus()) return KeyOutcome::GoOn;
      root.explorer_reveal_selection(c.tab, c.side);
      return KeyOutcome::Handled;
    case KeyDo::EnterEdit: return answered(root.explorer_enter_edit_at(c.tab, c.side));
    case KeyDo::Operation:
      // Refusals report their own notices; the key is taken either way.
      root.explorer_op(uint8_t(row.op));
      return KeyOutcome::Handled;
    case KeyDo::OtherSide: {
      // Sides are 0 and 1, so this flips them. The other side can be made active only if it is not
      // closed and has either a panel or the picker in its place.
      const size_t other = 1 - c.side;
      const bool hidden = c.state->panel_closed && c.state->closed_side == other;
      const bool empty_not_picker =
          !c.state->panels[other] && c.state->empty_mode[other] != EmptyPanelMode::Picker;
      if (hidden || empty_not_picker) return KeyOutcome::NotHandled;
      c.state->active_panel = other;
      root.refresh();
      return KeyOutcome::Handled;
    }
    case KeyDo::Picker: return answered(root.explorer_picker_keystroke(c.tab, c.side, c.k));
    case KeyDo::EnterArchive: root.explorer_enter_archive(c.tab, c.side, *c.focused_file()); return KeyOutcome::Handled;
    case KeyDo::ToggleContent:
      root.explorer_toggle_content(c.tab, c.side, c.focused_file()->index());
      root.refresh();
      return KeyOutcome::Handled;
    case KeyDo::UpAboveRoot: return answered(root.explorer_up(c.tab, c.side));
    case KeyDo::ListMove: {
      const std::optional<view::list_nav::ListMove> move = view::list_nav::ListMove::from_key(c.key);
      if (!move) return KeyOutcome::NotHandled;
      const auto* step = std::get_if<view::list_nav::ListMove::Step>(&move->value);
      // Shift extends the selection only for a Step move made outside content focus. Every other
      // move navigates, with or without Shift.
      const bool moved = c.k.modifiers.shift && !c.content_focus() && step ? p->extend_selection(step->n)
                                                                          : p->navigate(*move, c.page_size());
      if (!moved) return KeyOutcome::NotHandled;
      root.explorer_reveal_selection(c.tab, c.side);
      return KeyOutcome::Handled;
    }
    case KeyDo::GoUp:
      if (!p->go_up()) return KeyOutcome::NotHandled;
      // Both positions are read from scroll_y after go_up has run and before the reveal, so they
      // hold whatever scroll the move left behind. SelectEnter does the same.
      c.mounted->smooth = {p->scroll_y, p->scroll_y, false};
      root.explorer_reveal_selection(c.tab, c.side);
      return KeyOutcome::Handled;
    case KeyDo::SelectEnter:
      if (!p->select_enter()) return KeyOutcome::NotHandled;
      c.mounted->smooth = {p->scroll_y, p->scroll_y, false};
      root.explorer_reveal_selection(c.tab, c.side);
      return KeyOutcome::Handled;
  }
  return KeyOutcome::NotHandled;
}

}  // namespace

bool UiRoot::handle_explorer_keystroke(const toolkit::Keystroke& k) {
  if (stand_in_takes("explorer", k)) return true;
  const app::TabId tab = state.tabs().active_tab().id;
  KeyContext c{*this, tab, k, k.key};
  // Changes ASCII capitals only, so "PageUp" becomes "pageup" and other bytes stay as they are.
  // Names in the table must be lower case to match.
  for (char& ch : c.key)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) {
    c.state = &it->second;
    // Checked before the cast below, which would turn a value such as 256 into side 0 unnoticed.
    QUIBRA_INVARIANT(c.state->active_panel < 2, "an explorer side is 0 or 1");
    c.side = uint8_t(c.state->active_panel);
    c.mounted = explorer_panel_mut(*this, tab, c.side);
    if (c.mounted && !c.mounted->panel) c.mounted = nullptr;
  }
  for (const ExplorerKeyRow& row : kExplorerKeyRows) {
    // The tab's condition is tested last, and read afresh for each row, so after a GoOn the later
    // rows see what the action left.
    if (!key_in_row(row.keys, c.key) || !mods_fit(row.mods, k.modifiers) || !row_applies(row.when, c)) continue;
    const KeyOutcome outcome = run_key_row(row, c);
    if (outcome != KeyOutcome::GoOn) return outcome == KeyOutcome::Handled;
  }
  // The table's last row fits any key and refuses it, so the loop gives its answer before this
  // line is reached.
  return false;
}

}  // namespace quibra::ui
