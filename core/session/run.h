#pragma once
// The session coordinator: the record its thread owns, the constructors that
// start a session, the loop, the jobs it hands its slow work to and the one
// entry through which everything that happens reaches the model.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/bounded_cache.h"
#include "base/cancel.h"
#include "base/channel.h"
#include "base/hash.h"
#include "base/io_error.h"
#include "core/compare/align.h"
#include "core/compare/content_host.h"
#include "core/compare/filter.h"
#include "core/compare/outrider.h"
#include "core/compare/outrider_reads.h"
#include "core/compare/phalanx.h"
#include "core/compare/rearguard.h"
#include "core/compare/scan_listing.h"
#include "core/compare/vanguard.h"
#include "core/session/aligned.h"
#include "core/session/cmd.h"
#include "core/session/debug.h"
#include "core/session/handle.h"
#include "core/session/hints.h"
#include "core/session/snapshot.h"
#include "core/session/stats.h"
#include "core/session/subtree.h"
#include "core/text/highlight_cache.h"
#include "core/text/highlight_job.h"
#include "core/text/highlight_tree.h"
#include "core/vfs/mount.h"

namespace quibra::core::coordinator::run {

using base::CancellationToken;
using cmd::SessionCmd;
using model::FileAlignId;
using model::FileId;
using model::FolderAlignId;
using model::FolderId;
using model::SideId;
using rope::FileContentRevision;
using snapshot::LoadProgress;
using Instant = std::chrono::steady_clock::time_point;
using Path = std::filesystem::path;
template <class T>
using PerSide = std::array<T, 2>;

// Ids by path, keyed by views of the path tables' bytes (`scan::PathTable`,
// whose bytes never move): the standard hash walks every component, and a
// key of its own per entry would double what the tables hold. Looked up by
// a path or by its bytes. A key must view the table's entry for its id:
// enter and forget paths through splice::enter_path and forget_path.
struct PathBytesHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  size_t operator()(const std::string& s) const noexcept { return (*this)(std::string_view(s)); }
  size_t operator()(const Path& p) const noexcept { return (*this)(std::string_view(p.native())); }
};
struct PathBytesEqual {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const std::string& s) { return s; }
  static std::string_view view(const Path& p) { return p.native(); }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a) == view(b);
  }
};
template <class Id>
struct PathIndex : std::unordered_map<std::string_view, Id, PathBytesHash, PathBytesEqual> {
  using Base = std::unordered_map<std::string_view, Id, PathBytesHash, PathBytesEqual>;
  using Base::at;
  Id& at(const std::string& s) { return Base::at(std::string_view(s)); }
  const Id& at(const std::string& s) const { return Base::at(std::string_view(s)); }
  Id& at(const Path& p) { return Base::at(std::string_view(p.native())); }
  const Id& at(const Path& p) const { return Base::at(std::string_view(p.native())); }
};

// ---- Jobs and their results.

// One folder pair to list. Sides are disk sides; a side without a target is
// not listed.
struct ListingTask {
  FolderAlignId pair;
  PerSide<std::optional<FolderId>> folders;
  PerSide<std::optional<scan::ListingTarget>> targets;
};

// One listing job's order.
struct ListingRequest {
  std::vector<ListingTask> tasks;
  uint64_t job = 0;
  bool root = false;     // lists the two roots: the job started with the session
  bool watcher = false;  // the watcher was live when the job started
};

struct ListingResult {
  ListingRequest request;
  std::vector<base::IoResult<scan::ListingBatch>> results;  // one per task, in task order
  // For the root job: what the mounts resolved to.
  std::optional<PerSide<vfs::SharedVfs>> providers;
  std::optional<PerSide<Path>> roots;
};

// The whole-tree first scan with the statuses computed from it.
struct PioneerScan {
  align::PioneerOutcome outcome;
  align::SessionStatuses statuses;
};

// What an analysis of one file revision found.
struct AnalysisResult {
  vanguard::FileAnalysis analysis;
  std::optional<content_host::SharedChunks> chunks;
  std::optional<base::Blake3Digest> digest;
};

// A save wrote this revision and left this disk stamp (when it could read one).
struct SaveDone {
  FileContentRevision revision;
  std::optional<content::DiskIdentity> stamp;
};

struct FileSaveOutcome {
  SideId side;
  FileId file;
  base::IoResult<SaveDone> result;
};

// One file the move pass reads: model side, file, size as recorded.
struct OutriderRead {
  SideId side;
  FileId file;
  uint64_t size = 0;
};
// What a read job was given of one file, so a read of a file that changed
// meanwhile is not taken for its content.
struct OutriderReadStamp {
  SideId side;  // model side: a result of another orientation is dropped
  FileId file;
  std::optional<uint64_t> size;
  model::Timestamp modified;
};
// Sides in a result are disk sides: the sides as they were when the job started.
struct JobResult {
  struct Pioneer {
    base::IoResult<std::unique_ptr<PioneerScan>> result;
  };
  struct Listing {
    std::unique_ptr<ListingResult> result;
  };
  struct Opened {
    base::IoResult<content::FileContentReadonly> result;
    SideId side;
    FileId file;
  };
  // Every first-difference job ends with one: without a patch when it was
  // cancelled.
  struct Vanguard {
    std::unique_ptr<vanguard::VanguardPatch> patch;
    FileAlignId pair;
    uint64_t job = 0;
  };
  struct Analysed {
    AnalysisResult result;
    SideId side;
    FileId file;
    FileContentRevision revision;
  };
  struct Saved {
    cmd::IoReply reply;
    base::IoResult<SaveDone> result;
    SideId side;
    FileId file;
  };
  struct SavedAll {
    cmd::SaveAllReply reply;
    std::vector<FileSaveOutcome> outcomes;
  };
  struct Rearguard {
    rearguard::RearguardBatchOutcome outcome;
  };
  struct Outrider {
    outrider::OutriderOutcome outcome;
    CancellationToken job;  // the flag the job was started with
  };
  struct OutriderReads {
    outrider::FileReadsOutcome outcome;
    CancellationToken job;
    std::vector<OutriderReadStamp> stamps;  // what each asked file was when the batch started
  };
  struct Phalanx {
    std::unique_ptr<phalanx::PhalanxPatch> patch;
  };
  // A re-read made against `revision`.
  struct Remapped {
    base::IoResult<content::FileContentReadonly> result;
    SideId side;
    FileId file;
    FileContentRevision revision;
  };
  struct Highlighted {
    std::shared_ptr<const highlight::FileHighlights> highlights;
    std::optional<highlight::SyntaxState> syntax;  // after a language parse
    SideId side;
    FileId file;
    FileContentRevision revision;
  };
  // `op` names its side as it was when the job started.
  struct FsOpDone {
    cmd::FsOperation op;
    base::IoResult<void> result;
    cmd::IoReply reply;
  };
  // Dropping the guard ends the watches; it may hold none.
  struct WatcherInstalled {
    vfs::WatchGuardBox guard;
  };

  // The index is the variant number the debug log and the dispatch use.
  using Value = std::variant<Pioneer, Listing, Opened, Vanguard, Analysed, Saved, SavedAll, Rearguard, Outrider,
                             OutriderReads, Phalanx, Remapped, Highlighted, FsOpDone, WatcherInstalled>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, JobResult>)
  JobResult(V&& v) : value(std::forward<V>(v)) {}
};

// ---- Events.

struct Event {
  struct Cmd {
    SessionCmd cmd;
  };
  struct Fs {
    FsEvent event;
  };
  struct Job {
    JobResult result;
  };
  // A wake-up message or the loop's timer.
  struct Wake {};
  std::variant<Cmd, Fs, Job, Wake> value;
};

enum class Applied : uint8_t { Changed = 0, Unchanged = 1, Stop = 2 };

// What the debug lines need to know of the session.
struct EventLabels {
  std::function<std::string(SideId, FileId)> file;
  std::function<std::string(FileAlignId)> pair;
  uint64_t swap_generation = 0;
};

// The debug line of a command or a job result; none for disk events and
// wake-ups. Job results print their model sides.
std::optional<std::string> event_debug_text(const Event& event, const EventLabels& labels);

// The model side of a disk side (and back: the mapping is its own inverse).
inline SideId model_side(SideId disk, uint64_t swap_generation) {
  return swap_generation % 2 == 0 ? disk : SideId(1 - disk.value);
}

// What importing one listed side gave.
struct Imported {
  std::vector<FolderId> listed;  // the folders the batch listed, in batch order
  uint64_t direct_bytes = 0;     // of the first folder, its listed subtree included
  FolderId first;
  uint32_t files = 0;
};

// A listed folder with no entries at `path`, for a listing that failed.
scan::ListedFolder empty_listed_root(const Path& path);

// Listing jobs in flight at once for a pool of that many threads.
uint32_t listing_limit_for(unsigned pool_threads);

// ---- Settings of every session.

struct AnalysisLimits {
  uint64_t chunk_min = 4096;
  uint64_t chunk_avg = 8192;
  uint64_t chunk_max = 32768;
  uint64_t chunk_threshold = 1048576;  // content size from which a chunk list is computed
  uint64_t limit_a = 1048576;
  uint64_t limit_b = 1048576;
  // Handed to the refinement pass.
  uint64_t refine_window = 1048576;
  uint64_t refine_margin = 8192;
  bool operator==(const AnalysisLimits&) const = default;

  content_host::AnalysisParams params() const {
    return {ChunkParams{chunk_min, chunk_avg, chunk_max}, chunk_threshold};
  }
};

struct OutriderLimits {
  uint64_t read_budget = 268435456;
  uint64_t pair_limit = 1000000;
  uint32_t similarity = 500;  // per mille
  filter::DetectMoves detect = filter::DetectMoves::Similar;
  bool operator==(const OutriderLimits&) const = default;
};

// ---- How the first scan runs.

using ScanFunction = std::function<base::IoResult<align::PioneerOutcome>(const CancellationToken&)>;

struct ScanDriver {
  std::shared_ptr<const vfs::SideMounts> mounts;
  uint64_t budget = 4096;  // entries per listing job
};

struct ScanStart {
  std::variant<ScanFunction, ScanDriver> value;
  // Where the scan starts, when known before it ends (a pair of files).
  PerSide<Path> roots;
};

using WatcherInstall = std::function<vfs::WatchGuardBox(const FsEventSender&)>;
using WakeFn = std::function<void()>;

// ---- State records of the handlers.

struct InflightHighlight {
  FileContentRevision revision;
  CancellationToken cancel;
  Instant started;
};
// One running first-difference job of a pair.
struct InflightVanguard {
  CancellationToken cancel;
  FileContentRevision left;
  FileAlignId pair;
  bool parity = false;
  FileContentRevision right;
  Instant started;
  uint64_t job = 0;
};
// A pair's applied regions, kept so that the pair can be spliced back without
// computing its difference again.
struct PairStructure {
  PerSide<std::vector<vanguard::RegionSpan>> spans;
  std::vector<vanguard::PatchAlign> aligns;
  PerSide<vanguard::FileAnalysis> analyses;
  PerSide<vanguard::ChunkList> chunks;
};
// Move detection's pass: folder rounds (phase 0), file reads within the read
// budget (phase 1), one file round (phase 2), again until nothing new pairs.
struct OutriderState {
  std::deque<OutriderRead> queue;
  outrider::ElementsMap elements;  // keyed by model side
  // The running job's flag: the only link to it. A result that does not
  // carry it comes from a job that was stopped or replaced.
  std::optional<CancellationToken> running;
  uint64_t planned = 0;  // bytes queued for reading in this pass
  uint32_t round = 0;
  uint32_t skipped = 0;  // candidates the budget left out, plus queued reads a stop dropped
  bool enabled = false;  // detection is not off for this session; fixed at start
  bool wanted = false;
  bool unscored = false;
  bool budget_lifted = false;
  bool limit_lifted = false;
  uint8_t phase = 0;
  // Set by Stop: nothing but Continue or a change that makes a new pass due
  // by itself starts the pass again.
  bool stopped = false;
  // A change made a new pass due while a job ran: its result is applied,
  // then the pass starts over instead of going on.
  bool restarted = false;
  // Reads that failed in this pass are not tried (and warned about) again.
  std::set<std::pair<uint8_t, FileId>> failed;
};
struct ActiveTransfer {
  uint64_t job = 0;
  // Files with unsaved edits the user let this transfer overwrite (model sides).
  std::vector<std::pair<SideId, Path>> discarded;
  // What it writes (model sides): disk events below these are its own.
  std::vector<std::pair<SideId, Path>> claims;
  // Set once its last report came; its claims lapse then.
  std::optional<Instant> lapse_at;
  // The sides of its source end and its destination end (model sides).
  PerSide<SideId> sides{model::kLeft, model::kRight};
};
using aligned::AlignedRowIndex;

struct PairStructureKey {
  FileAlignId pair;
  bool parity = false;
  std::array<FileContentRevision, 2> revisions;
  bool operator==(const PairStructureKey&) const = default;
};
struct PairStructureKeyHash {
  size_t operator()(const PairStructureKey& k) const noexcept;
};
using PairStructureCache =
    base::BoundedCache<PairStructureKey, std::shared_ptr<const PairStructure>, PairStructureKeyHash>;
inline constexpr size_t kPairStructureCacheEntries = 512;
// Keys closer together than this are one run of typing.
inline constexpr std::chrono::milliseconds kTypingPause{100};

struct ScanState {
  std::deque<FolderAlignId> frontier;
  PerSide<std::vector<bool>> listed;
  PerSide<std::vector<scan::FilteredChildren>> filtered;
  std::optional<Instant> listing_publish_at;
  std::map<uint64_t, ListingRequest> listing_requests;
  std::optional<ScanDriver> driver;
  uint64_t next_listing_job = 0;
  PerSide<uint32_t> files_listed{};
  std::shared_ptr<const hints::SchedulerHints> frontier_hints;
  uint32_t folders_listed = 0;
  bool scan_done = false;
  bool listing_dirty = false;
};

// One change of the tree's shape that a batch of disk events means.
struct ShapeChange {
  struct Created {
    Path path;
  };
  struct Removed {
    Path path;
  };
  struct Renamed {
    Path from;
    Path to;
  };
  std::variant<Created, Removed, Renamed> value;
  SideId side;
};

// The other side's item a renamed entry was paired with, for the move
// pairing that keeps them together after a move to another folder.
struct MoveCounterpart {
  model::OverrideKind kind = model::OverrideKind::File;
  FolderId parent;
  std::string name;
};

// The files one batch found modified, each once, in the order found.
struct ModifiedList {
  std::vector<std::pair<SideId, FileId>> files;
  std::set<std::pair<uint32_t, uint32_t>> seen;
  void add(SideId side, FileId file) {
    if (seen.emplace(side.value, file.value).second) files.emplace_back(side, file);
  }
};

struct ExpectedEcho {
  Path path;
  Instant deadline;
  SideId side;
};

// What one user file operation's job does on disk.
struct FsEntryIo {
  struct CreateDir {
    Path path;
  };
  struct CreateFile {
    Path path;
  };
  struct Rename {
    Path from;
    Path to;
  };
  std::variant<CreateDir, CreateFile, Rename> value;
};

// Seams for tests of the loop; empty in every real session.
struct LoopHooks {
  // A user file operation passed its checks; its job starts next.
  std::function<void(const FsEntryIo&)> fs_op_checked;
  // Before each wait: a test holds the loop here while it queues.
  std::function<void()> before_wait;
  // Before each event is applied.
  std::function<void(const Event&)> applying;
  // After each batch, with the number of its events.
  std::function<void(size_t)> after_batch;
  // Makes the watcher's thread fail to start with this error.
  std::optional<base::IoError> watcher_thread_error;
  // Before each disk-event batch is walked, with its events.
  std::function<void(const std::vector<FsEvent>&)> flushing;
};

inline constexpr std::string_view kWatcherThreadFailed = "could not start the watcher: {}";

struct Coordinator {
  // Both sides on the local disk until the first scan names the providers.
  explicit Coordinator(content::SharedClock clock);
  Coordinator(Coordinator&&) = default;
  Coordinator& operator=(Coordinator&&) = default;

  // Queues and shared slots.
  FsEventSender fs_tx;
  base::Sender<JobResult> results_tx;
  base::Receiver<SessionCmd> commands;
  base::Receiver<FsEvent> fs_events;
  base::Receiver<JobResult> results;
  base::Receiver<debug::Wake> wakeups;
  std::shared_ptr<base::AtomicSlot<snapshot::SessionSnapshot>> snapshot_slot;
  std::shared_ptr<base::AtomicSlot<hints::SchedulerHints>> hints_slot;
  std::shared_ptr<stats::CoordinatorStats> stats;
  std::shared_ptr<base::AtomicSlot<debug::DebugSnapshot>> debug_slot;
  debug::DebugHub debug_hub;
  CancellationToken cancel;
  WakeFn wake;

  // Model and sides.
  LoadProgress load{LoadProgress::Scanning{}};
  PerSide<Path> roots;
  PerSide<vfs::SharedVfs> providers;
  PerSide<snapshot::SideCaps> side_caps;
  // Made again on the coordinator thread when the loop starts: a host answers
  // only the thread that made it.
  PerSide<content_host::ContentHost> hosts;
  content::SharedClock clock;
  std::shared_ptr<const filter::FileFilter> filter;
  PerSide<std::optional<filter::VcsIgnoreStack>> ignores;
  std::set<model::OverrideKey> parted;
  std::vector<model::SeedOverride> pending_seeds;
  std::optional<std::pair<std::string, std::string>> file_pair_names;
  PerSide<scan::PathTable> file_paths;
  PerSide<scan::PathTable> folder_paths;
  PerSide<PathIndex<FileId>> file_ids_by_path;
  PerSide<PathIndex<FolderId>> folder_ids_by_path;
  PerSide<snapshot::FilterTally> filter_tallies{};
  PerSide<std::vector<FolderId>> prelive_folders;
  AlignedRowIndex rows;
  std::map<FileAlignId, uint32_t> expanded;
  uint64_t swap_generation = 0;
  bool swap_pending = false;

  ScanState scan;

  // Background work.
  std::unique_ptr<PairStructureCache> pair_structures;
  std::map<FileAlignId, InflightVanguard> vanguards;
  // First-difference jobs cancelled by an edit that have not ended yet: the
  // pair's next one waits for its end, so that a burst of keys runs one pass
  // at a time, at the latest revision, never one per key.
  std::map<FileAlignId, uint64_t> stopping_vanguards;
  uint64_t vanguard_jobs = 0;
  phalanx::PhalanxState phalanx;
  std::map<FileAlignId, std::array<FileContentRevision, 2>> pair_revisions;
  // While keys come into an expanded pair, a complete first difference goes
  // to the caches alone, and the pair's regions and rows take it from there
  // once the keys pause: between keys the row list stays as it is, and the
  // interface has nothing to project again. Hand-driven records take every
  // landing at once (no pause).
  std::chrono::milliseconds typing_pause = kTypingPause;
  std::map<FileAlignId, Instant> typed_at;       // each pair's last edit
  std::map<FileAlignId, Instant> held_landings;  // when the pause ends
  std::map<FileAlignId, model::PairStatus> live_statuses;
  PerSide<std::map<FileId, InflightHighlight>> inflight_highlights;
  PerSide<std::map<FileId, InflightHighlight>> inflight_analyses;
  // Open files whose read failed: not read again (and again) until the view
  // closes and reopens them.
  PerSide<std::set<FileId>> unreadable;
  rearguard::RearguardState rearguard;
  std::shared_ptr<rearguard::RearguardStats> rearguard_stats = std::make_shared<rearguard::RearguardStats>();
  OutriderState outrider;
  AnalysisLimits analysis_limits;
  OutriderLimits outrider_limits;
  std::vector<FileAlignId> hinted_pairs;
  // Listing jobs in flight at once, from the pool's size when the session starts.
  uint32_t listing_limit = 2;

  // Disk watching, file operations and transfers.
  std::optional<WatcherInstall> watcher_install;
  vfs::WatchGuardBox watcher;
  bool watching = false;
  bool watcher_live = true;
  std::optional<Instant> watcher_live_since;
  std::vector<FsEvent> fs_batch;
  uint64_t splice_budget = 4096;
  bool structural_warned = false;
  // Every time a change was refused as beyond live refresh, warned or not.
  uint64_t structural_refusals = 0;
  bool degraded_warned = false;
  std::vector<ExpectedEcho> expected_echoes;
  std::vector<ActiveTransfer> active_transfers;
  bool transfer_seen = false;
  std::set<std::pair<SideId, Path>> transfer_echoes;
  PerSide<subtree::SideIgnores> side_ignores;

  // Publishing, deadlines and debugging.
  snapshot::Texts warnings = std::make_shared<const std::vector<std::string>>();
  uint64_t generation = 0;
  std::optional<Instant> fs_flush_at;
  std::optional<Instant> rearguard_flush_at;
  std::optional<Instant> debug_flush_at;
  std::optional<debug::DebugState> debug;
  Instant started;

  LoopHooks hooks;

  // The thread body: consumes the record and returns when the session ends.
  static void run(Coordinator coordinator);

  Applied apply(Event event);
  void publish();
  void push_warning(std::string text);
  void extend_warnings(std::vector<std::string> texts);
  // Under "cache" while recording; dropped otherwise.
  void debug_event(std::string_view text);
  // Records the text `make` returns, calling it only while recording.
  template <class F>
  void debug_line(debug::DebugCategory category, F&& make) {
    if (debug) record_debug(category, std::forward<F>(make)());
  }
  void record_debug(debug::DebugCategory category, std::string text);
  // The debug switch at the top of a turn: starts or ends a recording.
  void debug_switch();
  // Records a change of the hints; equal hints record nothing.
  void debug_note_hint_sample(const std::shared_ptr<const hints::SchedulerHints>& hints);
  // Builds the debug picture and swaps it in; only while recording.
  void publish_debug();
  std::vector<debug::DebugOpenFile> collect_debug_open_files() const;
  std::vector<debug::DebugJobInfo> collect_debug_jobs() const;
  // The work counts the session's and the debug picture share.
  snapshot::WorkCounts work_counts() const;
  // What had been queued ever when each queue was last empty (refinement,
  // verification): a round counts from there. Moved on by `work_counts`.
  mutable std::array<uint64_t, 2> round_base{0, 0};

  std::string file_label(SideId side, FileId file) const;
  std::string pair_label(FileAlignId pair) const;
  Path folder_path(const model::Session& session, SideId side, FolderId folder) const;

  // Sets the pairs' statuses (moved where the pairing is a move), keeps the
  // folder counts and statuses above them and recolours their rows.
  void set_file_statuses(std::span<const FileAlignId> pairs, model::PairStatus status);
  // The file's revision moved: jobs computed against the old one stop.
  void cancel_stale_vanguard(SideId side, FileId file);
  // Every status computed again from the model, live statuses that still
  // apply taking precedence; only changed rows are recoloured.
  void recompute_statuses_and_retint();
  // The pair's status from its regions, while both files are open.
  void refresh_live_pair_status(FileAlignId pair);

  // Pair differences: the first difference of a pair, its refined windows,
  // and forgetting all of it when the pairing goes.
  Applied apply_vanguard(std::unique_ptr<vanguard::VanguardPatch> patch);
  void vanguard_ended(FileAlignId pair, uint64_t job);
  Applied apply_phalanx(std::unique_ptr<phalanx::PhalanxPatch> patch);
  void drop_pair_machinery(FileAlignId pair);
  // Rows for the edited revision of a shown pair, made from the rows of the
  // revision before the edits (`before`, at `from`), so that the pair is
  // drawn at once; its full comparison replaces them.
  void provisional_rows(SideId side, FileId file, FileContentRevision from, const content::ContentSnapshot& before,
                        std::span<const content_host::TextEdit> edits);

  // Content verification. Feeds the pairs from `first` on that are worth
  // verifying, largest first.
  void feed_rearguard_from(FileAlignId first);
  void requeue_rearguard(FileAlignId pair);
  // A finished batch waits for the next 100 ms flush.
  void receive_rearguard(rearguard::RearguardBatchOutcome outcome);
  Applied apply_rearguard_batch();
  // The pair's two files are open and loaded, and its live status counts.
  bool live_status_applies(FileAlignId pair) const;
  // Forms and starts verification batches up to the cap.
  void top_up_rearguard();

  // Open files: reads, analyses, highlights, edits, saves and reloads. Sides
  // are model sides.
  Applied apply_content_opened(SideId side, FileId file, base::IoResult<content::FileContentReadonly> result);
  Applied apply_analysed(SideId side, FileId file, FileContentRevision revision, AnalysisResult result);
  Applied apply_highlighted(SideId side, FileId file, FileContentRevision revision,
                            std::shared_ptr<const highlight::FileHighlights> highlights,
                            std::optional<highlight::SyntaxState> syntax);
  Applied apply_edit(SideId side, FileId file, FileContentRevision revision, std::span<const cmd::TextEdit> edits);
  void apply_save(SideId side, FileId file, cmd::IoReply reply);
  void apply_save_all(cmd::SaveAllReply reply);
  // Changed when the content is editable and took the revision as saved.
  Applied mark_revision_saved(SideId side, FileId file, FileContentRevision revision,
                              std::optional<content::DiskIdentity> stamp);
  Applied apply_treat_as(SideId side, FileId file, std::optional<vanguard::TreatAs> choice);
  void run_remap(SideId side, FileId file, content_host::FsModifiedOutcome decision);
  Applied apply_remapped(SideId side, FileId file, FileContentRevision revision,
                         base::IoResult<content::FileContentReadonly> result);
  // The file's unsaved edits must survive its removal or replacement on disk.
  bool keeps_buffer(SideId side, FileId file) const;

  // Tree splicing: single files and folder subtrees changed on disk or by
  // the user, applied to the model, the path tables, the row index and the
  // roll together. Sides are model sides; every splice without a ready model
  // changes nothing and answers false (or none).
  bool splice_file_created(SideId side, FolderId parent, std::string_view name, const Path& path,
                           const vfs::VfsMetadata& metadata);
  bool splice_file_removed(SideId side, FileId file);
  // A rename that keeps the file in its folder; `path` is the new path.
  bool splice_file_renamed(SideId side, FileId file, std::string_view name, const Path& path);
  std::optional<FileAlignId> find_gap(FolderAlignId parent, SideId side, std::string_view name) const;
  void join_gap(FileAlignId gap, SideId side, FileId file);
  void insert_single_align(FolderAlignId parent, SideId side, FileId file, std::string_view name, bool ghost);
  void retire_single_align(FileAlignId pair);
  // The tree position of the first row after the pairing's subtree.
  uint64_t dfs_successor_row(FolderAlignId pairing) const;
  // Moves a file pairing to a new id with new sides, keeping its place and
  // row, and keeps the left file's ghost in step.
  std::optional<FileAlignId> replace_align(FileAlignId pair, const PerSide<std::optional<FileId>>& sides);

  bool splice_folder_created(SideId side, FolderId parent, std::string_view name, const Path& path);
  bool splice_folder_removed(SideId side, FolderId folder, const Path& path);
  // A rename that keeps the folder in its parent; `path` is the new path.
  bool splice_folder_renamed(SideId side, FolderId folder, std::string_view name, const Path& path);
  bool insert_folder_subtree(FolderAlignId parent, SideId side, FolderId folder);
  void retire_folder_subtree(FolderAlignId pairing);
  void retire_align_subtree(FolderAlignId pairing, bool with_self);
  std::optional<FolderAlignId> rebuild_folder_subtree(FolderAlignId pairing,
                                                      const PerSide<std::optional<FolderId>>& sides);
  bool move_folder_subtree(FolderAlignId pairing, FolderAlignId parent);
  void rewrite_subtree_paths(SideId side, FolderId folder, const Path& path);
  void adjust_subtree_sizes(SideId side, FolderId folder, int64_t delta);
  // Where a child folder pairing of that name goes: (index in the parent's
  // list, tree position).
  std::optional<std::pair<size_t, uint64_t>> folder_insert_point(FolderAlignId parent, std::string_view name) const;
  std::optional<FolderAlignId> find_folder_gap(FolderAlignId parent, SideId side, std::string_view name) const;
  void sync_folder_ghost(bool had_left, FolderId old_left, FolderAlignId pairing);
  // Pairs the children of a new or emptied pairing and gives the rows of its
  // subtree, its own row first, with provisional statuses for them.
  std::vector<aligned::Align> pair_subtree_rows(FolderAlignId pairing);
  // The structural warning, once per session.
  void warn_structural();
  void requeue_subtree_rearguard(FolderAlignId pairing);

  // Live refresh: what a batch of disk events changes. Sides are model sides.
  // Puts one event back into the pending batch.
  void defer_fs_event(SideId side, const Path& path, FsEventKind kind);
  bool resolve_created(SideId side, const Path& path, ModifiedList& modified);
  bool resolve_removed(SideId side, const Path& path, ModifiedList& modified);
  bool resolve_renamed(SideId side, const Path& from, const Path& to, ModifiedList& modified);
  // Refreshes one known file's facts and its open content.
  bool apply_fs_modified(SideId side, FileId file);
  // A disk event on `path` that the session's own file operation or a
  // running transfer caused.
  bool fs_op_expects(SideId side, const Path& path);
  // Step 1 of a wake-up: the due disk-event batch, applied.
  void flush_fs_batch(Applied& out);
  // Step 2: claims of finished transfers lapse once no disk event waits.
  void lapse_transfer_claims(Instant now);
  // The earliest lapse of a finished transfer's claims.
  std::optional<Instant> next_claim_lapse() const;

  // The user's file operations: checked here, done by a job, applied when it is done.
  void apply_fs_op(cmd::FsOperation op, cmd::IoReply reply);
  void apply_fs_entry_op(cmd::FsOperation op, cmd::IoReply reply);
  // `op` on the current sides.
  Applied apply_fs_op_done(cmd::FsOperation op, base::IoResult<void> outcome, cmd::IoReply reply);
  std::optional<base::IoError> check_writable_side(SideId side) const;
  void expect_echoes(SideId side, std::initializer_list<const Path*> paths);
  void start_fs_op(SideId side, FsEntryIo io, cmd::FsOperation op, cmd::IoReply reply);

  // Transfers started from this session: their claims and their reports.
  void apply_transfer_started(SessionCmd::TransferStarted started);
  Applied apply_transfer_report(uint64_t job, transfer::Report report);
  // The filter's answer for an entry of `side` at `rel` below its root.
  bool path_filtered(SideId side, const Path& rel, std::string_view name, const vfs::VfsMetadata& metadata,
                     bool is_folder);
  bool filtered_on_other_side(SideId side, const Path& rel, std::string_view name, bool is_folder);
  // Lists again, on verify jobs, the folders listed before the watcher was live.
  void verify_prelive_folders();

  // Manual pairing. Items and sides are model sides.
  std::expected<model::AlignOverride, std::string> plan_align(const SessionCmd::Align& request) const;
  Applied apply_align(const SessionCmd::Align& request);
  // The pairing's kind tells the row: folder, file, or a content row.
  Applied apply_unalign(model::AlignId pairing);
  // Both return whether the model changed; the override is dropped when not.
  bool apply_file_override(model::AlignOverride planned, FileId left, FileId right);
  bool apply_folder_override(model::AlignOverride planned, FolderId left, FolderId right);
  // A plan of `request`, applied by its kind.
  bool apply_planned(model::AlignOverride plan, const SessionCmd::Align& request);
  // Takes the parted override out and puts the left item back in its own
  // folder's pairing `left_home`.
  bool part_pair(model::AlignId pairing, const model::AlignOverride& parted, FolderAlignId left_home);
  // Seeds wait for the complete scan (and move detection's pass).
  Applied apply_seed_overrides(std::vector<model::SeedOverride> seeds);
  Applied apply_seeds_if_ready();

  // Side swap: at once when ready, kept for the end of the scan while scanning.
  Applied apply_swap_sides();
  void swap_sides_now();
  // Move detection: a new pass is due (phase 0, round 0). Only the changes
  // that make one due by themselves (`clears_stop`) undo a Stop.
  void restart_move_detection(bool clears_stop = true);
  // The move detection pass, step by step (run_outrider.cpp).
  void spawn_outrider();
  void apply_outrider(JobResult::Outrider result);
  void apply_outrider_reads(JobResult::OutriderReads result);
  void queue_outrider_reads();
  void finish_outrider_pass();
  void apply_outrider_stop();
  void apply_outrider_continue(model::OutriderLift lift);
  // The counterpart the entry at `from` was paired with, and the move
  // pairing that joins it with the entry now at `to`; true when made.
  std::optional<MoveCounterpart> move_counterpart(SideId side, const Path& from) const;
  bool watched_override(SideId side, const Path& to, const MoveCounterpart& counterpart);

  // Moves by rename: a move pairing that reserves a name gives way.
  void yield_move_in(model::OverrideKind kind, SideId side, FolderId folder, std::string_view name);
  void yield_move_to_name(SideId side, FolderAlignId parent, std::string_view name);
  void yield_moves_under(SideId side, FolderId folder, FolderId other);

  // The ready model and statuses to change in place, copied first while a
  // snapshot shares them. Valid until `load` is replaced.
  model::Session& writable_session();
  align::SessionStatuses& writable_statuses();

  // Listing import and scan completion.
  Applied apply_listing(std::unique_ptr<ListingResult> result);
  void apply_root_listing(ListingResult& result);
  void apply_subtree_listing(ListingTask task, base::IoResult<scan::ListingBatch> batch, bool watcher,
                             std::vector<std::string>& notes, model::Session& session,
                             align::SessionStatuses& statuses);
  // The ready model and statuses to change: copied when a snapshot still
  // shares them, else taken as they are. The caller stores them back in `load`.
  struct Owned {
    std::shared_ptr<model::Session> session;
    std::shared_ptr<align::SessionStatuses> statuses;
  };
  Owned own_ready();
  // Appends one listed side to the session's side `s`: below `existing`, or
  // as a new root.
  Imported import_side(model::Session& session, size_t s, scan::ListedSide& listed, std::optional<FolderId> existing);
  bool finish_scan_if_done();

  // The scheduler.
  void apply_hints(const std::shared_ptr<const hints::SchedulerHints>& hints);
  void prioritize_frontier(const std::shared_ptr<const hints::SchedulerHints>& hints);
  // Starts what is due; true when the row list changed.
  bool reconcile();
  // True when it found nothing left to list and ended the scan.
  bool start_listing_jobs();
  // True when the host took the content.
  bool share_content(SideId side, FileId file, content::FileContentReadonly content);

  // What one reconcile collects for single open files before it starts any of it.
  struct ContentWork {
    struct Share {
      SideId side;
      FileId file;
      content::FileContentReadonly content;
    };
    struct Read {
      SideId side;
      FileId file;
      Path path;
    };
    struct Analysis {
      SideId side;
      FileId file;
      content_host::AnalysisJob job;
    };
    struct Highlight {
      SideId side;
      FileId file;
      FileContentRevision revision;
      highlight::HighlightJob job;
    };
    std::vector<Share> shares;
    std::vector<Read> waiting;
    std::vector<Read> reads;
    std::vector<Analysis> analyses;
    std::vector<Highlight> highlights;
  };
  // What one reconcile collects for the hinted pairs.
  struct PairWork {
    struct Vanguard {
      vanguard::VanguardInput input;
      uint8_t identity_hint = 2;
      uint64_t priority = 0;
    };
    struct Window {
      phalanx::PhalanxInput input;
      uint64_t size = 0;
    };
    std::vector<Vanguard> vanguards;
    std::vector<Window> windows;
    std::vector<FileAlignId> restores;
    std::vector<FileAlignId> collapses;
  };
  void collect_pair_work(PairWork& work) const;
  void start_pair_jobs(PairWork& work);
  // Restores from the caches, then collapses; true when the row list changed.
  bool apply_restores_and_collapses(const PairWork& work);
  // The pair key of the pair's current contents; none while a present file
  // has no content.
  std::optional<PairStructureKey> current_pair_key(FileAlignId pair) const;
  void collect_reads(ContentWork& work) const;
  void collect_analyses(ContentWork& work);
  void collect_highlights(ContentWork& work);
  // Shares, waiting files, reads and analyses; true when a share was taken.
  bool start_reads_and_analyses(ContentWork& work);
  void start_highlights(ContentWork& work);
  // The highlight cache key of a model side's file at a revision.
  highlight::HighlightKey highlight_key(SideId side, FileId file, FileContentRevision revision) const;
  SideId disk_side_of(SideId model) const { return run::model_side(model, swap_generation); }

  // Small routines of the first scan's result.
  void sync_host_providers();
  void refresh_side_caps();
  bool roots_identical() const;

  EventLabels labels() const;
  // The earliest deadline that is set.
  std::optional<Instant> next_deadline() const;
  SideId model_side_of(SideId disk) const { return run::model_side(disk, swap_generation); }
  // The job that lists the two roots, started with the session.
  void start_root_listing(ScanDriver driver);
  // Starts the watcher's installation on its own thread, once.
  void start_watcher_install();
  // Stops every running job at its next check.
  void cancel_all_work();

 private:
  void record_event_line(const Event& event);
  void count_imported_side(size_t s, const scan::ListedSide& listed, std::vector<std::string>& notes);
  Applied apply_command(SessionCmd cmd);
  Applied apply_job(JobResult result);
  Applied apply_fs_event(FsEvent event);
  Applied apply_wake();
  Applied close_file(SideId side, FileId file);
  Applied history_step(SideId side, FileId file, bool redo);
  Applied apply_pioneer(base::IoResult<std::unique_ptr<PioneerScan>> result);
  Applied apply_saved(JobResult::Saved saved);
  Applied apply_saved_all(JobResult::SavedAll saved);
  Applied apply_watcher_installed(vfs::WatchGuardBox guard);
  // The edit's refusal as the warning it gives, counted; unchanged when it gives none.
  Applied refuse_edit(SideId side, FileId file, const content_host::EditRefusal& refusal);
};

// The file on the other side that is proven to hold the same bytes: its
// pairing's other file when the roots are the same folder or both files are
// the same file on disk.
std::optional<std::pair<SideId, FileId>> proven_counterpart(const model::Session& session, SideId side, FileId file);

// Identity hints of a first difference: the recorded facts agree, the git
// object ids agree, or nothing is presumed.
inline constexpr uint8_t kHintFacts = 0;
inline constexpr uint8_t kHintObjectId = 1;
inline constexpr uint8_t kHintNone = 2;
struct HintSide {
  const model::FileStat* stat = nullptr;  // none: no file on this side
  uint64_t length = 0;
  bool dirty = false;
};
uint8_t identity_hint(const PerSide<HintSide>& sides, bool exempt);

// The pair's regions and region pairings replaced by the structure's, the
// unchanged leading and trailing ones keeping their ids.
void splice_pair_regions(model::Session& session, FileAlignId pair, const PerSide<std::optional<FileId>>& files,
                         const PairStructure& structure);
// The region pairing at `position` of the pair replaced by a refined window.
void splice_phalanx_window(model::Session& session, FileAlignId pair, size_t position,
                           const phalanx::PhalanxPatch& patch);
// The structure of the pair's current regions, analyses and chunks kept.
PairStructure rebuild_structure(const model::Session& session, FileAlignId pair, const PairStructure& old);

// The text the interface recognises the structural warning by.
inline constexpr std::string_view kStructuralWarning =
    "the compared tree changed on disk in a way live refresh does not cover (too many changes at once); reopen the "
    "session to rescan";
inline constexpr std::string_view kKeptBufferWarning =
    "{} was deleted on disk while it has unsaved edits; keeping the buffer — saving will recreate it";
inline constexpr std::string_view kReplacedByFolderWarning =
    "{} was replaced by a folder on disk while it has unsaved edits; keeping the buffer";
inline constexpr std::string_view kDegradedWarning = "{}: {}; disk changes may go unnoticed";
inline constexpr std::string_view kOverflowMessage = "event overflow; disk changes may have been missed";
// The name a transfer's temporary copy begins with.
inline constexpr std::string_view kPartFilePrefix = ".quibc-part-";

// Whether renaming `from` to `to` only changes the letter case of the name
// on a file system that finds both spellings as one entry.
bool renames_only_the_case(const vfs::Vfs& provider, const Path& from, const Path& to);
// A user file operation's job on the shared pool; `op` names its disk side.
void spawn_fs_op_job(vfs::SharedVfs provider, FsEntryIo io, cmd::FsOperation op, cmd::IoReply reply,
                     base::Sender<JobResult> results);
// A finished operation's sides as they are now.
cmd::FsOperation map_fs_op(uint64_t swap_generation, cmd::FsOperation op);

// Why a compared file of a pair of files is not in its side's root folder:
// gone (the provider's error) or not a file; none when it is there.
std::optional<base::IoError> missing_compared_file(const vfs::Vfs& provider, const model::SessionSide& side,
                                                   const Path& root, std::string_view name);

// The left file's ghost: the ghost pairing under its own folder's pairing.
std::optional<FileAlignId> find_file_ghost(const model::Session& session, FileId left);
std::optional<FolderAlignId> find_folder_ghost(const model::Session& session, FolderId left);
// A folder and everything below it on its side, breadth first, with the
// files of those folders in the same order.
std::pair<std::vector<FolderId>, std::vector<FileId>> collect_intrinsic_subtree(const model::SessionSide& side,
                                                                                FolderId folder);
// Appends the pairing's folder pairings (depth first, itself left out) and
// file pairings (each folder's after its subfolders', its own last).
void collect_align_subtree(const model::Session& session, FolderAlignId pairing, std::vector<FolderAlignId>& folders,
                           std::vector<FileAlignId>& files);

// What an open file is highlighted with, from its record: a language, the log
// format, or nothing.
using HighlightReading = std::variant<highlight::Language, line_format::LineFormat>;
std::optional<HighlightReading> highlight_reading(const model::FileStat& stat);
// The same from an analysis, the user's choice first: nothing for binary
// content, plain text or a line format other than the log's.
std::optional<HighlightReading> analysis_reading(const vanguard::FileAnalysis& analysis);
// The job that highlights the content's current revision under the reading;
// an edited buffer's re-parsed tree is handed on when it has the language.
highlight::HighlightJob highlight_job_for(const content::FileContent& content, const HighlightReading& reading);

// One folder listed before the watcher was live, to list again: what the
// model knows of it.
struct VerifyTask {
  struct Known {
    std::string name;
    std::optional<uint64_t> size;
    model::Timestamp modified;
  };
  scan::ListingTarget target;
  std::vector<Known> files;
  std::vector<std::string> folders;
  vfs::SharedVfs provider;
  Path root;
  SideId disk_side;
};
// Lists each folder again and sends a disk event for each difference; its
// only output is those events.
void spawn_verify_job(std::vector<VerifyTask> tasks, std::shared_ptr<const filter::FileFilter> filter,
                      CancellationToken cancel, FsEventSender events);
// The body of a verify job, on the calling thread.
void run_verify_tasks(const std::vector<VerifyTask>& tasks, const std::shared_ptr<const filter::FileFilter>& filter,
                      const CancellationToken& cancel, const FsEventSender& events);

// ---- Starting a session.

// What a new record comes with: the ends the handle keeps.
struct Built {
  Coordinator coordinator;
  base::Sender<SessionCmd> commands;
  debug::DebugHub hub;
  handle::SessionShared shared;
};

struct TestOptions {
  std::optional<std::pair<std::string, std::string>> file_pair_names;
  // Off unless a test is about move detection: its jobs would come between
  // the results other tests wait for.
  OutriderLimits outrider{.detect = filter::DetectMoves::Off};
  WakeFn wake;
  bool watching = false;
  // The comparison's filter, for the scan and the session alike.
  std::shared_ptr<const filter::FileFilter> filter;
};

class SessionCoordinator {
 public:
  // Two folders, as location texts (archives and revisions accepted).
  static std::unique_ptr<handle::SessionHandle> spawn_filtered(const std::string& left, const std::string& right,
                                                               std::shared_ptr<const filter::FileFilterConfig> filter,
                                                               WakeFn wake);
  // Two files inside mounted locations: the parents compared, only these names.
  static std::unique_ptr<handle::SessionHandle> spawn_filtered_pair(
      const std::string& left, const std::string& right, std::shared_ptr<const filter::FileFilterConfig> filter,
      align::RootFilePair names, WakeFn wake);
  // Two files on the local disk.
  static std::unique_ptr<handle::SessionHandle> spawn_file_pair(const Path& left, const Path& right, WakeFn wake);

  static std::unique_ptr<handle::SessionHandle> spawn_incremental_inner(
      std::shared_ptr<const vfs::SideMounts> mounts, const filter::FileFilterConfig& config,
      std::optional<align::RootFilePair> names, std::optional<WatcherInstall> watcher, WakeFn wake);
  static std::unique_ptr<handle::SessionHandle> spawn_file_pair_with_watcher(const Path& left, const Path& right,
                                                                             std::optional<WatcherInstall> watcher,
                                                                             WakeFn wake);
  static std::unique_ptr<handle::SessionHandle> spawn_inner_paired(
      ScanStart start, std::shared_ptr<const filter::FileFilter> filter,
      std::optional<std::pair<std::string, std::string>> names, AnalysisLimits analysis, OutriderLimits outrider,
      std::optional<WatcherInstall> watcher, WakeFn wake, LoopHooks hooks = {});

  // A record with its queues and slots, built on the calling thread and not
  // started: handlers can be called on it directly.
  static Built for_test(TestOptions options = {});
  // Runs a record on the thread "quibra-coordinator" and returns its handle.
  static std::unique_ptr<handle::SessionHandle> start(Built built);
  // The coordinators started and not yet ended, their records gone.
  static size_t running();
};

// Spawners. Each puts one job on the shared pool and returns at once.
void spawn_listing_job(ListingRequest request, ScanDriver driver, std::shared_ptr<const filter::FileFilter> filter,
                       base::Sender<JobResult> results, CancellationToken cancel,
                       std::shared_ptr<stats::CoordinatorStats> stats);
// Jobs of open files. Sides are disk sides; each posts one result unless its
// flag was set by the time it finished.
void spawn_open_job(content_host::OpenJob job, SideId side, base::Sender<JobResult> results, CancellationToken cancel,
                    std::shared_ptr<stats::CoordinatorStats> stats);
void spawn_analysis_job(content_host::AnalysisJob job, SideId side, FileId file, CancellationToken cancel,
                        base::Sender<JobResult> results, std::shared_ptr<stats::CoordinatorStats> stats);
void spawn_highlight_job(highlight::HighlightJob job, SideId side, FileId file, FileContentRevision revision,
                         CancellationToken cancel, base::Sender<JobResult> results,
                         std::shared_ptr<stats::CoordinatorStats> stats);
void spawn_save_job(content_host::SaveJob job, SideId side, cmd::IoReply reply, base::Sender<JobResult> results,
                    std::shared_ptr<stats::CoordinatorStats> stats);
// The saves one after the other in one job.
void spawn_save_all_job(std::vector<std::pair<SideId, content_host::SaveJob>> jobs, cmd::SaveAllReply reply,
                        base::Sender<JobResult> results, std::shared_ptr<stats::CoordinatorStats> stats);
// A first difference; a presumed identity is checked against the contents'
// digests first.
void spawn_vanguard_job(vanguard::VanguardInput input, uint8_t identity_hint, uint64_t job,
                        base::Sender<JobResult> results, CancellationToken cancel,
                        std::shared_ptr<stats::CoordinatorStats> stats);
// A re-read after a disk change or a discard; polls the session's token once, after the read.
void spawn_reload_job(content_host::OpenJob job, SideId side, base::Sender<JobResult> results,
                      CancellationToken cancel, std::shared_ptr<stats::CoordinatorStats> stats);
// The thread "quibra-pioneer", detached.
void spawn_pioneer_job(ScanFunction scan, base::Sender<JobResult> results, CancellationToken cancel,
                       std::shared_ptr<stats::CoordinatorStats> stats);
// The tasks of a listing job over resolved mounts, on the calling thread.
void run_listing_tasks(ListingRequest request, const vfs::SideMounts::Both& mounted, uint64_t budget,
                       const std::shared_ptr<const filter::FileFilter>& filter, base::Sender<JobResult> results,
                       const CancellationToken& cancel, stats::CoordinatorStats& stats);
// The body of a listing job, on the calling thread.
void run_listing_job(ListingRequest request, const ScanDriver& driver,
                     const std::shared_ptr<const filter::FileFilter>& filter, base::Sender<JobResult> results,
                     const CancellationToken& cancel, stats::CoordinatorStats& stats);

}  // namespace quibra::core::coordinator::run
