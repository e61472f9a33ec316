#pragma once
// What the run card and its small panel say about a clean-up's series:
// counts, the line to speak of, the headline and the three conditions a
// user must know about, all from the series and the clock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "view/repo_compose.h"
#include "view/repository_series.h"

namespace quibra::view::repository_delete {

using RunClock = std::chrono::steady_clock;

// The moments the series runner keeps beside the series.
struct RunMoments {
  std::optional<RunClock::time_point> typed_at;
  std::optional<RunClock::time_point> changed_at;
  std::optional<RunClock::time_point> stop_sent_at;
};

// What the record adds to the facts in their JSON form.
struct RunRecord {
  std::filesystem::path path;
  bool minimised = false;
  repo_compose::Quoting quoting;
};

struct RunFacts {
  std::string title;
  std::string detail;
  std::optional<std::chrono::seconds> elapsed;
  std::optional<std::chrono::seconds> quiet;
  uint64_t done = 0;
  uint64_t noted = 0;
  uint64_t failed = 0;
  uint64_t not_run = 0;
  uint64_t left_at_prompt = 0;
  uint64_t given_up = 0;
  uint64_t total = 0;
  uint64_t position = 1;
  uint64_t left = 0;
  bool stuck = false;
  bool answering = false;
  bool can_continue = false;
  repository_series::SeriesState state = repository_series::SeriesState::Finished;

  static RunFacts of(const repository_series::Series& series, const RunMoments& moments, bool can_continue,
                     RunClock::time_point now);
  static base::json::Value payload(const RunFacts& facts, const repository_series::Series& series,
                                   const RunRecord& record);
};

// The run card's and the panel's texts.
std::string run_heading(const RunFacts& facts, const DeleteSummary& summary);
std::string run_subline(const RunFacts& facts);
const char* run_hint(const RunFacts& facts);
std::string continue_tip(const RunFacts& facts);
// The running line's note on the card; none when it has nothing to say.
std::optional<std::string> running_note(const RunFacts& facts);
std::string panel_hint(uint64_t left);

// "{}:{:02}": whole minutes, then the seconds of the minute.
std::string minutes_seconds(std::chrono::seconds d);
const char* state_name(repository_series::SeriesState state);
const char* status_name(repository_series::LineStatus status);
// The text a line row shows: as typed when the runner recorded it, else the
// line as the preview shows it (empty when it cannot be quoted).
std::string run_line_text(const repository_series::SeriesLine& line, const std::filesystem::path& path,
                          const repo_compose::Quoting& quoting);

}  // namespace quibra::view::repository_delete
