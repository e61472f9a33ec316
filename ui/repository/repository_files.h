#pragma once
// The detail pane's changed files as comparisons: the detail of a
// working-copy row, the location text of a compared side, and the two sides
// a changed file compares.
#include <filesystem>
#include <optional>
#include <string>

#include "ui/repository/state.h"
#include "view/repo_panel.h"

namespace quibra::ui::repository_view {

// The detail of a working-copy row from the panel's loaded status; none for
// a commit or a worktree the panel no longer has.
std::optional<Detail> uncommitted_detail(const view::repo::RepositoryPanel& panel, const view::repo::RowId& selection);

// The location text of a side, or of one file in it. None for nothing, and
// for a text that would read back as another place (a "!/" or "@" in a
// name can do that), so no comparison ever shows what was not meant.
std::optional<std::string> side_uri(const std::filesystem::path& repository, const ComparedSide& side,
                                    const std::optional<std::string>& path = std::nullopt);

}  // namespace quibra::ui::repository_view

namespace quibra::ui::repository_files {

// The two sides of a changed file of `detail`; none when a side is gone
// from the panel (the worktree, or the commit's row).
std::optional<FileSides> file_sides(const view::repo::RepositoryPanel& panel, const Detail& detail,
                                    const DetailFile& file);

}  // namespace quibra::ui::repository_files
