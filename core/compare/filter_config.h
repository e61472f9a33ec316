#pragma once
// The storable description of what a comparison looks at and how hard it
// looks for moves. Compiled into a FileFilter (core/filter.h) before use.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/json.h"
#include "core/vfs/vfs.h"

namespace quibra::core::filter {

enum class DetectMoves : uint8_t { Off, Exact, Similar };

// "off", "exact", "similar".
std::string_view detect_moves_text(DetectMoves d);

template <class T>
struct Range {
  T start{};
  T end{};  // excluded
  bool operator==(const Range&) const = default;
};

struct MoveSimilarity {
  uint32_t percent = 50;
  bool operator==(const MoveSimilarity&) const = default;
};

struct FileFilterConfig {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::vector<std::string> include_regex;
  std::vector<std::string> exclude_regex;
  bool case_insensitive = false;
  std::vector<std::string> exclude_folders;
  std::optional<uint64_t> max_depth;
  std::optional<Range<uint64_t>> size_range;
  std::optional<Range<vfs::SystemTime>> modified_range;
  std::optional<uint32_t> modified_within_days;
  std::optional<uint32_t> modified_older_than_days;
  bool ignore_hidden = false;
  bool ignore_vcs = false;
  bool follow_links = false;
  DetectMoves detect_moves = DetectMoves::Similar;
  MoveSimilarity move_similarity;

  bool operator==(const FileFilterConfig&) const = default;

  // All sixteen keys in declared order. Fails only for a time before 1970.
  base::IoResult<base::json::Value> serialize() const;
  // Strict: unknown keys skipped, duplicates and wrong types refused.
  static base::IoResult<FileFilterConfig> deserialize(const base::json::Value& v);
};

// The filter of a two-file comparison: only the two names, taken literally
// (glob characters escaped), in the two parents, whose other folders are not
// entered. Links are followed.
FileFilterConfig file_pair_config(const std::string& left_name, const std::string& right_name);

}  // namespace quibra::core::filter
