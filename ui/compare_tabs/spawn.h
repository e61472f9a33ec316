#pragma once
// Helpers of a compare tab's session spawn.
#include <filesystem>
#include <string>
#include <string_view>

#include <array>
#include <memory>
#include <optional>

#include "app/stage_restore.h"
#include "core/compare/align.h"
#include "core/compare/filter_config.h"

namespace quibra::ui::compare_tab {

// A folder is its own root; a plain file on the disk is rooted at its
// parent folder when that exists; a place inside an archive or a revision
// is its own root.
std::filesystem::path folder_root(const std::filesystem::path& path);
// An include line that matches exactly this name.
std::string glob_literal(std::string_view name);
// Whether either side lies inside a git revision.
bool has_revision_side(const std::filesystem::path& left, const std::filesystem::path& right);
// A comparison against a revision never enters version-control folders and
// never follows links.
core::filter::FileFilterConfig revision_hardened(core::filter::FileFilterConfig filter,
                                                 const std::filesystem::path& left, const std::filesystem::path& right);

// How a tab's two paths are compared: as a file pair, or as two roots under a
// filter (narrowed to two names inside archives or revisions).
struct SpawnPlan {
  bool file_pair = false;
  std::array<std::filesystem::path, 2> roots;
  std::shared_ptr<const core::filter::FileFilterConfig> filter;
  std::optional<core::align::RootFilePair> names;  // when the two names differ
};
SpawnPlan plan_spawn(const std::filesystem::path& left, const std::filesystem::path& right,
                     core::filter::FileFilterConfig filter);

// A joining tab's remembered view, its places moved below `relative` (the
// tab's place in the session, "/"-joined): each path present that does not
// already start there gets it in front.
void rebase_restore(app::stage_restore::StageRestore& restore, std::string_view relative);

}  // namespace quibra::ui::compare_tab
