// The clean-up's run: the start with every check before its first effect,
// Back, Cancel, Continue after a pause, and the poll that ends a clean-up
// with one notice and sweeps the series nothing owns any more.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/layout.h"
#include "base/utf8.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace rd = view::repository_delete;
namespace rs = view::repository_series;
namespace rc = view::repo_compose;
using core::repo::ObjectId;

namespace {

constexpr char kStashesMoved[] =
    "The stashes changed since this list was read, so nothing was deleted. The list has been read again: tick the "
    "stashes once more.";
constexpr char kTipsMoved[] =
    "The branches changed since this list was read, so nothing was deleted. The list has been read again: tick them "
    "once more.";
constexpr char kStashesMovedWhilePaused[] =
    "The stashes changed while the clean-up was paused, so no stash was dropped. Back to the list plans the rest "
    "again.";

fs::path run_key(const fs::path& path) { return path.lexically_normal(); }

Notice cleanup_notice(std::string text, NoticeLevel level) {
  Notice n = plain_notice(std::move(text), level);
  n.kind = NoticeKind::Git;
  return n;
}

std::string path_text(const fs::path& p) { return base::to_valid_utf8(p.native()); }

// Whether every (position, id) still names the same stash.
bool stashes_unmoved(const core::repo::Repository& repo, const std::vector<std::pair<uint64_t, ObjectId>>& recorded) {
  if (recorded.empty()) return true;
  const std::vector<core::repo::Stash> now = repo.stashes();
  return std::ranges::all_of(recorded, [&](const auto& r) { return r.first < now.size() && now[r.first].id == r.second; });
}

// Whether every ticked branch, and the tracking ref of every ticked remote
// branch, still points where it pointed when the list was read: a branch
// deletion takes whatever the branch points at when it runs.
bool tips_unmoved(const core::repo::Repository& repo, const rd::DeleteDialog& model) {
  auto at = [&](const std::string& ref, const ObjectId& recorded) {
    const auto id = repo.resolve(ref);
    return id && *id == recorded;
  };
  for (const rd::DeleteBranch* b : model.ticked())
    if (!at("refs/heads/" + b->name, b->tip)) return false;
  for (const rd::DeleteRemoteBranch& r : model.remote_branches)
    if (model.is_remote_ticked(r.remote, r.name) && !at(fmt::format("refs/remotes/{}/{}", r.remote, r.name), r.tip))
      return false;
  return true;
}

// The position a stash drop line drops.
std::optional<uint64_t> dropped_position(const rs::SeriesLine& line) {
  if (line.plan.kind != rs::PlanKind::StashDrop || line.plan.words.empty()) return std::nullopt;
  const std::string& word = line.plan.words.back();
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return n;
}

// The one notice that ends a clean-up.
std::string end_notice(rd::DeleteSummary summary, const std::vector<std::string>& left_behind, bool at_prompt,
                       bool remote_runs) {
  // Remote branches go with the remote line, which has not run yet.
  summary.remote_branches = 0;
  std::string text = summary.branches + summary.worktrees + summary.stashes == 0
                         ? std::string("Nothing deleted yet")
                         : fmt::format("Deleted {}", rd::what(summary));
  if (!left_behind.empty()) {
    const bool one = left_behind.size() == 1;
    text += fmt::format(". {} left behind, something still has {} open: {}",
                        fmt::format("{} {}", left_behind.size(), one ? "folder is" : "folders are"), one ? "it" : "them",
                        fmt::join(left_behind, ", "));
  }
  const std::string remote = summary.origin.value_or("the remote");
  if (at_prompt)
    text += fmt::format(". The delete on {} is at the prompt, waiting for Enter", remote);
  else if (remote_runs)
    text += fmt::format(". The delete on {} is running in the terminal", remote);
  return text;
}

}  // namespace

std::optional<std::string> UiRoot::repository_still_running(const fs::path& path) const {
  const fs::path key = run_key(path);
  if (auto line = repository_commands.running_commands.find(key); line != repository_commands.running_commands.end())
    return line->second.line;
  if (auto series = repository_commands.series_runs.find(key);
      series != repository_commands.series_runs.end() && !rs::ended(series->second.series.state))
    return std::string("an earlier series");
  return std::nullopt;
}

std::optional<fs::path> UiRoot::repository_delete_owner() const {
  if (!repository_delete_dialog || !repository_delete_dialog->started) return std::nullopt;
  return repository_delete_dialog->path;
}

terminal::ShellKind UiRoot::repository_delete_shell_kind() const {
  const RepoDeleteDialog* d = repository_delete_dialog ? &*repository_delete_dialog : nullptr;
  std::optional<size_t> chosen;
  if (d) {
    if (auto it = repository_tabs.find(d->tab); it != repository_tabs.end()) {
      chosen = repository_series_terminal(it->second.path);
      if (!chosen) chosen = repository_free_terminal(d->tab, true);
    }
  }
  if (chosen && terminal_ui.tabs[*chosen].session) return terminal_ui.tabs[*chosen].session->shell_kind();
  const terminal::ShellChoice shell = default_shell_choice();
  return terminal::ShellKind::infer(shell ? std::optional<std::string_view>(shell->program) : std::nullopt);
}

void UiRoot::repository_delete_start(bool run) {
  // Checks: each refusal leaves nothing behind.
  if (!repository_delete_dialog || !repository_delete_dialog->dialog || repository_delete_dialog->started) return;
  RepoDeleteDialog& d = *repository_delete_dialog;
  const rd::DeleteDialog& model = *d.dialog;
  std::vector<rd::PlanLine> plan = model.plan(100);
  if (plan.empty()) return;
  for (rd::PlanLine& line : plan)
    if (line.kind == rd::PlanKind::RemotePushDelete) line.at_prompt = !run;
  // Read now: the button drew last frame's state.
  rd::DeleteSummary summary = model.summary();
  if (!summary.ready) return;
  auto tab_state = repository_tabs.find(d.tab);
  if (tab_state == repository_tabs.end() || tab_state->second.path.empty()) return;
  const fs::path folder = tab_state->second.path;
  if (const std::optional<std::string> running = repository_still_running(folder)) {
    notify_user(cleanup_notice(fmt::format("Still running: {}", *running), NoticeLevel::Info));
    return refresh();
  }
  if (!d.repo) return;
  const rd::RecordedTips tips = model.recorded_tips();
  if (!stashes_unmoved(*d.repo, tips.stashes)) {
    notify_user(cleanup_notice(kStashesMoved, NoticeLevel::Warning));
    repository_delete_reload = RepoDeleteReload::AfterRefresh;
    return refresh();
  }
  if (!tips_unmoved(*d.repo, model)) {
    notify_user(cleanup_notice(kTipsMoved, NoticeLevel::Warning));
    repository_delete_reload = RepoDeleteReload::Refreshed;
    return refresh();
  }
  // A line the receiving shell cannot take is refused before anything is typed.
  const terminal::ShellKind kind = repository_delete_shell_kind();
  const rc::Quoting quoting{.quote = [kind](std::string_view word) { return kind.quote(word); },
                            .quote_double_dash = kind == terminal::ShellKind::PowerShell};
  for (const rd::PlanLine& line : plan)
    if (auto text = rd::preview_line(line, folder, quoting); !text) {
      notify_user(cleanup_notice(text.error(), NoticeLevel::Warning));
      return refresh();
    }

  // Effects. The shells in worktrees about to go would hold their folders.
  std::vector<size_t> closing;
  for (const rd::DeleteWorktree* t : model.ticked_trees())
    for (const rd::TerminalRef& ref : t->terminals)
      if (auto at = terminal_ui.index_of(ref.id)) closing.push_back(*at);
  std::ranges::sort(closing, std::greater<>());
  closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
  for (const size_t index : closing) close_terminal_tab(index);

  const bool stash_first = model.stash_first;
  rd::Ticks ticks = model.ticks();
  if (auto started = repository_series_start(d.tab, std::move(plan)); !started) {
    notify_user(cleanup_notice(fmt::format("Still running: {}", started.error()), NoticeLevel::Info));
    return refresh();
  }
  // The series start may have opened a terminal; the record is still this one.
  RepoDeleteDialog& rec = *repository_delete_dialog;
  for (const auto& [name, id] : tips.branches) log_quietly(NoticeLevel::Info, fmt::format("Delete: {} was {}", name, rc::hex(id)));
  for (const auto& [path, id] : tips.worktrees)
    log_quietly(NoticeLevel::Info, fmt::format("Delete: {} was detached at {}", path_text(path), rc::hex(id)));
  for (const auto& [n, id] : tips.stashes)
    log_quietly(NoticeLevel::Info, fmt::format("Delete: stash@{{{}}} was {}", n, rc::hex(id)));
  log_quietly(NoticeLevel::Info, fmt::format("Delete started in {}: {}", path_text(folder), rd::what(summary)));
  if (layout)
    layout->update([&](app::layout::Layout& l) { l.repository_delete_stash[path_text(rec.path)] = stash_first; });
  rec.started = true;
  rec.summary = std::move(summary);
  rec.ticks = std::move(ticks);
  // Its failures are the run card's to show.
  repository_commands.cleanup_running = folder;
  refresh();
}

void UiRoot::repository_delete_click(toolkit::Modifiers held) {
  const bool click_runs = settings.snapshot().repository.click_runs;
  repository_delete_start((held.control || held.platform) != click_runs);
}

void UiRoot::repository_delete_close() {
  repository_delete_dialog.reset();
  dialogs.repository_cleanup = false;
  dialogs.repository_cleanup_started = false;
  dialogs.repository_cleanup_set_aside = false;
  repository_commands.cleanup_running.reset();
  refresh();
}

void UiRoot::repository_delete_cancel() {
  trace_seam("repository cleanup cancel");
  if (!repository_delete_dialog) return repository_delete_close();
  const fs::path path = repository_delete_dialog->path;
  if (repository_delete_dialog->started)
    if (auto it = repository_commands.series_runs.find(run_key(path)); it != repository_commands.series_runs.end()) {
      const rs::SeriesState state = it->second.series.state;
      // Stop comes first.
      if (state == rs::SeriesState::Running || state == rs::SeriesState::Stopping) return;
    }
  repository_delete_close();
  repository_series_dismiss(path);
}

void UiRoot::repository_delete_back() {
  if (!repository_delete_dialog) return;
  // Offered only once the run is over or paused: a running series would
  // go on with no card to follow it.
  if (auto it = repository_commands.series_runs.find(run_key(repository_delete_dialog->path));
      it != repository_commands.series_runs.end()) {
    const rs::SeriesState state = it->second.series.state;
    if (state == rs::SeriesState::Running || state == rs::SeriesState::Stopping) return;
  }
  RepoDeleteDialog old = std::move(*repository_delete_dialog);
  repository_delete_close();
  repository_series_dismiss(old.path);
  // The refs are read again and the dialog opens on them: what the run
  // deleted is no longer there to tick.
  repository_delete_reopen_after_refresh(old.tab, std::move(old.entry), std::move(old.ticks));
}

void UiRoot::repository_delete_continue(const fs::path& path) {
  const fs::path key = run_key(path);
  auto it = repository_commands.series_runs.find(key);
  if (it == repository_commands.series_runs.end() || !repository_series_can_continue(path)) return;
  // While paused the user may have stashed, which moves every position.
  std::vector<std::pair<uint64_t, ObjectId>> recorded;
  if (repository_delete_dialog && repository_delete_dialog->dialog && run_key(repository_delete_dialog->path) == key)
    recorded = repository_delete_dialog->dialog->recorded_tips().stashes;
  std::vector<std::pair<uint64_t, ObjectId>> waiting;
  bool unknown = false;
  for (const rs::SeriesLine& line : it->second.series.lines) {
    if (line.status != rs::LineStatus::Pending || line.plan.kind != rs::PlanKind::StashDrop) continue;
    const std::optional<uint64_t> n = dropped_position(line);
    auto found = n ? std::ranges::find(recorded, *n, &std::pair<uint64_t, ObjectId>::first) : recorded.end();
    if (found == recorded.end())
      unknown = true;
    else
      waiting.push_back(*found);
  }
  if (!waiting.empty() || unknown) {
    const RepoDeleteDialog* d = repository_delete_dialog ? &*repository_delete_dialog : nullptr;
    if (unknown || !d || !d->repo || !stashes_unmoved(*d->repo, waiting)) {
      repository_series_stop(path);
      notify_user(cleanup_notice(kStashesMovedWhilePaused, NoticeLevel::Warning));
      return refresh();
    }
  }
  repository_series_continue(path);
}

void UiRoot::repository_delete_poll() {
  const std::optional<fs::path> owner = repository_delete_owner();
  if (owner)
    if (auto it = repository_commands.series_runs.find(run_key(*owner)); it != repository_commands.series_runs.end()) {
      const rs::Series& series = it->second.series;
      const std::optional<size_t> running = series.running();
      const bool remote_runs = running && series.lines[*running].plan.kind == rs::PlanKind::RemotePushDelete;
      const bool at_prompt = std::ranges::any_of(series.lines, [](const rs::SeriesLine& l) { return l.status == rs::LineStatus::Typed; });
      std::vector<std::string> left_behind;
      for (const rs::SeriesLine& l : series.lines)
        // Only a removal's note says its folder stayed; a line whose end the
        // shell could not report carries a note too.
        if (l.status == rs::LineStatus::DoneWithNote && l.text == rs::kWorktreeLeftBehind && !l.plan.words.empty())
          left_behind.push_back(l.plan.words.back());
      const bool finished = series.state == rs::SeriesState::Finished;
      if (finished || remote_runs) {
        const std::string text = end_notice(repository_delete_dialog->summary, left_behind, at_prompt, remote_runs);
        // A remote deletion still running stays in the map until it ends.
        if (finished) {
          repository_commands.series_watches.erase(it->first);
          repository_commands.series_runs.erase(it);
        }
        repository_delete_close();
        notify_user(cleanup_notice(text, NoticeLevel::Done));
        return;
      }
    }
  repository_series_forget_ended();
}

void UiRoot::poll_repository_cleanup() {
  repository_delete_poll();
  repository_delete_apply_requests();
}

}  // namespace quibra::ui
