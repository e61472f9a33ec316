#pragma once
// The terminal panel's and the debug panel's state: the window's terminal
// tabs with their sessions, the wake channel the sessions signal on, and the
// bell, attention and look-up timing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "base/channel.h"
#include "terminal/host/wire.h"
#include "terminal/integration.h"
#include "terminal/session.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui {

struct GlyphFit;

namespace terminal_scroll {
// Shared by the panel, which applies it each frame, and the scroll bar's
// handle, which reads and sets it between frames. Positions in lines are
// counted back from the bottom of the scrollback.
struct State {
  toolkit::Bounds viewport;
  // The bar set `target`; the next frame scrolls the session to it.
  bool pending = false;
  double target = 0;
  uint64_t history = 0;
  uint64_t display_offset = 0;
  float line_height = 0;
  // The part of a line a drag left over, 0 to below 1.
  float fraction = 0;
  bool dragging = false;
  toolkit::Point drag_offset;
  bool scrollable = false;
};
}  // namespace terminal_scroll

// How the last command in a terminal ended, as its shell marks told.
struct TerminalCommandMark {
  // Absent: it finished; otherwise it failed with this exit code.
  std::optional<int32_t> failed_with;
  bool operator==(const TerminalCommandMark&) const = default;
};

// One terminal of the window's panel.
struct TerminalTab {
  // Stays with the terminal while tabs close and move around it.
  uint64_t id = 0;
  // Absent until the panel starts it, and after a failed start.
  std::optional<terminal::TerminalSession> session;
  // The default caption: the shell's label, numbered among its kind.
  std::string label;
  // Why the session could not start; the panel does not start it again.
  std::optional<std::string> start_error;
  // A start runs off the interface thread; until it lands the tab has
  // neither a session nor an error and must not be started twice.
  bool starting = false;
  terminal::ShellChoice shell;
  // The user's name for the tab; absent, it says its folder or program.
  std::optional<std::string> own_name;
  std::optional<std::string> foreground_program;
  std::optional<std::chrono::steady_clock::time_point> program_looked_at;
  uint32_t program_look_count = 0;
  // A program other than the shell holds the foreground.
  bool program_running = false;
  std::optional<std::filesystem::path> for_repository;
  // Only for hosted sessions.
  std::optional<std::string> host_id;
  terminal::host::HostKey host_key;
  std::optional<std::filesystem::path> integration_dir;
  // The last finished command not yet seen; absent: none.
  std::optional<TerminalCommandMark> command_mark;
  bool mouse_to_programs = true;
  // It rang while not shown, and has not been shown since.
  bool bell_unseen = false;
  // A folder to go to once the shell reports its prompt again: a cd typed
  // while a program runs would be that program's input.
  std::optional<std::filesystem::path> pending_go_to;
};

namespace terminal_view {

// What a start does off the interface thread: stage the host program, start
// the host, else a local shell.
struct StartPlan {
  terminal::SpawnOptions options;
  // Absent: no hosted start is tried (the reason is in `fallback`).
  std::optional<terminal::HostSpawn> host;
  std::optional<std::string> fallback;
};
struct StartOutcome {
  base::IoResult<terminal::TerminalSession> session = std::unexpected(base::IoError{});
  bool hosted = false;
  // Why the terminal is not hosted, when a host was wanted.
  std::optional<std::string> fallback;
};

// A recorded terminal attached again: its place in the record.
struct Reattached {
  size_t record = 0;
  terminal::TerminalSession session;
  terminal::host::HostKey key;
};

}  // namespace terminal_view

using TerminalTargets = app::TerminalTargets;
using TerminalScrollStep = request_codes::TerminalScrollStep;
using TerminalRequest = request_codes::TerminalRequest;

// An open popup menu of the terminal panel.
struct StripMenu {
  std::shared_ptr<void> menu;
  toolkit::Point position;
  // Closes the menu when it is dismissed; dropped with it.
  std::shared_ptr<void> dismissed;
};

// What folder following between the active terminal and the explorer saw
// last frame, and what it still owes.
struct TerminalFollow {
  // The session's id.
  std::optional<uint64_t> seen_terminal;
  std::optional<std::filesystem::path> seen_shell_folder;
  // Kept across sessions: a new terminal does not count as the panel moving.
  std::optional<std::filesystem::path> seen_panel_folder;
  uint64_t seen_prompt_count = 0;
  bool was_focused = false;
  // When the explorer last went where the shell went.
  std::optional<std::chrono::steady_clock::time_point> follow_started;
  // The terminal is still to go to the panel's folder.
  bool cd_pending = false;
};

struct TerminalUiState {
  toolkit::FocusHandle focus;
  std::vector<TerminalTab> tabs;
  // 0 when there is no tab.
  size_t active = 0;
  // The folder the next started session opens in; the next start takes it.
  std::optional<std::filesystem::path> next_folder;
  // An insert waiting for the active tab's session to start; a later one
  // replaces it.
  std::optional<std::pair<TerminalRequest, TerminalTargets>> pending_request;
  // Every session's wake callback sends on it; the redraw task receives.
  base::Sender<std::monostate> wake;
  std::optional<StripMenu> shell_menu;
  std::optional<StripMenu> gear_menu;
  std::optional<StripMenu> context_menu;
  std::optional<std::chrono::steady_clock::time_point> last_bell_at;
  std::optional<std::chrono::steady_clock::time_point> last_attention_at;
  std::optional<std::chrono::steady_clock::time_point> flash_until;
  bool focus_pending = false;
  bool look_scheduled = false;
  TerminalFollow follow;
  // A terminal tab being dragged over the strip, and the gap it would land in.
  std::optional<size_t> tab_drag_dragged;
  std::optional<size_t> tab_drag_slot;
  uint64_t next_id = 1;
  // The grid area as last laid out; empty before the first layout.
  std::shared_ptr<std::optional<toolkit::Bounds>> grid_bounds = std::make_shared<std::optional<toolkit::Bounds>>();
  std::shared_ptr<terminal_scroll::State> scroll = std::make_shared<terminal_scroll::State>();
  // Made by the panel's first frame.
  std::shared_ptr<GlyphFit> glyph_fit;
  // Cell width and line height of the last frame.
  toolkit::Size cell_size;
  bool shift_held = false;
  // Where the last context menu was asked to open.
  std::optional<toolkit::Point> context_menu_asked;
  // The press the program was told of, 0 left, 1 middle, 2 right, until
  // its release; and the cell of the last press or motion it was told of.
  std::optional<uint8_t> reported_button;
  std::optional<terminal::MouseCell> last_reported_cell;
  // A single-click selection is being dragged out.
  bool selecting = false;
  // Files from another program are dragged over the grid.
  bool files_over = false;
  // The part of a line earlier wheel events left over; a key resets it.
  float wheel_fraction = 0;
  // The last file run in a terminal or opened with its application.
  struct Launch {
    std::string verb;  // "run" or "open"
    std::filesystem::path path;
    bool operator==(const Launch&) const = default;
  };
  std::optional<Launch> last_launch;
  // Holds the redraw task; it ends with the state.
  std::shared_ptr<void> redraw_task;

  // The state with its wake channel; the redraw task runs through `post`
  // (the interface thread's poster) and calls `redraw` for a burst of
  // signals, ending when `redraw` says the view is gone or every sender
  // has closed.
  static TerminalUiState make(std::function<void(std::function<void()>)> post, std::function<bool()> redraw);

  // What a session calls from its threads: one signal on `wake`.
  terminal::Wake wake_callback() const;

  // A new tab at the end, with a fresh id.
  TerminalTab& add(std::string label) {
    TerminalTab& t = tabs.emplace_back();
    t.id = next_id++;
    t.label = std::move(label);
    return t;
  }
  // The index of the terminal with that id, while it is there.
  std::optional<size_t> index_of(uint64_t id) const {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].id == id) return i;
    return std::nullopt;
  }
};

}  // namespace quibra::ui
