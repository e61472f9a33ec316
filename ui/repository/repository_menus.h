#pragma once
// What a git action acts on, built from the repository's names and its
// worktrees, and the caption of a terminal opened for a repository.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/repo/refs.h"
#include "core/repo/worktrees.h"
#include "view/repo_compose.h"
#include "view/repo_panel.h"

namespace quibra::ui::repository_menus {

// The remotes holding a branch of this branch's name, by byte order, the
// upstream's remote first.
std::vector<std::string> tracking_options(const core::repo::RefSnapshot& refs, const core::repo::Branch& branch);
view::repo_compose::Target branch_target(const core::repo::RefSnapshot& refs,
                                         const std::vector<core::repo::Worktree>& worktrees,
                                         const core::repo::Branch& branch);
view::repo_compose::Target remote_branch_target(const core::repo::RefSnapshot& refs,
                                                const std::vector<core::repo::Worktree>& worktrees,
                                                const core::repo::RemoteBranch& remote_branch);
view::repo_compose::Target worktree_target(const view::repo::RepositoryPanel& panel, std::size_t index);

// The name, or "{name} {n+1}" when n captions already are the name or
// begin with it and a space.
std::string terminal_caption(std::string_view name, const std::vector<std::string>& captions);

}  // namespace quibra::ui::repository_menus
