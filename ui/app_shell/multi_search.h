#pragma once
// Search in all files: the count of a compare tab's find query in every file
// of its comparison, run by a scan of its own and taken in by the frame, and
// the badges the rows show it with.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/compare/search_scan.h"
#include "toolkit/element.h"
#include "view/search.h"
#include "view/stage.h"

namespace quibra::ui::multi_search {

// What a count was started for. "Matches only" is left out: it narrows the
// rows, not the count.
struct MultiSearchKey {
  std::optional<uint8_t> side;  // none: both
  std::string text;
  bool match_case = false;
  bool whole_word = false;
  core::search_query::QueryMode kind = core::search_query::QueryMode::Text;
  bool differences_only = false;
  uint64_t swaps = 0;
  core::model::FolderAlignId root;
  bool operator==(const MultiSearchKey&) const = default;
};

MultiSearchKey key_of(const view::search::SearchSpec& spec, uint64_t swaps, core::model::FolderAlignId root);

// A key waiting for its 250 ms, with the instant it was first seen.
struct PendingKey {
  MultiSearchKey key;
  std::chrono::steady_clock::time_point since;
};

inline constexpr std::chrono::milliseconds kSettle{250};
inline constexpr std::chrono::milliseconds kWake{100};
inline constexpr unsigned kWorkers = 4;

// One running or finished count. Dropping it cancels its scan.
struct MultiSearch {
  MultiSearchKey key;
  // The pair and side of each planned target, in target order.
  std::vector<std::pair<core::model::FileAlignId, uint64_t>> owners;
  core::search_scan::SearchScan scan;
  view::stage::FileHits hits;
  size_t cursor = 0;  // results taken so far
  uint64_t serial = 0;  // the tab's count of started scans when this one started
};

// The side a search covers: both, or only the one it names.
std::array<bool, 2> sides_of(std::optional<uint8_t> side);

// Whether a pair is planned: every pair without "Differences only" or while
// status work is pending; else only one whose known status is not identical.
bool admits(bool differences_only, bool statuses_pending, const core::align::SessionStatuses* statuses,
            core::model::FileAlignId pair);

// Stores the results in the map; false when none was taken. Results whose
// target lies past the owners are skipped.
bool take_results(const std::vector<core::search_scan::FileHits>& results,
                  const std::vector<std::pair<core::model::FileAlignId, uint64_t>>& owners,
                  view::stage::FileHits& hits);

// One side's hit count as a small badge beside a file's name. Until search
// in all files draws its badges this is an empty box.
toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount& hits, float badge_size, float text_size,
                                    toolkit::Window& window);

// What the find bar's indicator and its panel show of a search in all
// files, read once per frame.
struct ScanView {
  enum class State : uint8_t { Running, Done, Stopped };
  struct Failure {
    std::string path;
    std::string error;
    bool operator==(const Failure&) const = default;
  };
  State state = State::Running;
  std::optional<std::string> current;
  uint64_t elapsed_seconds = 0;
  uint32_t elapsed_nanos = 0;
  uint64_t files_searched = 0, files_total = 0;
  uint64_t bytes_searched = 0, bytes_total = 0;
  uint64_t hits = 0;
  bool hits_capped = false;
  uint64_t not_searched = 0;
  uint64_t unreadable = 0;
  std::vector<Failure> failures;
  uint64_t folders_listed = 0, folders_not_listed = 0;
  bool listing_stopped = false;
  bool totals_growing = false;
  uint64_t files_with_matches = 0;
  bool operator==(const ScanView&) const = default;
};

}  // namespace quibra::ui::multi_search
