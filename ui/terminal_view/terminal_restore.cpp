// Recorded hosted terminals reattached at launch: each host that still
// answers gets its tab back with the recorded caption and flags, scrolled
// to where it was. Nothing is started anew; a record that fails is dropped.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "toolkit/theme/theme_registry.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/bundled_themes.h"
#include "ui/shell/shell.h"
#include "ui/shell/workbench_recording.h"
#include "ui/terminal_view/terminal_colors.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;

namespace {

// Without a default label, a compiler can warn when a new enumerator is left out. The return after
// the switch catches a value outside the enum and falls back to the log.
PanelView panel_view_of(app::settings::PanelView v) {
  switch (v) {
    case app::settings::PanelView::Log: return PanelView::Log;
    case app::settings::PanelView::Debug: return PanelView::Debug;
    case app::settings::PanelView::Terminal: return PanelView::Terminal;
  }
  return PanelView::Log;
}

using terminal_view::Reattached;

// Runs on a background thread, so it works only from its arguments. An unusable id, an unreadable
// key and a failed attach all end the same way, in nullopt. The index travels with the session
// because dropped records shift the positions in the result.
std::optional<Reattached> reattach(size_t index, const wr::TerminalRestore& r, const terminal::Wake& wake,
                                   size_t scrollback,
                                   const std::function<base::IoResult<terminal::TerminalSession>(terminal::AttachOptions)>& attach) {
  auto endpoint = terminal::host::endpoint_for(r.id);
  auto key = terminal::host::HostKey::parse(r.key);
  if (!endpoint || !key) return std::nullopt;
  terminal::AttachOptions options;
  options.endpoint = *endpoint;
  terminal::AttachedShell shell;
  shell.id = r.id;
  if (r.shell) shell.shell = terminal::ShellProgram{r.shell->program, r.shell->args};
  if (r.integration_dir) shell.integration_dir = fs::path(*r.integration_dir);
  options.shell = std::move(shell);
  options.wake = wake;
  options.key = *key;
  options.scrollback = scrollback;
  // An empty function tests false, and the real attach is used; a set one takes its place with the
  // same options.
  auto session = attach ? attach(std::move(options)) : terminal::TerminalSession::attach(std::move(options));
  if (!session) return std::nullopt;
  return Reattached{index, std::move(*session), *key};
}

}  // namespace

// Works in three steps: settings, palette and wake callback are gathered here, the sessions are
// attached in the background, and terminals_reattached turns them into tabs back on the interface
// side.
void UiRoot::restore_terminals(wr::PanelRestore panel) {
  if (panel.terminals.empty()) {
    // With no terminals recorded, an open log or debug panel comes back at once. A recorded
    // terminal view is left closed, as there is no terminal to show in it.
    if (panel.open && panel.view != app::settings::PanelView::Terminal) {
      workbench.open = true;
      workbench.view = panel_view_of(panel.view);
      workbench.maximized = panel.maximized;
      apply_debug_rule();
      refresh();
    }
    return;
  }
  const auto snapshot = settings.snapshot();
  const ThemeRegistryGlobal* themes = app_->app().global<ThemeRegistryGlobal>();
  const terminal::Palette palette =
      terminal_colors::terminal_palette(snapshot.terminal.colors, toolkit::theme::global(app_->app()),
                                        themes ? themes->registry.get() : nullptr)
          .rgb;
  const terminal::Wake wake = terminal_ui.wake_callback();
  const size_t scrollback = snapshot.terminal.kept_scrollback_lines();
  // Shared by the background job and its continuation, which both look records up by index. The
  // panel argument is moved from here on and must not be read again.
  auto record = std::make_shared<wr::PanelRestore>(std::move(panel));
  // Copied out of the root so the job never touches this, which may be destroyed while it runs.
  auto attach = terminal_attacher;
  // Counted up before the job is queued and down again first thing in terminals_reattached.
  ++terminal_starts_running;
  // Each attach reads a replay of the host's ring: off the interface thread.
  app_->executor()
      .background<std::shared_ptr<std::vector<Reattached>>>(
          [record, wake, scrollback, attach](const base::CancellationToken&) {
            // Failed records leave gaps: if the second of three fails, the entries carry the
            // indexes 0 and 2.
            auto out = std::make_shared<std::vector<Reattached>>();
            for (size_t i = 0; i < record->terminals.size(); ++i)
              if (auto r = reattach(i, record->terminals[i], wake, scrollback, attach)) out->push_back(std::move(*r));
            return out;
          },
          [self = weak_self, record, palette](std::shared_ptr<std::vector<Reattached>> attached) {
            // The weak reference lets the root be destroyed while the job is still running. The
            // sessions then have no tab to go to, so each is ended instead.
            auto root = self.upgrade();
            if (!root) {
              for (Reattached& a : *attached) a.session.end();
              return;
            }
            root->get().terminals_reattached(*record, std::move(*attached), palette);
          })
      .detach();
}

// Takes the sessions that attached and gives each a tab, in the order of their records, then puts
// back the active tab, the panel and the keyboard focus.
void UiRoot::terminals_reattached(const wr::PanelRestore& panel, std::vector<Reattached>&& attached,
                                  const terminal::Palette& palette) {
  if (terminal_starts_running > 0) --terminal_starts_running;
  std::optional<size_t> active;
  for (Reattached& a : attached) {
    const wr::TerminalRestore& r = panel.terminals[a.record];
    a.session.palette() = palette;
    // The recorded count is 64 bits wide and the scroll step a signed 32, so it is capped first:
    // 3,000,000,000 becomes 2,147,483,647 rather than a negative step.
    if (r.scrolled_back != 0)
      a.session.scroll(terminal::Scroll::delta(int32_t(std::min<uint64_t>(r.scrolled_back, INT32_MAX))));
    TerminalTab& tab = terminal_ui.add(r.label);
    tab.session = std::move(a.session);
    tab.own_name = r.name;
    if (r.shell) tab.shell = terminal::ShellProgram{r.shell->program, r.shell->args};
    if (r.for_repository) tab.for_repository = fs::path(*r.for_repository);
    if (r.integration_dir) tab.integration_dir = fs::path(*r.integration_dir);
    tab.mouse_to_programs = r.mouse_to_programs;
    tab.bell_unseen = r.bell_unseen;
    tab.host_id = r.id;
    tab.host_key = a.key;
    // The recorded index can't be used as it is. If record 2 was active and record 1 failed, its
    // tab is at position 1 in a list that started empty.
    if (a.record == panel.active_terminal) active = terminal_ui.tabs.size() - 1;
  }
  // With no tab at all the panel stays as it was, even if it was recorded open.
  if (terminal_ui.tabs.empty()) return;
  // When the active terminal is among the dropped ones, the first tab takes its place.
  terminal_ui.active = std::min(active.value_or(0), terminal_ui.tabs.size() - 1);
  workbench.open = panel.open;
  workbench.maximized = panel.maximized;
  if (panel.open) {
    workbench.view = panel_view_of(panel.view);
    // Focus is asked for only if the terminal view is what the panel shows and the keys were in it
    // when recorded.
    terminal_ui.focus_pending = workbench.view == PanelView::Terminal && panel.keys_in_terminal;
  } else {
    terminal_ui.focus_pending = false;
  }
  apply_debug_rule();
  shell::schedule_autosave(shell.get());
  refresh();
}

}  // namespace quibra::ui
