#pragma once
// workbench.json beside the settings file: every window of the desktop
// program with its tabs, its placement and its bottom panel, and each
// panel's terminals with what it takes to reattach to their hosts. Recorded
// at quit, when a window closes and by the autosave; read at the next start
// and then deleted. The file holds the terminal hosts' keys: it is a private
// state file (mode 0600), and no key is ever logged.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/settings_json.h"
#include "app/settings_sort.h"
#include "app/settings_window.h"
#include "app/stage_restore.h"
#include "base/io_error.h"
#include "view/explorer_place.h"

namespace quibra::app::settings_store {
class SettingsStore;
}

namespace quibra::app::settings {

using view::explorer_place::ExplorerPlace;

// What recorded the file.
enum class Writer : std::uint8_t { Quit, WindowClose, Tick };

template <>
struct EnumNames<Writer> {
  static constexpr std::array<std::string_view, 3> names{"quit", "window_close", "tick"};
};

struct WindowGeometry {
  std::string display_key;  // the arrangement of displays the placement was taken under
  WindowSettings window;

  bool operator==(const WindowGeometry&) const = default;
};

// The program and arguments a terminal was started with, when given.
struct ShellRestore {
  std::string program;
  std::vector<std::string> args;

  bool operator==(const ShellRestore&) const = default;
};

struct TerminalRestore {
  std::string id;   // the host's id; its endpoint is named from it
  std::string key;  // the host key, 32 lower-case hex digits: a secret
  std::optional<ShellRestore> shell;
  std::string label;
  std::optional<std::string> name;
  bool mouse_to_programs = false;
  bool bell_unseen = false;
  std::optional<std::string> for_repository;   // a path: must be UTF-8 to be written
  std::optional<std::string> integration_dir;  // likewise
  std::uint64_t scrolled_back = 0;

  bool operator==(const TerminalRestore&) const = default;
};

// A window's bottom panel; the default one is closed, on the log, empty.
struct PanelRestore {
  bool open = false;
  PanelView view = PanelView::Log;
  std::vector<TerminalRestore> terminals;
  std::uint64_t active_terminal = 0;
  bool keys_in_terminal = false;
  bool maximized = false;

  // Keeps the terminals `keep` accepts (asked once each, in order). The
  // active one keeps its place when it stays, else the first is active. An
  // emptied panel loses the keyboard, and one that showed the terminal view
  // becomes the default panel.
  void retain_terminals(const std::function<bool(const TerminalRestore&)>& keep);
  bool operator==(const PanelRestore&) const = default;
};

struct ExplorerRestore {
  ExplorerPlace place;
  SortSetting sort;
  bool show_all = false;  // the panel ignores the file filter

  bool operator==(const ExplorerRestore&) const = default;
};

// The three kinds of tab record. Declared apart from TabRestore so that the
// variant sees them complete.
struct CompareTabRestore {
  std::string uri;
  std::optional<StageRestore> stage;
  bool pinned = false;
  std::optional<std::uint64_t> follows;  // the link number of the repository tab followed

  bool operator==(const CompareTabRestore&) const = default;
};

struct ExploreTabRestore {
  SidePair<std::string> roots;
  SidePair<ExplorerRestore> panels;
  std::uint64_t focused = 0;  // 0 left, 1 right
  bool pinned = false;
  std::optional<std::uint64_t> closed;  // the closed side, when one is

  bool operator==(const ExploreTabRestore&) const = default;
};

struct RepositoryTabRestore {
  std::string path;
  std::optional<std::string> select;
  std::optional<std::string> filter_tip;
  bool first_parent = false;
  std::optional<std::uint64_t> link;  // how follower compare tabs name this tab
  bool pinned = false;

  bool operator==(const RepositoryTabRestore&) const = default;
};

// One tab of the workbench and closed-tab files, stored as an object tagged
// by "kind".
struct TabRestore {
  using Compare = CompareTabRestore;
  using Explore = ExploreTabRestore;
  using Repository = RepositoryTabRestore;

  std::variant<Compare, Explore, Repository> tab;

  bool pinned() const;
  bool operator==(const TabRestore&) const = default;
};

struct WindowRestore {
  std::vector<TabRestore> tabs;
  // Into `tabs`; tabs.size() when the active tab is not among them.
  std::uint64_t active = 0;
  std::optional<WindowGeometry> geometry;
  PanelRestore panel;

  // No tab, and no terminal in the panel.
  bool is_empty() const { return tabs.empty() && panel.terminals.empty(); }
  bool operator==(const WindowRestore&) const = default;
};

// The root of the file. Version 1 was one window: "tabs" and "active".
struct WorkbenchRestoreFile {
  std::uint32_t version = 0;
  std::optional<Writer> written_by;
  std::optional<std::string> written_at;
  std::vector<WindowRestore> windows;
  std::uint64_t active_window = 0;
  std::vector<TabRestore> tabs;
  std::uint64_t active = 0;

  bool operator==(const WorkbenchRestoreFile&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(WindowGeometry);
QUIBRA_DECLARE_SETTINGS_RECORD(ShellRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(TerminalRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(PanelRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(ExplorerRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(TabRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(WindowRestore);
QUIBRA_DECLARE_SETTINGS_RECORD(WorkbenchRestoreFile);
// The explorer's place, in the shape the records above embed.
base::IoResult<void> read_json(const json::Value& value, ExplorerPlace& out, const ReadOptions&);

// How tab objects are read wherever they stand: their records pass through a
// buffered value first, which widens what an enumeration may be given as.
inline constexpr ReadOptions kTabReadOptions{.tag_may_hold_empty_object = true, .enum_position_accepted = true};

}  // namespace quibra::app::settings

namespace quibra::app::workbench_restore {

using settings::ExplorerPlace;
using settings::ExplorerRestore;
using settings::PanelRestore;
using settings::ShellRestore;
using settings::TabRestore;
using settings::TerminalRestore;
using settings::WindowGeometry;
using settings::WindowRestore;
using settings::WorkbenchRestoreFile;
using settings::Writer;

inline constexpr std::string_view kWorkbenchFileName = "workbench.json";

// The workbench record in memory.
struct WorkbenchRestore {
  std::vector<WindowRestore> windows;
  std::uint64_t active_window = 0;

  // What a load gives: the record, who wrote it and when ("" when unknown).
  struct Loaded;

  // Nothing for a missing, unreadable or unusable file, or one whose windows
  // are all empty; the reason is not told.
  static std::optional<Loaded> load(const std::filesystem::path& path);
  // Writes the non-empty windows as a version 2 file stamped with the local
  // time; with none, deletes the file instead. A path field that is not
  // UTF-8 fails the save with nothing written. A file on disk that could
  // not be used is kept aside before it is replaced.
  base::IoResult<void> save(const std::filesystem::path& path, Writer writer) const;

  // No window holds a tab or a terminal.
  bool is_empty() const;
  std::uint64_t tab_count() const;
  std::uint64_t terminal_count() const;

  // Drops the empty windows; the active window keeps its index among those
  // kept, or the first is active when it was dropped or out of range.
  WorkbenchRestore without_empty_windows() &&;
  // Every panel becomes the default panel, then the empty windows go.
  WorkbenchRestore without_terminals() &&;
  // All terminals in one panel, window after window, with the flags and the
  // active terminal of the active window's panel (or of the first panel
  // with terminals when it has none). Nothing when there are no terminals.
  std::optional<PanelRestore> terminals_alone() &&;
  // Keeps the terminals `keep` accepts, each asked once, then drops the
  // windows left empty.
  WorkbenchRestore retain_terminals(const std::function<bool(const TerminalRestore&)>& keep) &&;
  // Moves the window placed on desktop `key` to the front (the active one
  // when it matches, else the first that does); the active index follows
  // its window. No key changes nothing.
  void adopt_for(std::optional<std::string_view> key);

  bool operator==(const WorkbenchRestore&) const = default;
};

struct WorkbenchRestore::Loaded {
  WorkbenchRestore record;
  Writer writer = Writer::Quit;
  std::string written_at;
};

// workbench.json in the folder of the store's settings file ("." when that
// path names no folder).
std::filesystem::path workbench_restore_path(const settings_store::SettingsStore& settings);

// Deletes the file; a missing one is success. A file that could not be used
// is kept aside first.
base::IoResult<void> clear(const std::filesystem::path& path);

// The writer's word in the file: "quit", "window_close" or "tick".
std::string_view writer_name(Writer writer);

// RFC 3339 in local time: "2026-12-17T18:40:05+01:00", the fraction of the
// second only when there is one (3, 6 or 9 digits), never "Z".
std::string local_time_text(std::chrono::system_clock::time_point when);

// The file's text for a record; fails only on a path field that is not
// UTF-8. Written as save() writes it, stamped with `written_at`.
base::IoResult<std::string> encode(const WorkbenchRestore& record, Writer writer, std::string_view written_at);

}  // namespace quibra::app::workbench_restore
