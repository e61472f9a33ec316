#pragma once
// The clean-up list's rows apart from a window: the texts of their columns
// and the bordered frame the list and the plan preview sit in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/element.h"
#include "view/repository_delete.h"

namespace quibra::ui::repository_delete_rows {

namespace rd = view::repository_delete;

// A text and whether it warns.
struct Said {
  std::string text;
  bool warn = false;
  bool operator==(const Said&) const = default;
};

Said standing_text(const rd::RowStanding& standing, std::string_view main, std::optional<std::string_view> main_upstream);
Said worktree_state_text(const rd::TreeCondition& state);
// The age column of a time in seconds since the epoch: empty below 1.
std::string age_text(std::int64_t time, std::uint64_t now);
// The "where" column of a remote branch, and whether it is drawn in the
// danger colour.
Said where_text(const rd::DeleteRow::RemoteBranch& row, bool warn);
// The branch column of a stash.
std::string taken_on_text(const rd::DeleteRow::Stash& row);
// The worktree column of a branch row; empty without a worktree.
Said branch_worktree_text(const rd::DeleteRow::Branch& row);
// The upstream column of a branch row.
std::string upstream_text(const rd::UpstreamMark& mark);
// The line under the filter while it hides ticked rows; empty when it hides none.
std::string hidden_ticks_text(std::uint64_t hidden);
// The group and folder rows' count.
std::string ticked_count_text(std::uint64_t ticked, std::uint64_t count);

// The bordered frame of a list: positioned, so that scroll bars and
// catchers are placed against it.
toolkit::Div list_frame(toolkit::Rgba color, toolkit::AnyElement first, toolkit::AnyElement second);

}  // namespace quibra::ui::repository_delete_rows
