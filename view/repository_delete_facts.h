#pragma once
// What the clean-up reads about every candidate before its dialog shows:
// the rows of branches, worktrees, remote branches and stashes, read on a
// background thread from copies and shared read-only handles.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "core/repo/repository.h"
#include "view/repository_delete.h"

namespace quibra::view::repository_delete {

// A terminal tab whose shell reported its working folder.
struct FactsTerminal {
  std::string label;
  uint64_t id = 0;
  std::filesystem::path folder;
};

struct FactsInputs {
  std::shared_ptr<const core::repo::Repository> repo;
  std::shared_ptr<const core::repo::RefSnapshot> refs;
  std::vector<core::repo::Worktree> worktrees;
  // Paired with `worktrees`: the status last read for each, if any.
  std::vector<std::optional<core::repo::WorktreeStatus>> statuses;
  std::vector<FactsTerminal> terminals;
  // The user's home folder; a worktree there is never deleted.
  std::filesystem::path home;
};

struct DeleteFacts {
  std::vector<DeleteBranch> branches;
  std::vector<DeleteWorktree> worktrees;
  std::vector<DeleteRemoteBranch> remote_branches;
  std::vector<DeleteStash> stashes;
  std::vector<RemotePair> remote_trunks;
};

// None when `cancel` was found set.
std::optional<DeleteFacts> delete_facts(const FactsInputs& inputs, const base::CancellationToken& cancel);

// One worktree row, refusals included; `common_dir` is the repository's
// common git folder, `main_tree` its main work tree.
DeleteWorktree worktree_row(const core::repo::Worktree& tree, const core::repo::WorktreeStatus* status,
                            std::span<const FactsTerminal> terminals, const std::filesystem::path& common_dir,
                            const std::filesystem::path& main_tree, const std::filesystem::path& home);

// Why a linked worktree's folder may not be removed: it is not one of this
// repository's worktrees, or removing it would take the main work tree,
// "/" or the home folder with it.
std::optional<std::string> worktree_place_refusal(const core::repo::Worktree& tree,
                                                  const std::filesystem::path& common_dir,
                                                  const std::filesystem::path& main_tree,
                                                  const std::filesystem::path& home);

// The model of the facts, opened for `entry`.
DeleteDialog dialog_of(DeleteFacts facts, const DeleteEntry& entry, bool stash_first);

}  // namespace quibra::view::repository_delete
