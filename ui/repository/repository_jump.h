#pragma once
// Compare and explorer sides seen as repositories, for the jumps from those
// tabs to a Repository tab, and the texts that name such a repository.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/repository/state.h"

namespace quibra::ui::repository_jump {

// The work trees the two sides lie in, left first, each root once; a side
// inside an archive or outside any work tree gives none.
std::vector<RepositoryTarget> resolve_targets(const std::optional<std::string>& left,
                                              const std::optional<std::string>& right);

// "Left: name @ rev — ~/parent", a line of the jump menu.
std::string target_label(const RepositoryTarget& target);
// The path with the home folder written "~", when HOME is set and holds it.
std::string tilde(const std::filesystem::path& path);
// The path's last component, or the whole path when it has none.
std::string repo_name(const std::filesystem::path& path);

}  // namespace quibra::ui::repository_jump
