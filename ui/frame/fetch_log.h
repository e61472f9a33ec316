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

struct RepoFetchState {
  // Newest first, at most kKeptFetchRuns.
  std::deque<core::repo::FetchOutcome> log;
  // Said under the card's title in place of the default line.
  std::optional<std::string> note;
  // A fetch of the repository runs now.
  bool running = false;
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
