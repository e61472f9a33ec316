#pragma once
// Search in all files: the count of a compare tab's find query in every file
// of its comparison, run by a scan of its own and taken in by the frame, and
// the badges the rows show it with.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <variant>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/compare/search_scan.h"
#include "toolkit/element.h"
#include "view/search.h"
#include "view/stage.h"
#include "ui/editing/state.h"

namespace quibra::ui::multi_search {

MultiSearchKey key_of(const view::search::SearchSpec& spec, uint64_t swaps, core::model::FolderAlignId root);

inline constexpr std::chrono::milliseconds kSettle{250};
inline constexpr std::chrono::milliseconds kWake{100};
inline constexpr unsigned kWorkers = 4;

using Owner = std::pair<core::model::FileAlignId, uint64_t>;

// The pair and side of each planned target, in target order, filled by the
// plan on the scan's thread while the frame reads it.
class PlannedOwners {
 public:
  void append(std::span<const Owner> more);
  std::vector<Owner> list() const;
  // `f` reads the list under its lock.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(lock_);
    return f(std::as_const(list_));
  }

 private:
  mutable std::mutex lock_;
  std::vector<Owner> list_;
};

// The side a search covers: both, or only the one it names.
std::array<bool, 2> sides_of(std::optional<uint8_t> side);

// Whether a pair is planned: every pair without "Differences only" or while
// status work is pending; else only one whose known status is not identical.
bool admits(bool differences_only, bool statuses_pending, const core::align::SessionStatuses* statuses,
            core::model::FileAlignId pair);

// Stores the results in the map and lists the pairs new to it. Results
// whose target lies past the owners are skipped.
void take_results(const std::vector<core::search_scan::FileHits>& results, std::span<const Owner> owners,
                  view::stage::FileHits& hits, std::vector<core::model::FileAlignId>& entered);

// One side's hit count as a small badge beside a file's name ("≈12+"):
// `height` tall, its text 0.85 × the row's text size.
toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount& hits, float height, float text_size,
                                    toolkit::Window& window);
// The badge's text alone.
std::string hit_count_text(const view::stage::FileHitCount& hits);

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

inline constexpr size_t kListedFailures = 5;
inline constexpr size_t kFailurePathChars = 52;

// The frame's copy of a scan: its counters, and its first failures only
// when some file was unreadable. No lock of the scan is held past the two
// reads.
ScanView scan_view(const core::search_scan::SearchScan& scan, uint64_t files_with_matches);
ScanView scan_view_of(const core::search_scan::ScanProgress& progress,
                      const std::vector<core::search_scan::ScanFailure>& failures, uint64_t files_with_matches);

// One text of the indicator; a span with a minimum width keeps numbers from
// making the row jump.
struct Span {
  std::string text;
  std::optional<float> min_width;
  bool operator==(const Span&) const = default;
};
struct Spans {
  std::vector<Span> spans;
  bool warning = false;  // unreadable files, unlisted folders, a listing cut short
  bool operator==(const Spans&) const = default;
};
inline constexpr float kPercentSpanWidth = 38;
// `scale` multiplies the percentage span's minimum width.
Spans scan_indicator_spans(const ScanView& scan, float scale);
// The longer status line of the same scan.
std::string multi_search_status(const ScanView& scan);
// The ring's and the progress bar's fill in percent, 0 to 100: done ÷ total
// by bytes when their total is known, else by files.
double ring_percent(const ScanView& scan);

// The panel's lines, in order, with the colour each is drawn in.
struct PanelLine {
  enum class Kind : uint8_t { Title, Progress, Text };
  enum class Tone : uint8_t { Normal, Muted, Warning };
  Kind kind = Kind::Text;
  Tone tone = Tone::Normal;
  std::string text;
  bool operator==(const PanelLine&) const = default;
};
std::vector<PanelLine> panel_lines(const ScanView& scan);
std::string panel_summary(const ScanView& scan);

// Where a step across files goes: a match of the list, a file whose matches
// are not loaded (to be opened and remembered as the current file), or
// nowhere.
template <class K>
struct FileStep {
  std::variant<std::monostate, size_t, K> to;
  bool operator==(const FileStep&) const = default;
};

// `matches`: the file of each known match, in display order (a file's
// matches together); `current`: the current match's index; `chosen`: a file
// stepped to before its matches were known; `direction`: +1 or -1.
template <class K>
FileStep<K> step_through_files(std::span<const K> matches, std::optional<size_t> current, std::optional<K> chosen,
                               int direction, const FileOrder<K>& files);
// Where a step of `step` matches from `current` lands among `count`
// matches (count > 0), wrapping at both ends; without a current match, the
// first forward and the last backward.
size_t wrapped_step(std::optional<size_t> current, int step, size_t count);

// The compare tab's found files ordered by their places in the view (IEEE
// total order, ties kept in their first order); files with no place are
// dropped.
FileOrder<core::model::FileAlignId> order_found_files(
    std::vector<core::model::FileAlignId> found,
    const std::function<std::optional<double>(core::model::FileAlignId)>& position);

// The explorer's search: one walk per panel, left first.
// `sides`: none for both panels, else the one panel searched; `leave_out`:
// a panel the caller keeps out.
std::vector<PanelWalk> panels_walked(const std::array<std::optional<PanelPlace>, 2>& panels,
                                     std::optional<uint8_t> sides, std::optional<uint32_t> leave_out);
// The open files a walk reads instead of the disk: by file id, a path
// given twice taken from the later file.
std::unordered_map<std::filesystem::path, core::content::ContentSnapshot, core::search_scan::PathHash>
open_contents(std::vector<std::pair<core::model::FileId, core::content::ContentSnapshot>> open,
              const std::function<std::optional<std::filesystem::path>(core::model::FileId)>& path_of);

}  // namespace quibra::ui::multi_search
