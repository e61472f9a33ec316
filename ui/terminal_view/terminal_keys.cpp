/*
 * Decides what a key pressed in the terminal grid does, carries it out, and types paths and
 * commands at the shell's prompt. key_action only decides, from a keystroke and a set of facts;
 * terminal_key_down gathers those facts from the active tab and acts on the answer. Inserts enter
 * through terminal_insert_of, which hands them to terminal_type_insert when a shell runs and parks
 * them when the tab has no session yet. terminal_type_insert checks names before anything is sent,
 * and its fresh flag tells a terminal just started for the request from one the user was already
 * in.
 */
#include "ui/terminal_view/terminal_keys.h"

#include <string>

#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/commands/terminal_commands.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_targets.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui {

namespace terminal_keys {

// The first matching step wins, so the order is the rule: menus, commands, copy and paste, the
// panel's own keys, then the shell. Plain Ctrl+C matches none of the panel's keys, so unless it is
// bound to a pass-through command it reaches a running shell.
KeyAction key_action(const toolkit::Keystroke& k, const KeyFacts& f) {
  const toolkit::Modifiers& m = k.modifiers;
  std::string key = k.key;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');

  // 1. An open menu takes only a plain Escape; other keys reach neither
  // the shell nor a command from here.
  if (f.menu_open) return key == "escape" && !m.any() ? KeyAction::CloseMenus : KeyAction::Leave;

  // 4. The shell's program keeps the flip key while it runs.
  const bool usable = f.command && (*f.command != "terminal.flip" || f.at_prompt);

  // 6-7. Plain Enter is never a command; Shift+Enter only at the prompt.
  const bool enter = key == "enter" && !m.control && !m.alt && !m.platform;
  bool to_command = false;
  // Here enter means Enter with at most Shift, so a running program receives Shift+Enter itself,
  // even when a command is bound to it.
  if (usable && (!enter || (m.shift && f.at_prompt))) {
    const bool passes = terminal_commands::is_terminal_passthrough(*f.command);
    // A key without modifiers is ordinary input to the shell, so only commands named terminal.*
    // may take one.
    to_command = m.any() ? passes : passes && f.command->starts_with("terminal.");
  }
  if (to_command) return KeyAction::Command;

  // 8. Copy and paste on Ctrl+Shift.
  const bool one_char = key.size() == 1;
  if (one_char && m.control && m.shift && !m.alt && !m.platform) {
    if (key == "c") return KeyAction::Copy;
    if (key == "v") return KeyAction::Paste;
  }
  // 9. The panel's own keys.
  if ((key == "menu" || key == "contextmenu") && !m.any()) return KeyAction::ContextMenu;
  if (key == "enter" && m.control && !m.shift && !m.alt && !m.platform) return KeyAction::ContextMenu;
  if (key == "insert" && m.shift && !m.control) return KeyAction::Paste;

  // 10. To the shell; an ended one restarts on a plain Enter.
  if (f.running) return KeyAction::Send;
  return key == "enter" && !m.any() ? KeyAction::Restart : KeyAction::Leave;
}

std::optional<toolkit::Point> context_menu_point(const std::optional<toolkit::Bounds>& grid, toolkit::Size cell,
                                                 std::optional<CursorCell> cursor) {
  if (!grid) return std::nullopt;
  const toolkit::Point o = grid->origin;
  if (!cursor) return toolkit::Point{o.x, o.y + cell.height};
  return toolkit::Point{o.x + cell.width * float(cursor->column), o.y + cell.height * float(cursor->line + 1)};
}

}  // namespace terminal_keys

namespace tk = terminal_keys;

// Leave and Command return without stopping propagation, which is how the event reaches the
// window's dispatch. A key consumed here must call stop, or it would be handled a second time.
void UiRoot::terminal_key_down(const toolkit::KeyDownEvent& event) {
  TerminalUiState& tu = terminal_ui;
  const toolkit::Keystroke& k = event.keystroke;
  TerminalTab* tab = tu.active < tu.tabs.size() ? &tu.tabs[tu.active] : nullptr;
  terminal::TerminalSession* session = tab && tab->session ? &*tab->session : nullptr;
  auto stop = [&] {
    if (window_) window_->stop_propagation();
  };

  std::optional<toolkit::PopupMenu>& panel_menu = popup_menus[size_t(PopupMenuSlot::BottomPanel)];
  tk::KeyFacts facts;
  facts.menu_open = tu.shell_menu || panel_menu;
  facts.running = session && session->exit().running();
  // KeyFacts holds only a string_view of the command, so this string has to outlive the key_action
  // call.
  std::optional<std::string> command;
  if (!facts.menu_open) {
    command = resolve_command_for_keystroke(k, terminal_commands::is_terminal_passthrough);
    facts.command = command;
    if (facts.running) {
      const terminal::ShellState shell = session->shell_state();
      facts.at_prompt = shell.integrated && shell.at_prompt;
    } else {
      // With no running program to want the key, the flip key and a bound Shift+Enter stay
      // available as commands.
      facts.at_prompt = true;
    }
  }

  tk::KeyAction action = tk::key_action(k, facts);
  // A start in flight is not started twice.
  if (action == tk::KeyAction::Restart && tab && tab->starting) action = tk::KeyAction::Leave;
  switch (action) {
    case tk::KeyAction::Leave:
    case tk::KeyAction::Command:
      return;
    case tk::KeyAction::CloseMenus:
      // The panel's menus share the panel's slot.
      tu.shell_menu.reset();
      tu.gear_menu.reset();
      tu.context_menu.reset();
      panel_menu.reset();
      if (window_) tu.focus.focus(*window_);
      stop();
      refresh();
      return;
    case tk::KeyAction::Copy:
      // Without a selection the clipboard keeps its content, but the key is still consumed and
      // does not reach the shell.
      if (session)
        if (std::optional<std::string> text = session->selection_text())
          app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
      stop();
      return;
    case tk::KeyAction::Paste:
      terminal_paste();
      stop();
      return;
    case tk::KeyAction::ContextMenu: {
      std::optional<tk::CursorCell> cursor;
      if (session) {
        const terminal::TerminalSnapshot shot = session->snapshot();
        // A hidden cursor, or one with a negative row, is no anchor; the menu then opens near the
        // grid's corner.
        if (shot.cursor_shape != terminal::TerminalSnapshot::kNoCursor && shot.cursor_row >= 0)
          cursor = tk::CursorCell{shot.cursor_row, shot.cursor_column};
      }
      if (auto at = tk::context_menu_point(*tu.grid_bounds, tu.cell_size, cursor)) open_terminal_context_menu(*at);
      stop();
      return;
    }
    case tk::KeyAction::Restart:
      respawn_terminal();
      stop();
      return;
    case tk::KeyAction::Send: {
      const std::optional<terminal::KeyInput> input = terminal_view::key_input_from_keystroke(k);
      // A key with no terminal form, or one the session does not take, goes on to other handlers
      // and leaves the scroll position alone.
      if (!input || !session->send_key(*input)) return;
      // Typing brings the view back to the newest output. The partial scroll amounts are cleared
      // too, or the grid would rest a fraction of a line off.
      tu.scroll->fraction = 0;
      tu.wheel_fraction = 0;
      if (session->scrolled_back() > 0) session->scroll(terminal::Scroll{terminal::Scroll::Kind::Bottom, 0});
      stop();
      refresh();
      return;
    }
  }
}

void UiRoot::terminal_insert_of(TerminalRequest request, TerminalTargets targets) {
  show_terminal_panel();
  TerminalUiState& tu = terminal_ui;
  TerminalTab* tab = tu.active < tu.tabs.size() ? &tu.tabs[tu.active] : nullptr;
  if (tab && tab->session) {
    // A session whose shell has ended drops the request: nothing is typed and nothing is parked.
    if (tab->session->exit().running()) terminal_type_insert(request, targets, false);
    refresh();
    return;
  }
  // The new shell is to open in the targets' folder, which is what later allows the short path
  // form. The folder is copied before targets is moved from on the next statement.
  if (targets.folder) tu.next_folder = targets.folder;
  tu.pending_request.emplace(request, std::move(targets));
  refresh();
}

void UiRoot::terminal_type_insert(TerminalRequest request, const TerminalTargets& targets, bool fresh) {
  using K = TerminalRequest::Kind;
  TerminalUiState& tu = terminal_ui;
  if (tu.active >= tu.tabs.size() || !tu.tabs[tu.active].session) return;
  terminal::TerminalSession& session = *tu.tabs[tu.active].session;
  const terminal::ShellKind kind = session.shell_kind();
  const terminal::ShellState shell = session.shell_state();
  // Nothing reaches the shell that holds a control byte or names another
  // file than the one meant.
  auto refused = [&](const std::filesystem::path& p) {
    const std::optional<terminal_targets::Refusal> why = terminal_targets::refusal(p);
    if (why) notify_terminal_refusal(terminal_targets::insert_refused(*why, p));
    return why.has_value();
  };
  // The space separates the path from whatever the user types next. No Enter is sent, so the line
  // stays open for editing.
  auto type = [&](const std::string& text) { session.paste(text + " "); };
  // A fresh shell may not have reported a folder yet, but it was started in the targets' folder,
  // so that one counts. Otherwise only the shell's own report does.
  const std::optional<std::filesystem::path> shell_folder =
      fresh && targets.folder ? targets.folder : shell.folder;
  // Below the shell's folder the short form.
  auto relative = [&](const std::filesystem::path& p) { return terminal_view::read_from(shell_folder, targets.folder, p); };

  switch (request.kind) {
    case K::InsertName:
      if (targets.name) {
        if (refused(*targets.name) || (targets.folder && refused(*targets.folder))) return;
        // A bare name means something only inside its folder, so a shell already in use is asked
        // to change there before the name is typed.
        if (!fresh && targets.folder) session.change_directory_in_place(*targets.folder);
        type(kind.quote(*targets.name));
      } else if (targets.path) {
        // The folder goes to the integration's request, so it is checked too.
        if (refused(*targets.path) || (targets.folder && refused(*targets.folder))) return;
        // If the session takes the request, the insert is done and typing as well would put the
        // path in twice. Otherwise the path is pasted below.
        if (!fresh && targets.folder && session.insert_path_in_place(*targets.folder, targets.path)) return;
        std::filesystem::path r = relative(*targets.path);
        // No command reads it as an option.
        if (r.native().starts_with('-')) r = std::filesystem::path(".") / r;
        type(kind.quote_path(r));
      }
      return;
    case K::InsertFilePath:
      if (targets.path && !refused(*targets.path)) type(kind.quote_path(*targets.path));
      return;
    case K::InsertFolderPath:
      if (targets.folder && !refused(*targets.folder)) type(kind.quote_path(*targets.folder));
      return;
    case K::InsertOtherFolder:
      if (targets.other_folder && !refused(*targets.other_folder)) type(kind.quote_path(*targets.other_folder));
      return;
    case K::RunFile: {
      if (!targets.path || refused(*targets.path) || (targets.folder && refused(*targets.folder))) return;
      // A reported running program would read the command as its own input. Without integration
      // the state is unknown, and the command is typed but not entered.
      if (!fresh && shell.integrated && !shell.at_prompt) return;
      if (!fresh && targets.folder && session.run_path_in_place(*targets.folder, targets.path)) return;
      const std::string command = kind.run_command(terminal_view::run_from(relative(*targets.path)));
      // Only a terminal started for this request gets the Enter. In one already in use, Enter
      // would also submit anything the user had typed before it.
      if (fresh) {
        session.paste(command);
        session.send_enter();
      } else {
        type(command);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace quibra::ui
