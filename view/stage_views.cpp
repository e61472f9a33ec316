// The compare stage's inline views: text, hex and image views of the open
// pairs kept, rewrapped or rebuilt each frame, and the fold commands of a
// text pair. Every change to a view advances `views_generation`, which the
// projection key holds.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "base/invariant.h"
#include "base/release.h"
#include "view/stage.h"

namespace quibra::view::stage {

using fold_map::FoldPiece;
using fold_map::FoldRange;
using fold_map::LineSpan;
using fold_map::ScopeTables;
using layer::Bias;
using pair_view::PairContents;
using pair_view::PairViewInputs;
using pair_view::ScopeSource;
using wrap_map::WrapWidth;

namespace {

// retract_fold moves a fold's edge by exactly this many lines at a time and refuses when fewer
// have been revealed at that edge.
constexpr uint32_t kFoldStep = 10;

// Side numbers index two-element arrays, so the fold commands that take one run this check before
// anything else.
void check_side(uint8_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

// The width counts only when both sides of the comparison wrap. Under NoWrap, widths 800 and 900
// are equal, so resizing an unwrapped view causes no rewrap.
bool same_width(const WrapWidth& a, const WrapWidth& b) {
  if (a.kind != b.kind) return false;
  return a.kind == WrapWidth::Kind::NoWrap || a.width == b.width;
}

bool same_widths(const std::array<WrapWidth, 2>& a, const std::array<WrapWidth, 2>& b) {
  return same_width(a[0], b[0]) && same_width(a[1], b[1]);
}

// The count matters in Preview mode alone. Going from 3 to 5 in another mode is no change, so the
// user's folds carry over and no follow starts for it.
bool same_fold(const PairViewInputs& a, ElisionMode mode, uint8_t count) {
  return a.fold_mode == mode && (mode != ElisionMode::Preview || a.fold_count == count);
}

// Highlights are told apart by address, not by content. Those without scopes share the id 0
// whichever object holds them, so swapping one empty result for another does not look like a
// change of scopes.
ScopeSource source_of(const std::shared_ptr<const FileHighlights>& h) {
  if (!h) return {};
  return {true, h->scopes.empty() ? 0 : uint64_t(reinterpret_cast<uintptr_t>(h.get()))};
}

// The spans borrow from the highlights that `in` holds, so they must not outlive it. A side
// without highlights keeps an empty table.
ScopeTables tables_of(const PairSyncInputs& in) {
  ScopeTables t;
  for (size_t s = 0; s < 2; ++s)
    if (in.scopes[s]) t[s] = std::span<const fold_map::Scope>(in.scopes[s]->scopes);
  return t;
}

PairContents contents_of(const PairSyncInputs& in) { return {in.contents[0], in.contents[1]}; }

// Stricter than `follows`: widths and the measure key count too, and the fold count is compared in
// every mode. A view followed elsewhere is taken only on an exact match.
bool same_inputs(const PairViewInputs& a, const PairViewInputs& b) {
  return same_widths(a.widths, b.widths) && a.measure_key == b.measure_key && a.fold_mode == b.fold_mode &&
         a.fold_count == b.fold_count && a.scope_folding == b.scope_folding && a.alignment_id == b.alignment_id &&
         a.revisions == b.revisions && a.scopes == b.scopes;
}

// Whether a follow handed back was made from `view` to `fresh`.
bool made_from(const auto& back, const PairView& view, const PairViewInputs& fresh) {
  // Both ends must match: the inputs aimed for and the view started from. The generation is needed
  // besides the inputs because the user's own folds are not among the compared inputs.
  return same_inputs(back.fresh, fresh) && same_inputs(back.from, view.inputs) &&
         back.from_generation == view.generation;
}

// Fold commands need what a build needs.
bool usable(const PairSyncInputs& in) { return in.alignment && in.measure; }

// Whether a follow left every row as it was: the same layers, change spans
// and region heights, which is all the projection reads of a view.
bool same_rows(const PairView& a, const PairView& b) {
  for (size_t s = 0; s < 2; ++s)
    if (!a.sides[s].fold.shares_with(b.sides[s].fold) || !a.sides[s].wrap.shares_with(b.sides[s].wrap) ||
        !a.sides[s].block.shares_with(b.sides[s].block))
      return false;
  const auto& p = a.profile;
  const auto& q = b.profile;
  return a.region_changes == b.region_changes && p.spans == q.spans && p.changed == q.changed &&
         p.left_only == q.left_only && p.right_only == q.right_only;
}

// A missing alignment counts as one whose deadline was not hit.
bool deadline_hit(const std::shared_ptr<const FileContentAlignRich>& a) { return a && a->deadline_hit; }

}  // namespace

uint32_t placeholder_row(const PairView& view, size_t range) {
  const pair_view::SideView& left = view.sides[0];
  // An empty left side has no line to map, and an index past the ranges has no placeholder. Both
  // give row 0.
  if (left.fold->input_rows() == 0 || range >= view.fold_intent.ranges.size()) return 0;
  const uint32_t line = view.fold_intent.ranges[range].lines[0].start;
  // A range that starts at or past the left side's last line cannot be mapped through the layers.
  // With the tail shown, the view's last row stands in; the test for 0 rows keeps the unsigned
  // subtraction from wrapping.
  if (line >= left.fold->input_rows() && view.tail[0]) return view.row_count() == 0 ? 0 : view.row_count() - 1;
  // Only the left side is mapped, from the range's first line through the fold, wrap and block
  // layers.
  return layer::buffer_to_display(*left.fold, *left.wrap, *left.block, Point{line, 0}, Bias::Left).row;
}

// ---- Views

const PairView* AlignedStage::pair_view(FileAlignId pair) const {
  // The result points into the stage's own map, so it must not be held across a prune that may
  // erase the entry. Null means that the pair has no text view.
  const auto it = pair_views.find(pair);
  return it == pair_views.end() ? nullptr : &it->second;
}

const HexView* AlignedStage::hex_view(FileAlignId pair) const {
  const auto it = hex_views.find(pair);
  return it == hex_views.end() ? nullptr : &it->second;
}

const ImageView* AlignedStage::image_view(FileAlignId pair) const {
  const auto it = image_views.find(pair);
  return it == image_views.end() ? nullptr : &it->second;
}

ImageZoom AlignedStage::image_zoom(FileAlignId pair) const {
  // A missing entry means unzoomed, since set_image_zoom keeps only zooms above 1.
  const auto it = image_zooms.find(pair);
  return it == image_zooms.end() ? ImageZoom{} : it->second;
}

void AlignedStage::set_image_zoom(FileAlignId pair, ImageZoom zoom) {
  // Not above 1 (or not a number): unzoomed.
  if (!(zoom.zoom > 1)) {
    // Dropping the entry, rather than storing 1, also forgets the old centre.
    image_zooms.erase(pair);
    return;
  }
  zoom.zoom = std::min(zoom.zoom, ImageZoom::kMaxZoom);
  // The centre must stay half a visible part away from each edge. At zoom 4 a quarter of the image
  // shows, so lo = 0.125 and hi = 0.875, and a centre of 0.05 becomes 0.125. A zoom above 1 keeps
  // lo below hi, as std::clamp requires.
  const float lo = 0.5f / zoom.zoom, hi = 1 - lo;
  // std::clamp would pass a NaN through, because its comparisons with NaN are false; the middle is
  // used instead.
  const auto clamp = [&](float v) { return std::isnan(v) ? 0.5f : std::clamp(v, lo, hi); };
  zoom.center_x = clamp(zoom.center_x);
  zoom.center_y = clamp(zoom.center_y);
  image_zooms.insert_or_assign(pair, zoom);
}

void AlignedStage::capture_before_change(FileAlignId pair) {
  // Must run while the old rows are still in place. The first capture wins: later changes keep the
  // pending anchor, so several changes in a row are measured from where the content stood before
  // the first.
  if (!pending_content_anchor) pending_content_anchor = capture_content_scroll_anchor(pair);
}

PairView DetachedFollow::run() const {
  // Reads only what detach_follow put in the job and leaves the stage alone. The arguments match
  // those of the follow in sync_pair_view, which is why that function can take this result in
  // place of its own.
  return PairView::follow(before, carry_intent, *inputs.alignment, contents_of(inputs), fresh, *measure,
                          tables_of(inputs));
}

// Reads the measure's key, so `usable(in)` must hold first. The fold mode and count come from the
// stage, the rest from `in`.
PairViewInputs AlignedStage::fresh_inputs(const PairSyncInputs& in) const {
  PairViewInputs fresh;
  fresh.widths = in.widths;
  fresh.measure_key = in.measure->key();
  fresh.fold_mode = fold_mode;
  fresh.fold_count = fold_count;
  fresh.scope_folding = in.scope_folding;
  fresh.alignment_id = in.alignment_id;
  fresh.revisions = in.revisions;
  fresh.scopes = {source_of(in.scopes[0]), source_of(in.scopes[1])};
  return fresh;
}

bool AlignedStage::follows(const PairViewInputs& old, const PairViewInputs& fresh) const {
  // Widths and the measure key are left out on purpose: when they alone differ, the folds and
  // alignment still hold and sync_pair_view only rewraps.
  return old.alignment_id != fresh.alignment_id || old.revisions != fresh.revisions ||
         !same_fold(old, fold_mode, fold_count) || old.scopes != fresh.scopes ||
         old.scope_folding != fresh.scope_folding;
}

std::optional<DetachedFollow> AlignedStage::detach_follow(FileAlignId pair, const PairSyncInputs& in,
                                                          std::shared_ptr<const measure::TextMeasure> measure) const {
  // No value means there is nothing to run elsewhere, not that something failed.
  if (!usable(in) || in.alignment->hold || !measure) return std::nullopt;
  // `fresh` records the key of `in.measure`, but the job measures with `measure`. With different
  // keys, the finished view would claim a measure that its rows were not wrapped with.
  QUIBRA_INVARIANT(measure->key() == in.measure->key(), "a detached follow measures as the view does");
  const auto it = pair_views.find(pair);
  if (it == pair_views.end()) return std::nullopt;
  const PairView& view = it->second;
  PairViewInputs fresh = fresh_inputs(in);
  if (!follows(view.inputs, fresh)) return std::nullopt;
  // A result for this very step is already waiting for the next sync, so the work is not started
  // twice.
  if (const auto done = handed_back_.find(pair); done != handed_back_.end() && made_from(done->second, view, fresh))
    return std::nullopt;
  return DetachedFollow{view, same_fold(view.inputs, fold_mode, fold_count), in, std::move(fresh), std::move(measure)};
}

void AlignedStage::hand_back_follow(FileAlignId pair, const DetachedFollow& job, PairView view) {
  const auto it = pair_views.find(pair);
  // Made from a view the stage no longer shows: of no use. A view no frame
  // takes is let go on the pool: freeing a wrapped 5 MB pair takes the
  // interface thread 5 to 15 ms.
  const auto held = handed_back_.find(pair);
  // The generation and the inputs must both still be those the job began with; a fold command or a
  // sync may have changed the view while the job ran.
  if (it == pair_views.end() || it->second.generation != job.before.generation ||
      !same_inputs(it->second.inputs, job.before.inputs)) {
    if (held != handed_back_.end()) {
      base::release_on_pool(std::move(held->second.view));
      handed_back_.erase(held);
    }
    base::release_on_pool(std::move(view));
    return;
  }
  // The starting inputs, generation and target are stored with the view so that made_from can
  // check them at the next sync. The shown view and `views_generation` do not change here.
  HandedBack back{job.before.inputs, job.before.generation, job.fresh, std::move(view)};
  // A pair holds at most one result, and the newer one replaces the older.
  if (held != handed_back_.end()) {
    base::release_on_pool(std::move(held->second.view));
    held->second = std::move(back);
  } else {
    handed_back_.emplace(pair, std::move(back));
  }
}

void AlignedStage::sync_pair_view(FileAlignId pair, const PairSyncInputs& in) {
  // An alignment on hold leaves the pair as it is: an existing view stays unchanged and a missing
  // one is not built.
  if (!usable(in) || in.alignment->hold) return;
  const FileContentAlignRich& alignment = *in.alignment;
  const PairViewInputs fresh = fresh_inputs(in);

  auto it = pair_views.find(pair);
  if (it != pair_views.end()) {
    // A reference into the view in the map, so everything read through `old` must be read before
    // the exchange below replaces that view.
    const PairViewInputs& old = it->second.inputs;
    if (follows(old, fresh)) {
      capture_before_change(pair);
      const auto done = handed_back_.find(pair);
      PairView next;
      if (done != handed_back_.end() && made_from(done->second, it->second, fresh)) {
        // Followed elsewhere from this very view.
        next = std::move(done->second.view);
        // The entry's view has been moved out, so the entry must not stay to be matched again.
        handed_back_.erase(done);
      } else {
        if (done != handed_back_.end()) {
          base::release_on_pool(std::move(done->second.view));
          handed_back_.erase(done);
        }
        // The user's folds carry over unless the fold settings changed.
        // Rows of an edit of what the view shows (or of the same contents)
        // need no look at every line.
        next = PairView::follow(it->second, same_fold(old, fold_mode, fold_count), alignment, contents_of(in),
                                fresh, *in.measure, tables_of(in));
      }
      // New rows equal to the view's (a full comparison landing on a key's
      // provisional rows) leave the projection as it is; what else is kept
      // by the views' generation is made again.
      const auto kept = pair_alignments.find(pair);
      // Worked out before the exchange and the increment, since it needs the old view and the old
      // generation. The projection can be kept only if it was current up to now; otherwise marking
      // it current would hide an earlier change. The deadline flag must also be equal, even when
      // the rows are.
      const bool projected = built && built->scalars.views_generation == views_generation &&
                             kept != pair_alignments.end() &&
                             deadline_hit(kept->second) == deadline_hit(in.alignment) && same_rows(it->second, next);
      // The view followed from goes on the pool: its thousand fold ranges
      // and region heights are a free each on the interface thread.
      base::release_on_pool(std::exchange(it->second, std::move(next)));
      ++views_generation;
      // Marks the projection as current without rebuilding it: with both generations at 41, the
      // views go to 42 and the projection is stamped 42 as well.
      if (projected) built->scalars.views_generation = views_generation;
    } else if (old.measure_key != fresh.measure_key || !same_widths(old.widths, fresh.widths)) {
      capture_before_change(pair);
      // Only the widths or the measure differ here, so the folds stay and the lines are wrapped
      // anew.
      it->second.rewrap(alignment, contents_of(in), in.widths, *in.measure);
      ++views_generation;
    }
  } else {
    // Folds kept for a pair without a view are used once: they are moved out, the entry is erased,
    // and the new view's own intent holds them from then on.
    std::optional<FoldIntent> carried;
    if (auto c = fold_intents.find(pair); c != fold_intents.end()) {
      carried = std::move(c->second);
      fold_intents.erase(c);
    }
    capture_before_change(pair);
    it = pair_views
             .emplace(pair, PairView::build_with_scopes(alignment, contents_of(in), fresh, *in.measure,
                                                        carried ? &*carried : nullptr, tables_of(in)))
             .first;
    ++views_generation;
  }
  // Stored after the follow above, which compares the deadline flag with that of the alignment
  // kept from the previous sync.
  if (auto& kept = pair_alignments[pair]; kept != in.alignment) kept = in.alignment;

  // The side holding the editing caret shows its end-of-file row.
  const std::array<bool, 2> tail{edit_focus == std::pair{pair, uint8_t{0}}, edit_focus == std::pair{pair, uint8_t{1}}};
  // Comes last because the steps above may have put a new view in place. At most one side is true,
  // as the focus names one pair and one side; once the focus leaves, both are false and the row
  // goes.
  if (tail != it->second.tail) {
    capture_before_change(pair);
    it->second.set_tail(alignment, tail);
    ++views_generation;
  }
}

void AlignedStage::sync_hex_view(FileAlignId pair, const FileContentAlignRich& alignment,
                                 std::array<FileContentRevision, 2> revisions, uint32_t bytes_per_row, bool flag) {
  // Whole groups of 8; the width this comes from may be anything.
  bytes_per_row = std::max<uint32_t>(8, bytes_per_row / 8 * 8);
  // Syncing as hex drops the pair's image view. That alone is a visible change, so the early
  // returns below still advance the generation for it.
  const bool removed = image_views.erase(pair) > 0;
  const auto it = hex_views.find(pair);
  if (it != hex_views.end() && it->second.bytes_per_row == bytes_per_row && it->second.flag == flag &&
      it->second.revisions == revisions && it->second.op_count == alignment.ops.size()) {
    if (removed) ++views_generation;
    return;
  }
  std::optional<HexView> built = HexView::build(alignment, revisions, bytes_per_row, flag);
  // When the build gives nothing, an earlier hex view stays in place.
  if (!built) {
    if (removed) ++views_generation;
    return;
  }
  if (it != hex_views.end() && it->second.bytes_per_row != bytes_per_row) {
    // Hex content rows are row numbers, which mean other bytes now.
    content_selection.retain([&](const RowItem& item) { return item.pair != pair; });
  }
  hex_views.insert_or_assign(pair, std::move(*built));
  ++views_generation;
}

void AlignedStage::sync_image_view(FileAlignId pair, const image_view::ImageViewInputs& in) {
  // The counterpart of sync_hex_view: the hex view goes first, and its removal counts even if the
  // image view is already up to date.
  const bool removed = hex_views.erase(pair) > 0;
  const auto it = image_views.find(pair);
  if (it != image_views.end()) {
    const ImageView& v = it->second;
    if (v.row_height == in.row_height && v.left_image == in.left_image && v.right_image == in.right_image &&
        v.left_size == in.left_size && v.right_size == in.right_size && v.left_fit == in.left_fit &&
        v.right_fit == in.right_fit) {
      if (removed) ++views_generation;
      return;
    }
  }
  image_views.insert_or_assign(pair, ImageView::build(in));
  ++views_generation;
}

void AlignedStage::prune_pair_views() {
  // The calls below only erase, so an unchanged total proves that no view went. Kept alignments
  // and handed-back results are not counted, as dropping them changes nothing on screen.
  const size_t before = pair_views.size() + hex_views.size() + image_views.size();
  const auto closed = [&](const auto& entry) { return !is_expanded(entry.first); };
  std::erase_if(pair_views, closed);
  std::erase_if(pair_alignments, closed);
  std::erase_if(handed_back_, closed);
  std::erase_if(hex_views, closed);
  std::erase_if(image_views, closed);
  if (pair_views.size() + hex_views.size() + image_views.size() != before) ++views_generation;
  if (!search.owners().empty()) search.forget_unless([&](const FileAlignId& pair) { return is_expanded(pair); });
}

std::pair<size_t, size_t> AlignedStage::pair_view_freshness(const CurrentRevision& current) const {
  size_t fresh = 0, stale = 0;
  for (const auto& [pair, view] : pair_views) {
    bool is_stale = false;
    for (uint8_t s = 0; s < 2; ++s) {
      const std::optional<FileContentRevision> now = current(pair, s);
      // A side whose current revision is unknown does not make the pair stale. One outdated side
      // is enough, and a pair with two still counts once.
      is_stale |= now && *now != view.inputs.revisions[s];
    }
    ++(is_stale ? stale : fresh);
  }
  return {fresh, stale};
}

// ---- Fold commands

void AlignedStage::rebuild_view(PairView& view, const PairSyncInputs& in, std::optional<Placeholder> keep) {
  // Needs `usable(in)`. Callers hold the scroll position in one of two ways: they capture a
  // content anchor beforehand, or they pass the placeholder to keep in place.
  view.rebuild_for_intent(*in.alignment, contents_of(in), *in.measure, tables_of(in));
  ++views_generation;
  if (!keep || !roll) return;
  // The rows above the placeholder grew or shrank by d: scroll by d so it
  // stays under the pointer.
  const double d = double(placeholder_row(view, keep->range)) - double(keep->row);
  if (d == 0) return;
  scroll_rows = std::clamp(scroll_rows + d, 0.0, roll->summary().rows);
  // The anchor is taken again from the new position so that the two agree.
  scroll_anchor = aligned::capture_anchor(*roll, scroll_rows);
}

bool AlignedStage::fold_scope(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& in) {
  check_side(side);
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in) || !in.scopes[side]) return false;
  // Only the intent changes here; the rows follow in rebuild_view, so the anchor can still be
  // captured in between.
  if (!it->second.fold_intent.fold_scope(side, in.scopes[side]->scopes, line)) return false;
  capture_before_change(pair);
  rebuild_view(it->second, in, std::nullopt);
  return true;
}

bool AlignedStage::unfold_scope(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& in) {
  check_side(side);
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  FoldIntent& intent = it->second.fold_intent;
  if (intent.scopes.empty()) return false;
  // A fold headed at this line is preferred. Only without one is a fold that hides the line
  // opened.
  std::optional<size_t> index = intent.scope_at_head(side, line);
  if (!index) index = intent.scope_hiding(side, line);
  if (!index) return false;
  capture_before_change(pair);
  intent.remove_scopes({*index});
  rebuild_view(it->second, in, std::nullopt);
  return true;
}

bool AlignedStage::fold_all_scopes(FileAlignId pair, const PairSyncInputs& in) {
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  FoldIntent& intent = it->second.fold_intent;
  bool added = false;
  for (size_t s = 0; s < 2; ++s) {
    if (!in.scopes[s]) continue;
    for (const fold_map::Scope& scope : in.scopes[s]->scopes) {
      // Depths 0 and 1 are folded; deeper scopes get no fold of their own.
      if (scope.depth > 1) continue;
      // Compared by head line on this side, so a scope that is already folded is not added twice,
      // nor are two scopes starting on the same line.
      const bool exists = std::any_of(intent.scopes.begin(), intent.scopes.end(),
                                      [&](const fold_map::ScopeFold& f) { return f.head[s] == scope.start_line; });
      if (exists) continue;
      fold_map::ScopeFold fold;
      fold.head[s] = scope.start_line;
      intent.scopes.push_back(fold);
      added = true;
    }
  }
  if (!added) return false;
  capture_before_change(pair);
  rebuild_view(it->second, in, std::nullopt);  // resolves the new folds' bodies
  return true;
}

bool AlignedStage::unfold_all_scopes(FileAlignId pair, const PairSyncInputs& in) {
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in) || it->second.fold_intent.scopes.empty()) return false;
  capture_before_change(pair);
  it->second.fold_intent.scopes.clear();
  rebuild_view(it->second, in, std::nullopt);
  return true;
}

bool AlignedStage::extend_fold(FileAlignId pair, size_t range, int edge, const PairSyncInputs& in) {
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  PairView& view = it->second;
  if (range >= view.fold_intent.ranges.size()) return false;
  // The row must be read before `extend` moves the range's lines, or there would be no old
  // position to scroll from.
  const Placeholder before{range, placeholder_row(view, range)};
  const int r = view.fold_intent.extend(range, edge, fold_mode, fold_count);
  // Result 2 means that nothing is to be redrawn, 1 that the whole range opens, and any other that
  // the narrowed range needs a rebuild.
  if (r == 2) return false;
  if (r == 1) {
    // Too short for a step: the whole range shows, where its placeholder was.
    view.set_folded(range, false, *in.alignment, contents_of(in), *in.measure, tables_of(in));
    // set_folded works on the view directly and bypasses rebuild_view, so the generation has to be
    // advanced here.
    ++views_generation;
    return true;
  }
  rebuild_view(view, in, before);
  return true;
}

bool AlignedStage::retract_fold(FileAlignId pair, size_t range, int edge, const PairSyncInputs& in) {
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  PairView& view = it->second;
  if (range >= view.fold_intent.ranges.size()) return false;
  FoldRange& r = view.fold_intent.ranges[range];
  // Edge 2 leaves the choice to the code, which tries the top first: with 10 lines revealed at the
  // top and 30 at the bottom, the top is folded back.
  if (edge == 2) {
    if (r.revealed_top >= kFoldStep) {
      edge = 0;
    } else if (r.revealed_bottom >= kFoldStep) {
      edge = 1;
    } else {
      return false;
    }
  }
  if (!r.active || (edge != 0 && edge != 1)) return false;
  const Placeholder before{range, placeholder_row(view, range)};
  if (edge == 0) {
    if (r.revealed_top < kFoldStep) return false;
    // Both sides move by the same step, which keeps their spans in line with each other. With a
    // start of 50 and 20 lines revealed, the fold now starts at 40 and 10 remain revealed.
    for (LineSpan& span : r.lines) span.start -= kFoldStep;
    r.revealed_top -= kFoldStep;
  } else {
    if (r.revealed_bottom < kFoldStep) return false;
    // At the bottom the fold grows forwards instead: an end of 80 becomes 90.
    for (LineSpan& span : r.lines) span.end += kFoldStep;
    r.revealed_bottom -= kFoldStep;
  }
  rebuild_view(view, in, before);
  return true;
}

bool AlignedStage::reveal_fold_piece(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& in) {
  check_side(side);
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  PairView& view = it->second;
  FoldIntent& intent = view.fold_intent;
  // Held by value so that it outlives the list walked in the loop.
  std::optional<FoldPiece> piece;
  for (const FoldPiece& p : intent.active_folds()) {
    // A piece is found by its exact first line on the given side. One with no lines on that side
    // cannot match there.
    if (!p.lines[side].empty() && p.lines[side].start == line) {
      piece = p;
      break;
    }
  }
  if (!piece) return false;
  // The kind decides what `index` refers to: a scope fold here, a fold range further down.
  if (piece->kind == FoldPiece::Kind::ScopeBody) {
    capture_before_change(pair);
    intent.remove_scopes({piece->index});
    rebuild_view(view, in, std::nullopt);
    return true;
  }
  const FoldRange& range = intent.ranges[piece->index];
  if (range.opened.empty() && range.kept_lines.empty() && intent.scopes.empty()) {
    // One piece over the whole range: spliced into the layers in place.
    capture_before_change(pair);
    view.set_folded(piece->index, false, *in.alignment, contents_of(in), *in.measure, tables_of(in));
    ++views_generation;
    return true;
  }
  if (intent.reveal_piece(side, line, fold_mode, fold_count) == 2) return false;
  capture_before_change(pair);
  rebuild_view(view, in, std::nullopt);
  return true;
}

bool AlignedStage::reveal_fold_window(FileAlignId pair, uint8_t side, uint32_t line, const PairSyncInputs& in) {
  check_side(side);
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  PairView& view = it->second;
  FoldIntent& intent = view.fold_intent;
  // A line can be hidden by several scope folds and by a fold range at once, so all of these
  // scopes are removed before the range is opened around the line.
  const std::vector<size_t> hiding = intent.scopes_hiding(side, line);
  const size_t n = hiding.size();
  if (n > 0) intent.remove_scopes(hiding);
  bool changed = n > 0;
  // Either step counts as a change: if the range yields nothing but scopes were removed, the view
  // must still be rebuilt.
  if (const std::optional<size_t> k = view.fold_index_hiding(side, line))
    changed |= intent.reveal_window(*k, side, line, fold_mode, fold_count) != 2;
  if (!changed) return false;
  capture_before_change(pair);
  rebuild_view(view, in, std::nullopt);
  return true;
}

bool AlignedStage::dismiss_lines(FileAlignId pair, uint8_t side, uint32_t start, uint32_t end,
                                 const PairSyncInputs& in) {
  check_side(side);
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return false;
  // The lines are picked on one side, and the alignment's ops give the spans to hide on both.
  const auto spans = fold_map::aligned_elision(in.alignment->ops, side, LineSpan{start, end});
  if (spans[0].empty() && spans[1].empty()) return false;
  capture_before_change(pair);
  for (size_t s = 0; s < 2; ++s)
    for (const LineSpan& span : spans[s]) it->second.fold_intent.elide(s, span.start, span.end);
  rebuild_view(it->second, in, std::nullopt);
  // This clears the selection in every pair, not just in this one.
  content_selection.clear();
  return true;
}

size_t AlignedStage::restore_pair_lines(FileAlignId pair, const PairSyncInputs& in) {
  auto it = pair_views.find(pair);
  if (it == pair_views.end() || !usable(in)) return 0;
  auto& dismissed = it->second.fold_intent.dismissed;
  size_t n = 0;
  // Both sides are added up: 3 lines dismissed on the left and 5 on the right return 8. The sum is
  // taken before the lists are cleared, and 0 means that nothing was restored.
  for (const auto& side : dismissed)
    for (const LineSpan& span : side) n += span.len();
  if (n == 0) return 0;
  capture_before_change(pair);
  dismissed[0].clear();
  dismissed[1].clear();
  rebuild_view(it->second, in, std::nullopt);
  return n;
}

}  // namespace quibra::view::stage
