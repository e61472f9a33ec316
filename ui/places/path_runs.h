#pragma once
// A location's text cut into runs for the location bar: one run per path
// component, those that two locations share marked so. The location bar
// draws them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::ui {

struct PathRun {
  std::string text;  // a component with the separator before it
  bool shared = false;
  bool operator==(const PathRun&) const = default;
};

struct PathRuns {
  std::vector<PathRun> runs;
  std::string text() const;
  bool operator==(const PathRuns&) const = default;

  static PathRuns plain(std::string_view path);
  // Both split, their common leading components marked shared.
  static std::pair<PathRuns, PathRuns> of_pair(std::string_view left, std::string_view right);
};

}  // namespace quibra::ui
