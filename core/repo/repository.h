#pragma once
// The engine's read-only door to one git repository. A `Repository` holds
// only paths, stamps and the patch memory; every operation works on the
// calling thread's own library handle, so any number of threads may share it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/io_error.h"
#include "core/repo/commits.h"
#include "core/repo/reach.h"
#include "core/repo/refs.h"
#include "core/repo/standings.h"
#include "core/repo/status.h"
#include "core/repo/view.h"
#include "core/repo/worktrees.h"

namespace quibra::core::vfs {
struct WatchTargets;
}

namespace quibra::core::repo {

struct RepositoryInfo {
  std::filesystem::path git_dir;    // the common git folder, resolved
  std::filesystem::path work_tree;  // the main work tree, as the library reports it
  std::string name;
};

class Walker;
struct WalkSpec;

class Repository : public std::enable_shared_from_this<Repository> {
 public:
  static base::IoResult<std::shared_ptr<const Repository>> open(const std::filesystem::path& path);

  const RepositoryInfo& info() const { return info_; }
  const std::optional<std::filesystem::file_time_type>& config_stamp() const { return config_stamp_; }

  // The memory, held under its lock for as long as the result lives.
  struct LockedPatchMemory {
    std::unique_lock<std::mutex> lock;
    PatchMemory& memory;
  };
  LockedPatchMemory patch_memory() const;

  // The calling thread's handle, opened at the common git folder.
  base::IoResult<RepoView> view() const;

  // Worktrees and commits.
  base::IoResult<std::vector<Worktree>> worktrees(const base::CancellationToken& cancel) const;
  base::IoResult<CommitInfo> commit(const ObjectId& id) const;
  base::IoResult<std::string> message(const ObjectId& id) const;
  base::IoResult<ObjectId> resolve(std::string_view revision) const;

  // Reach.
  static constexpr uint32_t kReachBudget = 1'000'000;
  std::optional<Reach> reach(std::span<const ObjectId> tips, const base::CancellationToken& cancel) const;
  std::optional<Reach> reach_within(std::span<const ObjectId> tips, uint32_t budget,
                                    const base::CancellationToken& cancel) const;
  WalkCount commits_outside(const ObjectId& tip, const Reach& reach, uint32_t limit) const;
  // Whether `git branch -d` accepts deleting the branch at `tip`.
  bool git_would_delete(const ObjectId& tip, const std::optional<ObjectId>& upstream,
                        const std::optional<ObjectId>& head) const;

  // The history walk (walk.h); the walker keeps the repository alive.
  Walker walker(WalkSpec spec, std::function<void()> wake) const;

  // References.
  base::IoResult<RefSnapshot> refs(const base::CancellationToken& cancel) const;

  // Branch and stash standings (standings.cpp).
  Standings standings(const RefSnapshot& snapshot, const base::CancellationToken& cancel) const;
  // Also the reads used. The git library's object cache is one for the whole
  // process, not one per handle, so its size is left as the library sets it.
  std::pair<Standings, uint32_t> standings_within(const RefSnapshot& snapshot, uint32_t reads,
                                                  const base::CancellationToken& cancel) const;
  OwnCount commits_own(std::span<const ObjectId> tips, const RefSnapshot& snapshot,
                       const base::CancellationToken& cancel) const;
  StashStanding stash_standing(const ObjectId& stash, const RefSnapshot& snapshot) const;
  std::vector<Stash> stashes() const;
  std::optional<Paths> paths_key(const ObjectId& commit, Budget& budget) const;
  // None when cancelled; otherwise the commit's patch id, if it has one.
  std::optional<std::optional<PatchId>> patch_id(const ObjectId& commit, const base::CancellationToken& cancel) const;
  std::optional<OwnTally> own_of(std::span<const ObjectId> tips, std::span<const ObjectId> other,
                                 Budget& budget) const;
  Standing compare(const ObjectId& tip, std::span<const ObjectId> main_tips, Budget& budget) const;

  // Status and changed files.
  base::IoResult<WorktreeStatus> status(const std::filesystem::path& worktree, uint32_t limit,
                                        const base::CancellationToken& cancel) const;
  base::IoResult<std::vector<ChangedFile>> changed_files(const std::optional<ObjectId>& base, const ObjectId& commit,
                                                         const base::CancellationToken& cancel) const;

  // Watching the git folder and the probes of a refs reread (watch.h).
  base::IoResult<std::shared_ptr<void>> watch(std::span<const Worktree> worktrees,
                                              std::function<void()> on_change) const;
  vfs::WatchTargets watch_targets(std::span<const Worktree> worktrees) const;
  std::optional<std::filesystem::file_time_type> last_fetch() const;
  bool config_changed() const;
  bool has_commit_graph() const;

  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

 private:
  Repository() = default;

  uint64_t identity_ = 0;  // never reused, unlike addresses; keys the handle caches
  RepositoryInfo info_;
  std::optional<std::filesystem::file_time_type> config_stamp_;
  mutable std::mutex patch_mutex_;
  mutable PatchMemory patch_memory_;
};

// True when `<folder>/.git` exists as anything; nothing is opened.
bool is_worktree_root(const std::filesystem::path& folder);

// The folder to offer as a repository for a picked path.
std::optional<std::filesystem::path> work_tree_folder(const std::filesystem::path& path);

// A short label of what the work tree at `folder` has checked out, read
// straight from disk: never blocks, for rows of the interface thread.
std::optional<std::string> checked_out(const std::filesystem::path& folder);

// A path's last component as text, or the whole path when it has none.
std::string display_name(const std::filesystem::path& path);

// Whether the work tree's HEAD names a branch that has no commit yet: before
// the first commit there is no HEAD to restore the index from. False for a
// folder that is no repository.
bool head_unborn(const std::filesystem::path& work_tree);

}  // namespace quibra::core::repo
