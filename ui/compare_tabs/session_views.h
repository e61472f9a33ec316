#pragma once
// Sessions shown in several places: whether a pair of paths lies inside a
// running comparison, and where; which of a window's tabs show a model, and
// which must move to their model's new session.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {
struct CompareTabState;
}

namespace quibra::ui::session_views {

// The common non-empty relative place of the pair below the two roots.
std::optional<std::filesystem::path> relative_inside(const SpawnPaths& roots, const SpawnPaths& pair);
// Where the pair lies inside the tab's comparison, the roots taken as the
// user sees them; none for a comparison of two files.
std::optional<std::filesystem::path> containing(const CompareTabState& tab, const SpawnPaths& pair);

// The tabs bound to the model, in map order; none for no model.
std::vector<app::TabId> bound_to(const std::map<app::TabId, CompareTabState>& tabs,
                                 const std::shared_ptr<SessionModel>& model);
// The tabs whose model's generation or reseed count moved on since they
// last bound it.
std::vector<app::TabId> stale_bindings(const std::map<app::TabId, CompareTabState>& tabs);

}  // namespace quibra::ui::session_views
