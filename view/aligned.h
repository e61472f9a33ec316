#pragma once
// The compare tab's display rows. `project` turns the coordinator's aligned
// roll into the rows one tab shows under its own options (root, sort,
// collapse, dismissal, narrowing, matching runs, list layout, measured
// headers and content heights); the look-ups answer every question about
// those rows: what lies at a position, where an item's row is, which rows a
// range covers, where the headers are, and how to keep the view steady when
// the rows are rebuilt. All pure, on the interface thread.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/compare/roll.h"
#include "view/item_details.h"
#include "view/matching_items.h"
#include "view/roll.h"
#include "view/sort.h"

namespace quibra::view::aligned {

using core::align::SessionStatuses;
using core::model::Align;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::AlignKind;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::RegionAlignId;
using core::model::RollHeights;
using core::model::Session;
using matching_items::MatchingMode;
using matching_items::MatchingRun;
using roll::NaturalRowMetrics;
using sort::SortConfig;

// A set of ids of one kind, one bit per index. The narrowing is tested for
// every child of each folder a walk opens and grows by a few ids a frame: a
// bit test, where a hash look-up was most of a splice.
template <class Id>
class IdBits {
 public:
  bool contains(Id id) const {
    const size_t i = id.index();
    return i / 64 < words_.size() && ((words_[i / 64] >> (i % 64)) & 1) != 0;
  }
  // Whether the id was new.
  bool insert(Id id) {
    const size_t i = id.index(), w = i / 64;
    if (w >= words_.size()) words_.resize(std::max(w + 1, words_.size() + words_.size() / 2), 0);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (words_[w] & bit) return false;
    words_[w] |= bit;
    ++size_;
    return true;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The same ids, however far each has grown.
  bool operator==(const IdBits& o) const {
    if (size_ != o.size_) return false;
    const std::vector<uint64_t>& a = words_.size() <= o.words_.size() ? words_ : o.words_;
    const std::vector<uint64_t>& b = &a == &words_ ? o.words_ : words_;
    return std::equal(a.begin(), a.end(), b.begin()) &&
           std::all_of(b.begin() + ptrdiff_t(a.size()), b.end(), [](uint64_t w) { return w == 0; });
  }

 private:
  std::vector<uint64_t> words_;
  size_t size_ = 0;
};

// Find narrowing: the file pairs with hits and every folder pair above them.
struct OnlyFiles {
  IdBits<FileAlignId> files;
  IdBits<FolderAlignId> folders;

  static OnlyFiles of(const Session& session, std::span<const FileAlignId> pairs);
};

// Lines and width of the details block under a header.
using item_details::DetailLayout;
// (item, depth, metrics, the pass's remaining measure budget).
using DetailLines = std::function<DetailLayout(AlignId, uint16_t, const NaturalRowMetrics&, uint64_t&)>;

// What a walk indexed of its input roll, kept with its rows so that a later
// change of a few items is spliced into them instead of walked again
// (view/aligned_splice.h).
struct SpliceBasis;

// What one projection reads. Everything is borrowed: the caller keeps it
// alive for the call. A null set is an empty one, except `content_pairs`,
// where null keeps every content row.
struct ProjectInputs {
  const Session* session = nullptr;
  const SessionStatuses* statuses = nullptr;
  std::optional<FolderAlignId> root;  // none: the session's root pairing
  std::optional<AlignId> lone;        // only this child of the root
  // Never absorbed into a matching run: unsaved edits (and the open pairs
  // of `content_pairs`).
  const std::unordered_set<FileAlignId>* kept_files = nullptr;
  const std::unordered_set<AlignId>* revealed_runs = nullptr;
  std::optional<MatchingMode> matching_mode;
  uint8_t matching_context = 0;
  const std::unordered_set<FolderAlignId>* collapsed = nullptr;
  const std::unordered_map<RegionAlignId, RollHeights>* region_heights = nullptr;
  const std::unordered_set<AlignId>* dismissed = nullptr;
  const NaturalRowMetrics* header_metrics = nullptr;  // none: every header one line
  const OnlyFiles* narrowing = nullptr;
  std::optional<SortConfig> sort;                                  // none: stored order
  const std::unordered_set<FileAlignId>* content_pairs = nullptr;  // none: all content rows
  DetailLines detail_lines;
  float header_scale = 1.0f;
  bool list_layout = false;
  // An earlier walk's basis: its index is reused when it is of this input.
  std::shared_ptr<const SpliceBasis> basis;
};

using Caption = std::shared_ptr<const std::string>;

struct Projection {
  AlignedRoll roll;
  std::unordered_map<AlignId, MatchingRun> runs;  // by first member
  std::unordered_map<FolderAlignId, Caption> left_paths;
  std::unordered_map<FolderAlignId, Caption> right_paths;  // only where they differ from the left
  std::unordered_map<AlignId, Caption> moved_captions;
  uint32_t hidden_folders = 0;
  uint32_t hidden_files = 0;
  uint64_t visited = 0;
  uint64_t comparisons = 0;
  float widest = 0;
  std::shared_ptr<const SpliceBasis> basis;  // none from the fast path
};

// The names shown in an item's header: its left and right folder or file.
std::array<std::optional<std::string_view>, 2> header_names(const Session& session, AlignId id);

// The rows of `input` under `in`. Without any option that changes rows this
// is `input` itself, shared.
Projection project(const AlignedRoll& input, const ProjectInputs& in);

// Whether `project` would return its input unchanged.
bool is_fast_path(const ProjectInputs& in);

// Whether a walk of `b` reads what a walk of `a` read, under options whose
// sort reads no size or time and with no details shown: the same pairings,
// the same names and parents on both sides, the same overrides and an equal
// aligned roll. File facts (sizes, times, digests) may differ. Chunks the two
// share are not looked into, so a snapshot that changed a few files costs
// the chunks it wrote.
bool same_shape(const Session& a, const Session& b);
// Whether two statuses give the same rows: the same statuses, pending
// counts and folder summaries, byte totals aside.
bool same_statuses(const SessionStatuses& a, const SessionStatuses& b);
// The full walk whatever the options; `project` takes it unless its fast
// path applies.
Projection project_walk(const AlignedRoll& input, const ProjectInputs& in);

// ---- Projecting off the interface thread.

// The owned inputs of one projection, so that it can run on the shared pool
// while the interface keeps drawing the previous rows. `detail_lines` and the
// header metrics' measure, when given, must be safe to call from a pool thread.
struct ProjectRequest {
  uint64_t generation = 0;  // the caller's; handed back with the result
  AlignedRoll input;
  std::shared_ptr<const Session> session;
  std::shared_ptr<const SessionStatuses> statuses;
  std::optional<FolderAlignId> root;
  std::optional<AlignId> lone;
  std::unordered_set<FileAlignId> kept_files;
  std::unordered_set<AlignId> revealed_runs;
  std::optional<MatchingMode> matching_mode;
  uint8_t matching_context = 0;
  std::unordered_set<FolderAlignId> collapsed;
  std::unordered_map<RegionAlignId, RollHeights> region_heights;
  std::unordered_set<AlignId> dismissed;
  std::optional<NaturalRowMetrics> header_metrics;
  std::optional<OnlyFiles> narrowing;
  std::optional<SortConfig> sort;
  std::optional<std::unordered_set<FileAlignId>> content_pairs;
  DetailLines detail_lines;
  float header_scale = 1.0f;
  bool list_layout = false;

  // A view of these inputs, valid while the request lives.
  ProjectInputs inputs() const;
};

struct FinishedProjection {
  uint64_t generation = 0;
  std::shared_ptr<const Projection> projection;
};

// Projects the latest request on the shared pool, one at a time: a request
// made while one runs waits, and a newer one replaces it, so a session that
// publishes often costs one projection at a time and the newest always
// follows. The interface thread only hands requests over and takes results.
class Projector {
 public:
  // `ready` runs on the pool thread after a projection finished.
  explicit Projector(std::function<void()> ready = {});
  // Waits for a projection that is running.
  ~Projector();
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;

  // A request whose projection is its input (the fast path) is finished at once.
  void request(std::shared_ptr<const ProjectRequest> r);
  // The newest projection finished since the last take.
  std::optional<FinishedProjection> take();
  // A projection runs or waits.
  bool busy() const;
  // Returns once no projection runs or waits.
  void wait_idle();

 private:
  struct State;
  static void run(std::shared_ptr<State> state, std::shared_ptr<const ProjectRequest> r);
  std::shared_ptr<State> state_;
};

// ---- Look-ups over a projected roll.

struct PositionedAlign {
  Align row;
  double top = 0;
  bool operator==(const PositionedAlign&) const = default;
};

// The scroll anchor: a row and the scroll position's distance from its top.
struct RowAnchor {
  AlignId id;
  double offset = 0;
  bool operator==(const RowAnchor&) const = default;
};

// Fractions of one scroll-bar bucket showing each kind of difference;
// `modified` counts the differences that are not one-sided.
struct ClassDensity {
  float modified = 0;
  float left_only = 0;
  float right_only = 0;
  bool operator==(const ClassDensity&) const = default;
};
// A bucket `b` rows tall whose top has `above` of each class above it and
// whose bottom has `below`.
ClassDensity density_between(const RollHeights& above, const RollHeights& below, double b);

// The changed, left-only and right-only heights of the stretch [from, to)
// (display rows from the row's top) of one content row; none when unknown.
using RegionChangeSource = std::function<std::optional<RollHeights>(RegionAlignId, double from, double to)>;

// Id to row index, as dense vectors by id value. Built in one pass over a
// projected roll and kept beside it; run rows answer for their first member.
class IndexById {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static IndexById of(const AlignedRoll& roll);
  std::optional<uint32_t> find(AlignId id) const;
  // The rows `removed`, from row index `at` on, were replaced by `inserted`:
  // their ids leave, the rows after them move, the inserted ids enter.
  // Costs one pass over the tables, not over the roll.
  void splice(uint32_t at, std::span<const Align> removed, std::span<const Align> inserted);
  // From the index of `was` to that of `now` in place: only the two rolls'
  // rows are visited, so a small roll of large ids costs its rows, not the
  // tables' length. The rolls' first `from` rows must be the same: only the
  // rows after them are visited.
  void reindex(const AlignedRoll& was, const AlignedRoll& now, uint64_t from = 0);
  // The tables' slots, which a `splice` that moves rows walks.
  size_t slots() const { return by_tag_[0].size() + by_tag_[1].size() + by_tag_[2].size(); }

 private:
  std::array<std::vector<uint32_t>, 3> by_tag_;
};

bool is_content(const Align& row);

std::optional<double> locate(const AlignedRoll& roll, AlignId id);
std::optional<std::pair<double, double>> locate_span(const AlignedRoll& roll, AlignId id);
std::optional<uint32_t> index_of(const AlignedRoll& roll, AlignId id);
std::optional<double> locate(const AlignedRoll& roll, const IndexById& index, AlignId id);
std::optional<std::pair<double, double>> locate_span(const AlignedRoll& roll, const IndexById& index, AlignId id);
std::optional<uint32_t> index_of(const IndexById& index, AlignId id);

// (row index, top) of the row at position y, clamped into the rows.
std::optional<std::pair<uint32_t, double>> entry_at_row(const AlignedRoll& roll, double y);
std::optional<Align> entry_at_index(const AlignedRoll& roll, uint32_t index);
std::optional<double> top_of_index(const AlignedRoll& roll, uint32_t index);
std::vector<PositionedAlign> entries_in_range(const AlignedRoll& roll, double start, double end);

std::optional<uint32_t> step_header(const AlignedRoll& roll, uint32_t index, int step);
std::optional<uint32_t> header_near_row(const AlignedRoll& roll, double y);
std::vector<AlignId> header_ids_between(const AlignedRoll& roll, uint32_t a, uint32_t b);
std::optional<AlignId> next_surviving_row(const AlignedRoll& roll, std::span<const AlignId> removed);

std::optional<RowAnchor> capture_anchor(const AlignedRoll& roll, double y);
std::optional<double> restore_anchor(const AlignedRoll& roll, const RowAnchor& anchor);
std::optional<double> restore_anchor(const AlignedRoll& roll, const IndexById& index, const RowAnchor& anchor);
// After a re-projection lost the anchor's row: the first row inside a lost
// folder pair, else the nearest survivor of the old order.
std::optional<double> restore_anchor_nearest(const AlignedRoll& roll, const AlignedRoll* old_roll,
                                             const Session& session, const RowAnchor& anchor);

// The summed heights above y; of the row holding y, the part above y.
RollHeights class_heights_up_to(const AlignedRoll& roll, const RegionChangeSource& source, double y);
std::vector<ClassDensity> placed_buckets(const AlignedRoll& roll, uint32_t n, const RegionChangeSource& source,
                                         double span);

// ---- Details blocks of a compare row.

// Each side's block, the other side as counterpart; both none for a Region
// id and for an absent side. An identical file pair whose two files do not
// both hold a digest is noted as hash pending, before `extra`.
std::array<std::optional<item_details::DetailBlock>, 2> detail_blocks(const Session& session,
                                                                      const SessionStatuses& statuses, AlignId id,
                                                                      std::span<const item_details::Honest> extra = {});
// The larger line count and the larger width of the two blocks; an absent
// block counts (0, 0).
DetailLayout detail_layout(const std::array<std::optional<item_details::DetailBlock>, 2>& blocks, uint16_t depth,
                           const NaturalRowMetrics& metrics, uint64_t& remaining);

}  // namespace quibra::view::aligned
