#pragma once
// The shell room's per-window state: who owns the keys, the window's
// placement, the restored tabs' folder checks and the session ids handed out.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/root_check.h"
#include "app/workbench_restore.h"
#include "toolkit/input.h"

namespace quibra::ui {

// Which of an entry row's two columns a tab shows.
struct ViewColumns {
  bool size = true;
  bool modified = true;
  bool operator==(const ViewColumns&) const = default;
};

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

// How long a check of restored folders may take.
inline constexpr std::chrono::milliseconds kRootProbeLimit{2000};

struct RootEntry {
  std::filesystem::path path;
  app::root_check::RootState state;
  bool operator==(const RootEntry&) const = default;
};

// One tab's entry: the left root first. A compare tab has both, an explorer
// tab the roots that are set, a repository tab its folder as the first.
struct TabRoots {
  bool checking = true;
  std::array<std::optional<RootEntry>, 2> roots;
  // Which check the entry waits for: an answer to an older one is dropped.
  std::uint64_t check = 0;

  bool any(app::root_check::RootState::Kind kind) const {
    for (const auto& r : roots)
      if (r && r->state.kind == kind) return true;
    return false;
  }
};

// A recorded placement: the display key it was taken under and the window's
// settings.
using WindowGeometry = app::workbench_restore::WindowGeometry;

using SessionId = uint64_t;

}  // namespace quibra::ui
