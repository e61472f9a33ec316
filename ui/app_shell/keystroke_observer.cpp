// The window's keystroke observer: after the toolkit dispatched a key, it
// routes the key to the part of the window that owns the keyboard, and only
// then to a command bound to it.
#include <cctype>

#include "toolkit/window.h"
#include "ui/app_shell/ui_root.h"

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

}  // namespace

std::optional<std::string> editor_menu_item_for_keystroke(const toolkit::Keystroke& k) {
  const toolkit::Modifiers& m = k.modifiers;
  if (!m.control || m.alt || m.platform) return std::nullopt;
  std::string key = lower_ascii(k.key);
  if (m.shift) return key == "z" ? std::optional<std::string>("editor.redo") : std::nullopt;
  if (key == "x") return "editor.cut";
  if (key == "c") return "editor.copy";
  if (key == "v") return "editor.paste";
  if (key == "a") return "editor.select_all";
  if (key == "z") return "editor.undo";
  if (key == "y") return "editor.redo";
  return std::nullopt;
}

std::optional<std::string> UiRoot::resolve_command_for_keystroke(const toolkit::Keystroke& k) const {
  // Without the registry's defaults only the user's own bindings resolve.
  if (!key_bindings) return std::nullopt;
  std::string text = k.text();
  for (const auto& [command, keys] : key_bindings->bindings)
    for (const std::string& bound : keys)
      if (bound == text) return command;
  return std::nullopt;
}

bool UiRoot::offer_to_view_handlers(const toolkit::Keystroke& k) {
  // The editor, type-to-find, selection, explorer, repository and file-undo
  // handlers come with their views; a stand-in may take keys meanwhile.
  return view_keys_stand_in && view_keys_stand_in(k);
}

KeystrokeRoute UiRoot::route_keystroke(const toolkit::KeystrokeEvent& e) {
  const toolkit::Keystroke& k = e.keystroke;
  const std::string key = lower_ascii(k.key);
  const bool is_plain = !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform;
  const bool unshifted = !k.modifiers.shift;
  const bool escape = is_plain && key == "escape";
  const bool enter = is_plain && key == "enter";
  const bool popup = has_context(e.context_stack, "PopupMenu");
  const bool popup_or_dialog = popup || has_context(e.context_stack, "Dialog");
  auto taken_by_view = [&] {
    queued_menu_command.reset();
    skip_once_menu_command = editor_menu_item_for_keystroke(k);
    return KeystrokeRoute::Stop;
  };

  // 2. The shortcut editor of the settings comes with the settings view.
  // 3. The key's character was already typed.
  if (!e.open_to_bindings && *typed_text) {
    queued_menu_command.reset();
    return KeystrokeRoute::Stop;
  }
  // 4. Escape closes the first open menu.
  if (escape) {
    if (std::exchange(panels.matching_menu, false)) return KeystrokeRoute::Done;
    if (std::exchange(panels.text_menu, false)) return KeystrokeRoute::Done;
    if (panels.transfers_popover) {
      panels.transfers_popover = false;
      return KeystrokeRoute::Done;
    }
  }

  // 5. By the keyboard's owner.
  bool tab_enter_allowed = false;
  KeyboardOwnerRecord owner = keyboard_owner();
  switch (owner.owner) {
    case KeyboardOwner::Filters:
      if (is_plain && key == "escape" && !k.modifiers.function && unshifted) {
        if (popup) return KeystrokeRoute::Stop;
        panels.filters = false;
        return KeystrokeRoute::Done;
      }
      if (!k.modifiers.control && !k.modifiers.platform) return KeystrokeRoute::Stop;
      break;
    case KeyboardOwner::Dialog:
      if (auto route = route_dialog_keystroke(escape && unshifted, enter && unshifted)) return *route;
      break;
    case KeyboardOwner::ThemePicker:
      if (is_plain && !popup) {
        int columns = 0.95f * window_->viewport_size().width >= 520 ? 2 : 1;
        if (key == "left") return move_theme_picker_selection(-1), KeystrokeRoute::Done;
        if (key == "right") return move_theme_picker_selection(1), KeystrokeRoute::Done;
        if (key == "up") return move_theme_picker_selection(-columns), KeystrokeRoute::Done;
        if (key == "down") return move_theme_picker_selection(columns), KeystrokeRoute::Done;
        if (key == "enter") return commit_theme_picker_selection(), KeystrokeRoute::Stop;
        if (key == "escape") return close_theme_picker(), KeystrokeRoute::Stop;
      }
      break;
    case KeyboardOwner::LocationBar:
      if (escape) {
        location_cancel(location_edit ? location_edit->side : 0);
        return KeystrokeRoute::Stop;
      }
      break;
    case KeyboardOwner::Terminal:
      tab_enter_allowed = true;
      break;
    case KeyboardOwner::FindBar: {
      if (escape) {
        panels.find_bar = false;
        return KeystrokeRoute::Stop;
      }
      if (!owner.flag) {
        if (offer_to_view_handlers(k)) return taken_by_view();
      } else if (enter) {
        if (replace_input.focus_handle().is_focused(*window_))
          find_trace("replace");
        else
          find_trace(k.modifiers.shift ? "previous" : "next");
        return KeystrokeRoute::Done;
      }
      tab_enter_allowed = !owner.flag;
      break;
    }
    case KeyboardOwner::RepositoryFind:
      // Its handler comes with the repository tab.
      tab_enter_allowed = !owner.flag;
      break;
    case KeyboardOwner::RepositoryFilter:
      if (escape) return KeystrokeRoute::Stop;
      break;
    case KeyboardOwner::View:
      if (is_plain && popup_or_dialog) return KeystrokeRoute::Stop;
      if (offer_to_view_handlers(k)) return taken_by_view();
      tab_enter_allowed = true;
      break;
  }

  // 6. Plain Tab and Enter stay with the fields unless allowed.
  if (is_plain && (key == "tab" || key == "enter") && !tab_enter_allowed) return KeystrokeRoute::Stop;
  // 7. The bound command.
  std::optional<std::string> command = resolve_command_for_keystroke(k);
  if (!command) return KeystrokeRoute::Stop;
  // 8. The platform menu already asked for it: the frame runs it once.
  if (queued_menu_command == *command) {
    queued_menu_source = 1;
    return KeystrokeRoute::Stop;
  }
  return execute_command(CommandSource::Keyboard, *command).ok() ? KeystrokeRoute::Done : KeystrokeRoute::Stop;
}

std::optional<KeystrokeRoute> UiRoot::route_dialog_keystroke(bool escape, bool enter) {
  OpenDialogs& d = dialogs;
  // The dialogs' own actions come with the dialogs: here they close.
  auto close = [](bool& open, KeystrokeRoute route) {
    open = false;
    return route;
  };
  // A running replace job takes every key; Escape stops it.
  if (d.replace_job) return escape ? close(d.replace_job, KeystrokeRoute::Stop) : KeystrokeRoute::Stop;
  if (d.replace_all_question) {
    if (enter) return close(d.replace_all_question, KeystrokeRoute::Stop);
    if (escape) return close(d.replace_all_question, KeystrokeRoute::Done);
  }
  if (d.inline_rename && escape) return close(d.inline_rename, KeystrokeRoute::Stop);
  if (d.transfer_confirmation) {
    if (escape) return close(d.transfer_confirmation, KeystrokeRoute::Stop);
    if (enter) return close(d.transfer_confirmation, KeystrokeRoute::Done);
  }
  // The two questions about unsaved edits take every key.
  for (bool* question : {&d.unsaved_edits_question, &d.unsaved_drag_question})
    if (*question) return escape || enter ? close(*question, KeystrokeRoute::Done) : KeystrokeRoute::Stop;
  for (bool* named : {&d.name_dialog, &d.profile_save_as})
    if (*named && (escape || enter)) return close(*named, KeystrokeRoute::Done);
  if (d.repository_cleanup && !d.repository_cleanup_set_aside)
    return escape ? close(d.repository_cleanup, KeystrokeRoute::Stop) : KeystrokeRoute::Stop;
  for (bool* named : {&d.repository_name_dialog, &d.terminal_rename}) {
    if (*named && escape) return close(*named, KeystrokeRoute::Stop);
    if (*named && enter) return close(*named, KeystrokeRoute::Done);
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

void UiRoot::move_theme_picker_selection(int delta) { theme_picker_selection += delta; }
void UiRoot::commit_theme_picker_selection() { panels.theme_picker = false; }
void UiRoot::close_theme_picker() { panels.theme_picker = false; }
void UiRoot::find_trace(std::string_view what) {
  if (find_calls) find_calls(what);
}

}  // namespace quibra::ui
