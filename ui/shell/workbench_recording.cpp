/*
 * Captures the open windows as one record of tabs, placement and bottom panel, and writes it out
 * when it is due. A pass first refreshes the placement held by each live window, then captures the
 * windows, and afterwards keeps the record in last_workbench, which the next autosave compares
 * with. Autosaves come from a timer that starts its own successor or from a single posted request;
 * a closing window or a quit takes the path that writes without comparing. Ending the terminals is
 * a separate step that shares one time budget among the windows.
 */
#include "ui/shell/workbench_recording.h"

#include <algorithm>

#include "app/layout.h"
#include "toolkit/window.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/window_geometry.h"

namespace quibra::ui {

namespace wr = app::workbench_restore;

namespace {

app::settings::PanelView panel_view_record(PanelView v) {
  switch (v) {
    case PanelView::Log: return app::settings::PanelView::Log;
    case PanelView::Debug: return app::settings::PanelView::Debug;
    case PanelView::Terminal: return app::settings::PanelView::Terminal;
  }
  return app::settings::PanelView::Log;
}

}  // namespace

// Anything that is neither an explorer nor a repository link ends up as a Compare holding its URI,
// so a caller that does not want a settings link recorded must drop it first, as
// capture_window_restore does.
wr::TabRestore recorded_tab(const app::QuibraURI& link, bool pinned) {
  if (const auto* explore = link.get<app::QuibraURI::Explore>()) {
    // The panels' places are the explorer's to capture; until it can, the
    // roots bring the tab back at the top of each root.
    wr::TabRestore::Explore e;
    if (explore->left) e.roots.left = explore->left->string();
    if (explore->right) e.roots.right = explore->right->string();
    e.pinned = pinned;
    return wr::TabRestore{std::move(e)};
  }
  if (const auto* repo = link.get<app::QuibraURI::Repo>()) {
    wr::TabRestore::Repository r;
    r.path = repo->path.string();
    r.select = repo->select;
    r.pinned = pinned;
    return wr::TabRestore{std::move(r)};
  }
  wr::TabRestore::Compare c;
  c.uri = link.to_uri_string();
  c.pinned = pinned;
  return wr::TabRestore{std::move(c)};
}

wr::WindowRestore UiRoot::capture_window_restore() const {
  wr::WindowRestore out;
  const auto& tabs = state.tabs();
  out.active = 0;
  bool active_recorded = false;
  for (std::size_t i = 0; i < tabs.tabs().size(); ++i) {
    const app::Tab& tab = tabs.tabs()[i];
    if (tab.is_empty() || tab.link.is<app::QuibraURI::Settings>()) continue;
    if (i == tabs.active()) {
      // The index counts recorded tabs, not open ones, so it is taken before the push. With a
      // blank tab, a compare and an active repository open, the result is 1, not 2.
      out.active = out.tabs.size();
      active_recorded = true;
    }
    if (tab.link.is<app::QuibraURI::Repo>()) {
      wr::TabRestore r = repository_tab_restore(tab.id);
      std::get<wr::TabRestore::Repository>(r.tab).pinned = tab.pinned;
      out.tabs.push_back(std::move(r));
    } else if (const auto* explore = tab.link.get<app::QuibraURI::Explore>()) {
      out.tabs.push_back(explorer_tab_restore(tab.id, {explore->left, explore->right}));
    } else {
      out.tabs.push_back(recorded_tab(tab.link, tab.pinned));
    }
    // `back` is valid here because each branch above has just pushed a tab.
    if (auto* c = std::get_if<wr::TabRestore::Compare>(&out.tabs.back().tab))
      if (auto follows = follower_tabs.find(tab.id); follows != follower_tabs.end()) c->follows = follows->second;
  }
  // An active tab that was skipped leaves the index one past the last recorded tab: one recorded
  // compare with settings in front gives 1.
  if (!active_recorded) out.active = out.tabs.size();
  if (geometry) out.geometry = *geometry;
  out.panel.open = workbench.open;
  out.panel.view = panel_view_record(workbench.view);
  out.panel.maximized = workbench.maximized;
  // Only live hosted shells can be reattached by the next start.
  for (size_t i = 0; i < terminal_ui.tabs.size(); ++i) {
    const TerminalTab& t = terminal_ui.tabs[i];
    if (!t.session || !t.host_id || t.session->was_ended() || !t.session->exit().running()) continue;
    wr::TerminalRestore record;
    record.id = *t.host_id;
    record.key = t.host_key.to_string();
    if (t.shell) record.shell = wr::ShellRestore{t.shell->program, t.shell->args};
    record.label = t.label;
    record.name = t.own_name;
    record.mouse_to_programs = t.mouse_to_programs;
    record.bell_unseen = t.bell_unseen;
    if (t.for_repository) record.for_repository = t.for_repository->string();
    if (t.integration_dir) record.integration_dir = t.integration_dir->string();
    record.scrolled_back = t.session->scrolled_back();
    // This index also counts recorded entries, not open ones. If the active terminal was left out
    // above, the field keeps its default.
    if (i == terminal_ui.active) out.panel.active_terminal = out.panel.terminals.size();
    out.panel.terminals.push_back(std::move(record));
  }
  out.panel.keys_in_terminal = window_ && terminal_ui.focus.is_focused(*window_);
  return out;
}

namespace shell {

std::optional<WorkbenchRestore> capture_workbench(AppShell& s, std::optional<toolkit::WindowId> closing) {
  // Copied because the closing window is erased from this list only; the shell's own list stays as
  // it is.
  std::vector<WindowEntry> entries = s.windows;
  if (entries.size() > 1 && closing)
    std::erase_if(entries, [&](const WindowEntry& e) { return e.window == *closing; });
  WorkbenchRestore record;
  bool active_found = false;
  for (const WindowEntry& e : entries) {
    auto root = e.root.upgrade();
    if (!root) continue;
    if (s.active_window && e.window == *s.active_window) {
      record.active_window = record.windows.size();
      active_found = true;
    }
    record.windows.push_back(root->get().capture_window_restore());
  }
  if (!active_found) record.active_window = 0;
  if (record.windows.empty()) return std::nullopt;
  return record;
}

void write_workbench(AppShell& s, const WorkbenchRestore& record, Writer writer) {
  if (s.guest) return;
  // Only a save that succeeded is counted.
  if (record.save(wr::workbench_restore_path(s.settings), writer)) ++s.workbench_writes;
}

// The window system does not tell every move (GTK reports none on X11), so
// each recording reads the placements afresh.
void refresh_placements(AppShell& s) {
  for (const WindowEntry& e : s.windows) {
    auto root = e.root.upgrade();
    toolkit::Window* window = s.application().window(e.window);
    if (!root || !window) continue;
    // capture_window_restore reads the placement from this field, so a refresh has to come before
    // the capture.
    root->get().geometry = window_geometry::persist_window_geometry(s.layout.get(), *window, s.application());
  }
}

void record_workbench(AppShell& s, Writer writer, std::optional<toolkit::WindowId> closing) {
  // Placements come first because they also go into the layout, which is saved a few lines down.
  refresh_placements(s);
  (void)s.settings.save_now();
  if (s.layout) (void)s.layout->save_now();
  if (closing) {
    if (auto root = s.root_of(*closing)) root->get().record_all_tabs_in_history();
  } else {
    for (auto& root : s.window_roots()) root->record_all_tabs_in_history();
  }
  auto record = capture_workbench(s, closing);
  if (!record) return;
  write_workbench(s, *record, writer);
  s.last_workbench = std::move(*record);
}

void autosave_workbench(AppShell& s) {
  refresh_placements(s);
  auto record = capture_workbench(s, std::nullopt);
  if (!record) return;
  // The first pass has nothing to compare with and so writes.
  if (!s.last_workbench || !(*s.last_workbench == *record)) {
    write_workbench(s, *record, Writer::Tick);
    s.last_workbench = std::move(*record);
  }
  // A tab's remembered view follows it even while the record is unchanged.
  for (auto& root : s.window_roots()) root->refresh_all_tabs_in_history();
}

void start_autosave(toolkit::Platform& platform, toolkit::WeakEntity<AppShell> weak) {
  // The timer holds only a weak handle, so it does not keep the shell alive; once the shell is
  // gone the callback returns without starting another timer and the chain ends. The platform is
  // held by reference and must outlive the pending timer.
  platform.post_after(kAutosavePeriod, [&platform, weak] {
    auto s = weak.upgrade();
    if (!s) return;
    autosave_workbench(s->get());
    start_autosave(platform, weak);
  });
}

void schedule_autosave(AppShell& s) {
  if (s.autosave_scheduled) return;
  s.autosave_scheduled = true;
  auto* handle = s.application().app().global<ShellHandle>();
  if (!handle) return;
  s.application().platform().post([weak = handle->shell] {
    auto sh = weak.upgrade();
    if (!sh) return;
    // Cleared before the pass, so a request made during it posts another pass instead of being
    // lost.
    sh->get().autosave_scheduled = false;
    autosave_workbench(sh->get());
  });
}

void end_terminals(AppShell& s) {
  auto roots = s.window_roots();
  // Every window's terminals are asked before the first wait; hosted ones
  // are detached and come back at the next start.
  for (auto& root : roots) root->end_terminal_sessions(false);
  toolkit::Platform& platform = s.application().platform();
  const auto started = platform.now();
  // One budget for all windows, measured from one start: a slow window
  // leaves the later ones nothing to wait with.
  for (auto& root : roots) {
    // The time left is clamped at zero: a window reached after the budget has run out gets 0 ms,
    // not a negative wait.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(platform.now() - started);
    (void)root->terminal_ends_have_left(spent >= kTerminalEndBudget ? std::chrono::milliseconds(0)
                                                                          : kTerminalEndBudget - spent);
  }
}

}  // namespace shell
}  // namespace quibra::ui
