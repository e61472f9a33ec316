/*
 * Keeps the active terminal's shell and the active explorer panel on the same folder.
 * UiRoot::follow_terminal_folder gathers what both sides show, hands it to follow_step and carries
 * out the single action that comes back. follow_step decides by comparing with what TerminalFollow
 * kept from the step before, so it has to run even when there is no panel to follow.
 */
#include "ui/terminal_view/terminal_follow.h"

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_view {

FollowAction follow_step(TerminalFollow& state, const FollowSeen& seen, const std::optional<FollowPanel>& panel,
                         std::chrono::steady_clock::time_point now) {
  const bool same = state.seen_terminal == seen.session;
  // Both folders must be known: a shell's first report is no move.
  const bool shell_moved = same && state.seen_shell_folder && seen.shell_folder &&
                           *state.seen_shell_folder != *seen.shell_folder;
  // Prompt counts are compared within one session, since another session's count says nothing
  // about a new prompt.
  const bool woke = (seen.focused && !state.was_focused) || (same && seen.prompt_count != state.seen_prompt_count);
  // Stored before any return, so that every outcome leaves a current baseline for the next step.
  state.seen_terminal = seen.session;
  state.seen_prompt_count = seen.prompt_count;
  state.seen_shell_folder = seen.shell_folder;
  state.was_focused = seen.focused;

  std::optional<std::filesystem::path> panel_folder;
  if (panel) panel_folder = panel->folder;
  bool panel_moved = false;
  if (!same) {
    // A cd still owed to the previous session must not be sent to this one.
    state.cd_pending = false;
    state.follow_started.reset();
  } else {
    // A step without a panel leaves no folder behind, so a panel that comes back counts as moved
    // and the shell is sent to it.
    panel_moved = !state.seen_panel_folder || state.seen_panel_folder != panel_folder;
  }
  state.seen_panel_folder = panel_folder;
  if (!panel) return follow::Nothing{};

  // Agreement settles what is owed and also ends the window early, so the panel's next move is
  // sent at once.
  if (seen.shell_folder && same_folder(*seen.shell_folder, panel->folder)) {
    state.cd_pending = false;
    state.follow_started.reset();
    return follow::Nothing{};
  }
  bool recent = false;
  if (state.follow_started) {
    // After a follow at 1 s, a step at 3.9 s is still recent and one at 4 s is not.
    recent = std::chrono::duration_cast<std::chrono::seconds>(now - *state.follow_started) < kFollowWindow;
    if (!recent) state.follow_started.reset();
  }
  // If both sides moved, the panel wins outside the window; inside it the panel's move is taken
  // for an echo and the shell wins.
  if (seen.shell_folder && seen.focused && shell_moved && !(panel_moved && !recent)) {
    state.cd_pending = false;
    state.follow_started = now;
    return follow::ExplorerTo{spelled_under(*seen.shell_folder, panel->root)};
  }
  // Returns before the panel's move is noted, or the echo would become an owed cd and go out at a
  // later wake.
  if (recent) return follow::Nothing{};
  // Stays set until both sides agree, the session changes or the explorer follows the shell, so a
  // cd that had no effect is repeated at the next wake.
  if (panel_moved) state.cd_pending = true;
  if (panel_moved || (state.cd_pending && woke)) return follow::TerminalTo{panel->folder};
  return follow::Nothing{};
}

void forget_terminal(TerminalFollow& state) {
  // Taken out first, as the assignment below resets the whole state.
  std::optional<std::filesystem::path> panel = std::move(state.seen_panel_folder);
  state = TerminalFollow{};
  state.seen_panel_folder = std::move(panel);
}

}  // namespace quibra::ui::terminal_view

// --- the root view's step ---

namespace quibra::ui {

namespace {

// The active explorer panel's folder and root, when the panel lists the
// local disk.
std::optional<terminal_view::FollowPanel> explorer_side(const UiRoot& r, app::TabId tab) {
  auto it = r.explorer_tabs.find(tab);
  if (it == r.explorer_tabs.end()) return std::nullopt;
  const ExplorerTabState& e = it->second;
  // An index above 1 falls back to panel 0. follow_terminal_folder uses the same rule, so the
  // panel it moves is the one read here.
  const std::optional<ExplorerPanel>& p = e.panels[e.active_panel > 1 ? 0 : e.active_panel];
  if (!p || !p->shown || !p->host_root || !p->panel) return std::nullopt;
  const TerminalTargets targets = r.explorer_terminal_targets(tab);
  if (!targets.folder) return std::nullopt;
  const view::explorer::ExplorerPanel& tree = *p->panel;
  return terminal_view::FollowPanel{
      *targets.folder,
      terminal_view::absolute_host_path(tree.entry_path(core::model::FileOrFolderId{tree.root}))};
}

}  // namespace

void UiRoot::follow_terminal_folder() {
  TerminalUiState& tu = terminal_ui;
  TerminalTab* tab = tu.active < tu.tabs.size() ? &tu.tabs[tu.active] : nullptr;
  if (!tab || !tab->session) {
    terminal_view::forget_terminal(tu.follow);
    return;
  }
  terminal::TerminalSession& session = *tab->session;
  const terminal::ShellState shell_state = session.shell_state();
  terminal_view::FollowSeen seen{
      .session = session.id(),
      .shell_folder = shell_state.folder,
      .prompt_count = shell_state.prompt_count,
      .focused = panel_shows_terminals() && window_ && tu.focus.is_focused(*window_),
  };
  // A terminal opened for a repository's git actions stays where it is.
  const app::TabId active = state.tabs().active_tab().id;
  std::optional<terminal_view::FollowPanel> panel;
  if (session.exit().running() && !tab->for_repository) panel = explorer_side(*this, active);
  const terminal_view::FollowAction action = terminal_view::follow_step(tu.follow, seen, panel, now());
  if (const auto* to = std::get_if<terminal_view::follow::ExplorerTo>(&action)) {
    // The tab is sure to exist: ExplorerTo is returned just when a panel was given, and
    // explorer_side found that panel under this id.
    const ExplorerTabState& e = explorer_tabs.at(active);
    explorer_go_to(active, e.active_panel > 1 ? 0 : e.active_panel, to->folder);
  } else if (const auto* to = std::get_if<terminal_view::follow::TerminalTo>(&action)) {
    (void)session.change_directory_in_place(to->folder);
  }
}

}  // namespace quibra::ui
