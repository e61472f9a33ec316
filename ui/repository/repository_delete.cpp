// Opening the clean-up of a repository tab: the window's record, the
// background read of every candidate's facts, the lost-work count, the
// fetch-first action and the requests that open or re-open it.
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "app/layout.h"
#include "base/utf8.h"
#include "core/repo/fetch.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace rd = view::repository_delete;
using app::TabId;

namespace {

// Shown through the dialog's fetch_error when cleanup_git_program comes back empty.
constexpr char kNoGitForFetch[] = "no git binary found: fetch from a terminal";

// The configured path goes to find_git as a preference. With no path in the settings it passes
// nullopt, and an empty result means no fetch can be started.
std::optional<fs::path> cleanup_git_program(const app::settings::Settings& settings) {
  std::optional<fs::path> configured;
  if (settings.repository.git_path) configured = fs::path(*settings.repository.git_path);
  return core::repo::fetch::find_git(configured);
}

}  // namespace

// Puts a fresh record in place and starts the read of its facts; the dialog has no model until
// repository_delete_facts_arrived runs. An unknown tab, or one without a repository, returns
// before anything is touched, so a dialog already open stays. Ticks in restore wait in the record
// until there is a model to set them on.
void UiRoot::repository_open_delete_dialog(TabId tab, rd::DeleteEntry entry, std::optional<rd::Ticks> restore) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.repository) return;
  RepositoryTabState& s = it->second;

  rd::FactsInputs in;
  in.repo = s.repository;
  in.refs = std::make_shared<const core::repo::RefSnapshot>(s.panel.refs);
  in.worktrees = s.panel.worktrees;
  // One entry is pushed for each worktree, nullopt where no status is known, so statuses[i] always
  // belongs to worktrees[i].
  for (const auto& w : in.worktrees) {
    const core::repo::WorktreeStatus* status = s.panel.status_of(w.path);
    in.statuses.push_back(status ? std::optional(*status) : std::nullopt);
  }
  // Terminals without a session or without a known folder are left out. A tab's own name wins over
  // its label.
  for (const TerminalTab& t : terminal_ui.tabs)
    if (t.session)
      if (auto folder = t.session->shell_state().folder)
        in.terminals.push_back({t.own_name.value_or(t.label), t.id, std::move(*folder)});
  if (const char* home = std::getenv("HOME")) in.home = home;

  // Stays true when there is no layout or nothing is stored for this path.
  bool stash_first = true;
  if (layout) {
    // Held in a local because the iterator found points into it. The lookup key is the path passed
    // through to_valid_utf8, so whatever stores the choice has to use the same form.
    const auto stored = layout->snapshot().repository_delete_stash;
    if (auto found = stored.find(base::to_valid_utf8(s.path.native())); found != stored.end()) stash_first = found->second;
  }

  // Results carry this number back, and a result whose number differs from the current record's is
  // dropped. If record 4 is replaced by record 5, facts read for 4 change nothing.
  const std::uint64_t generation = ++repository_delete_generation;
  base::CancellationToken token;
  repository_delete_dialog.reset();  // stops the read of the record it replaces
  RepoDeleteDialog& d = repository_delete_dialog.emplace();
  d.restore = std::move(restore);
  d.entry = std::move(entry);
  d.path = s.path;
  d.repo = in.repo;
  d.refs = in.refs;
  // Ties the token to the record's lifetime. The background read below is given this same token,
  // not the one the executor hands to it.
  d.cancel = CancelOnDrop(token);
  d.tab = tab;
  d.generation = generation;
  d.filter
      .on_change([self = weak_self](const std::string& text, toolkit::Window&) {
        if (auto root = self.upgrade()) root->get().repository_delete_filter_changed(text);
      })
      .detach();
  dialogs.repository_cleanup = true;

  app_->executor()
      .background<std::optional<rd::DeleteFacts>>(
          [in = std::move(in), token, hook = repository_delete_hook](const base::CancellationToken&) {
            if (hook) hook("facts");
            return rd::delete_facts(in, token);
          },
          [self = weak_self, generation, stash_first](std::optional<rd::DeleteFacts> facts) {
            if (auto root = self.upgrade())
              root->get().repository_delete_facts_arrived(generation, stash_first, std::move(facts));
          })
      .detach();
  refresh();
}

// Starts a refresh and shows the reading state meanwhile. No facts are read here:
// repository_cleanup_fetch_over counts down refs_reads_awaited and opens the real dialog at zero.
// The count is taken before repository_refresh, so that the refresh's own read is not mistaken for
// an earlier one.
void UiRoot::repository_delete_reopen_after_refresh(TabId tab, rd::DeleteEntry entry,
                                                    std::optional<rd::Ticks> restore) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.repository) return;
  // A read already running was started before the refresh: its completion
  // still brings the old refs, and the refresh's own read follows it.
  const std::uint32_t awaited = it->second.refs_running ? 2 : 1;
  repository_refresh(tab);
  repository_delete_dialog.reset();
  RepoDeleteDialog& d = repository_delete_dialog.emplace();
  d.restore = std::move(restore);
  d.entry = std::move(entry);
  d.path = it->second.path;
  d.repo = it->second.repository;
  d.tab = tab;
  d.generation = ++repository_delete_generation;
  d.refs_reads_awaited = awaited;
  dialogs.repository_cleanup = true;
  refresh();
}

void UiRoot::repository_delete_facts_arrived(std::uint64_t generation, bool stash_first,
                                             std::optional<rd::DeleteFacts> facts) {
  // No facts means there is nothing to build, and the record stays as it is.
  if (!facts) return;
  auto& d = repository_delete_dialog;
  if (!d || d->generation != generation) return;
  rd::DeleteDialog model = rd::dialog_of(std::move(*facts), d->entry, stash_first);
  // Taken out of the record so the ticks are applied once. From here on the model holds them, and
  // a later reload asks the model.
  if (auto restore = std::exchange(d->restore, std::nullopt)) model.set_ticks(*restore);
  // What was typed while the facts were read filters them at once.
  if (!d->filter.text().empty()) model.set_filter(d->filter.text());
  d->dialog = std::move(model);
  repository_delete_count_lost();
  refresh();
}

void UiRoot::repository_delete_filter_changed(const std::string& text) {
  auto& d = repository_delete_dialog;
  if (!d || !d->dialog) return;
  d->dialog->set_filter(text);
  refresh();
}

// Counts the commits that only the ticked unmerged tips hold, off the UI thread. Each count
// belongs to one model revision, which is stored next to the result in lost.
void UiRoot::repository_delete_count_lost() {
  auto& d = repository_delete_dialog;
  if (!d || !d->dialog) return;
  const std::uint64_t revision = d->dialog->revision;
  std::vector<core::repo::ObjectId> tips = d->dialog->unmerged_tips();
  // Without unmerged tips the answer is an exact zero, so no background work is started.
  if (tips.empty()) {
    d->lost = RepoDeleteLost{revision, 0, false};
    return refresh();
  }
  // Nothing to count in: the part stays out until a count lands.
  if (d->counting == revision || !d->repo || !d->refs) return;
  // Marks this revision as being counted, so that further calls for the same revision do not start
  // a second count.
  d->counting = revision;
  app_->executor()
      .background<core::repo::OwnCount>(
          [repo = d->repo, refs = d->refs, token = d->cancel.token(), tips = std::move(tips),
           hook = repository_delete_hook](const base::CancellationToken&) {
            if (hook) hook("count");
            return repo->commits_own(tips, *refs, token);
          },
          [self = weak_self, generation = d->generation, revision](core::repo::OwnCount count) {
            auto root = self.upgrade();
            if (!root) return;
            auto& rec = root->get().repository_delete_dialog;
            // The ticks may have changed while the count ran. A count started for revision 7 is
            // dropped once the model is at 8, whose own count was started by the edit.
            if (!rec || rec->generation != generation || !rec->dialog || rec->dialog->revision != revision) return;
            rec->lost = RepoDeleteLost{revision, count.count, count.approximate};
            root->get().refresh();
          })
      .detach();
}

// Does nothing once a run has started. A missing git is reported in the dialog; otherwise the old
// error is cleared and fetch_started makes repository_cleanup_fetch_over react when the fetch
// ends.
void UiRoot::repository_delete_fetch() {
  auto& d = repository_delete_dialog;
  if (!d || d->started) return;
  if (!cleanup_git_program(settings.snapshot())) {
    d->fetch_error = kNoGitForFetch;
    return refresh();
  }
  d->fetch_error.reset();
  d->fetch_started = true;
  repository_fetch_now(d->tab, true);
  refresh();
}

void UiRoot::repository_cleanup_fetch_over(TabId tab) {
  auto& d = repository_delete_dialog;
  if (!d || d->tab != tab || d->started) return;
  // A record from repository_delete_reopen_after_refresh waits here. With 2 awaited, the first
  // call leaves 1 and returns, and the second reaches 0 and opens the dialog on the new refs.
  if (d->refs_reads_awaited > 0) {
    if (--d->refs_reads_awaited == 0) {
      // Entry and ticks are copied out first, because opening resets the record that d refers to.
      rd::DeleteEntry entry = d->entry;
      std::optional<rd::Ticks> restore = d->restore;
      repository_open_delete_dialog(tab, std::move(entry), std::move(restore));
    }
    return;
  }
  if (!d->fetch_started) return;
  // The call can come while the fetch is still going; fetch_started then stays set for a later
  // call.
  if (const RepoFetchState* f = repository_fetch_state(tab); f && f->running) return;
  d->fetch_started = false;
  // Only a request is left here. repository_delete_apply_requests does the reload and carries the
  // ticks over.
  repository_delete_reload = RepoDeleteReload::Plain;
  refresh();
}

// Carries out the open request first and the reload second, so a reload pending at the same time
// acts on the dialog just opened.
void UiRoot::repository_delete_apply_requests() {
  if (auto request = std::exchange(repository_delete_request, std::nullopt)) {
    if (repository_delete_dialog && repository_delete_dialog->started) {
      // The run card comes back; nothing of the run is reset.
      repository_delete_expand();
    } else {
      repository_open_delete_dialog(request->tab, std::move(request->entry), std::nullopt);
    }
  }
  // Cleared even when it cannot be used: a reload asked for with no dialog, or during a run, is
  // dropped and not kept for later.
  const RepoDeleteReload reload = std::exchange(repository_delete_reload, RepoDeleteReload::None);
  if (reload == RepoDeleteReload::None || !repository_delete_dialog || repository_delete_dialog->started) return;
  RepoDeleteDialog old = std::move(*repository_delete_dialog);
  repository_delete_dialog.reset();
  // A model knows the current ticks. Before the facts arrive there is none, so the ticks still
  // waiting from the previous reload are passed on; two reloads in a row therefore lose nothing.
  std::optional<rd::Ticks> restore = old.dialog ? std::optional(old.dialog->ticks()) : std::move(old.restore);
  if (reload == RepoDeleteReload::AfterRefresh || reload == RepoDeleteReload::Refreshed) {
    // The stash positions move with every drop: those ticks are not kept.
    if (restore && reload == RepoDeleteReload::AfterRefresh) restore->stashes.clear();
    repository_delete_reopen_after_refresh(old.tab, std::move(old.entry), std::move(restore));
  } else {
    repository_open_delete_dialog(old.tab, std::move(old.entry), std::move(restore));
  }
}

}  // namespace quibra::ui
