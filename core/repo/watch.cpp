/*
 * Turns changes in a repository's git folder into calls of one callback and offers small probes of
 * its state. watch takes its folders from watch_targets and returns the watcher behind a
 * shared_ptr<void>, so watching lasts while the caller holds it. last_fetch and config_changed
 * read file times anew on each call.
 */
#include "core/repo/watch.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/repo/commit_graph.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;

vfs::WatchTargets Repository::watch_targets(std::span<const Worktree> worktrees) const {
  const fs::path& git = info_.git_dir;
  vfs::WatchTargets targets;
  targets.label = fmt::format("{}'s gitdir", info_.name);
  // Only refs is recursive, since branch names may contain slashes and so nest folders, as
  // refs/heads/a/b does.
  targets.folders = {{git, false},
                     {git / "refs", true},
                     {git / "logs", false},
                     {git / "objects" / "info", false},
                     {git / "objects" / "info" / "commit-graphs", false}};
  for (const Worktree& w : worktrees)
    if (!w.is_main) targets.folders.emplace_back(w.git_dir, false);
  return targets;
}

base::IoResult<std::shared_ptr<void>> Repository::watch(std::span<const Worktree> worktrees,
                                                        std::function<void()> on_change) const {
  vfs::WatchTargets targets = watch_targets(worktrees);
  // Reads are what the engine itself does in the git folder; reacting to
  // them would loop.
  auto watcher = fswatch::FolderWatcher::create([on_change = std::move(on_change)](const fswatch::WatchResult& r) {
    if (r && r->kind != fswatch::NotifyKind::Access) on_change();
  });
  if (!watcher) return std::unexpected(watcher.error());
  bool placed = false;
  for (const auto& [folder, recursive] : targets.folders) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    // A folder that is not there is skipped, as commit-graphs often is; one watch placed is enough
    // to succeed.
    if (ec) continue;
    if (watcher->watch(folder, recursive)) placed = true;
  }
  if (!placed)
    return base::io_error(base::IoErrorKind::NotFound,
                          fmt::format("nothing to watch under {}", base::to_valid_utf8(info_.git_dir.native())));
  return std::make_shared<fswatch::FolderWatcher>(*std::move(watcher));
}

namespace {

std::optional<fs::file_time_type> modified(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

std::optional<fs::file_time_type> Repository::last_fetch() const { return modified(info_.git_dir / "FETCH_HEAD"); }

// A missing file gives nullopt, so absent then and absent now counts as unchanged, while appearing
// or vanishing counts as a change.
bool Repository::config_changed() const { return modified(info_.git_dir / "config") != config_stamp_; }

bool Repository::has_commit_graph() const { return CommitGraph::accepts(info_.git_dir); }

}  // namespace quibra::core::repo
