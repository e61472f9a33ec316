// The background reads that fill a repository tab: names, statuses,
// standings, the selected commit's detail and the history walk. Each runs
// on the background executor; its result is applied only to the state of
// the generation it was started for.
#include <algorithm>
#include <chrono>

#include "fmt/format.h"
#include "base/ascii.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_files.h"
#include "view/repo_texts.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::TabId;
using core::repo::ObjectId;
using view::repo::RowId;

std::string repository_shown_text(std::string_view text);
std::string repository_full_hex(const ObjectId& id);
void repository_sync_follower_fields(RepositoryTabState& s);

namespace {

// The limit handed to each worktree status read.
constexpr std::uint32_t kStatusMost = 50'000;
// How much history one request asks of the walker, both at the start of a walk and each time the
// list nears its end.
constexpr std::size_t kWalkPage = 400;
// How far the walker's total may run ahead of what the panel has loaded before further requests
// are held back.
constexpr std::size_t kOutstandingMost = 200;

// The tab's state while it is still the one a job of `generation` read for;
// none once the tab has gone or opened its repository again.
RepositoryTabState* live_tab(UiRoot& r, TabId tab, std::uint64_t generation) {
  auto it = r.repository_tabs.find(tab);
  return it == r.repository_tabs.end() || it->second.generation != generation ? nullptr : &it->second;
}

}  // namespace

// Filled on the background executor and taken apart by repository_names_arrived. reopened is set
// only when the configuration had changed and opening the repository again succeeded; otherwise it
// stays null and the tab keeps the handle it has.
struct RepositoryNamesReading {
  core::repo::RefSnapshot refs;
  std::vector<core::repo::Worktree> worktrees;
  std::optional<fs::file_time_type> last_fetch;
  std::shared_ptr<const core::repo::Repository> reopened;
  bool has_commit_graph = false;
};

namespace {

struct DetailReading {
  core::repo::CommitInfo commit;
  std::string message;
  std::vector<core::repo::ChangedFile> files;
};

// A repository without a work tree is opened by its git directory instead.
fs::path own_path(const core::repo::Repository& repo) {
  return repo.info().work_tree.empty() ? repo.info().git_dir : repo.info().work_tree;
}

bool is_working_copy(const RowId& row) { return !std::holds_alternative<RowId::Commit>(row.value); }

// A row kind without an index member gives 0, which is also a real index. Callers therefore test
// is_working_copy first.
std::size_t worktree_index(const RowId& row) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        if constexpr (requires { v.index; }) return v.index;
        else return 0;
      },
      row.value);
}

}  // namespace

// The body of a commit message: its lines after the first, trimmed; none
// when nothing is left.
std::optional<std::string> repository_message_note(std::string_view message) {
  const auto newline = message.find('\n');
  // "Fix\n\nWhy\n" gives "Why", while "Fix" and "Fix\n" both give none.
  if (newline == std::string_view::npos) return std::nullopt;
  std::string note(base::trim_ascii_space(message.substr(newline + 1)));
  if (note.empty()) return std::nullopt;
  return note;
}

// The caller passes in the time, and everything else comes from the finished read, so no disk is
// touched here. The selection is stored with the detail because repository_update_detail compares
// it to see whether the pane already shows the right row.
Detail repository_commit_detail(const core::repo::CommitInfo& commit, std::string_view message,
                                const std::vector<core::repo::ChangedFile>& files, const RowId& selection,
                                std::int64_t now) {
  Detail d;
  d.title = repository_shown_text(commit.summary);
  d.meta = fmt::format("{} · {}", repository_shown_text(commit.author), view::repo::when_with_time(commit.time, now));
  d.note = repository_message_note(message);
  d.hash = repository_full_hex(commit.id);
  for (const auto& f : files) d.files.push_back(DetailFile{f.path, std::string(1, f.kind.code()), DetailFile::Stage::None});
  d.selection = selection;
  return d;
}

// --- names ---

void UiRoot::repository_refresh(TabId tab) {
  // Dropping the walker makes repository_names_arrived start a new walk even when the refs turn
  // out unchanged. repository_refresh_refs alone keeps the current walk unless something about it
  // has to change.
  if (auto it = repository_tabs.find(tab); it != repository_tabs.end()) it->second.walker.reset();
  repository_refresh_refs(tab);
}

void UiRoot::repository_refresh_refs(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.repository) return;
  RepositoryTabState& s = it->second;
  // One names read runs at a time. However many requests come in meanwhile, they set the same flag
  // and lead to a single further read once this one has arrived.
  if (s.refs_running) {
    s.refs_again = true;
    return;
  }
  s.refs_running = true;
  app_->executor()
      .background<std::expected<RepositoryNamesReading, std::string>>(
          [repo = s.repository, cancel = s.cancel,
           hook = repository_read_hook](const base::CancellationToken&) -> std::expected<RepositoryNamesReading, std::string> {
            if (hook) hook("names");
            RepositoryNamesReading out;
            std::shared_ptr<const core::repo::Repository> use = repo;
            // A handle opened before the configuration changed is replaced for this read, and the
            // new one travels back in the result. If reopening fails, the read goes on with the
            // old handle.
            if (repo->config_changed())
              if (auto again = core::repo::Repository::open(own_path(*repo))) {
                use = *again;
                out.reopened = use;
              }
            // Worktrees and refs are both needed: an error in either fails the whole reading, so
            // the panel never takes one without the other.
            auto worktrees = use->worktrees(cancel);
            if (!worktrees) return std::unexpected(worktrees.error().message);
            auto refs = use->refs(cancel);
            if (!refs) return std::unexpected(refs.error().message);
            out.worktrees = std::move(*worktrees);
            out.refs = std::move(*refs);
            out.has_commit_graph = use->has_commit_graph();
            out.last_fetch = use->last_fetch();
            return out;
          },
          [self = weak_self, tab, generation = s.generation](std::expected<RepositoryNamesReading, std::string> reading) {
            if (auto root = self.upgrade()) root->get().repository_names_arrived(tab, generation, std::move(reading));
          })
      .detach();
}

void UiRoot::repository_names_arrived(TabId tab, std::uint64_t generation,
                                      std::expected<RepositoryNamesReading, std::string> reading) {
  // A result for a closed or reopened tab is dropped before any flag is touched, as those flags
  // belong to the newer state.
  RepositoryTabState* live = live_tab(*this, tab, generation);
  if (!live) return;
  RepositoryTabState& s = *live;
  // The request for another read is remembered and both flags are cleared before anything else.
  // With refs_running still set, the repository_refresh_refs call at the end would only queue
  // itself once more.
  const bool again = s.refs_again;
  s.refs_running = false;
  s.refs_again = false;

  if (!reading) {
    // With branches already on show, a failed refresh is only logged and the old refs stay. With
    // none, the failure becomes the tab's load error.
    if (!s.panel.refs.branches.empty())
      log_quietly(NoticeLevel::Warning, "Repository refresh: " + repository_shown_text(reading.error()));
    else
      s.load_error = repository_shown_text(reading.error());
    // A clean-up waiting for this read reads its facts from the refs it has.
    repository_cleanup_fetch_over(tab);
    if (again) repository_refresh_refs(tab);
    return refresh();
  }

  RepositoryNamesReading& names = *reading;
  // The handle is swapped before the walker, status and standings jobs are started below, since
  // each of them takes s.repository as it stands at that moment.
  if (names.reopened) s.repository = std::move(names.reopened);
  s.last_fetch = names.last_fetch;
  // A commit graph that has turned up since the last read is a reason to restart a walk still
  // under way. A finished walk is left as it is.
  const bool graph_arrived = names.has_commit_graph && !s.has_commit_graph;
  s.has_commit_graph = names.has_commit_graph;
  // The paths are copied out here because set_refs takes the worktree list away; the watches and
  // status jobs below still need them.
  std::vector<fs::path> trees;
  for (const auto& w : names.worktrees)
    if (!w.prunable) trees.push_back(w.path);  // a prunable worktree's folder is gone
  bool spec_changed = s.panel.set_refs(std::move(names.refs), std::move(names.worktrees));
  repository_sync_follower_fields(s);

  // The exchange empties pending_select, so a waiting selection is applied once. The call stands
  // left of the || so that it runs even when set_refs has already reported a change.
  if (auto select = std::exchange(s.pending_select, std::nullopt))
    spec_changed = repository_apply_select(tab, std::move(*select)) || spec_changed;
  if (spec_changed || !s.walker || (graph_arrived && !s.panel.walk_done)) repository_restart_walker(tab);
  if (!s.watch) repository_install_watch(tab);
  repository_sync_tree_watches(tab, generation, trees);
  for (const fs::path& tree : trees) repository_status_job(tab, generation, tree);
  repository_standings_job(tab, generation);
  repository_cleanup_fetch_over(tab);
  repository_update_detail(tab);
  // The further read starts only after this one has been applied in full.
  if (again) repository_refresh_refs(tab);
  refresh();
}

// --- statuses and standings ---

void UiRoot::repository_status_job(TabId tab, std::uint64_t generation, fs::path path) {
  RepositoryTabState* live = live_tab(*this, tab, generation);
  if (!live || !live->repository) return;
  RepositoryTabState& s = *live;
  // Reads are limited to one per worktree, so different trees are read side by side. Three calls
  // for a tree already being read lead to one further read of it, as the path is put into a set.
  if (s.status_running.contains(path)) {
    s.status_again.insert(std::move(path));
    return;
  }
  s.status_running.insert(path);
  app_->executor()
      .background<base::IoResult<core::repo::WorktreeStatus>>(
          [repo = s.repository, cancel = s.cancel, path, hook = repository_read_hook](const base::CancellationToken&) {
            if (hook) hook("status");
            return repo->status(path, kStatusMost, cancel);
          },
          [self = weak_self, tab, generation, path](base::IoResult<core::repo::WorktreeStatus> status) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            RepositoryTabState* live = live_tab(r, tab, generation);
            if (!live) return;
            RepositoryTabState& st = *live;
            // The path must leave status_running before the call below that reads again, or that
            // call would only queue the path.
            st.status_running.erase(path);
            const bool again = st.status_again.erase(path) > 0;
            // A failed status read leaves the panel's last known status in place.
            if (status) {
              st.panel.set_status(path, std::move(*status));
              repository_sync_follower_fields(st);
              // An open working-copy detail is rebuilt here because repository_update_detail
              // returns early when the detail already belongs to the selected row. The scroll
              // offsets are left alone, so a refresh does not move the reader.
              if (st.detail && is_working_copy(st.detail->selection)) {
                const std::size_t index = worktree_index(st.detail->selection);
                // The worktree list may have been replaced since the detail was built, so the
                // index is checked against its size and the path must match.
                if (index < st.panel.worktrees.size() && st.panel.worktrees[index].path == path)
                  if (auto fresh = repository_view::uncommitted_detail(st.panel, st.detail->selection))
                    st.detail = std::move(*fresh);
              }
            }
            if (again) r.repository_status_job(tab, generation, path);
            // This fills the pane when the selected working-copy row was still waiting for its
            // status.
            r.repository_update_detail(tab);
            r.refresh();
          })
      .detach();
}

void UiRoot::repository_standings_job(TabId tab, std::uint64_t generation) {
  RepositoryTabState* live = live_tab(*this, tab, generation);
  if (!live || !live->repository) return;
  RepositoryTabState& s = *live;
  // The job works on a copy of the refs taken at its start. If newer refs arrive meanwhile, the
  // flag brings a second run with those, and its result replaces the first.
  if (s.standings_running) {
    s.standings_again = true;
    return;
  }
  s.standings_running = true;
  app_->executor()
      .background<core::repo::Standings>(
          [repo = s.repository, cancel = s.cancel, names = s.panel.refs,
           hook = repository_read_hook](const base::CancellationToken&) {
            if (hook) hook("standings");
            return repo->standings(names, cancel);
          },
          [self = weak_self, tab, generation](core::repo::Standings standings) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            RepositoryTabState* live = live_tab(r, tab, generation);
            if (!live) return;
            RepositoryTabState& st = *live;
            const bool again = std::exchange(st.standings_again, false);
            st.standings_running = false;
            st.panel.set_standings(std::move(standings));
            repository_sync_follower_fields(st);
            if (again) r.repository_standings_job(tab, generation);
            r.refresh();
          })
      .detach();
}

// --- the selected row's detail ---

void UiRoot::repository_update_detail(TabId tab) {
  // Brings the detail pane in line with the selection. Calling it often is cheap, because it
  // returns at once when the row is already shown or being read; the names and status results both
  // rely on that.
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& s = it->second;
  // The scroll offsets belong to the detail shown before, so they are reset whenever another takes
  // its place.
  const auto to_top = [&] {
    s.detail_scroll.state().offset = {};
    s.detail_files_scroll.state().offset = {};
  };
  if (!s.panel.selection) {
    to_top();
    s.detail.reset();
    return;
  }
  const RowId selected = *s.panel.selection;
  if (s.detail && s.detail->selection == selected) return;
  if (s.detail_loading == selected) return;
  // Uncommitted changes are shown from what the panel already holds, without a job. If that yields
  // no detail yet, the pane stays as it is until a status arrives and calls this again.
  if (is_working_copy(selected)) {
    if (auto d = repository_view::uncommitted_detail(s.panel, selected)) {
      to_top();
      s.detail = std::move(*d);
    }
    return;
  }
  if (!s.repository) return;
  const ObjectId id = std::get<RowId::Commit>(selected.value).id;
  std::optional<ObjectId> base;
  // The first parent is taken from the list's row when the row is loaded, and otherwise from the
  // commit read in the job. A root commit has neither, so changed_files gets no base.
  if (auto index = s.panel.row_index(selected))
    if (*index < s.panel.rows.size())
      if (const auto* commit = std::get_if<core::repo::CommitInfo>(&s.panel.rows[*index].kind.value);
          commit && !commit->parents.empty())
        base = commit->parents.front();
  // Set before the job starts, so repeated calls for the same row do not start a second read.
  s.detail_loading = selected;
  app_->executor()
      .background<std::optional<DetailReading>>(
          [repo = s.repository, cancel = s.cancel, id, base,
           hook = repository_read_hook](const base::CancellationToken&) -> std::optional<DetailReading> {
            if (hook) hook("detail");
            auto commit = repo->commit(id);
            if (!commit) return std::nullopt;
            auto message = repo->message(id);
            if (!message) return std::nullopt;
            std::optional<ObjectId> from = base;
            if (!from && !commit->parents.empty()) from = commit->parents.front();
            auto files = repo->changed_files(from, id, cancel);
            if (!files) return std::nullopt;
            return DetailReading{std::move(*commit), std::move(*message), std::move(*files)};
          },
          [self = weak_self, tab, generation = s.generation, selected](std::optional<DetailReading> reading) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            RepositoryTabState* live = live_tab(r, tab, generation);
            if (!live) return;
            RepositoryTabState& st = *live;
            // Only the read for the row still selected lands; an earlier
            // selection's slower read would cover the newer detail.
            if (st.detail_loading == selected) st.detail_loading.reset();
            // After a failed read the earlier detail stays. The loading mark is already cleared,
            // so the next repository_update_detail tries again.
            if (!reading || st.panel.selection != selected) return;
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            st.detail_scroll.state().offset = {};
            st.detail_files_scroll.state().offset = {};
            st.detail = repository_commit_detail(reading->commit, reading->message, reading->files, selected, now);
            r.refresh();
          })
      .detach();
}

// --- the history walk ---

void UiRoot::repository_restart_walker(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.repository) return;
  RepositoryTabState& s = it->second;
  // A panel that has loaded nothing yet has no walk to undo and is used as it is.
  if (!s.panel.rows.empty() || s.panel.loaded > 0) s.panel.restart_walk();
  // Taken after restart_walk, so the timer below compares against the walk that is starting now.
  const std::size_t walk = s.panel.generation;
  core::repo::Walker walker = s.repository->walker(s.panel.spec, RepositoryWake::callback(s.walker_wake));
  walker.request(kWalkPage);
  // This replaces any earlier walker, so repository_wake takes batches from the new walk alone.
  s.walker = std::move(walker);
  s.walk_started = now();
  // After one second the tab is marked slow, but only if this same walk has still loaded nothing
  // and the repository has no commit graph. A walk restarted meanwhile has its own timer.
  app_->executor()
      .timer(std::chrono::seconds(1),
             [self = weak_self, tab, generation = s.generation, walk] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               RepositoryTabState* live = live_tab(r, tab, generation);
               if (!live) return;
               RepositoryTabState& st = *live;
               if (st.panel.generation != walk || st.panel.walk_done || st.panel.loaded > 0 ||
                   st.has_commit_graph || st.slow_without_graph)
                 return;
               st.slow_without_graph = true;
               r.refresh();
             })
      .detach();
}

void UiRoot::repository_wake(TabId tab, std::uint64_t generation) {
  auto it = repository_tabs.find(tab);
  // A wake meant for an earlier opening of the repository, or one without a walker, applies
  // nothing and only redraws.
  if (it == repository_tabs.end() || it->second.generation != generation || !it->second.walker) return refresh();
  RepositoryTabState& s = it->second;
  for (core::repo::WalkBatch& batch : s.walker->take()) s.panel.apply_batch(s.panel.generation, std::move(batch));
  // The batches go in first, so the row that a find step was waiting for can be there to reveal.
  if (auto landing = s.panel.take_find_landing()) repository_find_reveal(tab, *landing);
  repository_request_more_if_needed(tab);
  refresh();
}

void UiRoot::repository_request_more_if_needed(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.walker) return;
  RepositoryTabState& s = it->second;
  const view::repo::RepositoryPanel& panel = s.panel;
  if (panel.walk_done || panel.loaded >= panel.limit) return;
  // A find step waiting for more history asks whatever is in view.
  if (!panel.find.pending) {
    // In a narrowed list the scroll position counts only the rows on show, so it cannot tell how
    // near the end of the loaded history is. No page is asked for on its account.
    if (panel.find.open && panel.find.compiled && panel.find.narrow) return;
    const float row_h = std::max(s.history_row_height, 1.0f);
    // The offset turns negative as the list scrolls down. At -2400 with rows 24 high the first row
    // is 100; with 30 rows to a page, more is asked for once 160 rows or fewer are loaded. The
    // height is floored at 1 to avoid dividing by zero.
    const double first = std::max(0.0, double(-s.history_scroll.offset().y) / row_h);
    const std::uint64_t first_row = static_cast<std::uint64_t>(first);
    if (first_row + 2 * s.history_page_rows < panel.rows.size()) return;
  }
  // With 1000 loaded, a total of 1200 still lets a request through and 1201 does not. Frequent
  // wakes and scrolling therefore cannot pile up pages.
  if (s.walker->total() > std::size_t(panel.loaded) + kOutstandingMost) return;
  s.walker->request(kWalkPage);
}

// Selects by id as a click without modifiers would. A row that is already either end of the
// selection stays as it is, and a row not found in the list is ignored.
void UiRoot::repository_take_row(TabId tab, const RowId& row) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  const view::repo::RepositoryPanel& panel = it->second.panel;
  if (panel.selection == row || panel.second == row) return;
  if (auto index = panel.row_index(row)) repository_history_clicked(tab, *index, toolkit::Modifiers{});
}

}  // namespace quibra::ui
