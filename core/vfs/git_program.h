#pragma once
// The installed git program, for what only git itself may do (staging into
// the index runs the repository's clean filters, as `git add` does).
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/process.h"

namespace quibra::core::vfs::git {

// The git program: `configured` when it is given and not empty (then it
// must be an absolute path to an executable regular file, else none), else
// the first executable `git` in an absolute entry of PATH, else one of the
// usual places.
std::optional<std::filesystem::path> find_git(const std::optional<std::filesystem::path>& configured);
// The same over a given PATH value and list of usual places.
std::optional<std::filesystem::path> find_git_in(const std::optional<std::filesystem::path>& configured,
                                                 std::string_view path_list,
                                                 std::span<const std::filesystem::path> usual);

// The program used for index edits, process-wide; none means find_git(none)
// at each run. Replaced at the start of every comparison.
void set_git_binary(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> git_binary();

// Our environment for a run of git, set on `run`: every GIT_* variable is
// removed (one left by a hook or an editor that started us would send the
// run to another repository, index or configuration), git never prompts,
// its messages stay untranslated, and with `ssh_command` given ssh gets it.
void set_git_environment(base::ProcessRun& run, const std::optional<std::string>& ssh_command = std::nullopt);

// How long one run of git may take before it is killed.
inline constexpr std::chrono::milliseconds kGitDeadline{60'000};
// Shortens the deadline for tests of a hanging git.
void set_git_deadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds git_deadline();

}  // namespace quibra::core::vfs::git
