#pragma once
// Which part of a window receives typed keys now, by fixed precedence, and
// the dialogs and questions that take the whole window while they are up.
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/input.h"

namespace quibra::ui {

enum class KeyboardOwner : uint8_t {
  Filters,
  Dialog,
  ThemePicker,
  LocationBar,
  Terminal,
  FindBar,  // flag: its find or replace input holds the focus
  RepositoryFind,  // flag: its input holds the focus
  RepositoryFilter,
  View,
};

// The owner the frame settled on, kept for the handlers that run between
// frames.
struct KeyboardOwnerRecord {
  KeyboardOwner owner = KeyboardOwner::View;
  bool flag = false;
  bool operator==(const KeyboardOwnerRecord&) const = default;
  // Whether the view's editor takes typed text: the view owns the keys, or
  // the find bar is open with neither of its inputs focused.
  bool editor_takes_keys() const {
    return owner == KeyboardOwner::View || (owner == KeyboardOwner::FindBar && !flag);
  }
};

// The dialogs and questions that make the window modal, for owners whose
// own state is not built yet; each owner sets its flag. The close questions
// are read from the tab requests themselves.
struct OpenDialogs {
  bool command_palette = false;
  bool replace_all_question = false;  // a plan waits for its answer
  bool replace_job = false;  // a replace-in-files job runs
  bool transfer_confirmation = false;
  bool inline_rename = false;  // in the compare view
  bool name_dialog = false;  // rename or new entry
  bool unsaved_edits_question = false;
  bool unsaved_drag_question = false;
  bool profile_save_as = false;
  bool repository_name_dialog = false;
  bool terminal_rename = false;
  bool repository_cleanup = false;
  bool repository_cleanup_started = false;  // its run began: no longer modal
  bool repository_cleanup_set_aside = false;  // open but not showing
  bool fetch_log = false;
  bool feedback = false;
  bool about = false;
  bool open_source_notices = false;
  // Shown dialogs that are not modal for the keys but take the focus.
  bool cli_tool_dialog = false;
  bool file_manager_dialog = false;
  bool operator==(const OpenDialogs&) const = default;
};

// Panels and menus of other parts whose open state the keys and the
// auto-save look at, set by their owners. The find bars live with their
// tabs' states.
struct OpenPanels {
  bool filters = false;
  bool theme_picker = false;
  bool matching_menu = false;
  bool text_menu = false;
  bool transfers_popover = false;  // with its question before closing
  // Menus that hold the auto-save while open.
  bool file_operations_menu = false;
  bool explorer_menu = false;
  bool shared_line_menu = false;
  bool status_bar_menu = false;
  bool compare_content_menu = false;  // open or about to open
};

// What a keystroke did: stop (nothing to redraw) or done (redraw).
enum class KeystrokeRoute : uint8_t { Stop, Done };

// A command the platform menu asked for, run by the next frame. The source
// is 0 when only the menu asked, 1 once a key bound to it came as well.
struct QueuedMenuCommand {
  std::string id;
  uint8_t source = 0;
  bool operator==(const QueuedMenuCommand&) const = default;
};

// The editor menu item (cut, copy, paste, select all, undo, redo) that a
// keystroke stands for.
std::optional<std::string> editor_menu_item_for_keystroke(const toolkit::Keystroke& k);

}  // namespace quibra::ui
