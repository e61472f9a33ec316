/*
 * Keeps the rows of the aligned compare view, and what hangs on them (scroll position, selection,
 * captions, region offsets), in step with a session. Methods that change the rows' inputs raise a
 * generation, drop the key or edit the open pairs; `sync_roll` compares these with the key the
 * rows were built for. On a difference it first tries to take over a snapshot of the same shape,
 * then to splice opened pairs or grown items, and only then walks the session. Rows, id index and
 * key must agree, so selections are reconciled and the scroll anchor restored after the rows
 * change.
 */
#include "view/stage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/invariant.h"
#include "view/aligned_splice.h"

namespace quibra::view::stage {

using core::model::Align;
using core::model::FileId;
using core::model::PairStatus;

namespace {

size_t side_index(SideId side) { return side.value == 0 ? 0 : 1; }

// Where a run member counts when collapsing: a folder at itself, a file at
// its parent, a region at its file's parent.
std::optional<FolderAlignId> home_of(const Session& s, AlignId id) {
  if (const auto* f = std::get_if<FolderAlignId>(&id.value)) {
    if (f->index() >= s.folder_aligns.size()) return std::nullopt;
    return *f;
  }
  if (const auto* f = std::get_if<FileAlignId>(&id.value)) {
    if (f->index() >= s.file_aligns.size()) return std::nullopt;
    return s.file_align(*f).parent;
  }
  const auto r = std::get<RegionAlignId>(id.value);
  if (r.index() >= s.region_aligns.size()) return std::nullopt;
  const FileAlignId f = s.region_aligns[r.index()].file;
  return f.index() < s.file_aligns.size() ? s.file_align(f).parent : std::nullopt;
}

// The folder pair above an item, where opening its ancestors starts.
std::optional<FolderAlignId> parent_of(const Session& s, AlignId id) {
  // Differs from `home_of` for folders only: a folder's home is itself, but opening the way to it
  // starts one level up, so a collapsed folder is not opened by revealing its own row.
  if (const auto* f = std::get_if<FolderAlignId>(&id.value))
    return f->index() < s.folder_aligns.size() ? s.folder_align(*f).parent : std::nullopt;
  return home_of(s, id);
}

// Climbs from the member's home to the top, so a file directly in `folder` counts as below it, and
// the folder's own id does too. A member without a home is below nothing.
bool at_or_below(const Session& s, AlignId member, FolderAlignId folder) {
  for (std::optional<FolderAlignId> at = home_of(s, member); at; at = s.folder_align(*at).parent)
    if (*at == folder) return true;
  return false;
}

bool is_ghost(const Session& s, AlignId id) {
  if (const auto* f = std::get_if<FolderAlignId>(&id.value))
    return f->index() < s.folder_aligns.size() && s.folder_align(*f).ghost;
  if (const auto* f = std::get_if<FileAlignId>(&id.value))
    return f->index() < s.file_aligns.size() && s.file_align(*f).ghost;
  return false;
}

// A file pairing's name: its left file's, else its right file's.
std::optional<std::string_view> pair_name(const Session& s, FileAlignId pair) {
  const auto& fa = s.file_align(pair);
  for (size_t side = 0; side < 2; ++side)
    if (fa.sides[side]) return std::string_view(s.sides[side].file(*fa.sides[side]).name_bytes());
  return std::nullopt;
}

template <class Id>
bool sorted_contains(const std::vector<Id>& v, Id id) {
  return std::binary_search(v.begin(), v.end(), id);
}

}  // namespace

// The projection's walk and its splices. `Inputs` are a walk's inputs under
// the stage's options, with the tables they borrow.
struct StageSplice {
  // `pi` holds pointers to the two members before it, and a callback that refers to the stage and
  // the session, so an Inputs is filled in place and must neither move nor outlive them while a
  // walk uses it.
  struct Inputs {
    std::unordered_map<RegionAlignId, RollHeights> heights;
    std::unordered_set<FileAlignId> open;
    aligned::ProjectInputs pi;
  };
  static void fill(const AlignedStage& stage, const StageInputs& in, Inputs& out);
  // Serves a change of open pairs alone: the other parts of the key must be equal. True means that
  // the rows, the index and the key are up to date; false means that nothing was changed.
  static bool splice_expanded(AlignedStage& stage, const StageInputs& in);
  // Notes items the rows gain: pairs new to the narrowing, folders opened.
  static void note_grown(AlignedStage& stage, std::array<uint64_t, 2> before, std::span<const AlignId> items);
  static bool splice_grown(AlignedStage& stage, const StageInputs& in);
  // A snapshot that changed only file facts keeps the rows as they are.
  static bool take_facts(AlignedStage& stage, const StageInputs& in);
  // A walk that differs from the rows shown only in the content rows below
  // some headers (a pair's comparison landed, a view's rows changed) is
  // taken as a splice of those rows. False: apply the walk.
  static bool take_walk(AlignedStage& stage, const StageInputs& in, Projection& walk);
  static void finish(AlignedStage& stage, const StageInputs& in, const std::optional<RowAnchor>& anchor,
                     const AlignedRoll& old);
  // Keeps a splice's record for those who follow the rows by it.
  static void keep(AlignedStage& stage, std::vector<RowSplice> log);
  // The text the top row shows, when the anchor lies in an open text pair's
  // content and no view change captured it already.
  static std::optional<ContentScrollAnchor> text_at_anchor(AlignedStage& stage, const std::optional<RowAnchor>& anchor);
  // A pair compared again (an edit, a save) brings its content rows under
  // new ids, which the row anchor cannot find: the text stays on top.
  static void keep_text_if_lost(AlignedStage& stage, const std::optional<RowAnchor>& anchor,
                                const std::optional<ContentScrollAnchor>& text);
};

// ---- Module functions

bool all_matching(const SessionStatuses& statuses, FolderAlignId folder) {
  // A moved folder counts as matching when its summary finds no difference, no lone item and no
  // moved item inside it: with different 0 and moved 1 the answer is no. Statuses that do not
  // reach the index answer no, so a folder without a status is not taken for equal.
  const size_t i = folder.index();
  if (i >= statuses.folders.size()) return false;
  const PairStatus st = statuses.folders[i];
  if (st == PairStatus::Identical) return true;
  if (st != PairStatus::Moved || i >= statuses.summaries.size()) return false;
  const auto& s = statuses.summaries[i];
  return s.different == 0 && s.left_only == 0 && s.right_only == 0 && s.left_only_folders == 0 &&
         s.right_only_folders == 0 && s.moved == 0 && s.moved_folders == 0;
}

// A pair has retired when its parent's list of files no longer names it, although its row in the
// table is still there. An index past the table counts as retired too; a pair without a parent has
// no list to be missing from and counts as live.
bool is_retired(const Session& session, FileAlignId pair) {
  if (pair.index() >= session.file_aligns.size()) return true;
  const auto& fa = session.file_align(pair);
  if (!fa.parent) return false;
  const auto& siblings = session.folder_align(*fa.parent).files;
  return std::find(siblings.begin(), siblings.end(), pair) == siblings.end();
}

// Looks for the pair's name among the files its parent lists now. The pair's own table row gives
// the name and the parent, so both must still be readable there; a pair that is still listed finds
// the first sibling of its name, possibly itself.
std::optional<FileAlignId> successor_of(const Session& session, FileAlignId pair) {
  if (pair.index() >= session.file_aligns.size()) return std::nullopt;
  const std::optional<std::string_view> name = pair_name(session, pair);
  const auto& fa = session.file_align(pair);
  if (!name || !fa.parent) return std::nullopt;
  for (FileAlignId f : session.folder_align(*fa.parent).files)
    if (pair_name(session, f) == name) return f;
  return std::nullopt;
}

// Asks which pairing now holds the item's file or folder, starting with the side the selection is
// on and trying the other only when that side is absent or has no holder. If the holder is the
// item's own pairing there is no successor, and the search stops there without trying the other
// side. Regions have none.
std::optional<AlignId> live_successor(const Session& session, SelectionItem item) {
  const size_t own = side_index(item.side);
  const auto holder = [&](const auto& sides, const auto& index_of, auto self) -> std::optional<std::optional<AlignId>> {
    for (const size_t s : {own, 1 - own}) {
      if (!sides[s]) continue;
      const auto& index = index_of[s];
      if (sides[s]->index() >= index.size() || !index[sides[s]->index()]) continue;
      const auto h = *index[sides[s]->index()];
      if (h == self) return std::optional<AlignId>{};
      return std::optional<AlignId>{AlignId{h}};
    }
    return std::nullopt;
  };
  std::optional<std::optional<AlignId>> found;
  if (const auto* f = std::get_if<FileAlignId>(&item.align.value)) {
    if (f->index() >= session.file_aligns.size()) return std::nullopt;
    found = holder(session.file_align(*f).sides, session.file_align_of, *f);
  } else if (const auto* d = std::get_if<FolderAlignId>(&item.align.value)) {
    if (d->index() >= session.folder_aligns.size()) return std::nullopt;
    found = holder(session.folder_align(*d).sides, session.folder_align_of, *d);
  }
  return found ? *found : std::nullopt;
}

// ---- RollKey

bool RollKey::Scalars::operator==(const Scalars& o) const {
  return snapshot_revision == o.snapshot_revision && collapse_generation == o.collapse_generation &&
         views_generation == o.views_generation && details_generation == o.details_generation &&
         runs_generation == o.runs_generation && dismissed_generation == o.dismissed_generation &&
         narrowing_generation == o.narrowing_generation && header_scale == o.header_scale &&
         matching_mode == o.matching_mode && (matching_mode != 1 || matching_context == o.matching_context) &&
         sort == o.sort && list_layout == o.list_layout && root == o.root && lone == o.lone && metrics == o.metrics;
}

// Anything that can change the rows has to be in this key or in the list of open pairs, or
// `sync_roll` keeps showing old rows. Sets such as the collapsed folders stand in it as a
// generation, which whoever changes the set has to raise.
RollKey::Scalars AlignedStage::scalars_for(const StageInputs& in) const {
  RollKey::Scalars k;
  k.root = root;
  k.lone = lone;
  if (in.metrics) k.metrics = in.metrics->key();
  k.snapshot_revision = in.snapshot_revision;
  k.collapse_generation = collapse_generation;
  k.views_generation = views_generation;
  k.details_generation = details.generation;
  k.runs_generation = runs_generation;
  k.dismissed_generation = dismissed_generation;
  k.narrowing_generation = narrowing_generation;
  k.header_scale = header_scale;
  k.matching_mode = matching_mode;
  k.matching_context = matching_context;
  k.sort = in.sort.bytes();
  k.list_layout = list_layout;
  return k;
}

RollKey AlignedStage::built_for(const StageInputs& in) const { return {scalars_for(in), expanded_sorted_}; }

// ---- Projection cycle

void AlignedStage::set_root(std::optional<FolderAlignId> new_root, std::optional<AlignId> new_lone) {
  // Dropping `built` makes the next `sync_roll` walk: without it neither the splices nor
  // `take_walk` apply. The old rows stay until then, so the scroll position can still be captured
  // from them.
  if (new_root == root && new_lone == lone) return;
  root = new_root;
  lone = new_lone;
  built.reset();
}

// The anchor is only stored here; its place in the rows is worked out after the walk that the
// dropped key forces.
void AlignedStage::set_restore_anchor(RowAnchor anchor) {
  scroll_anchor = anchor;
  built.reset();
}

// Does nothing before the first rows exist. NaN has to go first, because clamp would pass it
// through; the rest is held between 0 and the total height, so -3 becomes 0. The anchor is taken
// at the new position, so later rebuilds follow this row and not the number.
void AlignedStage::set_scroll_rows(double rows) {
  if (!roll) return;
  if (std::isnan(rows)) rows = 0;
  scroll_rows = std::clamp(rows, 0.0, roll->summary().rows);
  scroll_anchor = aligned::capture_anchor(*roll, scroll_rows);
}

// A revealed run is remembered by its first member, and another sort order may give runs other
// first members. Runs therefore close again when the order changes, and the raised generation puts
// that into the key. This has to run while `built` still holds the old sort.
void AlignedStage::drop_revealed_runs_on_sort_change(const StageInputs& in) {
  if (built && built->scalars.sort != in.sort.bytes() && !revealed_runs.empty()) {
    revealed_runs.clear();
    ++runs_generation;
  }
}

void AlignedStage::sync_roll(const StageInputs& in) {
  drop_revealed_runs_on_sort_change(in);
  // The key is compared in place: a frame without a change allocates nothing.
  if (built && roll && built->scalars == scalars_for(in) && built->expanded == expanded_sorted_) {
    restore_pending_content_anchor();
    return;
  }
  if (StageSplice::take_facts(*this, in)) return;
  // Both anchors are taken from the old rows, before a splice or walk replaces them: a set anchor
  // wins over one read off the scroll position, and the text is remembered in case the row itself
  // cannot be found again.
  std::optional<RowAnchor> anchor = scroll_anchor;
  if (!anchor && roll) anchor = aligned::capture_anchor(*roll, scroll_rows);
  const std::optional<ContentScrollAnchor> text = StageSplice::text_at_anchor(*this, anchor);
  if (StageSplice::splice_expanded(*this, in) || StageSplice::splice_grown(*this, in))
    return StageSplice::keep_text_if_lost(*this, anchor, text);
  std::optional<AlignedRoll> old = roll;
  Projection walk = project(in);
  // `take_walk` moves from `walk` only once it is sure to succeed, so after a false the projection
  // is still whole and can be applied.
  if (!StageSplice::take_walk(*this, in, walk)) apply_projection(std::move(walk), *in.session);
  if (anchor) {
    QUIBRA_INVARIANT(roll.has_value(), kJustBuilt);
    const std::optional<double> at =
        aligned::restore_anchor_nearest(*roll, old ? &*old : nullptr, *in.session, *anchor);
    if (at) {
      scroll_rows = *at;
      // The anchor is taken again at the place found, so that it names a row of the new rows even
      // when the old one was gone; if none can be captured, the old anchor stays for a later try.
      const std::optional<RowAnchor> kept = aligned::capture_anchor(*roll, *at);
      scroll_anchor = kept ? kept : anchor;
    } else {
      scroll_rows = std::min(scroll_rows, roll->summary().rows);
    }
  }
  built = built_for(in);
  built_shape_ = in.shape_revision;
  restore_pending_content_anchor();
  StageSplice::keep_text_if_lost(*this, anchor, text);
}

std::optional<ContentScrollAnchor> StageSplice::text_at_anchor(AlignedStage& st, const std::optional<RowAnchor>& anchor) {
  if (st.pending_content_anchor || !anchor || !st.roll) return std::nullopt;
  const auto* region = std::get_if<RegionAlignId>(&anchor->id.value);
  if (!region) return std::nullopt;
  const auto place = st.region_places.find(*region);
  if (place == st.region_places.end() || !st.is_expanded(place->second.first)) return std::nullopt;
  const std::optional<double> y = aligned::restore_anchor(*st.roll, st.index_, *anchor);
  if (!y) return std::nullopt;
  // The capture works from the stage's scroll position, so the position is set to the anchor's for
  // the call and put back right after. Without that, a set anchor that differs from `scroll_rows`
  // would yield the text of another place.
  const double scroll = std::exchange(st.scroll_rows, *y);
  std::optional<ContentScrollAnchor> text = st.capture_content_scroll_anchor(place->second.first);
  st.scroll_rows = scroll;
  return text;
}

void StageSplice::keep_text_if_lost(AlignedStage& st, const std::optional<RowAnchor>& anchor,
                                    const std::optional<ContentScrollAnchor>& text) {
  // Acts only when the row anchor is really lost. If the anchor is found in the new rows, the
  // position set from it stands; a pair that has been closed meanwhile has no text to return to.
  if (!text || !anchor || !st.roll || !st.is_expanded(text->pair)) return;
  if (aligned::restore_anchor(*st.roll, st.index_, *anchor)) return;
  st.restore_content_scroll_anchor(*text);
}

bool StageSplice::take_facts(AlignedStage& st, const StageInputs& in) {
  if (!st.built || !st.roll || !st.grown_.empty()) return false;
  if (in.shape_revision == 0 || in.shape_revision != st.built_shape_) return false;
  // Sizes and times order the rows under these sorts; details print them.
  if (in.sort.key == sort::SortKey::Size || in.sort.key == sort::SortKey::Modified) return false;
  if (st.details.all || !st.details.toggled.empty()) return false;
  if (st.built->expanded != st.expanded_sorted_) return false;
  // A snapshot is taken over only if the key differs in its revision alone: the expected key is
  // the current one with the old revision put back, so a folder collapsed in the same frame fails
  // the comparison and leads to a rebuild. Grown items and changed open pairs were turned away
  // above.
  RollKey::Scalars expected = st.scalars_for(in);
  expected.snapshot_revision = st.built->scalars.snapshot_revision;
  if (!(st.built->scalars == expected)) return false;
  st.built->scalars.snapshot_revision = in.snapshot_revision;
  // The walk's index is of an equal roll over the same pairings; the basis
  // now names the new session, so later splices go on from it.
  if (st.basis_)
    st.basis_ = std::make_shared<const aligned::SpliceBasis>(
        aligned::SpliceBasis{in.roll, in.session, st.basis_->index, st.basis_->budget_left});
  ++st.taken_over;
  st.restore_pending_content_anchor();
  return true;
}

namespace {

template <class Map>
bool same_captions(const Map& a, const Map& b) {
  // Equal sizes plus every key of `a` found in `b` make the key sets equal. Texts count as the
  // same when the pointers are equal, which also covers two nulls, or when both point to equal
  // text; one null against a text is a difference.
  if (a.size() != b.size()) return false;
  for (const auto& [id, text] : a) {
    const auto it = b.find(id);
    if (it == b.end()) return false;
    if (text != it->second && (!text || !it->second || *text != *it->second)) return false;
  }
  return true;
}

// At most this many pairs opened or closed at once are spliced; more are
// walked. The same bound holds for pairs whose content rows a snapshot
// changed.
constexpr size_t kMostSplicedPairs = 16;

}  // namespace

bool StageSplice::take_walk(AlignedStage& st, const StageInputs& in, Projection& walk) {
  // Without rows built for a key (a new root, a restore, swapped sides) the
  // walk is applied as it is.
  if (!st.built || !st.roll || !walk.basis) return false;
  // The splice carries content rows only, so anything else that the walk yields must equal what
  // the stage holds. A differing width, hidden count, run or caption would be lost, and the walk
  // is applied instead.
  if (walk.widest != st.widest || walk.hidden_folders != st.hidden_counts[0] ||
      walk.hidden_files != st.hidden_counts[1] || walk.runs != st.runs ||
      !same_captions(walk.left_paths, st.left_paths) || !same_captions(walk.right_paths, st.right_paths) ||
      !same_captions(walk.moved_captions, st.moved_captions))
    return false;
  struct Change {
    RowSplice splice;
    // The id index addresses rows by entries, the splice by item position, and the two differ once
    // an earlier row counts for anything but one entry.
    uint64_t entry = 0;
    std::vector<Align> removed;
  };
  std::vector<Change> changes;
  // Headers pair up one to one; the content rows between two of them are
  // one pair's, compared as a run.
  auto was = st.roll->cursor(), now = walk.roll.cursor();
  const auto at_content = [](const auto& c) {
    return !c.at_end() && c.item()->kind == core::model::AlignKind::Content;
  };
  // Walks both rolls in step. Suppose the rows are header A with 3 content rows and header B, and
  // the walk gives A with 5: A matches A, the runs of 3 and 5 become one change at index 1, and B
  // matches B. Positions are those of the new roll, so applying the changes from first to last
  // puts each where it belongs.
  while (!was.at_end() || !now.at_end()) {
    if (at_content(was) || at_content(now)) {
      Change c{RowSplice{now.index(), now.start().rows, 0, 0, {}}, now.start().entries, {}};
      for (; at_content(was); was.next()) {
        c.removed.push_back(*was.item());
        c.splice.removed_rows += was.item()->rows;
      }
      for (; at_content(now); now.next()) c.splice.inserted.push_back(*now.item());
      if (c.removed == c.splice.inserted) continue;
      if (changes.size() == kMostSplicedPairs) return false;
      c.splice.removed = c.removed.size();
      changes.push_back(std::move(c));
      continue;
    }
    if (was.at_end() || now.at_end() || !(*was.item() == *now.item())) return false;
    was.next();
    now.next();
  }

  // The same rows: applied as a walk, as the key asked for.
  if (changes.empty()) return false;
  const Session& session = *in.session;
  st.basis_ = std::move(walk.basis);
  st.grown_.clear();
  // A change that keeps its row count moves no other row's index entry; one
  // that moves them walks the index's tables, and then indexing the rows
  // from the first change on may be cheaper.
  const AlignedRoll old = std::move(*st.roll);
  st.roll = std::move(walk.roll);
  const auto entries = [](std::span<const Align> rows) {
    uint64_t n = 0;
    for (const Align& row : rows) n += row.entries;
    return n;
  };
  size_t moving = 0;
  for (const Change& c : changes) moving += entries(c.removed) != entries(c.splice.inserted);
  // With 1,000 slots and two moving changes, splicing counts as 2,000 and is chosen only if more
  // entries than that, old and new together, lie from the first change on. Up to that change both
  // rolls are alike, so one entry offset serves for both.
  const uint64_t first = changes.front().entry;
  const uint64_t rows_to_index = old.summary().entries - first + st.roll->summary().entries - first;
  if (moving == 0 || moving * st.index_.slots() < rows_to_index) {
    for (const Change& c : changes) st.index_.splice(uint32_t(c.entry), c.removed, c.splice.inserted);
  } else {
    st.index_.reindex(old, *st.roll, changes.front().splice.at);
  }
  ++st.projections;
  ++st.spliced;
  st.reconcile_after_rows(session);
  std::vector<RowSplice> log;
  log.reserve(changes.size());
  for (Change& c : changes) log.push_back(std::move(c.splice));
  keep(st, std::move(log));
  return true;
}

void AlignedStage::restore_pending_content_anchor() {
  if (!pending_content_anchor) return;
  const ContentScrollAnchor anchor = *pending_content_anchor;
  pending_content_anchor.reset();
  restore_content_scroll_anchor(anchor);
}

void StageSplice::fill(const AlignedStage& stage, const StageInputs& in, Inputs& out) {
  const Session& session = *in.session;
  auto& heights = out.heights;
  const auto regions_of = [&](FileAlignId pair) -> std::span<const RegionAlignId> {
    if (pair.index() >= session.file_aligns.size()) return {};
    return session.file_align(pair).regions;
  };
  // Later views replace earlier ones: text, then image, then hex.
  const auto take = [&](FileAlignId pair, const std::vector<RollHeights>& changes) {
    const auto regions = regions_of(pair);
    // A view computed for another snapshot may have a different number of regions; its heights are
    // then left out instead of being put on the wrong regions.
    if (changes.size() != regions.size()) return;
    for (size_t k = 0; k < regions.size(); ++k) heights[regions[k]] = changes[k];
  };
  for (const auto& [pair, view] : stage.pair_views) take(pair, view.region_changes);
  for (const auto& [pair, view] : stage.image_views)
    if (const auto regions = regions_of(pair); regions.size() == 1) heights[regions[0]] = view.amounts;
  for (const auto& [pair, view] : stage.hex_views)
    // The published rows are already 16 bytes wide.
    if (view.bytes_per_row != core::rich::kHexRowBytes || view.flag) take(pair, view.region_changes);
  out.open = std::unordered_set<FileAlignId>(stage.expanded_.begin(), stage.expanded_.end());
  aligned::ProjectInputs& pi = out.pi;
  pi.session = in.session;
  pi.statuses = in.statuses;
  pi.root = stage.root;
  pi.lone = stage.lone;
  pi.kept_files = in.kept_files;
  pi.revealed_runs = &stage.revealed_runs;
  pi.matching_mode = static_cast<matching_items::MatchingMode>(stage.matching_mode);
  pi.matching_context = stage.matching_context;
  pi.collapsed = &stage.collapsed;
  pi.region_heights = &heights;
  pi.dismissed = &stage.dismissed;
  pi.header_metrics = in.metrics ? &*in.metrics : nullptr;
  pi.narrowing = stage.narrowing ? &*stage.narrowing : nullptr;
  pi.sort = in.sort;
  pi.content_pairs = &out.open;
  const SessionStatuses* statuses = in.statuses;
  pi.detail_lines = [&stage, &session, statuses](AlignId id, uint16_t depth, const NaturalRowMetrics& metrics,
                                                 uint64_t& remaining) -> aligned::DetailLayout {
    if (!statuses) return {};
    const auto blocks = stage.detail_blocks(session, *statuses, id);
    if (!blocks) return {};
    return aligned::detail_layout(*blocks, depth, metrics, remaining);
  };
  // The key keeps a NaN (so every frame projects, until the interface sets a
  // number); the rows are scaled by one meanwhile.
  pi.header_scale = std::isnan(stage.header_scale) ? 1.0f : stage.header_scale;
  pi.list_layout = stage.list_layout;
  pi.basis = stage.basis_;
}

namespace {

// A splice's record holds a copy of the rows it inserted until the next
// one; above this many (opening a folder of a million files) none is kept,
// and those who follow the rows walk them as after a full projection.
constexpr size_t kMostKeptSpliceRows = size_t(1) << 16;

}  // namespace

void StageSplice::keep(AlignedStage& st, std::vector<RowSplice> log) {
  // Must run after `projections` was raised: the record is stamped with that number, and whoever
  // follows the rows can tell by it whether the record leads to the rows at hand. The old record
  // goes even when the new one is too large to keep, so none is left that could be applied twice.
  size_t rows = 0;
  for (const RowSplice& c : log) rows += c.inserted.size();
  st.splices_.clear();
  if (rows > kMostKeptSpliceRows) return;  // `splices_into_` stays behind
  st.splices_ = std::move(log);
  st.splices_into_ = st.projections;
}

bool StageSplice::splice_expanded(AlignedStage& st, const StageInputs& in) {
  if (!st.built || !st.roll || !st.basis_ || !st.grown_.empty()) return false;
  // The basis must index this very input and session, or ids and positions would refer to other
  // tables; with an equal key the open pairs are then the only part that can differ.
  if (!st.basis_->indexes(in.roll, *in.session) || !(st.built->scalars == st.scalars_for(in))) return false;
  std::vector<FileAlignId> changed;
  // Both lists are sorted, as the algorithm requires. Built {2, 5} against {5, 9} now gives {2,
  // 9}: 2 was closed and 9 opened, and the loop tells which by asking `is_expanded`.
  std::set_symmetric_difference(st.built->expanded.begin(), st.built->expanded.end(), st.expanded_sorted_.begin(),
                                st.expanded_sorted_.end(), std::back_inserter(changed));
  if (changed.empty() || changed.size() > kMostSplicedPairs) return false;
  // An identical pair opened or closed among matching runs moves the runs
  // around it: only a walk knows where they now fall.
  if (st.matching_mode != 0)
    for (const FileAlignId pair : changed)
      if (pair.index() < in.statuses->files.size() &&
          in.statuses->files[pair.index()] == PairStatus::Identical)
        return false;

  Inputs inputs;
  fill(st, in, inputs);
  const std::optional<RowAnchor> anchor =
      st.scroll_anchor ? st.scroll_anchor : aligned::capture_anchor(*st.roll, st.scroll_rows);
  const AlignedRoll old = *st.roll;
  AlignedRoll rows = *st.roll;
  std::vector<RowSplice> log;
  for (const FileAlignId pair : changed) {
    const AlignId id = AlignId::file(pair);
    // Only a pair with a header row of its own has content below it; a run
    // row stands for its first member.
    const std::optional<uint32_t> at = st.index_.find(id);
    // A pair hidden by a collapsed folder, say, has no header here and needs no rows; it is
    // skipped, yet the key still takes in its new state at the end.
    if (!at || st.runs.contains(id)) continue;
    auto c = rows.cursor();
    // Seeks by entries, since that is what the id index returns; with the bias to the right the
    // cursor stops on the item that starts at the offset and not on the one that ends there.
    c.seek(RollHeights::by_entries, *at, base::Bias::Right);
    QUIBRA_INVARIANT(!c.at_end() && c.item()->align_id() == id, "the id index points at the pair's header");
    const uint64_t header = c.index();
    const uint32_t below = *at + c.item()->entries;
    std::vector<Align> removed;
    c.next();
    RowSplice change{header + 1, c.start().rows, 0, 0, {}};
    for (; !c.at_end() && c.item()->kind == core::model::AlignKind::Content; c.next()) {
      removed.push_back(*c.item());
      change.removed_rows += c.item()->rows;
    }
    std::vector<Align> inserted =
        st.is_expanded(pair) ? aligned::content_rows(*st.basis_, inputs.pi, pair) : std::vector<Align>{};
    if (removed.empty() && inserted.empty()) continue;
    // The index is spliced inside the loop together with `rows`, because the next pair is looked
    // up in it: inserting rows that count 20 entries moves the headers after them by 20.
    rows = rows.splice(header + 1, header + 1 + removed.size(), AlignedRoll::from_items(inserted));
    st.index_.splice(below, removed, inserted);
    change.removed = removed.size();
    change.inserted = std::move(inserted);
    log.push_back(std::move(change));
  }
  st.roll = std::move(rows);
  finish(st, in, anchor, old);
  keep(st, std::move(log));
  return true;
}

// Keeps the range of generations that the noted items explain. Growth from (4, 7) to (5, 7)
// followed by growth from (5, 7) to (6, 8) joins into (4, 7) to (6, 8); a gap in between sets the
// start to values no counter reaches in practice, so that `splice_grown` refuses.
void StageSplice::note_grown(AlignedStage& st, std::array<uint64_t, 2> before, std::span<const AlignId> items) {
  // A change of anything else since the last noted growth leaves a walk to
  // the next projection.
  if (st.grown_.empty())
    st.grown_from_ = before;
  else if (st.grown_to_ != before)
    st.grown_from_ = {UINT64_MAX, UINT64_MAX};
  st.grown_.insert(st.grown_.end(), items.begin(), items.end());
  st.grown_to_ = {st.narrowing_generation, st.collapse_generation};
}

bool StageSplice::splice_grown(AlignedStage& st, const StageInputs& in) {
  if (st.grown_.empty() || !st.built || !st.roll || !st.basis_ || st.list_layout) return false;
  // The noted items explain the counters only up to `grown_to_`; a later change by another route
  // leaves that behind and rules the splice out.
  if (st.grown_to_ != std::array<uint64_t, 2>{st.narrowing_generation, st.collapse_generation}) return false;
  if (!st.basis_->indexes(in.roll, *in.session) || st.built->expanded != st.expanded_sorted_) return false;
  RollKey::Scalars expected = st.scalars_for(in);
  // The current key with its two generations set back to where the growth began must be the built
  // key, which shows that nothing in the key but the growth has changed since.
  expected.narrowing_generation = st.grown_from_[0];
  expected.collapse_generation = st.grown_from_[1];
  if (!(st.built->scalars == expected)) return false;

  const Session& session = *in.session;
  Inputs inputs;
  fill(st, in, inputs);
  const FolderAlignId top = st.root.value_or(session.root_align().id);
  // Without runs of matching items a child's rows depend on nothing but its
  // own subtree, so a new one is inserted where the walk puts it.
  const bool runs_possible = st.matching_mode != 0 && !st.narrowing;
  // Measured headers stay as a walk measures them only while the measure
  // budget lasts: a splice that would spend it all leaves the rows to a walk.
  const bool measured = in.metrics.has_value();
  uint64_t budget = st.basis_->budget_left;
  if (measured && budget == 0) return false;

  // An item below another grown one comes with that one's rows.
  const std::unordered_set<AlignId> grown(st.grown_.begin(), st.grown_.end());
  // Looks only at ancestors, so an item does not exclude itself. When folder a and its child b
  // were both opened, the subtree of a is projected with b already open, and splicing b on its own
  // would insert its rows twice.
  const auto inside_grown = [&](AlignId item) {
    for (auto at = parent_of(session, item); at; at = session.folder_align(*at).parent)
      if (grown.contains(AlignId::folder(*at))) return true;
    return false;
  };
  struct Change {
    uint64_t at = 0;
    double top = 0;
    std::vector<Align> removed;
    std::vector<Align> inserted;
  };
  std::vector<Change> changes;
  AlignedRoll rows = *st.roll;
  aligned::Subtree all;
  all.widest = st.widest;
  for (const AlignId item : st.grown_) {
    if (inside_grown(item)) continue;
    const std::optional<FolderAlignId> parent = parent_of(session, item);
    const std::optional<uint16_t> depth = aligned::depth_below_root(session, top, item);
    if (!parent || !depth) continue;
    const bool shown = st.index_.find(item).has_value();
    if (shown) {
      // A folder opened since: its header row gives way to its subtree. A
      // run row stands for its first member and stays.
      if (st.runs.contains(item) || item.tag() != 0) continue;
    } else if (runs_possible || (*parent != top && (!st.index_.find(AlignId::folder(*parent)) ||
                                                    st.collapsed.contains(*parent)))) {
      // Hidden, or below a folder the rows do not show open.
      continue;
    }
    std::optional<aligned::Subtree> sub = aligned::project_subtree(*st.basis_, inputs.pi, *parent, item, *depth, budget);
    if (!sub || (measured && sub->budget_left == 0)) return false;  // nothing changed yet: a walk instead
    budget = sub->budget_left;
    all.widest = std::max(all.widest, sub->widest);
    all.runs.merge(sub->runs);
    all.moved_captions.merge(sub->moved_captions);
    all.hidden_folders += sub->hidden_folders;
    all.hidden_files += sub->hidden_files;
    Change c;
    c.at = aligned::insertion_index(rows, inputs.pi, item);
    if (shown) {
      // Collapsed until now: the header alone.
      QUIBRA_INVARIANT(c.at > 0, "a shown folder's header is before its place");
      // `insertion_index` gives the place after the header already shown; one step back lands on
      // the header itself. If the subtree there is longer than that one row, the folder was not
      // collapsed in these rows, and a walk has to build them anew.
      --c.at;
      if (aligned::subtree_end(rows, inputs.pi, item) != c.at + 1) return false;
      c.removed.push_back(*rows.at(c.at));
    }
    c.inserted = std::move(sub->rows);
    if (c.removed.empty() && c.inserted.empty()) continue;
    {
      auto place = rows.cursor();
      place.seek_index(c.at);
      c.top = place.start().rows;
    }
    rows = rows.splice(c.at, c.at + c.removed.size(), AlignedRoll::from_items(c.inserted));
    changes.push_back(std::move(c));
  }

  const std::optional<RowAnchor> anchor =
      st.scroll_anchor ? st.scroll_anchor : aligned::capture_anchor(*st.roll, st.scroll_rows);
  const AlignedRoll old = *st.roll;
  // Up to this line the work was done on copies, so a refusal above leaves the stage as it was.
  st.roll = std::move(rows);
  // Each move of the index's entries walks its tables, whose length is the
  // session's ids; a narrowed roll is far shorter, so most often its rows
  // from the first change on are indexed again in place. The rows before
  // the first change are the same in both rolls: a scan finds files mostly
  // in the rows' order, so that is most of them.
  uint64_t first = UINT64_MAX;
  for (const Change& c : changes) first = std::min(first, c.at);
  uint64_t rows_to_index = 0;
  if (!changes.empty()) {
    auto was = old.cursor();
    was.seek_index(first);
    rows_to_index = uint64_t(old.summary().entries - was.start().entries) + st.roll->summary().entries -
                    was.start().entries;
  }
  if (changes.size() <= 4 && changes.size() * st.index_.slots() < rows_to_index) {
    for (const Change& c : changes) {
      auto cursor = st.roll->cursor();
      cursor.seek_index(c.at);
      st.index_.splice(cursor.start().entries, c.removed, c.inserted);
    }
  } else if (!changes.empty()) {
    st.index_.reindex(old, *st.roll, first);
  }
  st.widest = all.widest;
  // Adds instead of replacing, since the rest of the rows stays. `merge` leaves an id that is
  // already present as it is.
  st.runs.merge(all.runs);
  st.moved_captions.merge(all.moved_captions);
  st.hidden_counts[0] += all.hidden_folders;
  st.hidden_counts[1] += all.hidden_files;
  // A new basis object, as the old one is shared and constant; only the budget differs, so that
  // later splices do not spend the same part again.
  st.basis_ = std::make_shared<const aligned::SpliceBasis>(
      aligned::SpliceBasis{st.basis_->input, st.basis_->session, st.basis_->index, budget});
  st.grown_.clear();
  // Headers came in here, so the order has changed; splicing content rows below unchanged headers
  // does not raise this counter.
  ++st.order_generation;
  finish(st, in, anchor, old);
  std::vector<RowSplice> log;
  for (Change& c : changes) {
    RowSplice& r = log.emplace_back(RowSplice{c.at, c.top, c.removed.size(), 0, std::move(c.inserted)});
    for (const Align& row : c.removed) r.removed_rows += row.rows;
  }
  keep(st, std::move(log));
  return true;
}

// What a projection does after its rows changed, for spliced rows.
void StageSplice::finish(AlignedStage& st, const StageInputs& in, const std::optional<RowAnchor>& anchor,
                         const AlignedRoll& old) {
  const Session& session = *in.session;
  ++st.projections;
  ++st.spliced;
  st.reconcile_after_rows(session);
  if (anchor) {
    std::optional<double> at = aligned::restore_anchor(*st.roll, st.index_, *anchor);
    if (!at) at = aligned::restore_anchor_nearest(*st.roll, &old, session, *anchor);
    if (at) {
      st.scroll_rows = *at;
      const std::optional<RowAnchor> kept = aligned::capture_anchor(*st.roll, *at);
      st.scroll_anchor = kept ? kept : anchor;
    } else {
      st.scroll_rows = std::min(st.scroll_rows, st.roll->summary().rows);
    }
  }
  st.built = st.built_for(in);
  st.built_shape_ = in.shape_revision;
  st.restore_pending_content_anchor();
}

Projection AlignedStage::project(const StageInputs& in) const {
  StageSplice::Inputs inputs;
  StageSplice::fill(*this, in, inputs);
  return aligned::project(in.roll, inputs.pi);
}

void AlignedStage::apply_projection(Projection p, const Session& session) {
  widest = p.widest;
  ++projections;
  ++order_generation;
  runs = std::move(p.runs);
  left_paths = std::move(p.left_paths);
  right_paths = std::move(p.right_paths);
  moved_captions = std::move(p.moved_captions);
  hidden_counts = {p.hidden_folders, p.hidden_files};
  roll = std::move(p.roll);
  // The index is built from the roll just stored, and both must be in place before reconciling,
  // which looks selected ids up in the index. Noted growth is dropped, as the walk has covered it.
  index_ = IndexById::of(*roll);
  basis_ = std::move(p.basis);
  grown_.clear();
  reconcile_after_rows(session);
}

void AlignedStage::reconcile_after_rows(const Session& session) {
  // Offsets run through the regions of a pair: changes of 3, 5 and 2 rows put them at 0, 3 and 8,
  // the coordinates of the view's profile. A view whose count does not fit the session's regions
  // gets no places, so a lookup finds nothing rather than a wrong line.
  region_places.clear();
  const auto place = [&](FileAlignId pair, const std::vector<RollHeights>& changes) {
    if (pair.index() >= session.file_aligns.size()) return;
    const auto& regions = session.file_align(pair).regions;
    if (changes.size() != regions.size()) return;
    double offset = 0;
    for (size_t k = 0; k < regions.size(); ++k) {
      region_places[regions[k]] = {pair, offset};
      offset += changes[k].rows;
    }
  };
  for (const auto& [pair, view] : pair_views) place(pair, view.region_changes);
  for (const auto& [pair, view] : hex_views)
    if (!pair_views.contains(pair)) place(pair, view.region_changes);
  reconcile_selection(session);
  reconcile_content_selection();
}

const AlignedRoll& AlignedStage::projected_roll() const {
  QUIBRA_INVARIANT(roll.has_value(), kNoRollYet);
  return *roll;
}

void AlignedStage::reconcile_selection(const Session& session) {
  if (!roll || (row_selection.items.empty() && !row_selection.focus)) return;
  const auto live = [&](AlignId id) { return index_.find(id).has_value(); };
  // Selected items whose row is gone move to the pairing that now holds their file or folder, if
  // that pairing has a row; the others drop out. The remap has to come first, since `retain` would
  // remove the items before a successor was looked for.
  row_selection.remap([&](const SelectionItem& item) -> std::optional<SelectionItem> {
    if (live(item.align)) return std::nullopt;
    const std::optional<AlignId> next = live_successor(session, item);
    if (next && live(*next)) return SelectionItem{*next, item.side};
    return std::nullopt;
  });
  const std::optional<SelectionItem> had = row_selection.focus;
  row_selection.retain([&](const SelectionItem& item) { return live(item.align); });
  focus_index.reset();
  if (!had || row_selection.focus || row_selection.items.empty()) return;
  // The earliest by id, on the old focus's side when one is there.
  std::optional<SelectionItem> pick;
  for (const SelectionItem& item : row_selection.items) {
    // With the old focus on side 1, an item with id 9 on side 1 beats one with id 2 on side 0; ids
    // decide only when both or neither are on the focus's side.
    const auto better = [&](const SelectionItem& a, const SelectionItem& b) {
      const bool sa = a.side == had->side, sb = b.side == had->side;
      if (sa != sb) return sa;
      return std::pair(a.align, a.side.value) < std::pair(b.align, b.side.value);
    };
    if (!pick || better(item, *pick)) pick = item;
  }
  row_selection.focus = pick;
}

void AlignedStage::reconcile_content_selection() {
  content_selection.retain([&](const RowItem& item) { return sorted_contains(expanded_sorted_, item.pair); });
}

// ---- Expansion and matching items

bool AlignedStage::is_expanded(FileAlignId pair) const { return sorted_contains(expanded_sorted_, pair); }

void AlignedStage::set_expanded_order(std::vector<FileAlignId> order) {
  // Two copies of one set: `expanded_` in the caller's order, the other sorted for binary search
  // and for comparing with the key. They must hold the same ids, so both are written together.
  expanded_ = std::move(order);
  expanded_sorted_ = expanded_;
  std::sort(expanded_sorted_.begin(), expanded_sorted_.end());
}

void AlignedStage::toggle_expanded(FileAlignId pair) {
  const auto it = std::find(expanded_.begin(), expanded_.end(), pair);
  // Both positions are found before either list changes. A pair newly opened goes to the front of
  // the opening order and to its sorted place in the other list; no generation is raised, because
  // `sync_roll` compares the sorted list itself.
  const auto at = std::lower_bound(expanded_sorted_.begin(), expanded_sorted_.end(), pair);
  if (it != expanded_.end()) {
    expanded_.erase(it);
    expanded_sorted_.erase(at);
  } else {
    expanded_.insert(expanded_.begin(), pair);
    expanded_sorted_.insert(at, pair);
  }
  reconcile_content_selection();
}

void AlignedStage::set_matching_items(uint8_t mode, uint8_t context) {
  // A new context in a mode other than 1 is not even stored, as the key ignores it there.
  // Otherwise revealed runs are forgotten, because the new setting may cut the runs differently.
  if (mode == matching_mode && (context == matching_context || mode != 1)) return;
  matching_mode = mode;
  matching_context = context;
  revealed_runs.clear();
  ++runs_generation;
}

std::optional<MatchingRun> AlignedStage::matching_run(AlignId id) const {
  const auto it = runs.find(id);
  if (it == runs.end()) return std::nullopt;
  return it->second;
}

void AlignedStage::reveal_run(AlignId first_member) {
  if (revealed_runs.insert(first_member).second) ++runs_generation;
}

// ---- Details, captions, changes

void AlignedStage::toggle_details(AlignId id) { details.toggle(id); }

void AlignedStage::set_details_all(bool all) { details.set_all(all); }

std::optional<std::array<std::optional<item_details::DetailBlock>, 2>> AlignedStage::detail_blocks(
    const Session& session, const SessionStatuses& statuses, AlignId id) const {
  if (!details.shows(id)) return std::nullopt;
  std::vector<item_details::Honest> notes;
  if (const auto* f = std::get_if<FileAlignId>(&id.value); f && pair_views.contains(*f)) {
    const auto it = pair_alignments.find(*f);
    if (it != pair_alignments.end() && it->second && it->second->deadline_hit)
      notes.push_back(item_details::Honest::DiffDeadline);
  }
  return aligned::detail_blocks(session, statuses, id, notes);
}

std::array<Caption, 2> AlignedStage::header_captions(const Session& session, AlignId id) const {
  std::array<Caption, 2> out;
  if (const auto* f = std::get_if<FileAlignId>(&id.value);
      f && list_layout && f->index() < session.file_aligns.size()) {
    if (const auto parent = session.file_align(*f).parent) {
      if (const auto l = left_paths.find(*parent); l != left_paths.end()) out[0] = l->second;
      const auto r = right_paths.find(*parent);
      out[1] = r != right_paths.end() ? r->second : out[0];
    }
  }
  // A moved caption replaces the path, on the right for a ghost row and on the left otherwise; the
  // other side keeps its path.
  if (const auto m = moved_captions.find(id); m != moved_captions.end()) out[is_ghost(session, id) ? 1 : 0] = m->second;
  return out;
}

std::optional<RollHeights> AlignedStage::placed_changes(RegionAlignId region, double from, double to) const {
  const auto place = region_places.find(region);
  if (place == region_places.end()) return std::nullopt;
  // The profile counts rows across the whole pair, so the region's offset is added to both ends: 1
  // to 4 in a region placed at 8 becomes 9 to 12.
  const auto& [pair, offset] = place->second;
  if (const auto view = pair_views.find(pair); view != pair_views.end())
    return view->second.profile.between(from + offset, to + offset);
  if (const auto view = hex_views.find(pair); view != hex_views.end())
    return view->second.profile.between(from + offset, to + offset);
  return std::nullopt;
}

void AlignedStage::swap_sides() {
  // The intents are lifted out of the views before these are cleared and kept by pair, while the
  // views themselves are dropped, since their rows describe the sides as they were.
  std::unordered_map<FileAlignId, FoldIntent> carried;
  for (auto& [pair, view] : pair_views) {
    FoldIntent intent = std::move(view.fold_intent);
    // Every per-side part changes sides, or dismissed lines would hide lines
    // of the other file.
    for (auto& r : intent.ranges) std::swap(r.lines[0], r.lines[1]);
    std::swap(intent.dismissed[0], intent.dismissed[1]);
    for (auto& s : intent.scopes) {
      std::swap(s.head[0], s.head[1]);
      std::swap(s.body[0], s.body[1]);
    }
    carried.emplace(pair, std::move(intent));
  }
  fold_intents = std::move(carried);
  pair_views.clear();
  pair_alignments.clear();
  image_views.clear();
  hex_views.clear();
  // Hits are per side: found again from scratch on the swapped sides.
  search.forget_all();
  ++views_generation;
  built.reset();
}

// ---- Folder collapse, narrowing and re-pairing

void AlignedStage::toggle_folder_collapse(FolderAlignId folder, const StageInputs& in) {
  const Session& session = *in.session;
  drop_revealed_runs_on_sort_change(in);
  const std::array<uint64_t, 2> before{narrowing_generation, collapse_generation};
  const bool opening = collapsed.erase(folder) > 0;
  if (!opening) {
    collapsed.insert(folder);
    if (std::erase_if(revealed_runs, [&](AlignId m) { return at_or_below(session, m, folder); }) > 0)
      ++runs_generation;
  }
  ++collapse_generation;
  if (opening) {
    const AlignId id = AlignId::folder(folder);
    StageSplice::note_grown(*this, before, std::span(&id, 1));
    if (StageSplice::splice_grown(*this, in)) return;
  }
  std::optional<RowAnchor> anchor = scroll_anchor;
  if (!anchor && roll) anchor = aligned::capture_anchor(*roll, scroll_rows);
  const std::optional<AlignedRoll> old = roll;
  apply_projection(project(in), session);
  built = built_for(in);
  built_shape_ = in.shape_revision;
  QUIBRA_INVARIANT(roll.has_value(), kJustProjected);
  const double total = roll->summary().rows;
  if (anchor) {
    if (const auto at = aligned::restore_anchor(*roll, index_, *anchor)) {
      scroll_rows = std::clamp(*at, 0.0, total);
      scroll_anchor = anchor;
      return;
    }
    // The row went into the folder just collapsed: the nearest survivor
    // rather than whatever now lies at the old position.
    if (const auto at = aligned::restore_anchor_nearest(*roll, old ? &*old : nullptr, session, *anchor)) {
      scroll_rows = std::clamp(*at, 0.0, total);
      scroll_anchor = aligned::capture_anchor(*roll, scroll_rows);
      return;
    }
  }
  scroll_rows = std::min(scroll_rows, total);
  scroll_anchor = aligned::capture_anchor(*roll, scroll_rows);
}

bool AlignedStage::expand_ancestors_of(const Session& session, AlignId item) {
  const std::array<uint64_t, 2> before{narrowing_generation, collapse_generation};
  std::vector<AlignId> opened;
  for (std::optional<FolderAlignId> at = parent_of(session, item); at; at = session.folder_align(*at).parent) {
    if (root && *at == *root) break;
    if (collapsed.erase(*at)) opened.push_back(AlignId::folder(*at));
  }
  if (opened.empty()) return false;
  ++collapse_generation;
  StageSplice::note_grown(*this, before, opened);
  return true;
}

void AlignedStage::set_file_hits(std::shared_ptr<const FileHits> fresh, const Session& session) {
  if (fresh == hits) return;
  if (fresh && hits && *fresh == *hits) {
    hits = std::move(fresh);  // the same value: next frame's check is the pointer
    return;
  }
  hits = std::move(fresh);
  found_sequence_.clear();
  if (hits) {
    found_sequence_.reserve(hits->size());
    for (const auto& [pair, _] : *hits) found_sequence_.push_back(pair);
  }
  ++hits_generation;
  sync_only(session);
}

void AlignedStage::file_hits_grew(std::span<const FileAlignId> entered, const Session& session) {
  // Expects `hits` to hold the entered pairs already: this method does not add them there, and
  // `sync_only` builds the narrowing from that map.
  if (!hits) return;
  found_sequence_.insert(found_sequence_.end(), entered.begin(), entered.end());
  ++hits_generation;
  if (!narrowing || !narrow_to_hits || narrowed_expanded_ != expanded_sorted_) {
    sync_only(session);
    return;
  }
  // The narrowing already holds every earlier hit: only the new pairs and
  // the folders above them join, and only folders new to it are opened.
  // The topmost item new to it on each path is noted, for the next
  // projection to splice in; a change of anything else since the last such
  // growth leaves a walk to that projection.
  const std::array<uint64_t, 2> before{narrowing_generation, collapse_generation};
  std::vector<AlignId> tops;
  const FolderAlignId shown = root.value_or(session.root_align().id);
  bool changed = false, opened = false;
  for (const FileAlignId f : entered) {
    std::optional<AlignId> top;  // below the view's root
    bool below = true;
    if (narrowing->files.insert(f)) {
      changed = true;
      top = AlignId::file(f);
    }
    // The climb stops at the first folder already in the narrowing, whose ancestors are in it as
    // well. With folder a known, a hit in a/b/c adds c and b and notes b, the topmost new one,
    // whose subtree brings the file along. From the shown root upwards folders are still added but
    // no longer noted.
    for (auto parent = session.file_align(f).parent; parent && narrowing->folders.insert(*parent);
         parent = session.folder_align(*parent).parent) {
      changed = true;
      if (*parent == shown) below = false;
      if (below) top = AlignId::folder(*parent);
      if (collapsed.erase(*parent)) opened = true;
    }
    if (top) tops.push_back(*top);
  }
  if (opened) ++collapse_generation;
  if (changed) ++narrowing_generation;
  StageSplice::note_grown(*this, before, tops);
}

std::optional<SideHits> AlignedStage::file_hits(FileAlignId pair) const {
  if (!hits) return std::nullopt;
  const auto it = hits->find(pair);
  if (it == hits->end()) return std::nullopt;
  return it->second;
}

std::vector<FileAlignId> AlignedStage::found_files() const {
  if (!hits) return {};
  return found_sequence_;
}

void AlignedStage::set_narrowing(bool on, const Session& session) {
  if (on == narrow_to_hits) return;
  narrow_to_hits = on;
  sync_only(session);
}

void AlignedStage::sync_only(const Session& session) {
  std::optional<OnlyFiles> fresh;
  if (hits && narrow_to_hits) {
    // Open pairs belong to the narrowing even without a hit, so a search does not hide a pair that
    // is open on the stage.
    std::vector<FileAlignId> pairs = expanded_;
    for (const auto& [pair, _] : *hits) pairs.push_back(pair);
    fresh = OnlyFiles::of(session, pairs);
  }
  // Noted even when nothing else changes, for `file_hits_grew` to tell whether the pairs open now
  // are those the narrowing was made from.
  narrowed_expanded_ = expanded_sorted_;
  if (!fresh && !narrowing) return;
  if (fresh && narrowing && fresh->files == narrowing->files && fresh->folders == narrowing->folders) return;
  if (fresh) {
    // Open the way to each hit, but only through folders new to the narrowing.
    const size_t opened = std::erase_if(collapsed, [&](FolderAlignId f) {
      return fresh->folders.contains(f) && !(narrowing && narrowing->folders.contains(f));
    });
    if (opened) ++collapse_generation;
  }
  narrowing = std::move(fresh);
  ++narrowing_generation;
}

std::optional<FileAlignId> AlignedStage::lone_file_pair(const Session& session) const {
  FolderAlignId start = root.value_or(session.root_align().id);
  if (lone) {
    if (const auto* f = std::get_if<FileAlignId>(&lone->value)) {
      if (dismissed.contains(*lone)) return std::nullopt;
      return *f;
    }
    const auto* d = std::get_if<FolderAlignId>(&lone->value);
    if (!d) return std::nullopt;
    start = *d;
  }
  std::optional<FileAlignId> candidate;
  // Finds the one file left below `start`: the walk ends at the second file that is not dismissed,
  // without visiting the rest, and a dismissed folder is skipped with all it contains. No file at
  // all gives an empty result too.
  std::vector<FolderAlignId> stack{start};
  while (!stack.empty()) {
    const FolderAlignId f = stack.back();
    stack.pop_back();
    if (dismissed.contains(AlignId::folder(f))) continue;
    const auto& fa = session.folder_align(f);
    for (FileAlignId file : fa.files) {
      if (dismissed.contains(AlignId::file(file))) continue;
      if (candidate) return std::nullopt;
      candidate = file;
    }
    stack.insert(stack.end(), fa.folders.begin(), fa.folders.end());
  }
  return candidate;
}

std::vector<std::pair<FileAlignId, std::optional<FileAlignId>>> AlignedStage::migrate_retired_pairs(
    const Session& session) {
  std::vector<std::pair<FileAlignId, std::optional<FileAlignId>>> out;
  for (FileAlignId p : expanded_)
    if (is_retired(session, p)) out.emplace_back(p, successor_of(session, p));
  if (!out.empty()) {
    // Successors take the place of their predecessors, so the opening order survives: {7, 3} with
    // 3 retired for 8 becomes {7, 8}. If 8 is already open, or there is no successor, 3 is just
    // removed, as a pair may stand in the list only once.
    std::vector<FileAlignId> order = expanded_;
    for (const auto& [old, next] : out) {
      if (next && std::find(order.begin(), order.end(), *next) == order.end()) {
        *std::find(order.begin(), order.end(), old) = *next;
      } else {
        std::erase(order, old);
      }
    }
    set_expanded_order(std::move(order));
  }
  // Collected first and applied afterwards, since erasing and inserting while iterating over the
  // set would upset the iteration. A dismissed pair hands its dismissal to its successor, so the
  // file does not come back into view under a new pairing.
  std::vector<std::pair<AlignId, std::optional<FileAlignId>>> moved;
  for (const AlignId& id : dismissed)
    if (const auto* f = std::get_if<FileAlignId>(&id.value); f && is_retired(session, *f))
      moved.emplace_back(id, successor_of(session, *f));
  for (const auto& [id, next] : moved) {
    dismissed.erase(id);
    if (next) dismissed.insert(AlignId::file(*next));
  }
  if (!moved.empty()) ++dismissed_generation;
  return out;
}

// ---- Row selection and dismissal

void AlignedStage::select_row(SelectionItem item) {
  content_selection.clear();
  row_selection.select_only(item);
  focus_index.reset();
}

void AlignedStage::toggle_row(SelectionItem item) {
  content_selection.clear();
  row_selection.toggle(item);
  focus_index.reset();
}

void AlignedStage::extend_selection_to(SelectionItem item) {
  if (roll && row_selection.anchor) {
    const SelectionItem anchor = *row_selection.anchor;
    // The range needs both ends among the rows. Its members take the anchor's side, even when
    // `item` is on the other one, so a range lies on one side; if an end has no row the call
    // counts as a plain selection.
    const auto i = index_.find(anchor.align), j = index_.find(item.align);
    if (i && j) {
      std::vector<SelectionItem> range;
      for (const AlignId& id : aligned::header_ids_between(*roll, *i, *j)) range.push_back({id, anchor.side});
      row_selection.select_range(range, SelectionItem{item.align, anchor.side});
      focus_index.reset();
      return;
    }
  }
  select_row(item);
}

bool AlignedStage::is_selected(AlignId align, SideId side) const { return row_selection.contains({align, side}); }

void AlignedStage::clear_selection() {
  row_selection.clear();
  focus_index.reset();
}

void AlignedStage::mirror_selection() {
  // Gathered apart before inserting, because adding to the set during its own iteration could
  // invalidate the loop. The originals stay selected, so the result covers both sides.
  std::vector<SelectionItem> other;
  other.reserve(row_selection.items.size());
  for (const SelectionItem& item : row_selection.items)
    other.push_back({item.align, SideId(item.side.value == 0 ? 1 : 0)});
  row_selection.items.insert(other.begin(), other.end());
}

std::optional<SelectionItem> AlignedStage::dismiss_selection() {
  if (row_selection.items.empty()) return std::nullopt;
  std::vector<AlignId> ids;
  ids.reserve(row_selection.items.size());
  for (const SelectionItem& item : row_selection.items) ids.push_back(item.align);
  // Asked before the rows are dismissed, while the selection and the roll still show where they
  // stood; the row found takes the selection and the focus afterwards.
  std::optional<AlignId> next;
  if (roll) next = aligned::next_surviving_row(*roll, ids);
  const SideId side = row_selection.focus ? row_selection.focus->side : SideId(0);
  dismiss_rows(ids);
  row_selection.clear();
  focus_index.reset();
  if (!next) return std::nullopt;
  const SelectionItem focus{*next, side};
  row_selection.select_only(focus);
  return focus;
}

void AlignedStage::dismiss_rows(std::span<const AlignId> ids) {
  bool added = false;
  for (const AlignId& id : ids) added |= dismissed.insert(id).second;
  if (!added) return;
  ++dismissed_generation;
  row_selection.retain([&](const SelectionItem& item) { return !dismissed.contains(item.align); });
  focus_index.reset();
}

size_t AlignedStage::restore_dismissed() {
  const size_t n = dismissed.size();
  if (n == 0) return 0;
  dismissed.clear();
  ++dismissed_generation;
  return n;
}

// ---- Stage

namespace {

// One test for both seeds: all-matching, not the root pairing, something
// inside, and a folder on both sides.
bool seeds(const Session& session, const SessionStatuses& statuses, size_t i) {
  if (i == session.root_align().id.index()) return false;
  const FolderAlignId f(static_cast<uint32_t>(i));
  const auto& fa = session.folder_align(f);
  return fa.sides[0] && fa.sides[1] && (!fa.folders.empty() || !fa.files.empty()) && all_matching(statuses, f);
}

}  // namespace

void Stage::seed_matching_folder_collapse(const Session& session, const SessionStatuses& statuses) {
  seen_folders = session.folder_aligns.size();
  bool any = false;
  for (size_t i = 0; i < seen_folders; ++i) {
    if (!seeds(session, statuses, i)) continue;
    const FolderAlignId f(static_cast<uint32_t>(i));
    matching_collapsed.insert(f);
    any |= aligned.collapsed.insert(f).second;
  }
  if (any) ++aligned.collapse_generation;
}

bool Stage::seed_new_matching_folders(const Session& session, const SessionStatuses& statuses) {
  const size_t n = session.folder_aligns.size();
  // Rests on new folder pairs being appended to the table: indexes below `seen_folders` are not
  // looked at again, so a folder the user has opened is not collapsed a second time here.
  if (seen_folders >= n) return false;
  bool any = false;
  for (size_t i = seen_folders; i < n; ++i) {
    if (!seeds(session, statuses, i)) continue;
    const FolderAlignId f(static_cast<uint32_t>(i));
    matching_collapsed.insert(f);
    any |= aligned.collapsed.insert(f).second;
  }
  seen_folders = n;
  if (any) ++aligned.collapse_generation;
  return any;
}

bool Stage::reconcile_matching_folder_collapse(const Session&, const SessionStatuses& statuses,
                                               uint64_t snapshot_revision) {
  const std::pair<uint64_t, uint64_t> now{snapshot_revision, aligned.collapse_generation};
  // Skips the work when neither the snapshot nor the collapsed set has changed since the last run.
  // The pair is stored at the end with the generation this run may have raised itself, or the next
  // call would repeat the work.
  if (reconciled_ == now) return false;
  std::unordered_set<FolderAlignId> tracked;
  bool opened = false;
  for (FolderAlignId f : matching_collapsed) {
    if (!aligned.collapsed.contains(f)) continue;  // the user opened it: forgotten
    if (all_matching(statuses, f)) {
      tracked.insert(f);
    } else {
      // A tracked folder that no longer matches is opened, whether it was seeded or was collapsed
      // by the user while it matched; one the user collapsed while it differed is not tracked and
      // stays closed.
      aligned.collapsed.erase(f);
      opened = true;
    }
  }
  // Collapsed by the user and matching: tracked from now on.
  for (FolderAlignId f : aligned.collapsed)
    if (all_matching(statuses, f)) tracked.insert(f);
  matching_collapsed = std::move(tracked);
  if (opened) ++aligned.collapse_generation;
  reconciled_ = std::pair{snapshot_revision, aligned.collapse_generation};
  return opened;
}

void Stage::swap_sides() {
  // The cached map was made for the sides before the swap, so an empty cache takes its place.
  aligned.swap_sides();
  map = absolute_map::AbsoluteMapCache{};
}

}  // namespace quibra::view::stage
