/*
 * Runs the git program and reports each run as a `FetchOutcome`. `fetch` is `run` with fixed
 * words; `run` first asks `ssh_command_for`, which reads the repository's settings through
 * libgit2, hands the answer to the child's environment and then blocks until the child has ended.
 * A failure to start is no separate error: its reason goes into `stderr`, where `first_error_line`
 * looks for the line that explains a failed run.
 */
#include "core/repo/fetch.h"

#include <git2.h>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/process.h"
#include "base/utf8.h"
#include "core/repo/git_util.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::trim_ascii_space;

// The result points into `stderr`, so it is valid only while that string is unchanged. "fatal"
// without a colon counts merely as text.
std::optional<std::string_view> FetchOutcome::first_error_line() const {
  std::optional<std::string_view> first_text;
  std::string_view rest = stderr;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = trim_ascii_space(rest.substr(0, nl));
    if (line.size() >= 6 && (line.starts_with("fatal:") || line.starts_with("error:"))) return line;
    if (!line.empty() && !first_text) first_text = line;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return first_text;
}

namespace fetch {

std::string ssh_command_for(const fs::path& folder) {
  vfs::git::init_git_library();
  std::string command = "ssh";
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, folder.c_str(), 0, nullptr) == 0) {
    detail::RepoPtr repo(raw);
    git_config* cfg = nullptr;
    if (git_repository_config_snapshot(&cfg, repo.get()) == 0) {
      // `value` below belongs to this snapshot, so it is copied into `command` before `config`
      // goes out of scope.
      detail::ConfigPtr config(cfg);
      const char* value = nullptr;
      if (git_config_get_string(&value, config.get(), "core.sshCommand") == 0 && value != nullptr &&
          !trim_ascii_space(value).empty())
        command = value;
    }
  }
  // Finding no repository or no setting is normal here and must not linger as the library's last
  // error.
  git_error_clear();
  return command + " -o BatchMode=yes";
}

FetchOutcome run(const fs::path& git, const fs::path& folder, std::span<const std::string> args,
                 std::chrono::milliseconds timeout, const base::CancellationToken& cancel) {
  FetchOutcome outcome;
  outcome.started = std::chrono::system_clock::now();
  // The elapsed time comes from the steady clock, since the system clock may be set during the
  // run.
  auto start = std::chrono::steady_clock::now();

  base::ProcessRun run;
  run.program = git;
  run.args = {"-C", folder.native()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  vfs::git::set_git_environment(run, ssh_command_for(folder));
  run.deadline = timeout;
  run.cancel = cancel;
  run.err_tail = kKeptStderr;
  run.discard_out = true;

  auto done = base::run_process(run);
  if (!done) {
    // The runner's start failure reads "cannot start <program>: <reason>".
    std::string reason = done.error().message;
    std::string prefix = "cannot start " + git.native() + ": ";
    if (reason.starts_with(prefix)) {
      reason.erase(0, prefix.size());
      outcome.stderr = fmt::format("could not start {}: {}", base::to_valid_utf8(git.native()), reason);
    } else {
      outcome.stderr = base::to_valid_utf8(reason);
    }
  } else {
    outcome.timed_out = done->timed_out;
    // The code stays empty after a deadline or a cancel, so that a run cut short cannot pass for a
    // success.
    if (!done->timed_out && !done->cancelled) outcome.code = done->exit_code;
    outcome.stderr = base::to_valid_utf8(done->err);
  }
  outcome.elapsed = std::chrono::steady_clock::now() - start;
  return outcome;
}

FetchOutcome fetch(const fs::path& git, const fs::path& folder, std::chrono::milliseconds timeout,
                   const base::CancellationToken& cancel) {
  static const std::string kArgs[] = {"fetch", "--all", "--prune"};
  return run(git, folder, kArgs, timeout, cancel);
}

}  // namespace fetch

}  // namespace quibra::core::repo
