#pragma once
// A series: git lines typed into one terminal one after another, each only
// once the one before it is known to have ended well. Plain state changes;
// the window types the lines and reports their ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/repository_delete.h"

namespace quibra::view::repository_series {

using PlanLine = repository_delete::PlanLine;
using PlanKind = repository_delete::PlanKind;

// Finished, Failed and Stopped are the ended states.
enum class SeriesState : uint8_t { Running, Stopping, Finished, Failed, Stopped, Paused };
bool ended(SeriesState state);

enum class LineStatus : uint8_t { Pending, Running, Done, DoneWithNote, Failed, Typed, NotRun, Stopped };

inline constexpr std::string_view kWorktreeLeftBehind =
    "git has let the worktree go; its folder is left behind, something still has it open";
inline constexpr std::string_view kNoExitStatus = "the shell reports no exit status; check the terminal";

struct SeriesLine {
  LineStatus status = LineStatus::Pending;
  // The note of DoneWithNote, the error of Failed; empty otherwise.
  std::string text;
  PlanLine plan;
  std::optional<std::string> typed;
  bool taken_over = false;
  bool operator==(const SeriesLine&) const = default;
};

// The next line to type.
struct SeriesStep {
  std::vector<std::string> words;
  std::optional<std::filesystem::path> folder;
  bool type_only = false;
  PlanKind kind = PlanKind::StashDrop;
  size_t index = 0;
  bool run = true;
  bool operator==(const SeriesStep&) const = default;
};

struct Series {
  std::vector<SeriesLine> lines;
  SeriesState state = SeriesState::Finished;

  // Every line pending; an empty plan is finished at once.
  static Series make(std::vector<PlanLine> plan);

  // Marks the next line running (or typed, for a type-only one) and hands
  // it out; nothing unless running with no line under way. A line whose
  // names could be read as options fails the series instead.
  std::optional<SeriesStep> start_next();
  // The running line ended: no error is success.
  void line_finished(const std::optional<std::string>& error);
  // The running line ended and the shell could not say how: never guess,
  // wait for the user.
  void line_unknown();
  void abort(std::string_view reason);
  void stop();
  void take_over();
  bool can_resume() const;
  bool resume();
  std::optional<size_t> running() const;
  void set_typed(size_t index, std::string text);
  bool operator==(const Series&) const = default;

 private:
  void not_run_rest();
  void settle();
};

// Why a plan line must not be typed: a name, path or remote after "--"
// that the shell or git could misread. The plan's own option words before
// "--" are not checked.
std::optional<std::string> line_refusal(const PlanLine& line);

}  // namespace quibra::view::repository_series
