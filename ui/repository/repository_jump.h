#pragma once
// Compare sides seen as repositories, for the jumps from compare tabs.
#include <optional>
#include <string>
#include <vector>

#include "ui/repository/state.h"

namespace quibra::ui::repository_jump {

// The work trees the two sides lie in, left first, each root once; a side
// inside an archive or outside any work tree gives none.
std::vector<RepositoryTarget> resolve_targets(const std::optional<std::string>& left,
                                              const std::optional<std::string>& right);

}  // namespace quibra::ui::repository_jump
