#pragma once
// The view model of one explorer panel: its own tree of records below one
// root folder, numbered by the panel alone, with every entry's full path, the
// listing state of every folder and the view state that rides on the
// records (focus, selection, expansion, files opened inline).
//
// The panel reads no disk and starts no work. It says which folders it needs
// listed; the interface lists them in the background and hands each outcome
// back, and the panel replaces that folder's children with fresh records,
// carrying the old children's state over by name and by path. Records are
// only appended: an id names the same record for the panel's life.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "core/compare/analysis.h"
#include "core/compare/filter.h"
#include "core/compare/model.h"
#include "core/vfs/vfs.h"
#include "view/explorer_find.h"
#include "view/explorer_place.h"
#include "view/image_view.h"
#include "view/item_details.h"
#include "view/list_nav.h"
#include "view/roll.h"
#include "view/solo_binary.h"
#include "view/solo_view.h"
#include "view/sort.h"

namespace quibra::view::explorer {

using core::filter::FileFilter;
using core::model::Digest;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using core::model::SessionSide;
using core::vanguard::FileAnalysis;
using core::vfs::VfsEntry;
using core::vfs::VfsMetadata;
using explorer_place::ExplorerPlace;
using explorer_place::PlaceAnchor;
using image_view::ImageZoom;
using list_nav::ListMove;
using roll::NaturalRoll;
using roll::NaturalRowMetrics;
using solo_binary::SoloBinary;
using solo_view::SoloView;
using core::content::ContentSnapshot;
using measure::TextMeasure;
using wrap_map::WrapWidth;
using sort::SortConfig;
using Path = std::filesystem::path;
using Clock = std::chrono::steady_clock;

struct ListState {
  enum class Kind : uint8_t { Unlisted, Listing, Listed, Failed };
  Kind kind = Kind::Unlisted;
  std::string failure;  // the error's message, for Failed

  static ListState unlisted() { return {}; }
  static ListState listing() { return {Kind::Listing, {}}; }
  static ListState listed() { return {Kind::Listed, {}}; }
  static ListState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool operator==(const ListState&) const = default;
};

struct ListingRequest {
  Path path;
  FolderId folder;
  uint64_t serial = 0;  // the panel's; handed back with the outcome
  bool operator==(const ListingRequest&) const = default;
};

// A folder's entries, each read or failed on its own, or one failure for the
// whole folder.
using ListingOutcome = base::IoResult<std::vector<base::IoResult<VfsEntry>>>;

struct ListingCarry {
  std::vector<std::pair<FileId, FileId>> rekeyed;  // inline files under a new id: (old, new)
  std::vector<FileId> closed;                       // inline files whose entries are gone
  bool empty() const { return rekeyed.empty() && closed.empty(); }
  bool operator==(const ListingCarry&) const = default;
};

// A folder's listing made ready off the interface thread: read, filtered
// and marked, in the order the panel hands out ids (names by their bytes),
// so that merging it only moves records in.
struct PreparedEntry {
  VfsEntry entry;
  bool quiet = false;  // the quiet filter's or the ignore files' mark
};

// How far a merge of one prepared listing has come; apply_prepared owns it.
struct PreparedMerge {
  struct Named {
    bool folder = false;
    std::string name;
    bool is(bool is_folder, std::string_view n) const { return folder == is_folder && name == n; }
  };
  bool started = false;
  size_t next_file = 0;
  size_t next_folder = 0;
  std::unordered_set<std::string> expanded_names;
  std::unordered_set<std::string> selected_folders;
  std::unordered_set<std::string> selected_files;
  std::unordered_map<std::string, FileId> open_names;
  std::optional<Named> focus_name;
  std::optional<Named> anchor_name;
  ListingCarry carry;
};

struct PreparedListing {
  uint64_t serial = 0;  // the panel's, from the request
  std::optional<base::IoError> failure;
  std::vector<std::string> skipped;  // messages of entries that could not be read
  std::vector<PreparedEntry> files;
  std::vector<PreparedEntry> folders;
  // Every folder name read, the filtered ones too: what is gone below is
  // judged by them.
  std::unordered_set<std::string> folder_names;
  PreparedMerge merge;

  size_t entries() const { return files.size() + folders.size(); }
};

// A slice's allowance: entries, and time read from the steady clock every
// 256 entries. A slice merges at least one entry.
struct MergeBudget {
  size_t entries = SIZE_MAX;
  std::optional<Clock::duration> time;
};

// An entry the user just created, selected once a listing brings it.
struct NewEntry {
  static constexpr uint8_t kAwaited = 0;
  static constexpr uint8_t kFoundBelowUnlisted = 1;  // a folder between it and cwd is not listed
  static constexpr uint8_t kFound = 2;
  static constexpr uint8_t kGone = 3;  // its folder listed completely without it

  Path path;
  uint8_t state = kAwaited;
  bool operator==(const NewEntry&) const = default;
};

// The keyboard focus on the lines of a file opened inline.
struct ContentFocus {
  FileId file;
  uint32_t line = 0;         // the end that moves
  uint32_t anchor_line = 0;  // the other end

  bool contains(uint32_t row) const {
    return std::min(line, anchor_line) <= row && row <= std::max(line, anchor_line);
  }
  bool operator==(const ContentFocus&) const = default;
};

// What the panel's watching amounts to.
struct WatchState {
  enum class Kind : uint8_t { Complete, Partial, Installing, Unsupported, Lost };
  Kind kind = Kind::Complete;
  std::string reason;  // for Lost: shown to the user

  static WatchState complete() { return {}; }
  static WatchState partial() { return {Kind::Partial, {}}; }
  static WatchState installing() { return {Kind::Installing, {}}; }
  static WatchState unsupported() { return {Kind::Unsupported, {}}; }
  static WatchState lost(std::string reason) { return {Kind::Lost, std::move(reason)}; }
  bool operator==(const WatchState&) const = default;
};

// What a restored place still waits for; relative paths.
struct PendingPlace {
  std::optional<std::string> cwd;
  std::optional<std::string> selection;
  std::optional<PlaceAnchor> anchor;
  std::unordered_set<std::string> expanded;

  bool done() const { return !cwd && !selection && !anchor && expanded.empty(); }
  bool operator==(const PendingPlace&) const = default;
};

// The collapsed folders. Every change is remembered until the rows take it,
// so that a sync splices just the folders whose children it shows or hides.
class CollapsedSet {
 public:
  using Set = std::unordered_set<FolderId>;

  bool contains(FolderId f) const { return set_.contains(f); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  Set::const_iterator begin() const { return set_.begin(); }
  Set::const_iterator end() const { return set_.end(); }

  std::pair<Set::iterator, bool> insert(FolderId f) {
    auto r = set_.insert(f);
    if (r.second) noted(f);
    return r;
  }
  size_t erase(FolderId f) {
    const size_t n = set_.erase(f);
    if (n) noted(f);
    return n;
  }
  void clear() {
    if (!set_.empty()) everything_ = true;
    set_.clear();
  }
  // For folders whose rows are laid anew anyway (a listing's new and
  // detached children): not remembered.
  void insert_unnoted(FolderId f) { set_.insert(f); }
  void erase_unnoted(FolderId f) { set_.erase(f); }

  const std::vector<FolderId>& changes() const { return changes_; }
  // Too many changes to keep, or a clear: the rows are built whole.
  bool changed_everything() const { return everything_; }
  bool changed() const { return everything_ || !changes_.empty(); }
  void forget_changes() {
    changes_.clear();
    everything_ = false;
  }

 private:
  static constexpr size_t kMostChanges = 4096;
  void noted(FolderId f) {
    if (everything_) return;
    if (changes_.size() == kMostChanges) {
      everything_ = true;
      changes_.clear();
      return;
    }
    changes_.push_back(f);
  }
  Set set_;
  std::vector<FolderId> changes_;
  bool everything_ = false;
};

// What changed under the rows since the last sync, beyond the collapsed
// folders: folders whose children changed, rows to lay out again, and how many
// advances of the counters these account for. A counter that advanced more
// than that makes the next sync build the rows whole.
struct RowChanges {
  std::vector<FolderId> folders;
  std::vector<FileOrFolderId> rows;
  uint64_t listings = 0;
  uint64_t contents = 0;
  uint64_t details = 0;
  bool every_row = false;  // every row laid out again
  bool whole = false;      // more than is worth keeping: build the rows whole

  void folder(FolderId f) {
    if (!whole) folders.push_back(f);
    bound();
  }
  void row(FileOrFolderId e) {
    if (!whole) rows.push_back(e);
    bound();
  }
  bool empty() const { return folders.empty() && rows.empty() && !every_row && !whole; }

 private:
  static constexpr size_t kMost = 1 << 16;
  void bound() {
    if (folders.size() + rows.size() <= kMost) return;
    whole = true;
    folders.clear();
    rows.clear();
  }
};

// What the rows were built for; any difference rebuilds them, and a
// difference in the metrics alone only lays them out again.
struct RowsKey {
  roll::NaturalRowMetricsKey metrics;
  uint64_t listing_generation = 0;
  uint64_t tree_generation = 0;
  uint64_t content_generation = 0;
  uint64_t details_generation = 0;
  uint64_t found_generation = 0;
  FolderId cwd{0};
  SortConfig sort;
  bool narrowed = false;  // find results hid rows (follows found_generation)

  bool same_tree(const RowsKey& o) const {
    return listing_generation == o.listing_generation && tree_generation == o.tree_generation &&
           content_generation == o.content_generation && details_generation == o.details_generation &&
           found_generation == o.found_generation && cwd == o.cwd && sort == o.sort;
  }
  bool operator==(const RowsKey& o) const { return same_tree(o) && metrics == o.metrics; }
};

// The kinds of the row step.
enum class RowStep : uint8_t { Step, Page, First, Last };

class ExplorerPanel {
 public:
  ExplorerPanel(Path root_path, const VfsMetadata& root_metadata, FileFilter filter);

  void set_quiet_filter(FileFilter filter) { quiet_filter = std::move(filter); }

  // ---- Look-ups. An id outside the tables stops the process.
  const std::string& entry_name(FileOrFolderId entry) const;
  const Path& entry_path(FileOrFolderId entry) const;
  // Relative to the root, "/" between names; the root gives "".
  std::string rel_path(FileOrFolderId entry) const;
  // The inverse of rel_path; an empty component matches nothing.
  std::optional<FileOrFolderId> entry_at_rel_path(std::string_view text) const;
  // A child folder wins over a child file of the same name.
  std::optional<FileOrFolderId> child_named(FolderId folder, std::string_view name) const;
  std::optional<FolderId> folder_at_path(const Path& path) const;

  // ---- Tree queries
  bool expandable(FolderId folder) const;
  bool is_collapsed(FolderId folder) const { return collapsed.contains(folder); }
  // Its own mark, or one of its ancestors' below cwd.
  bool is_quiet(FileOrFolderId entry) const;

  // ---- Navigation
  // Whether cwd had a parent; at the root nothing changes.
  bool go_up();
  // `page_rows`: the rows of one page of the viewport.
  bool navigate(const ListMove& move, uint32_t page_rows);
  bool step_selection(RowStep kind, int64_t n);
  bool select_expand_or_child();
  bool select_collapse_or_parent();
  // The row step over the rows; false while there are none.
  bool row_step(RowStep kind, int64_t n);
  bool extend_selection(int64_t n);
  bool select_enter();

  // ---- Selection
  bool is_selected(FileOrFolderId entry) const { return focus == entry || selection.contains(entry); }
  // In display order; entries without a row are left out.
  std::vector<FileOrFolderId> selected() const;
  size_t selected_count() const;
  void select(FileOrFolderId entry);
  void clear_selection();
  void select_all();
  void toggle_selected(FileOrFolderId entry);
  void select_range_to(FileOrFolderId entry);
  // A press; true when the entry was already selected (the release then acts).
  bool select_on_press(FileOrFolderId entry);
  bool toggle_on_press(FileOrFolderId entry);
  bool range_on_press(FileOrFolderId entry);
  // The expand control of a folder row.
  void toggle(FolderId folder);

  // ---- Rows
  void sync(const NaturalRowMetrics& metrics);
  void set_scroll(double y);
  bool correct_layout_in_range(const NaturalRowMetrics& metrics, double top, double bottom);
  bool take_reveal_owed();
  std::optional<item_details::DetailBlock> detail_block(FileOrFolderId entry) const;
  void toggle_details(FileOrFolderId entry);
  void set_details_all(bool value);
  // A listing's entries went into the folder's child lists (the whole
  // listing, or one slice of a merge): advances listing_generation, and the
  // next sync splices that folder's rows.
  void listing_changed(FolderId folder);
  // Whether some listing the rows wait for is still going on.
  bool loading() const;
  // Every ancestor of `path` below cwd leaves `collapsed`.
  void open_way_to(const Path& path);

  // ---- Inline files
  bool content_open(FileId file) const { return open_inline.contains(file); }
  const std::unordered_set<FileId>& content_open_files() const { return open_inline; }
  // True when the file was opened, false when it was closed.
  bool toggle_content(FileId file);
  // Compared component by component.
  std::optional<FileId> open_content_at_path(const Path& path) const;
  // Once per frame for each open file: one of the two syncs or the drop.
  bool sync_content_view(FileId file, const ContentSnapshot& content, WrapWidth wrap, const TextMeasure& measure,
                         float row_height);
  bool sync_binary_view(FileId file, SoloBinary binary, float row_height);
  void drop_content_view(FileId file);
  bool set_content_leading(FileId file, float width);
  const SoloView* content_view(FileId file) const;
  const SoloBinary* binary_view(FileId file) const;
  // The content rows of an open file with a view; none otherwise.
  std::optional<uint32_t> content_rows(FileId file) const;
  // (top, height) of one content row in the panel's rows; `row` is not clamped.
  std::optional<std::pair<double, double>> content_row_extent(FileId file, uint32_t row) const;
  const FileAnalysis* analysis(FileId file) const;
  void set_analysis(FileId file, std::optional<FileAnalysis> value);
  void set_content_hash(FileId file, const std::optional<Digest>& digest);
  ImageZoom image_zoom(FileId file) const;
  void set_image_zoom(FileId file, ImageZoom zoom);
  bool set_content_focus(FileId file, uint32_t row, bool extend);
  bool extend_content_focus(int64_t delta);
  bool leave_content_focus();

  // ---- Watching
  // Breadth first from the root, through the child lists.
  std::vector<FolderId> live_folders() const;
  // An entry outside the tables stops the process.
  bool is_live_entry(FileOrFolderId entry) const;
  // Nearest to `view` (top, bottom in pixels) first; updates `watch`.
  std::vector<FolderId> watch_plan_near(size_t limit, std::optional<std::pair<double, double>> view);
  std::vector<FolderId> watch_plan(size_t limit) { return watch_plan_near(limit, std::nullopt); }
  std::vector<FolderId> link_watch_plan(size_t limit);
  void set_watch_state(WatchState state) { watch = std::move(state); }
  // A sweep at once (none), or the delay after which overflow_sweep_due is owed.
  std::optional<Clock::duration> watch_overflowed(Clock::time_point now, std::string reason);
  void overflow_sweep_due(Clock::time_point now);

  // ---- The saved place
  ExplorerPlace capture_place() const;
  void restore_place(ExplorerPlace place);
  void resolve_place_under(FolderId folder);
  void resolve_place_cwd();

  // ---- Find results
  void begin_found();
  void add_found(const Path& path, FileHitCount hits);
  void clear_found();
  std::optional<FileHitCount> found_hits(FileId file) const;
  // Sorted by path, component by component.
  std::vector<FoundFile> found_listing() const;
  // In row order.
  std::vector<FileId> found_files_in_view() const;
  void open_found_folders(const std::vector<Path>& paths);
  void reveal_found();
  void set_found_narrowing(bool on);

  // ---- Re-listing
  void request_relist(FolderId folder);
  void refresh();

  // ---- The listing cycle
  std::vector<ListingRequest> pending_requests();
  // `serial` is the one the request carried; an outcome for another panel,
  // or for a folder detached meanwhile, changes nothing.
  ListingCarry apply_listing_marked(FolderId folder, uint64_t serial, ListingOutcome outcome,
                                    const std::unordered_set<std::string>& marked);
  // The merge's preparation, pure: what apply_listing_marked does before it
  // touches the panel. `root` and `folder` are paths inside the provider.
  static PreparedListing prepare_listing(const Path& root, const Path& folder, uint64_t serial,
                                         ListingOutcome outcome, const std::unordered_set<std::string>& marked,
                                         const FileFilter& filter, const FileFilter& quiet);
  // Merges the next slice; the carry once the last slice ran (it removes
  // what vanished), none while entries are left. Merges of one panel run one
  // after another; the end state is the one apply_listing_marked gives.
  std::optional<ListingCarry> apply_prepared(FolderId folder, PreparedListing& prepared, MergeBudget budget);
  void select_when_listed(Path path);
  void select_all_when_listed(std::vector<Path> paths);
  bool awaits_new_entry() const;

  // Folder and file records by id.
  const core::model::FolderStat& folder(FolderId id) const { return side.folder(id); }
  const core::model::FileStat& file(FileId id) const { return side.file(id); }
  bool attached(FolderId folder) const;

  // ---- Fields; owned values first, scalars after them.
  Path root_path;
  SessionSide side;
  std::vector<Path> folder_paths;
  std::vector<Path> file_paths;
  // Keyed by the path's text: paths from listings are joined one name at a
  // time, so one path never meets here under two spellings, and a text key
  // costs no component list per entry.
  std::unordered_map<std::string, FolderId> path_index;
  // Full path -> the newest file record with that path.
  std::unordered_map<std::string, FileId> file_path_index;
  std::vector<ListState> list_states;
  std::vector<uint64_t> listed_stamps;
  std::unordered_set<FolderId> relist_after;
  FileFilter filter;
  FileFilter quiet_filter;
  std::vector<bool> file_quiet;
  std::vector<bool> folder_quiet;
  CollapsedSet collapsed;
  item_details::ItemDetails<FileOrFolderId> details;
  std::unordered_set<FileId> open_inline;
  // Ordered by path, component by component, so that everything below one
  // folder is one contiguous range.
  std::map<Path, FileId> orphan_open_files;
  std::map<Path, bool> expanded_paths;  // the value is unused
  std::optional<Path> pending_focus_path;
  // Selected entries, and the anchor, below a folder whose listing detached
  // them, until a listing brings them back or rules them out; a selection
  // replaced meanwhile drops them.
  std::unordered_set<std::string> pending_selected_paths;
  std::optional<Path> pending_anchor_path;
  // The entry the panel focused by itself once listed, until it is listed anew.
  std::optional<Path> self_focused_path;
  std::unordered_map<FileId, SoloView> content_views;
  std::unordered_map<FileId, SoloBinary> binary_views;
  std::unordered_map<FileId, float> content_leadings;
  std::unordered_map<FileId, FileAnalysis> analyses;
  std::unordered_set<FileOrFolderId> selection;
  std::unordered_map<FileId, ImageZoom> image_zooms;
  std::vector<std::string> messages;
  std::vector<NewEntry> awaited;
  std::optional<NaturalRoll> rows;
  std::optional<RowsKey> rows_key;
  std::optional<PendingPlace> pending_place;
  std::optional<Found> found;
  WatchState watch;
  std::vector<Clock::time_point> sweep_times;  // oldest first
  std::optional<std::string> sweep_reason;     // present while a put-off sweep waits
  // Expanded folder rows left Unlisted, as they were found; the next
  // pending_requests takes them in row order.
  std::vector<FolderId> unlisted_rows;
  // Expanded folder rows whose listings are out. Both lists may hold folders
  // that have since moved on; their states, rows and expansion are checked
  // where they are read, and every row that starts waiting is added.
  std::vector<FolderId> listing_rows;
  RowChanges row_changes;
  FolderId root{0};
  FolderId cwd{0};
  std::optional<FileOrFolderId> focus;
  std::optional<FileOrFolderId> anchor;
  std::optional<ContentFocus> content_focus;
  std::optional<FileId> tail_file;
  double scroll_y = 0;
  float scroll_x = 0;
  std::optional<std::pair<FileOrFolderId, double>> scroll_anchor;
  uint64_t serial = 0;  // unique to this panel in the process
  uint64_t listing_stamp = 0;
  uint64_t rows_generation = 0;
  // What the last rows update after a listing change took: a merge leaves
  // the frame room for the rows it makes.
  Clock::duration listing_rows_time{};
  uint64_t content_generation = 0;
  uint64_t listing_generation = 0;
  uint64_t tree_generation = 0;
  uint64_t found_generation = 0;
  float content_row_height = 0;
  SortConfig sort;
  bool narrowing = true;
  bool reveal_owed = false;
  bool keep_revealing = false;
  bool focus_first_when_listed = true;
  bool watch_links = false;

  // Once its folder is listed anew, the panel focuses its first row by itself.
  void focus_first_once_listed() {
    focus_first_when_listed = true;
    self_focused_path.reset();
  }

 private:
  bool mark(const std::vector<bool>& marks, uint32_t index) const {
    return index < marks.size() && marks[index];
  }
  void close_inline_state(FileId file);
  void move_inline_state(FileId from, FileId to);
  void enter_lines(FileId file, uint32_t line);
  bool set_lines(uint32_t line);
  void resolve_awaited(FolderId folder);
  // The selection emptied, with the entries waiting to be selected again.
  void reset_selection() {
    selection.clear();
    pending_selected_paths.clear();
  }
  void focus_row(FileOrFolderId entry);
  std::optional<uint32_t> focus_row_index() const;
  std::optional<std::pair<FileOrFolderId, double>> anchor_at_scroll() const;
  // The row of the entry is laid out again at the next sync.
  void row_changed(FileOrFolderId entry) { row_changes.row(entry); }
  // After a change of the folder's listing state: its row, the item details
  // of folders above it that count through it, and its children when its
  // expand control came or went.
  void list_state_changed(FolderId folder, bool was_expandable);
  void content_changed(FileId file);
  void note_waiting(const roll::NaturalRollEntry& row);
  void rows_built_whole(const NaturalRowMetrics& metrics, roll::LayoutBudget& budget);
  bool rows_spliced(const NaturalRowMetrics& metrics, roll::LayoutBudget& budget);
  void overflow_sweep(Clock::time_point now, std::string reason);
  void focus_restored(FileOrFolderId entry);
  void apply_pending_anchor();
  bool place_waits() const;
  void drop_done_place();
};

// The panel as the rows' tree source.
struct ExplorerSource {
  const ExplorerPanel& panel;

  const SessionSide& side() const { return panel.side; }
  bool expandable(FolderId folder) const { return panel.expandable(folder); }
  bool shown(FileOrFolderId entry) const;
  // Every entry is shown: no find narrows the rows.
  bool shows_all() const { return !panel.found || !panel.narrowing; }
  roll::EntryLayout content_layout(FileId file) const;
  std::pair<uint16_t, float> detail_layout(FileOrFolderId entry, uint16_t depth, const NaturalRowMetrics& metrics,
                                           roll::LayoutBudget& budget) const;
};
static_assert(roll::RollTree<ExplorerSource>);

}  // namespace quibra::view::explorer
