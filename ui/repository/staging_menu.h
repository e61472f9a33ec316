#pragma once
// Staging from a compare tab: which tabs compare two states of one
// repository, and the words that stage or unstage their files.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/repository/state.h"

namespace quibra::ui::staging_menu {

struct StagingWords {
  std::string_view entry;
  std::string_view id;
  std::vector<std::string_view> words;
};

// Stage, Unstage, and Unstage before the first commit, when there is no
// HEAD to restore the index from.
const StagingWords& stage_words();
const StagingWords& unstage_words();
const StagingWords& unstage_unborn_words();

// Unstage in this repository: its unborn form before the first commit.
const StagingWords& unstage_words_in(const std::filesystem::path& repository);

// The entries a worktree comparison offers: Stage when a side is the work
// tree, Unstage unless both are.
std::vector<const StagingWords*> offered(const WorktreeComparison& w);

// The comparison two typed locations make, or none when they are not two
// different states of one repository.
std::optional<WorktreeComparison> worktree_comparison(const std::filesystem::path& left,
                                                      const std::filesystem::path& right);

// git's arguments: the words, then every path as a literal pathspec (a file
// named "*" is that file, not a pattern); a path equal to the one before it
// is left out, as two rows of one file stage it once.
std::vector<std::string> argv(std::span<const std::string_view> words, std::span<const std::string> paths);

}  // namespace quibra::ui::staging_menu
