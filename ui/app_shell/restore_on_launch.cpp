/*
 * Brings back the tabs and windows an earlier run recorded. At launch the record is loaded and its
 * file cleared; it is then either restored at once or parked in shell->offered_workbench until
 * restore_offered_workbench is called. The first recorded window's tabs open in this window, and a
 * posted task opens the others. Each tab is turned into a link and sent through the same routing,
 * with failures logged singly and shown as one number per window.
 */
#include <fmt/format.h>

#include <cstdio>

#include "app/workbench_restore.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/ui_root.h"
#include "ui/app_shell/workbench_recording.h"

namespace quibra::ui {

namespace wr = app::workbench_restore;
using app::TabId;

namespace {

// Whether a recorded terminal's host still runs. Terminal hosts and their
// endpoints come with the terminal; until then no host answers.
bool terminal_host_answers(const wr::TerminalRestore&) { return false; }

// Whether this start follows a restart to apply an update; the updater is
// not built yet.
bool restarted_for_update() { return false; }

}  // namespace

void UiRoot::restore_on_launch() {
  const auto path = wr::workbench_restore_path(shell->settings);
  auto loaded = wr::WorkbenchRestore::load(path);
  // A record that does not load ends the restore quietly. One that does is cleared from disk
  // before any tab opens, so from here on it exists only in memory.
  if (!loaded) return;
  (void)wr::clear(path);
  // Counted before the record is moved from and filtered, so the log can show both numbers. The
  // move takes only the record; the writer and time are still read from `loaded` below.
  const std::uint64_t total = loaded->record.terminal_count();
  wr::WorkbenchRestore record = std::move(loaded->record).retain_terminals(terminal_host_answers);
  const std::uint64_t kept = record.terminal_count();
  if (record.is_empty()) return;
  record.adopt_for(std::nullopt);
  // Counts only: the record also holds the hosts' keys.
  std::string line = fmt::format("Restore: {} tab(s) and {} of {} terminal(s) in the record, last written by {} at {}",
                                 record.tab_count(), kept, total, wr::writer_name(loaded->writer), loaded->written_at);
  // Printed first, because the next line moves the text into the log.
  std::fprintf(stderr, "%s\n", line.c_str());
  log_quietly(NoticeLevel::Info, std::move(line));

  // A restore at launch goes through the offer as well, so both ways share one path.
  if (settings.snapshot().workbench.on_launch == app::settings::OnLaunch::Restore || restarted_for_update()) {
    shell->offered_workbench = std::move(record);
    restore_offered_workbench();
    return;
  }
  // Both splitting calls consume their record, so the terminals are taken from a copy.
  wr::WorkbenchRestore copy = record;
  auto terminals = std::move(copy).terminals_alone();
  wr::WorkbenchRestore rest = std::move(record).without_terminals();
  // A record of terminals alone is no offer; clearing the slot makes a later request answer
  // "Nothing to restore".
  if (rest.is_empty())
    shell->offered_workbench.reset();
  else
    shell->offered_workbench = std::move(rest);
  // Reattaching terminals comes with the terminal panel.
  (void)terminals;
}

void UiRoot::restore_offered_workbench() {
  if (!shell->offered_workbench) {
    notify_user(Notice{.actions = {}, .kind = NoticeKind::General, .tab = std::nullopt,
                       .message = "Nothing to restore", .title = std::nullopt, .sticky = false,
                       .level = NoticeLevel::Info});
    return;
  }
  wr::WorkbenchRestore record = std::move(*shell->offered_workbench);
  // Emptied before any tab opens, so a second request cannot open the same tabs again.
  shell->offered_workbench.reset();
  if (record.windows.empty()) return;
  const std::size_t failures = open_recorded_tabs(record.windows[0], true);
  refresh();
  report_restore_failures(failures);
  if (record.windows.size() < 2) return;

  // Further windows open after this update, each with its own placement.
  toolkit::Application* application = app_;
  // The task owns the record but holds this window weakly: if the window is gone when it runs, no
  // further windows open.
  app_->platform().post([application, weak_first = weak_self, record = std::move(record)]() mutable {
    auto first = weak_first.upgrade();
    if (!first) return;
    auto sh = first->get().shell;
    // Starts at 1, since window 0's tabs are already open in this window.
    for (std::size_t i = 1; i < record.windows.size(); ++i) {
      std::optional<WindowGeometry> geometry;
      if (const auto& g = record.windows[i].geometry) {
        const auto& w = g->window;
        toolkit::WindowBounds bounds;
        // Fullscreen wins where both flags are set. The recorded rectangle is kept in each case as
        // the bounds to restore to.
        bounds.kind = w.fullscreen ? toolkit::WindowBoundsKind::Fullscreen
                      : w.maximized ? toolkit::WindowBoundsKind::Maximized
                                    : toolkit::WindowBoundsKind::Windowed;
        bounds.restore = {{w.position.x, w.position.y}, {w.size.width, w.size.height}};
        geometry = WindowGeometry{g->display_key, bounds, w.desktop};
      }
      auto root = app_shell::open_workbench(*application, sh,
                                            WindowLaunch{.start = std::nullopt, .geometry = geometry, .launch = false});
      // A window that did not open is passed over, and the rest are still tried.
      if (!root) continue;
      const std::size_t failed = root->get().open_recorded_tabs(record.windows[i], true);
      // Shown in the first window, with one notice for each further window that had failures.
      if (auto still = weak_first.upgrade()) still->get().report_restore_failures(failed);
    }
  });
}

// Opens one window's tabs in order and returns how many failed. `opened` gets an entry for each
// recorded tab, empty where no tab resulted, so that window.active still points at the right one.
// With three tabs, the second broken and active at 2, the third is activated; without the empty
// entry, 2 would lie past the end.
std::size_t UiRoot::open_recorded_tabs(const wr::WindowRestore& window, bool /*announce*/) {
  std::size_t failures = 0;
  std::vector<std::optional<TabId>> opened;
  auto fail = [&](const std::string& reason) {
    log_quietly(NoticeLevel::Info, fmt::format("Restore: {}", reason));
    ++failures;
    opened.push_back(std::nullopt);
  };
  for (const wr::TabRestore& recorded : window.tabs) {
    app::QuibraURI link;
    std::optional<app::stage_restore::StageRestore> stage;
    if (const auto* c = std::get_if<wr::TabRestore::Compare>(&recorded.tab)) {
      auto parsed = app::QuibraURI::parse(c->uri);
      if (!parsed) {
        fail(parsed.error().message());
        continue;
      }
      link = std::move(*parsed);
      stage = c->stage;
    } else if (const auto* e = std::get_if<wr::TabRestore::Explore>(&recorded.tab)) {
      app::QuibraURI::Explore target;
      if (e->roots.left) target.left = *e->roots.left;
      if (e->roots.right) target.right = *e->roots.right;
      link.target = std::move(target);
    } else {
      const auto& r = std::get<wr::TabRestore::Repository>(recorded.tab);
      link.target = app::QuibraURI::Repo{r.path, r.select};
    }
    RouteOutcome outcome = open_uri_in_tab_from(link, true);
    const auto* here = std::get_if<RouteHere>(&outcome);
    if (const auto* failed = std::get_if<RouteFailure>(&outcome)) {
      fail(failed->text);
      continue;
    }
    // The link was routed without a tab here and without an error, so it is not counted as failed
    // but still takes its place in the list.
    if (!here) {
      opened.push_back(std::nullopt);
      continue;
    }
    // The compare state takes the remembered view when it is built.
    if (stage && !compare_tabs.contains(here->tab)) pending_restores.insert_or_assign(here->tab, *stage);
    if (recorded.pinned()) state.set_tab_pinned(here->tab, true);
    opened.push_back(here->tab);
  }
  // An active index out of range, or one whose tab did not open, leaves the active tab as it is.
  if (window.active < opened.size() && opened[window.active]) state.activate_tab(*opened[window.active]);
  // Terminals are reattached, and the tabs' folders checked, by their owners.
  refresh();
  return failures;
}

void UiRoot::report_restore_failures(std::size_t count) {
  if (count == 0) return;
  notify_user(Notice{.actions = {}, .kind = NoticeKind::General, .tab = std::nullopt,
                     .message = fmt::format("Could not restore {} tab(s); the log has the reasons", count),
                     .title = std::nullopt, .sticky = false, .level = NoticeLevel::Warning});
}

}  // namespace quibra::ui
