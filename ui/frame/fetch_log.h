#pragma once
// The runs of `git fetch` a window keeps for each repository, which its
// fetch log card lists, and the texts of one run's row.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "core/repo/fetch.h"

namespace quibra::ui {

inline constexpr size_t kKeptFetchRuns = 20;

// One repository's fetching, shared by every window: its key is the
// repository's common git folder, so a main and a linked worktree tab, or
// two windows, never fetch it twice at once.
struct RepoFetchState {
  // Newest first, at most kKeptFetchRuns.
  std::deque<core::repo::FetchOutcome> log;
  // Why the last request was not run by the app (no git); said under the
  // card's title in place of the default line.
  std::optional<std::string> error;
  // When the last run started, on the platform's monotonic clock.
  std::optional<std::chrono::steady_clock::time_point> started;
  // A fetch of the repository runs now.
  bool running = false;
  // The last finished run failed: a failing streak raises one notice.
  bool failed = false;
};

namespace fetch_log {

// "just now" under a minute (a start in the future too), else whole
// minutes under an hour, else whole hours.
std::string age_text(std::chrono::system_clock::duration since_start);
// "ok", "timed out", "exit {}" or "killed".
std::string status_text(const core::repo::FetchOutcome& run);
// The run's output as the card shows it: none for a success or when empty;
// URLs lose their user information, control characters go, lines stay.
std::optional<std::string> shown_output(const core::repo::FetchOutcome& run);

}  // namespace fetch_log

}  // namespace quibra::ui
