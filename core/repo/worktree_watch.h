#pragma once
// Watching a work tree one folder at a time, leaving out what the
// repository ignores: ignored build folders cost no watch, and new relevant
// folders get one as they appear.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "core/vfs/fswatch.h"

struct git_repository;
struct git_index;

namespace quibra::core::repo {

// Judges work-tree paths by the repository's index and ignore rules, both
// read afresh for every pass.
class IgnoreFilter {
 public:
  static base::IoResult<IgnoreFilter> open(const std::filesystem::path& work_tree);

  // One flag per (path relative to the work tree, is a folder), in order.
  std::vector<bool> relevant_all(std::span<const std::pair<std::filesystem::path, bool>> paths) const;

  IgnoreFilter(IgnoreFilter&&) noexcept;
  IgnoreFilter& operator=(IgnoreFilter&&) noexcept;
  ~IgnoreFilter();

 private:
  explicit IgnoreFilter(git_repository* repo) : repo_(repo) {}
  git_repository* repo_ = nullptr;
};

namespace worktree_watch {

inline constexpr std::size_t kFolderLimit = 4096;

// The watcher, locked for each single watch call.
struct SharedWatcher {
  std::mutex mutex;
  std::optional<fswatch::FolderWatcher> watcher;
};

struct PlacedFolders {
  std::set<std::filesystem::path> folders;
  std::size_t limit = kFolderLimit;
  bool capped = false;
};

struct Placement {
  bool capped = false;
  std::size_t folders = 0;
};

// Whether a change at `rel` (relative to the work tree) matters, with the
// index and ignore rules of one pass; null ones count as unreadable.
struct JudgeRules {
  git_repository* repo = nullptr;  // null: no ignore rules
  git_index* index = nullptr;      // null: unreadable
};
bool judge(const JudgeRules& rules, const std::filesystem::path& rel, bool is_folder);

// Watches `start` and the relevant folders below it, breadth first, until
// `placed` holds its limit.
base::IoResult<Placement> place_folders(SharedWatcher& watcher, const std::filesystem::path& start,
                                        const std::filesystem::path& root, const IgnoreFilter& filter,
                                        PlacedFolders& placed);

// `path` re-rooted under `root` when it was reported under another spelling
// of the root; otherwise unchanged.
std::filesystem::path rebase(const std::filesystem::path& path, const std::filesystem::path& root,
                             std::span<const std::filesystem::path> aliases);

// What the thread "repo-tree-watch" works with.
struct TreeState {
  std::filesystem::path root;
  std::vector<std::filesystem::path> aliases;  // fswatch::root_aliases(root)
  IgnoreFilter filter;
  PlacedFolders placed;
  std::weak_ptr<SharedWatcher> watcher;
};

// One round of path batches: watches the relevant new folders and says
// whether the round counts as a change. An empty first batch (a watcher
// error, or an event without paths) always does.
bool handle_round(TreeState& state, std::span<const std::vector<std::filesystem::path>> batches);

}  // namespace worktree_watch

struct WorktreeWatch {
  bool capped = false;
  std::size_t folders = 0;
  // Keeps the watcher and its thread; dropping it ends both.
  std::shared_ptr<void> handle;
};

namespace worktree_watch {

// `on_change` runs on the thread "repo-tree-watch", at most once per round
// of events.
base::IoResult<WorktreeWatch> watch_worktree(const std::filesystem::path& work_tree, std::function<void()> on_change);

}  // namespace worktree_watch

}  // namespace quibra::core::repo
