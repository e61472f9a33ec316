#pragma once
// Runs of the git program for what the library cannot do (fetching, writing
// the commit-graph): direct, never through a shell, never interactive, with
// a deadline, a cancel flag and the tail of standard error. Finding the git
// program is shared with the index edits of the git provider.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "core/vfs/git_program.h"

namespace quibra::core::repo {

// One run of git. A run succeeded when `code` is 0.
struct FetchOutcome {
  // The last 4,096 bytes of standard error as UTF-8, or why git could not start.
  std::string stderr;
  std::optional<int32_t> code;  // none unless the child exited normally
  std::chrono::system_clock::time_point started;
  std::chrono::nanoseconds elapsed{0};
  bool timed_out = false;  // killed at the deadline; a cancel leaves it clear

  // The line that says why a run failed: the first "fatal:" or "error:"
  // line, else the first line with any text.
  std::optional<std::string_view> first_error_line() const;
};

namespace fetch {

using vfs::git::find_git;

inline constexpr size_t kKeptStderr = 4096;

// `git -C <folder> <args...>`; blocks for the whole run, so callers run it
// on a background thread.
FetchOutcome run(const std::filesystem::path& git, const std::filesystem::path& folder,
                 std::span<const std::string> args, std::chrono::milliseconds timeout,
                 const base::CancellationToken& cancel);

// `git fetch --all --prune` in `folder`.
FetchOutcome fetch(const std::filesystem::path& git, const std::filesystem::path& folder,
                   std::chrono::milliseconds timeout, const base::CancellationToken& cancel);

// What ssh is run as: the repository's core.sshCommand (global and system
// settings included), else "ssh", in batch mode so that it never asks for a
// password or passphrase.
std::string ssh_command_for(const std::filesystem::path& folder);

}  // namespace fetch

}  // namespace quibra::core::repo
