#pragma once
// The Repository tab's items in the window's status bar, as plain values:
// what each says, in which colour, and which of them act when pressed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/repo/fetch.h"
#include "ui/repository/state.h"

namespace quibra::ui::repository_status {

enum class Ink : std::uint8_t { Muted, Success, Warning, Danger, Primary };

struct Item {
  enum class Kind : std::uint8_t { Dot, Text, Link, Line, CommitGraph };
  Kind kind = Kind::Text;
  std::string id;
  std::string text;
  Ink ink = Ink::Muted;
  // A line's icon asset.
  std::optional<std::string> icon;
  bool operator==(const Item&) const = default;
};

// What the items are read from, gathered at each redraw.
struct Inputs {
  bool opened = false;
  bool watch = false;
  std::optional<std::string> watch_error;
  TreeWatchState trees;
  // Seconds since FETCH_HEAD was written; negative when it lies ahead.
  std::optional<std::int64_t> fetch_age;
  std::uint32_t fetch_stale_minutes = 60;
  std::uint32_t interval = 0;
  bool fetching = false;
  std::optional<std::string> fetch_error;
  // The newest finished run, and whether any run is logged.
  std::optional<core::repo::FetchOutcome> newest_run;
  std::string footer;
  std::optional<std::string> running_line;
  // The last composed line that ended: its text, seconds since, how.
  struct Result {
    std::string text;
    double seconds = 0;
    LineResult result = LineResult::Unknown;
  };
  std::optional<Result> last_result;
  std::optional<std::string> history_error;
  bool has_commit_graph = true;
  bool slow_without_graph = false;
};

// A composed line's result stays this long.
inline constexpr double kResultShownSeconds = 8;

std::vector<Item> items(const Inputs& in);

}  // namespace quibra::ui::repository_status
