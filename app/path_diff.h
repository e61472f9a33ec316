#pragma once
// The part-by-part difference of two locations, for a tab's hover card:
// shared and changed runs of path components and, where one component was
// renamed a little, the characters that changed. Bounded: large inputs are
// not diffed, and both diffs together share one 20 ms deadline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/tab_caption.h"

namespace quibra::app::path_diff {

using tab_caption::SidePath;
using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kBudget{20};
inline constexpr size_t kMaxSegments = 256;
inline constexpr size_t kMaxSegmentChars = 256;

// [start, end) bytes of one segment's UTF-8 text.
struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct SameRun {
  std::vector<std::string> segments;
  bool operator==(const SameRun&) const = default;
};

struct ChangedRun {
  std::vector<std::string> old_segments;
  std::vector<std::string> new_segments;
  // Only for one old and one new segment that are alike enough to mark.
  std::optional<std::pair<std::vector<ByteRange>, std::vector<ByteRange>>> chars;
  bool operator==(const ChangedRun&) const = default;
};

using DiffRun = std::variant<SameRun, ChangedRun>;

struct PathDiff {
  std::vector<DiffRun> runs;
  // (left, right) when the two sides name different revisions; a working
  // folder is "working copy".
  std::optional<std::pair<std::string, std::string>> revisions;
  // Not a full difference: too large, or the deadline passed.
  bool coarse = false;
};

PathDiff path_diff(const SidePath& left, const SidePath& right);
// The same against a given deadline.
PathDiff path_diff_until(const SidePath& left, const SidePath& right, Clock::time_point deadline);

}  // namespace quibra::app::path_diff
