#pragma once
// The view model one compare tab owns: how it shows its comparison (root,
// collapsed folders, dismissed items, pairs opened inline, matching runs,
// narrowing, layout, details) and the rows it shows, projected from the
// coordinator's aligned roll only when something they depend on changed.
// A frame without a change costs one key comparison.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/compare/rich.h"
#include "view/absolute_map.h"
#include "view/aligned.h"
#include "view/content_rows.h"
#include "view/fold_map.h"
#include "view/hex_view.h"
#include "view/image_view.h"
#include "view/item_details.h"
#include "view/pair_view.h"
#include "view/roll.h"
#include "view/search.h"
#include "view/selection.h"
#include "view/sort.h"
#include "view/sticky.h"

namespace quibra::view::stage {

using aligned::Caption;
using aligned::IndexById;
using aligned::OnlyFiles;
using aligned::Projection;
using aligned::RowAnchor;
using core::align::SessionStatuses;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::RegionAlignId;
using core::model::RollHeights;
using core::model::Session;
using core::model::SideId;
using fold_map::ElisionMode;
using core::content::ContentSnapshot;
using core::highlight::FileHighlights;
using core::rich::FileContentAlignRich;
using core::rope::FileContentRevision;
using fold_map::FoldIntent;
using layer::Point;
using hex_view::HexView;
using image_view::ImageView;
using image_view::ImageZoom;
using matching_items::MatchingRun;
using pair_view::PairView;
using pair_view::RowPositions;
using search::HitRef;
using roll::NaturalRowMetrics;
using roll::NaturalRowMetricsKey;
using selection::RowItem;
using selection::SelectionItem;
using selection::SelectionState;
using sort::SortConfig;

inline constexpr const char* kNoRollYet = "sync_roll must run before reading the projected roll";
inline constexpr const char* kJustBuilt = "just built";
inline constexpr const char* kJustProjected = "just projected";

// Find hits in one side of one file.
struct FileHitCount {
  uint32_t count = 0;
  bool at_least = false;     // stopped at a limit: "+" after the number
  bool approximate = false;  // still counting: "≈" before it
  bool operator==(const FileHitCount&) const = default;
};
using SideHits = std::array<std::optional<FileHitCount>, 2>;
// The stage keeps the pointer and compares it first. Its owner may grow the
// map in place, and then tells the stage (`file_hits_grew`).
using FileHits = std::unordered_map<FileAlignId, SideHits>;

// What the interface hands the projection cycle each frame. Borrowed for the
// call, like `aligned::ProjectInputs`.
struct StageInputs {
  AlignedRoll roll;
  const Session* session = nullptr;
  const SessionStatuses* statuses = nullptr;
  const std::unordered_set<FileAlignId>* kept_files = nullptr;  // unsaved edits: never absorbed
  SortConfig sort;
  uint64_t snapshot_revision = 0;
  // The first revision of a run of snapshots that differ only in file facts
  // (`aligned::same_shape`, `aligned::same_statuses`, the same unsaved
  // pairs); 0: unknown. Rows built in the run are taken over by the next
  // snapshot of it when the sort reads no size or time and no details show.
  uint64_t shape_revision = 0;
  std::optional<NaturalRowMetrics> metrics;  // none: every header one line
};

// Which text is at the top of the view while the scroll row lies inside an
// open text pair's content: a point of one side's text and how far below
// its row the top is.
struct ContentScrollAnchor {
  uint8_t side = 0;
  Point point;
  FileAlignId pair;
  uint32_t rows_below = 0;
  float fraction = 0;  // of the top row scrolled out, in [0, 1)
  bool operator==(const ContentScrollAnchor&) const = default;
};

// A keyboard move of the focus.
struct FocusMove {
  enum class Kind : uint8_t { Step, Page, Home, End };
  Kind kind = Kind::Step;
  int64_t delta = 0;  // Step: headers or content rows
  float rows = 0;     // Page: rows, negative upward
  static FocusMove step(int64_t delta) { return {Kind::Step, delta, 0}; }
  static FocusMove page(float rows) { return {Kind::Page, 0, rows}; }
  static FocusMove home() { return {Kind::Home, 0, 0}; }
  static FocusMove end() { return {Kind::End, 0, 0}; }
};

// Where a move left the focus: a header, a content row, or nothing moved.
struct FocusTarget {
  std::variant<std::monostate, SelectionItem, RowItem> value;
  const SelectionItem* row() const { return std::get_if<SelectionItem>(&value); }
  const RowItem* content() const { return std::get_if<RowItem>(&value); }
  bool none() const { return std::holds_alternative<std::monostate>(value); }
  bool operator==(const FocusTarget&) const = default;
};

// What the interface hands over for one text pair, each frame and with
// every fold command.
struct PairSyncInputs {
  std::array<wrap_map::WrapWidth, 2> widths;
  std::shared_ptr<const FileContentAlignRich> alignment;
  std::array<ContentSnapshot, 2> contents;
  std::shared_ptr<const measure::TextMeasure> measure;
  uint64_t alignment_id = 0;  // a new alignment, a new value
  std::array<FileContentRevision, 2> revisions{};
  // Per side; none while highlighting is not ready. Highlight results are
  // immutable and shared, so the pointer is the list's identity.
  std::array<std::shared_ptr<const FileHighlights>, 2> scopes;
  bool scope_folding = false;
};

// A follow too large for one frame, with its own copies of what it reads,
// so that it can run on another thread while the stage keeps drawing the
// view it starts from. `measure` is one that thread may use, with the key of
// the measure the inputs came with.
struct DetachedFollow {
  PairView before;
  bool carry_intent = false;
  PairSyncInputs inputs;
  pair_view::PairViewInputs fresh;
  std::shared_ptr<const measure::TextMeasure> measure;
  PairView run() const;
};

// Everything a projection depends on. The scalars compare first; the
// expanded list (sorted) last.
struct RollKey {
  struct Scalars {
    std::optional<FolderAlignId> root;
    std::optional<AlignId> lone;
    std::optional<NaturalRowMetricsKey> metrics;
    uint64_t snapshot_revision = 0;
    uint64_t collapse_generation = 0;
    uint64_t views_generation = 0;
    uint64_t details_generation = 0;
    uint64_t runs_generation = 0;
    uint64_t dismissed_generation = 0;
    uint64_t narrowing_generation = 0;
    float header_scale = 1.0f;  // a NaN never equals
    uint8_t matching_mode = 0;
    uint8_t matching_context = 0;  // counts only in mode 1
    std::array<uint8_t, 5> sort{};
    bool list_layout = false;
    bool operator==(const Scalars& o) const;
  };
  Scalars scalars;
  std::vector<FileAlignId> expanded;  // sorted by id
  bool operator==(const RollKey& o) const { return scalars == o.scalars && expanded == o.expanded; }
};

// One change a splice made to the projected rows, in the order it made
// them: at row `at` of the rows as they then were (its top `top` rows
// down), `removed` rows of `removed_rows` in all gave way to `inserted`.
struct RowSplice {
  uint64_t at = 0;
  double top = 0;
  uint64_t removed = 0;
  double removed_rows = 0;
  std::vector<core::model::Align> inserted;
};

struct AlignedStage {
  // ---- Owned tables
  std::unordered_set<FolderAlignId> collapsed;
  std::unordered_set<AlignId> revealed_runs;
  std::unordered_set<AlignId> dismissed;
  std::unordered_map<AlignId, MatchingRun> runs;
  std::unordered_map<FolderAlignId, Caption> left_paths;
  std::unordered_map<FolderAlignId, Caption> right_paths;
  std::unordered_map<AlignId, Caption> moved_captions;
  std::unordered_map<FileAlignId, PairView> pair_views;
  std::unordered_map<FileAlignId, ImageView> image_views;
  std::unordered_map<FileAlignId, ImageZoom> image_zooms;
  std::unordered_map<FileAlignId, HexView> hex_views;
  // Beside each pair view, the alignment it was last synced with.
  std::unordered_map<FileAlignId, std::shared_ptr<const core::rich::FileContentAlignRich>> pair_alignments;
  std::unordered_map<RegionAlignId, std::pair<FileAlignId, double>> region_places;
  std::shared_ptr<const FileHits> hits;  // `file_hits`; none: no search in all files
  std::optional<OnlyFiles> narrowing;
  std::unordered_map<FileAlignId, FoldIntent> fold_intents;
  search::PairSearchState search;
  SelectionState<SelectionItem> row_selection;
  SelectionState<RowItem> content_selection;
  item_details::ItemDetails<AlignId> details;
  std::optional<AlignedRoll> roll;
  std::optional<RollKey> built;

  // ---- Values
  std::optional<std::pair<FileAlignId, uint8_t>> edit_focus;
  std::optional<FolderAlignId> root;
  std::optional<AlignId> lone;
  double scroll_rows = 0;
  std::optional<RowAnchor> scroll_anchor;
  std::optional<ContentScrollAnchor> pending_content_anchor;  // restored at the end of the next sync_roll
  std::optional<size_t> focus_index;
  float scroll_x = 0;
  float header_scale = 1.0f;
  std::array<uint32_t, 2> hidden_counts{0, 0};
  float widest = 0;
  ElisionMode fold_mode = ElisionMode::Show;
  uint8_t fold_count = 0;
  uint8_t matching_mode = 1;
  uint8_t matching_context = 1;
  bool list_layout = false;
  bool narrow_to_hits = true;
  uint8_t image_diff = 0;

  // ---- Generations
  uint64_t dismissed_generation = 0;
  uint64_t hits_generation = 0;
  uint64_t narrowing_generation = 0;
  uint64_t views_generation = 0;
  uint64_t collapse_generation = 0;
  uint64_t runs_generation = 0;
  uint64_t projections = 0;
  uint64_t spliced = 0;  // of the projections, those spliced into the rows instead of walked
  uint64_t taken_over = 0;  // snapshots whose rows were kept as they were, not projected
  // Advances with every projection that may have changed which headers the
  // rows hold or their order: all but the splices of a pair's content rows.
  uint64_t order_generation = 0;

  // ---- Projection cycle
  void set_root(std::optional<FolderAlignId> root, std::optional<AlignId> lone);
  void set_restore_anchor(RowAnchor anchor);
  void set_scroll_rows(double rows);
  void sync_roll(const StageInputs& inputs);
  RollKey built_for(const StageInputs& inputs) const;
  Projection project(const StageInputs& inputs) const;
  void apply_projection(Projection projection, const Session& session);
  const AlignedRoll& projected_roll() const;
  // The id index of the projected roll, built with it.
  const IndexById& roll_index() const { return index_; }
  // The changes of the last projection when it was a splice, which made the
  // rows of projection `splices_into()` from those of the one before; after
  // a walk `splices_into()` is behind `projections`.
  const std::vector<RowSplice>& last_splices() const { return splices_; }
  uint64_t splices_into() const { return splices_into_; }

  // ---- Expansion and matching items
  bool is_expanded(FileAlignId pair) const;
  // The open pairs, most recently opened first.
  const std::vector<FileAlignId>& expanded() const { return expanded_; }
  void toggle_expanded(FileAlignId pair);
  void set_matching_items(uint8_t mode, uint8_t context);
  std::optional<MatchingRun> matching_run(AlignId id) const;
  void reveal_run(AlignId first_member);

  // ---- Details, captions, changes
  void toggle_details(AlignId id);
  void set_details_all(bool all);
  std::optional<std::array<std::optional<item_details::DetailBlock>, 2>> detail_blocks(
      const Session& session, const SessionStatuses& statuses, AlignId id) const;
  std::array<Caption, 2> header_captions(const Session& session, AlignId id) const;
  std::optional<RollHeights> placed_changes(RegionAlignId region, double from, double to) const;
  void swap_sides();

  // ---- Folder collapse, narrowing and re-pairing
  void toggle_folder_collapse(FolderAlignId folder, const StageInputs& inputs);
  bool expand_ancestors_of(const Session& session, AlignId item);
  void set_file_hits(std::shared_ptr<const FileHits> hits, const Session& session);
  // The map `hits` points at was changed in place: counts updated and the
  // pairs `entered` new to it, in order. Costs O(entered), not O(map).
  void file_hits_grew(std::span<const FileAlignId> entered, const Session& session);
  std::optional<SideHits> file_hits(FileAlignId pair) const;
  std::vector<FileAlignId> found_files() const;
  // The pairs of the hit map in the order they entered it.
  const std::vector<FileAlignId>& found_sequence() const { return found_sequence_; }
  void set_narrowing(bool on, const Session& session);
  void sync_only(const Session& session);
  std::optional<FileAlignId> lone_file_pair(const Session& session) const;
  std::vector<std::pair<FileAlignId, std::optional<FileAlignId>>> migrate_retired_pairs(const Session& session);

  // ---- Row selection and dismissal
  void select_row(SelectionItem item);
  void toggle_row(SelectionItem item);
  void extend_selection_to(SelectionItem item);
  bool is_selected(AlignId align, SideId side) const;
  void clear_selection();
  void mirror_selection();
  std::optional<SelectionItem> dismiss_selection();
  void dismiss_rows(std::span<const AlignId> ids);
  size_t restore_dismissed();

  // Keeps the content items whose pair is open.
  void reconcile_content_selection();

  // ---- Content selection
  void select_content_row(RowItem item);
  void toggle_content_row(RowItem item);
  bool is_content_selected(FileAlignId pair, SideId side, std::array<uint32_t, 2> positions) const;
  void clear_content_selection();
  void extend_content_selection_to(RowItem target);

  // ---- Content scroll anchors
  std::optional<ContentScrollAnchor> capture_content_scroll_anchor(FileAlignId pair) const;
  void restore_content_scroll_anchor(const ContentScrollAnchor& anchor);

  // ---- Find hits in display order
  // `position` gives a pair's place in display order (none: left out); the
  // caller changes `layout_key` whenever those places may have moved.
  using PairPosition = std::function<std::optional<double>(FileAlignId)>;
  const std::vector<HitRef<FileAlignId>>& search_ordered(uint64_t layout_key, const PairPosition& position);

  // ---- Inline views
  const PairView* pair_view(FileAlignId pair) const;
  const HexView* hex_view(FileAlignId pair) const;
  const ImageView* image_view(FileAlignId pair) const;
  ImageZoom image_zoom(FileAlignId pair) const;
  void set_image_zoom(FileAlignId pair, ImageZoom zoom);
  void sync_pair_view(FileAlignId pair, const PairSyncInputs& inputs);
  // The follow sync_pair_view would make for these inputs, detached; none
  // when it would keep the view, rewrap or build it anew, or when a follow
  // handed back for them waits to be taken.
  std::optional<DetachedFollow> detach_follow(FileAlignId pair, const PairSyncInputs& inputs,
                                              std::shared_ptr<const measure::TextMeasure> measure) const;
  // A detached follow's view: the next sync_pair_view with its inputs takes
  // it, unless the pair's view changed since the follow started.
  void hand_back_follow(FileAlignId pair, const DetachedFollow& job, PairView view);
  void sync_hex_view(FileAlignId pair, const FileContentAlignRich& alignment,
                     std::array<FileContentRevision, 2> revisions, uint32_t bytes_per_row, bool flag);
  void sync_image_view(FileAlignId pair, const image_view::ImageViewInputs& inputs);
  void prune_pair_views();
  using CurrentRevision = std::function<std::optional<FileContentRevision>(FileAlignId, uint8_t)>;
  std::pair<size_t, size_t> pair_view_freshness(const CurrentRevision& current) const;

  // ---- Focus and navigation
  std::optional<content_rows::ContentRows> content_rows(FileAlignId pair) const;
  std::optional<SelectionItem> move_focus(FocusMove move, bool extend);
  FocusTarget step_focus(FocusMove move, bool extend);
  std::optional<RowItem> move_content_focus(int64_t delta, bool extend);
  FocusTarget next_difference(bool forward, const SessionStatuses& statuses);
  std::optional<SelectionItem> switch_focus_side();
  std::optional<std::pair<double, double>> focused_span() const;
  std::optional<std::pair<double, double>> focused_row_span() const;
  bool reveal_rows(const std::optional<sticky::StickyContext>& sticky, double top, double bottom, float viewport);
  bool reveal_focus(const std::optional<sticky::StickyContext>& sticky, float viewport);
  bool reveal_pair_row(FileAlignId pair, uint32_t row, const std::optional<sticky::StickyContext>& sticky,
                       float viewport);
  void reveal_entry(AlignId entry);
  double sticky_stack_rows(const sticky::StickyContext& sticky) const;

  // ---- Fold commands on a text pair; each tells whether it changed anything
  bool fold_scope(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& inputs);
  bool unfold_scope(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& inputs);
  bool fold_all_scopes(FileAlignId pair, const PairSyncInputs& inputs);
  bool unfold_all_scopes(FileAlignId pair, const PairSyncInputs& inputs);
  // Both keep the elision's placeholder where it is on screen.
  bool extend_fold(FileAlignId pair, size_t range, int edge, const PairSyncInputs& inputs);
  bool retract_fold(FileAlignId pair, size_t range, int edge, const PairSyncInputs& inputs);
  bool reveal_fold_piece(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& inputs);
  bool reveal_fold_window(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& inputs);
  bool dismiss_lines(FileAlignId pair, uint8_t side, uint32_t start, uint32_t end, const PairSyncInputs& inputs);
  size_t restore_pair_lines(FileAlignId pair, const PairSyncInputs& inputs);

 private:
  RollKey::Scalars scalars_for(const StageInputs& inputs) const;
  // The region places and the selections, after the rows changed.
  void reconcile_after_rows(const Session& session);
  void reconcile_selection(const Session& session);
  void set_expanded_order(std::vector<FileAlignId> order);
  void drop_revealed_runs_on_sort_change(const StageInputs& inputs);

  // Where the pair's content starts in the projected roll.
  std::optional<double> content_top(FileAlignId pair) const;
  void capture_before_change(FileAlignId pair);
  void restore_pending_content_anchor();
  // The row focus's index: the cached hint when it still holds, else from
  // the id index (the cache follows).
  std::optional<uint32_t> row_focus_index() const;
  std::optional<uint32_t> locate_row_focus();
  void row_select(SelectionItem item, uint32_t index);
  FocusTarget content_select(FileAlignId pair, SideId side, uint32_t row);
  FocusTarget page_landing(float rows);
  // The next entry index the difference walk examines from k.
  std::optional<int64_t> next_candidate(int64_t k, bool forward) const;
  // An elision's placeholder row before a change.
  struct Placeholder {
    size_t range = 0;
    uint32_t row = 0;
  };
  // Rebuilds the view for its edited intent and advances the views'
  // generation; with `keep`, scrolls by the placeholder's shift.
  void rebuild_view(PairView& view, const PairSyncInputs& inputs, std::optional<Placeholder> keep);

  pair_view::PairViewInputs fresh_inputs(const PairSyncInputs& inputs) const;
  // Whether a view made from `old` follows to `fresh` rather than staying
  // or rewrapping.
  bool follows(const pair_view::PairViewInputs& old, const pair_view::PairViewInputs& fresh) const;
  // Detached follows handed back, by pair, with what their view started
  // from.
  struct HandedBack {
    pair_view::PairViewInputs from;
    uint64_t from_generation = 0;
    pair_view::PairViewInputs fresh;
    PairView view;
  };
  std::unordered_map<FileAlignId, HandedBack> handed_back_;

  // Most recently opened first, and the same sorted: changed together, only
  // through `toggle_expanded` and `migrate_retired_pairs`.
  std::vector<FileAlignId> expanded_;
  std::vector<FileAlignId> expanded_sorted_;
  IndexById index_;
  std::vector<FileAlignId> found_sequence_;
  // The open pairs the narrowing was last built with: while they hold, new
  // hits only add to it.
  std::vector<FileAlignId> narrowed_expanded_;
  struct OrderedKey {
    uint64_t layout = 0;
    uint64_t views = 0;
    uint64_t search = 0;
    bool operator==(const OrderedKey&) const = default;
  };
  std::optional<OrderedKey> ordered_for_;
  // Run member to first member, made on the first reveal after a projection.
  std::unordered_map<AlignId, AlignId> run_of_;
  std::optional<uint64_t> run_of_for_;

  // What the last walk of the input left, so that opening a pair or a
  // narrowing that only grew is spliced into the rows.
  std::shared_ptr<const aligned::SpliceBasis> basis_;
  // The topmost items the narrowing gained since the rows were built, and
  // its and the collapse's generations before and after that growth.
  std::vector<AlignId> grown_;
  std::array<uint64_t, 2> grown_from_{};
  std::array<uint64_t, 2> grown_to_{};
  // The shape revision of the inputs the rows were last projected from.
  uint64_t built_shape_ = 0;
  std::vector<RowSplice> splices_;
  uint64_t splices_into_ = 0;
  friend struct StageSplice;
};

// The display row of an elision's placeholder, counted on the left side.
uint32_t placeholder_row(const PairView& view, size_t range);

struct Stage {
  AlignedStage aligned;
  absolute_map::AbsoluteMapCache map;
  std::unordered_set<FolderAlignId> matching_collapsed;
  size_t seen_folders = 0;
  SortConfig sort;
  bool soft_wrap = true;

  void seed_matching_folder_collapse(const Session& session, const SessionStatuses& statuses);
  bool seed_new_matching_folders(const Session& session, const SessionStatuses& statuses);
  // Works only when the revision or the collapse generation moved since its
  // last run.
  bool reconcile_matching_folder_collapse(const Session& session, const SessionStatuses& statuses,
                                          uint64_t snapshot_revision);
  void swap_sides();

 private:
  std::optional<std::pair<uint64_t, uint64_t>> reconciled_;  // (revision, collapse generation)
};

// A retired file pairing's replacement in its old folder: the first pairing
// there with the same name.
std::optional<FileAlignId> successor_of(const Session& session, FileAlignId pair);
// The pairing that now holds the item's file or folder, when it is another.
std::optional<AlignId> live_successor(const Session& session, SelectionItem item);
// Retired: beyond the table, or no longer among its parent's children.
bool is_retired(const Session& session, FileAlignId pair);
// Identical, or moved with nothing but matching files below it.
bool all_matching(const SessionStatuses& statuses, FolderAlignId folder);

}  // namespace quibra::view::stage
