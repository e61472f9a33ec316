#pragma once
// Whether a pair of paths lies inside a running comparison, and where.
#include <filesystem>
#include <optional>

#include "ui/app_shell/session_model.h"

namespace quibra::ui {
struct CompareTabState;
}

namespace quibra::ui::session_views {

// The common non-empty relative place of the pair below the two roots.
std::optional<std::filesystem::path> relative_inside(const SpawnPaths& roots, const SpawnPaths& pair);
// Where the pair lies inside the tab's comparison, the roots taken as the
// user sees them; none for a comparison of two files.
std::optional<std::filesystem::path> containing(const CompareTabState& tab, const SpawnPaths& pair);

}  // namespace quibra::ui::session_views
