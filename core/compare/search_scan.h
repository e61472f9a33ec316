#pragma once
// Search in all files: the matches of one query counted in many files at
// once, on threads of its own, while the caller polls. Either a planned list
// (each result names its target by position) or whole folder trees walked
// breadth first (each result names its file by path). Targets of a pairing
// may count only the lines that differ between its two files.
//
// It sits with the comparison passes rather than with the query engine: the
// folder walk applies the comparison's file filter and the changed lines come
// from the first content pass.
#include <array>
#include <functional>
#include <map>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "core/compare/filter.h"
#include "core/compare/model.h"
#include "core/text/search_query.h"
#include "core/text/snapshot.h"
#include "core/vfs/vfs.h"

namespace quibra::core::search_scan {

namespace fs = std::filesystem;
using content::ContentSnapshot;
using content::DiskIdentity;
using search_query::CompiledQuery;
using search_query::SearchQuery;

inline constexpr uint32_t kMatchCap = 5000;
inline constexpr size_t kStoredFailures = 100;
inline constexpr size_t kQueueBound = 4096;
inline constexpr uint64_t kFolderLimit = 100'000;
// Both files of a pair together, beyond which no difference is computed.
inline constexpr uint64_t kChangedPairLimit = uint64_t(256) << 20;
inline constexpr std::chrono::milliseconds kWaitLimit{50};

// Where the bytes of one searched file come from.
struct ScanSource {
  struct Content {
    ContentSnapshot snapshot;
  };
  struct Path {
    fs::path path;
    vfs::SharedVfs vfs;
  };
  std::variant<Content, Path> value;

  static ScanSource content(ContentSnapshot snapshot) { return {Content{std::move(snapshot)}}; }
  static ScanSource file(fs::path path, vfs::SharedVfs vfs) { return {Path{std::move(path), std::move(vfs)}}; }
};

// Half-open, ascending and disjoint: lines of a text difference, bytes of a
// byte difference.
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Matches kept on one side of a changed pair.
struct ChangedCount {
  uint32_t hits = 0;
  bool capped = false;
  bool operator==(const ChangedCount&) const = default;
};

struct ChangedOutcome {
  struct Ready {
    std::array<std::optional<Ranges>, 2> ranges;  // none: every match counts
    std::array<ChangedCount, 2> counts;
    bool approximate = false;
    bool text = false;
    bool operator==(const Ready&) const = default;
  };
  struct TooLarge {
    bool operator==(const TooLarge&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Ready, TooLarge, Stopped, Failed> value;
  bool operator==(const ChangedOutcome&) const = default;
};

// One pairing searched in its changed lines only, shared by both sides'
// targets (and by a replace job). Its outcome is computed once, by the first
// asker, whose query and stop flag it keeps for good.
class ChangedPair {
 public:
  ChangedPair(ScanSource left, ScanSource right, std::array<std::string, 2> names)
      : sides{std::move(left), std::move(right)}, names(std::move(names)) {}
  ChangedPair(const ChangedPair&) = delete;
  ChangedPair& operator=(const ChangedPair&) = delete;

  std::array<ScanSource, 2> sides;
  std::array<std::string, 2> names;

  ChangedOutcome count(const CompiledQuery& query, bool bytes_mode, const base::CancellationToken& cancel) const;
  // Later askers wait for the first computation and read its value.
  const ChangedOutcome& outcome(const CompiledQuery& query, bool bytes_mode,
                                const base::CancellationToken& cancel) const;
  // The changed line ranges of one side, for replacing in changed lines only.
  std::expected<std::optional<Ranges>, std::string> changed_lines(unsigned side, const CompiledQuery& query,
                                                                  const base::CancellationToken& cancel) const;
  // How many times the difference was computed (0 or 1).
  uint32_t computations() const;

 private:
  mutable std::once_flag once_;
  mutable std::optional<ChangedOutcome> outcome_;
  mutable std::atomic<uint32_t> computations_{0};
};

struct ScanTarget {
  ScanSource source;
  uint64_t size = 0;  // as the caller expects it; feeds the byte progress only
  // Only matches in that side's (0 or 1) changed lines count.
  std::optional<std::pair<std::shared_ptr<const ChangedPair>, unsigned>> changed;
};

struct PathHash {
  size_t operator()(const fs::path& p) const { return fs::hash_value(p); }
};

// One folder tree to walk.
struct WalkRoot {
  fs::path base;   // relative paths and depths are measured from here
  fs::path start;  // where the walk begins
  vfs::SharedVfs vfs;
  std::shared_ptr<const filter::FileFilter> filter;
  // Files the interface has open: counted as they are shown, unsaved edits
  // included.
  std::unordered_map<fs::path, ContentSnapshot, PathHash> open;
};

struct FileHits {
  uint32_t index = 0;  // the target's position in the planned list
  uint32_t hits = 0;
  bool capped = false;
  bool approximate = false;
  // What the file was just before it was read (a read source only), so a
  // replacement can refuse a file that changed since it was counted.
  std::optional<DiskIdentity> identity;
  bool operator==(const FileHits&) const = default;
};

struct WalkedHits {
  fs::path path;
  uint32_t root = 0;
  uint32_t hits = 0;
  bool capped = false;
  std::optional<DiskIdentity> identity;
  bool operator==(const WalkedHits&) const = default;
};

struct ScanFailure {
  std::string message;
  std::optional<fs::path> path;  // a read source's path
  uint32_t index = 0;
  bool operator==(const ScanFailure&) const = default;
};

struct ScanProgress {
  std::optional<fs::path> current;  // the file being read with the smallest number
  std::chrono::steady_clock::duration elapsed{};
  uint64_t files_done = 0;
  uint64_t files_found = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  uint64_t files_with_hits = 0;
  uint64_t hits_total = 0;
  uint64_t binary_skipped = 0;
  uint64_t failure_count = 0;
  uint64_t folders_walked = 0;
  uint64_t folders_unreadable = 0;
  bool some_capped = false;
  bool walking = false;
  bool folder_limit_hit = false;
  uint8_t state = 0;  // 0 running, 1 done, 2 stopped
};

struct Shared;

// Takes one batch of planned targets (and empties it); false once the scan
// was stopped, after which the planner should end.
using TargetSink = std::function<bool(std::vector<ScanTarget>& batch)>;
// Lists the targets, a batch at a time, on a thread of the scan.
using Planner = std::function<void(const TargetSink& sink)>;

// The caller's handle. The threads are detached and hold the shared state
// themselves; dropping the handle stops them without waiting.
class SearchScan {
 public:
  static std::expected<SearchScan, std::string> start(const SearchQuery& query, std::vector<ScanTarget> targets,
                                                      unsigned threads);
  static std::expected<SearchScan, std::string> start_walk(const SearchQuery& query, std::vector<WalkRoot> roots,
                                                           unsigned threads);
  static std::expected<SearchScan, std::string> begin(const SearchQuery& query, std::vector<ScanTarget> targets,
                                                      std::vector<WalkRoot> roots, unsigned threads);
  // As `start`, with the list made by `planner` on the scan's own thread,
  // so that a caller with a long list never waits for it. Counting starts
  // with the first batch; the totals grow as a walk's do. Workers start as
  // targets arrive: min(threads, max(targets, 1)) of them in the end.
  static std::expected<SearchScan, std::string> start_planned(const SearchQuery& query, Planner planner,
                                                              unsigned threads);

  SearchScan(SearchScan&& other) noexcept = default;
  SearchScan& operator=(SearchScan&& other) noexcept;
  ~SearchScan();

  ScanProgress progress() const;
  std::vector<FileHits> results_from(size_t position) const;
  // The same into `out`, whose room is kept: a caller polling every frame
  // allocates nothing once it has room for a batch.
  void results_from(size_t position, std::vector<FileHits>& out) const;
  std::vector<WalkedHits> walked_from(size_t position) const;
  std::vector<ScanFailure> failures() const;
  // The first `limit` of them.
  std::vector<ScanFailure> failures(size_t limit) const;
  void cancel() const;

  // Tests: the worker threads started, and the most items the queue held.
  unsigned worker_threads() const;
  size_t largest_queue() const;

 private:
  explicit SearchScan(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// ---- Planning a compare tab's search

// The files a compare tab has open, as they stand in its editors.
using OpenSnapshots = std::map<std::pair<model::SideId, model::FileId>, ContentSnapshot>;

struct ScanPlan {
  std::vector<ScanTarget> targets;
  // The pairing and side (0 left, 1 right) each target stands for; a result's
  // index points into both lists.
  std::vector<std::pair<model::FileAlignId, uint64_t>> origins;
};

// Told each time a folder's path is worked out (tests count them).
using FolderPathHook = std::function<void(model::SideId, model::FolderId)>;

// One target per searched side of each file pairing below `root`, depth
// first in display order: a folder's files, then its subfolders' subtrees.
// Ghost pairings and the subtrees of ghost folder pairings are left out;
// `include` is asked once per other file pairing. With `changed_only`, a
// pairing with a file on both sides is searched in its changed lines, one
// shared pair for both targets.
ScanPlan plan_session_scan(const model::Session& session,
                           const std::array<std::pair<fs::path, vfs::SharedVfs>, 2>& roots,
                           const OpenSnapshots& open, model::FolderAlignId root, std::array<bool, 2> sides,
                           const std::function<bool(model::FileAlignId)>& include, bool changed_only,
                           const FolderPathHook& on_folder_path = {});

// The same plan handed over in batches of about `kPlanBatch` targets, each
// with its origins; the sink empties both lists, and a sink that returns
// false ends the plan there.
inline constexpr size_t kPlanBatch = 256;
using PlanSink = std::function<bool(std::vector<ScanTarget>& targets,
                                    std::vector<std::pair<model::FileAlignId, uint64_t>>& origins)>;
void plan_session_scan_batches(const model::Session& session,
                               const std::array<std::pair<fs::path, vfs::SharedVfs>, 2>& roots,
                               const OpenSnapshots& open, model::FolderAlignId root, std::array<bool, 2> sides,
                               const std::function<bool(model::FileAlignId)>& include, bool changed_only,
                               const PlanSink& sink, const FolderPathHook& on_folder_path = {});

}  // namespace quibra::core::search_scan
