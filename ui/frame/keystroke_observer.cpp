// The window's keystroke observer: after the toolkit dispatched a key, it
// routes the key to the part of the window that owns the keyboard, and only
// then to a command bound to it.
#include <cctype>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/chrome/menus.h"
#include "ui/commands/editing_commands.h"
#include "ui/commands/registry.h"
#include "ui/commands/terminal_commands.h"
#include "ui/places/filters_view.h"
#include "ui/settings_view/theme_picker.h"

namespace quibra::ui {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_context(const std::vector<std::string>& stack, std::string_view name) {
  for (const std::string& c : stack)
    if (c == name) return true;
  return false;
}

// Neither Control, Alt nor the platform key; Shift and Function may be held.
bool plain(const toolkit::Keystroke& k) { return !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform; }

bool plain_key(const toolkit::Keystroke& k, std::string_view name) { return plain(k) && lower_ascii(k.key) == name; }

}  // namespace

std::optional<std::string> UiRoot::resolve_command_for_keystroke(
    const toolkit::Keystroke& k, const std::function<bool(std::string_view)>& among) const {
  const KeyBindingOverrides* overrides = key_bindings.get();
  std::optional<std::string_view> id =
      among ? ui::resolve_command_among(dispatcher->registry(), overrides, kRunningOs, k, among)
            : ui::resolve_command_for_keystroke(dispatcher->registry(), overrides, kRunningOs, k);
  if (!id) return std::nullopt;
  return std::string(*id);
}

KeystrokeRoute UiRoot::taken_by_view(const toolkit::Keystroke& k) {
  queued_menu_command.reset();
  // Only a window system with menus of its own echoes the editing key as
  // their row; without one, a remembered id would swallow the next click
  // on the in-window row.
  skip_once_menu_command.reset();
  if (app_->platform().shows_app_menus())
    if (std::optional<std::string_view> id = menus::editor_menu_item_for_keystroke(k))
      skip_once_menu_command = std::string(*id);
  return KeystrokeRoute::Stop;
}

KeystrokeRoute UiRoot::route_keystroke(const toolkit::KeystrokeEvent& e) {
  const toolkit::Keystroke& k = e.keystroke;
  const std::string key = lower_ascii(k.key);
  const bool is_plain = plain(k);
  const bool escape = is_plain && key == "escape";
  const bool popup = has_context(e.context_stack, "PopupMenu");
  const bool popup_or_dialog = popup || has_context(e.context_stack, "Dialog");

  // 2. The shortcut editor of the settings records the key.
  if (record_shortcut_keystroke(k)) {
    queued_menu_command.reset();
    return KeystrokeRoute::Stop;
  }
  // 3. The key's character was already typed.
  if (!e.open_to_bindings && *typed_text) {
    queued_menu_command.reset();
    return KeystrokeRoute::Stop;
  }
  // 4. Escape closes the first open menu.
  if (escape) {
    if (cancel_matching_menu()) return KeystrokeRoute::Done;
    if (cancel_text_menu()) return KeystrokeRoute::Done;
    if (std::exchange(panels.transfers_popover, false)) return KeystrokeRoute::Done;
    if (path_hints_open) {
      path_hints_open.reset();
      refresh();
      return KeystrokeRoute::Done;
    }
  }

  // 5. By the keyboard's owner.
  bool tab_enter_allowed = false;
  KeyboardOwnerRecord owner = keyboard_owner();
  switch (owner.owner) {
    case KeyboardOwner::Filters:
      if (escape && !k.modifiers.shift && !k.modifiers.function) {
        // An open menu, or the popover's own Escape, had the key.
        if (popup || e.handled) return KeystrokeRoute::Stop;
        if (filters->ignore_sets_open) {
          filters->ignore_sets_open = false;
          return KeystrokeRoute::Done;
        }
        filters_close();
        return KeystrokeRoute::Done;
      }
      // The panel's fields take the rest.
      if (!k.modifiers.control && !k.modifiers.platform) return KeystrokeRoute::Stop;
      break;
    case KeyboardOwner::Dialog:
      if (auto route = route_dialog_keystroke(k)) return *route;
      break;
    case KeyboardOwner::ThemePicker:
      if (is_plain && !popup) {
        const int columns = theme_picker::columns_for(window_->viewport_size().width);
        if (key == "left") return move_theme_picker_selection(-1, 0, columns), KeystrokeRoute::Done;
        if (key == "right") return move_theme_picker_selection(1, 0, columns), KeystrokeRoute::Done;
        if (key == "up") return move_theme_picker_selection(0, -1, columns), KeystrokeRoute::Done;
        if (key == "down") return move_theme_picker_selection(0, 1, columns), KeystrokeRoute::Done;
        if (key == "enter") return commit_theme_picker_selection(), KeystrokeRoute::Stop;
        if (key == "escape") return close_theme_picker(), KeystrokeRoute::Stop;
      }
      break;
    case KeyboardOwner::LocationBar:
      if (escape) {
        location_escape();
        return KeystrokeRoute::Stop;
      }
      // The field took it: an arrow that moved the highlight runs no command.
      if (e.handled) return KeystrokeRoute::Stop;
      break;
    case KeyboardOwner::Terminal:
      // The grid took it (typed, copied, pasted): no command runs as well.
      if (e.handled) return KeystrokeRoute::Stop;
      tab_enter_allowed = true;
      break;
    case KeyboardOwner::FindBar:
      if (auto route = route_find_bar_keystroke(k, owner, tab_enter_allowed)) return *route;
      break;
    case KeyboardOwner::RepositoryFind:
      if (handle_repository_find_keystroke(k, owner.flag)) return KeystrokeRoute::Stop;
      tab_enter_allowed = !owner.flag;
      break;
    case KeyboardOwner::RepositoryFilter:
      if (escape) {
        repository_filter_escape();
        return KeystrokeRoute::Stop;
      }
      break;
    case KeyboardOwner::View:
      if (is_plain && popup_or_dialog) return KeystrokeRoute::Stop;
      if (handle_editor_keystroke(k) || handle_type_find_keystroke(k) || handle_selection_keystroke(k) ||
          handle_explorer_keystroke(k) || handle_repository_keystroke(k) || handle_file_undo_keystroke(k))
        return taken_by_view(k);
      tab_enter_allowed = true;
      break;
  }

  // 6. Plain Tab and Enter stay with the fields unless allowed.
  if (is_plain && (key == "tab" || key == "enter") && !tab_enter_allowed) return KeystrokeRoute::Stop;
  // 7. The bound command; the editor's own commands first while it edits
  // the active tab.
  std::optional<std::string> command;
  if (owner.owner == KeyboardOwner::View && editor.text_focus && editor.text_focus->tab == state.tabs().active_tab().id)
    command = resolve_command_for_keystroke(k, editing_commands::is_editing_command);
  // The terminal keeps every chord but the pass-through commands', which
  // win over an earlier command sharing the chord.
  if (!command && owner.owner == KeyboardOwner::Terminal)
    command = resolve_command_for_keystroke(k, terminal_commands::is_terminal_passthrough);
  else if (!command)
    command = resolve_command_for_keystroke(k);
  if (!command) return KeystrokeRoute::Stop;
  // 8. The platform menu already asked for it: the frame runs it once.
  if (queued_menu_command && queued_menu_command->id == *command) {
    queued_menu_command->source = 1;
    return KeystrokeRoute::Stop;
  }
  return execute_command(ActionTriggerSource::Keyboard, *command).done() ? KeystrokeRoute::Done : KeystrokeRoute::Stop;
}

std::optional<KeystrokeRoute> UiRoot::route_find_bar_keystroke(const toolkit::Keystroke& k,
                                                               const KeyboardOwnerRecord& owner,
                                                               bool& tab_enter_allowed) {
  // Tab in the explorer's find field hands the focus on to its panel.
  if (plain_key(k, "tab") && !k.modifiers.shift) {
    auto it = explorer_tabs.find(state.tabs().active_tab().id);
    if (it != explorer_tabs.end() && it->second.find_field_focused) {
      it->second.focus_handover = true;
      return KeystrokeRoute::Done;
    }
  }
  if (plain_key(k, "escape")) {
    find_close();
    return KeystrokeRoute::Stop;
  }
  // Tab in the replace input goes back to the find input.
  if (owner.flag && find_replace_row && plain_key(k, "tab") && !k.modifiers.shift &&
      replace_input.focus_handle().is_focused(*window_)) {
    find_focus_request = true;
    return KeystrokeRoute::Done;
  }
  if (!owner.flag) {
    // The focus is in the view: its editor still takes typing.
    if (handle_editor_keystroke(k) || handle_selection_keystroke(k)) return taken_by_view(k);
  } else if (plain_key(k, "enter")) {
    if (replace_input.focus_handle().is_focused(*window_))
      replace_current();
    else
      find_navigate(state.tabs().active_tab().id, k.modifiers.shift ? -1 : 1);
    return KeystrokeRoute::Done;
  }
  tab_enter_allowed = !owner.flag;
  return std::nullopt;
}

std::optional<KeystrokeRoute> UiRoot::route_dialog_keystroke(const toolkit::Keystroke& k) {
  OpenDialogs& d = dialogs;
  const bool escape = plain_key(k, "escape");
  const bool enter = plain_key(k, "enter");
  // From the transfer confirmation on, Shift makes them other keys.
  const bool escape_alone = escape && !k.modifiers.shift;
  const bool enter_alone = enter && !k.modifiers.shift;
  using enum KeystrokeRoute;
  // The palette's field and list take the plain keys; chords still run
  // commands, so another palette command gives it a new prefix.
  if (d.command_palette && plain(k)) return Stop;
  auto close = [](bool& open, KeystrokeRoute route) {
    open = false;
    return route;
  };
  auto answer = [](void (UiRoot::*act)(), UiRoot& r, KeystrokeRoute route) {
    (r.*act)();
    return route;
  };

  // 1. A running replace job takes every key; Escape stops it.
  if (d.replace_job) return escape ? answer(&UiRoot::replace_job_stop, *this, Stop) : Stop;
  // 2. The Replace All question.
  if (d.replace_all_question) {
    if (enter) return answer(&UiRoot::replace_all_confirmed, *this, Stop);
    if (escape) return close(d.replace_all_question, Done);
  }
  // 3. The inline rename or new entry.
  if (d.inline_rename && escape) return answer(&UiRoot::cancel_inline_rename, *this, Stop);
  // 4. The transfer confirmation.
  if (d.transfer_confirmation) {
    if (escape_alone) return answer(&UiRoot::transfer_dialog_cancel, *this, Stop);
    if (enter_alone) return answer(&UiRoot::transfer_dialog_confirm, *this, Done);
  }
  // 5, 6. The two questions about unsaved edits take every key.
  // Escape drops the question, never the edits.
  if (d.unsaved_edits_question || pending_discard) {
    if (escape_alone) {
      pending_discard.reset();
      return close(d.unsaved_edits_question, Done);
    }
    return enter_alone ? answer(&UiRoot::confirm_discard, *this, Done) : Stop;
  }
  // Enter cancels too: overwriting a file changed on disk is never a default.
  if (pending_conflict) return escape_alone || enter_alone ? answer(&UiRoot::conflict_cancel, *this, Done) : Stop;
  if (d.unsaved_drag_question || pending_unsaved_drag) {
    if (escape_alone) {
      pending_unsaved_drag.reset();
      return close(d.unsaved_drag_question, Done);
    }
    return enter_alone ? answer(&UiRoot::unsaved_drag_save, *this, Done) : Stop;
  }
  // 7, 8. The name dialog and the profile's save-as.
  if (d.name_dialog) {
    if (escape_alone) return close(d.name_dialog, Done);
    if (enter_alone) return answer(&UiRoot::submit_fs_name, *this, Done);
  }
  if (d.profile_save_as) {
    if (escape_alone) return close(d.profile_save_as, Done);
    if (enter_alone) return answer(&UiRoot::submit_profile_save_as, *this, Done);
  }
  // 9. The repository clean-up while it shows takes every key.
  if (d.repository_cleanup && !d.repository_cleanup_set_aside)
    return escape_alone ? answer(&UiRoot::repository_delete_cancel, *this, Done) : Stop;
  // 10, 11. The repository's name dialog and the terminal's rename.
  if (d.repository_name_dialog) {
    if (escape_alone) return answer(&UiRoot::repository_cancel_name_dialog, *this, Stop);
    if (enter_alone) return answer(&UiRoot::repository_submit_name_dialog, *this, Done);
  }
  if (d.terminal_rename) {
    if (escape_alone) return answer(&UiRoot::cancel_terminal_rename, *this, Stop);
    if (enter_alone) return answer(&UiRoot::submit_terminal_rename, *this, Done);
  }
  return std::nullopt;
}

void UiRoot::install_keyboard_shortcut_observer(toolkit::WeakEntity<UiRoot> self) {
  observers.push_back(toolkit::KeyHooks::of(app_->app()).observe([self](const toolkit::KeystrokeEvent& e,
                                                                        toolkit::Window& w) {
    auto r = self.upgrade();
    // 1. Keys of other windows are theirs.
    if (!r || &w != r->get().window_) return;
    if (r->get().route_keystroke(e) == KeystrokeRoute::Done) r->get().refresh();
  }));
}

// --- the handlers of parts not built yet: each takes no key unless a test
// stands in for it ---

bool UiRoot::stand_in_takes(std::string_view handler, const toolkit::Keystroke& k) {
  return keystroke_stand_in && keystroke_stand_in(handler, k);
}

}  // namespace quibra::ui
