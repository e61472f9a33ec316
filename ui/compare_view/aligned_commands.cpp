// What changes what a compare tab's view shows: scrolling, opening pairs
// and folders, folds, and bringing things into view. Each command works on
// the tab's state, asks for a frame when something changed, and leaves the
// final clamping of the scroll positions to the next frame.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ui/frame/ui_root.h"
#include "view/pair_view.h"
#include "ui/shell/typography.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_pair_rows.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/smooth_scroll.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using namespace aligned_view;
using core::coordinator::snapshot::SessionSnapshot;

namespace {

// The latest snapshot's model, when it has one.
struct Latest {
  // Owns what the raw pointer below points into, so a Latest has to stay in scope for as long as
  // its model is read.
  std::shared_ptr<const SessionSnapshot> snapshot;
  const core::coordinator::snapshot::LoadProgress::Ready* ready = nullptr;
  // Callers dereference both session and statuses without further checks, so this test must come
  // first.
  explicit operator bool() const { return ready && ready->session && ready->statuses; }
};

// Reads the handle's snapshot once, so a command works on one consistent state even if a newer
// snapshot arrives meanwhile. A tab without a handle gives a value that tests false.
Latest latest(const CompareTabState& s) {
  Latest l;
  if (!s.handle) return l;
  l.snapshot = s.handle->snapshot();
  l.ready = l.snapshot->load.ready();
  return l;
}

// Brings the stage's projected roll in line with the given snapshot. It must run before row totals
// or spans are read from the roll, and needs a Latest that tested true.
void sync_projection(CompareTabState& s, const Latest& l, const view::roll::NaturalRowMetrics& metrics) {
  const core::model::Session& session = *l.ready->session;
  const std::set<FileAlignId> dirty = l.snapshot->dirty_pairs(session);
  // The inputs borrow this local set and the session, so they must not be kept beyond this call.
  const std::unordered_set<FileAlignId> kept(dirty.begin(), dirty.end());
  view::stage::StageInputs in;
  in.roll = session.roll;
  in.session = &session;
  in.statuses = l.ready->statuses.get();
  in.kept_files = &kept;
  in.sort = s.stage.sort;
  in.snapshot_revision = s.projection_basis.revision_for(l.ready->session, l.ready->statuses, dirty);
  in.shape_revision = s.projection_basis.shape;
  in.metrics = metrics;
  s.stage.aligned.sync_roll(in);
}

// Sets the position at once; a running animation ends there.
void jump(CompareTabState& s, double rows) {
  s.stage.aligned.set_scroll_rows(rows);
  // Read back from the stage instead of reusing the argument, so that the animation's two
  // positions agree with what the stage holds.
  s.scroll_shown = s.scroll_target = s.stage.aligned.scroll_rows;
  s.scroll_animating = false;
}

// A side without an item is skipped: a pair present only on the left sends one command, a full
// pair two.
void send_for_sides(const std::shared_ptr<Outbox>& outbox, const std::shared_ptr<SessionHandle>& handle,
                    const core::model::FileAlign& align, bool open) {
  for (uint32_t side = 0; side < 2; ++side) {
    if (!align.sides[side]) continue;
    const core::model::SideId s{side};
    SessionCmd cmd = open ? SessionCmd{SessionCmd::OpenFile{s, *align.sides[side]}}
                          : SessionCmd{SessionCmd::CloseFile{s, *align.sides[side]}};
    outbox->send(handle, std::move(cmd));
  }
}

}  // namespace

// Turns a wheel delta in pixels into rows, then either moves the animation's target or jumps. A
// positive delta moves towards the top.
void UiRoot::aligned_scrolled(TabId tab, const toolkit::ScrollWheelEvent& event, float delta_y) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::roll::NaturalRowMetrics metrics = aligned_frame_header_metrics(tab, *window_);
  // Stage positions count content rows, not pixels, and the pixel conversions in these commands
  // divide or multiply by this height.
  const double row = divisor_height(content_row_height(), scale_factor);
  const double extra = extra_rows(view_soft_wrap(tab), 1.0f, effective_zoom(), static_cast<float>(row));
  // Easing is for deltas given in lines and of at least half a line; pixel deltas and smaller
  // steps such as 0.2 lines are applied at once.
  const bool eased = WHEEL_EASES.load() && event.delta.unit == toolkit::ScrollDelta::Unit::Lines &&
                     std::abs(event.delta.delta.y) >= 0.5f;
  CompareTabState& s = it->second;
  const Latest l = latest(s);
  if (!l) return;
  // The limit below is taken from the projected roll, which could otherwise still describe an
  // older snapshot.
  sync_projection(s, l, metrics);
  view::stage::AlignedStage& stage = s.stage.aligned;
  const double step = -double(delta_y) / row;
  // NaN needs its own test because comparisons with it are false, and it would then spread into
  // the stored position. A negligible step leaves before the latch is touched.
  if (std::isnan(step) || std::abs(step) <= kRowEpsilon) return;
  // The last position that still fills the viewport. With 100 rows, no extra and 400 px at 20 px a
  // row it is 100 - 20 = 80; content shorter than the viewport gives 0.
  const double largest =
      std::max(stage.projected_roll().summary().rows + extra - double(s.viewport_height) / row, 0.0);
  bool moved = false;
  if (eased) {
    // While an animation runs, steps add up on its target: shown at 10 and heading for 13, a
    // further step of 3 leads to 16. At rest the start is the stage's own position, since the old
    // target may be outdated.
    double base = s.scroll_target;
    if (!s.scroll_animating) {
      base = stage.scroll_rows;
      s.scroll_shown = stage.scroll_rows;
    }
    s.scroll_target = std::clamp(base + step, 0.0, largest);
    // At an end the clamped target equals the position shown, so nothing is left to animate and
    // the step counts as not moved.
    s.scroll_animating = std::abs(s.scroll_target - s.scroll_shown) > smooth_scroll::kArrived;
    moved = s.scroll_animating;
    // This branch asks for no frame itself; the pump carries the animation on.
    if (s.scroll_animating) ensure_smooth_scroll_pump();
  } else {
    const double next = std::clamp(stage.scroll_rows + step, 0.0, largest);
    if (std::abs(next - stage.scroll_rows) > kRowEpsilon) {
      jump(s, next);
      moved = true;
      refresh();
    }
  }
  // At an end: the latched gesture is spent, so no outer scroller takes it.
  if (!moved && scroll_latch->latched() && scroll_latch->vertical()) scroll_latch->refuse();
}

// Does nothing under soft wrap, where long lines are broken instead of scrolled sideways.
void UiRoot::aligned_scrolled_x(TabId tab, float delta_x) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || view_soft_wrap(tab)) return;
  CompareTabState& s = it->second;
  float& x = s.stage.aligned.scroll_x;
  // Raising the limit to at least 0 keeps the clamp's bounds in order before a width is known to
  // overflow. From 30, a delta of 50 gives -20 and ends at 0.
  const float next = std::clamp(x - delta_x, 0.0f, std::max(s.max_scroll_x, 0.0f));
  if (std::isnan(next) || std::abs(next - x) <= kPxEpsilon) return;
  x = next;
  refresh();
}

// Sets an absolute position given in pixels: 250 px at 20 px a row is row 12.5. Reveals and the
// map's drag end here, so they share its conversion.
void UiRoot::aligned_set_scroll_px(TabId tab, double px) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::roll::NaturalRowMetrics metrics = aligned_frame_header_metrics(tab, *window_);
  const double row = divisor_height(content_row_height(), scale_factor);
  CompareTabState& s = it->second;
  const Latest l = latest(s);
  if (!l) return;
  sync_projection(s, l, metrics);
  // NaN and negative input become the top. There is no upper limit at this point, so callers may
  // pass a position beyond the end.
  const double next = std::max(std::isnan(px) ? 0.0 : px / row, 0.0);
  if (std::abs(next - s.stage.aligned.scroll_rows) <= kRowEpsilon) return;
  jump(s, next);
  refresh();
}

// The key joins the tab with both scroll positions. An equal key means the content hasn't moved
// since the last pointer move, so repeated moves over resting rows cost no frame.
void UiRoot::aligned_rearm_hover(TabId tab) {
  std::optional<HoverKey> key;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end())
    key = HoverKey{tab, it->second.stage.aligned.scroll_rows, it->second.stage.aligned.scroll_x};
  if (key == hover_key) return;
  hover_key = key;
  // The new key is stored in either case, but a frame is needed only when a hovered header is on
  // record.
  if (hovered_header) refresh();
}

// Flips the pair first, then tells the session which files to open or close, and after opening
// brings the header into view.
void UiRoot::aligned_toggle_pair(TabId tab, FileAlignId pair) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::roll::NaturalRowMetrics metrics = aligned_frame_header_metrics(tab, *window_);
  const double row = divisor_height(content_row_height(), scale_factor);
  {
    // A retired pair can't be toggled. Without a usable snapshot the test is passed over and the
    // toggle still goes ahead.
    const Latest l = latest(it->second);
    if (l && view::stage::is_retired(*l.ready->session, pair)) return;
  }
  it->second.stage.aligned.toggle_expanded(pair);
  const bool opened = it->second.stage.aligned.is_expanded(pair);
  // Sent after the flip and before is_pair_hinted is asked below. The tab is then looked up again,
  // so nothing depends on the old iterator surviving this call.
  push_scheduler_hints(tab);
  it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  if (const Latest l = latest(s)) {
    const core::model::Session& session = *l.ready->session;
    // The snapshot was taken anew, so the index is checked against its own list of pairs.
    if (pair.index() < session.file_aligns.size()) {
      const core::model::FileAlign& align = session.file_align(pair);
      if (opened) {
        send_for_sides(outbox, s.handle, align, true);
        // The roll has to include the freshly expanded state before the header's span is measured
        // in it.
        sync_projection(s, l, metrics);
        const view::stage::AlignedStage& stage = s.stage.aligned;
        const auto span = view::aligned::locate_span(stage.projected_roll(), stage.roll_index(), AlignId::file(pair));
        if (span) {
          const double top = stage.scroll_rows, bottom = top + double(s.viewport_height) / row;
          // Scrolls when the header sticks out at either end. With rows 10 to 30 visible, a header
          // at 29 to 31 is moved to the top, while one at 27 to 29 stays.
          if (span->first < top || span->second > bottom) jump(s, span->first);
        }
      } else if (!s.handle->is_pair_hinted(pair)) {
        // Reached when the pair isn't hinted; a hinted one gets no close commands although it is
        // collapsed here.
        send_for_sides(outbox, s.handle, align, false);
      }
    }
  }
  refresh();
}

// Works on the model the caller already holds instead of taking the latest snapshot, so the folder
// id and the session it indexes belong together.
void UiRoot::aligned_toggle_folder(TabId tab, FolderAlignId folder, const ReadyCompare& ready) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::roll::NaturalRowMetrics metrics = aligned_frame_header_metrics(tab, *window_);
  CompareTabState& s = it->second;
  const std::unordered_set<FileAlignId> kept(ready.dirty.begin(), ready.dirty.end());
  // The same inputs as in sync_projection, filled from the caller's data; a field added to one has
  // to be added to the other.
  view::stage::StageInputs in;
  in.roll = ready.session->roll;
  in.session = ready.session.get();
  in.statuses = ready.statuses.get();
  in.kept_files = &kept;
  in.sort = s.stage.sort;
  in.snapshot_revision = s.projection_basis.revision_for(ready.session, ready.statuses, ready.dirty);
  in.shape_revision = s.projection_basis.shape;
  in.metrics = metrics;
  s.stage.aligned.toggle_folder_collapse(folder, in);
  refresh();
}

// Collects what the fold commands need to rebuild a pair's view. Callers treat nullopt as nothing
// to do; it means an unknown tab, or a pair with neither a current nor a cached context.
std::optional<PairSyncInputs> UiRoot::aligned_pair_inputs(TabId tab, FileAlignId pair, const ReadyCompare& ready) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return std::nullopt;
  CompareTabState& s = it->second;
  std::optional<PairRenderContext> context = pair_render_context(ready, pair);
  auto cached = s.context_cache.find(pair);
  if (!context) {
    if (cached == s.context_cache.end()) return std::nullopt;
    context = cached->second;
  } else if (cached != s.context_cache.end()) {
    // A view still waiting to follow new revisions (on the pool, or for a
    // later frame) is changed with the context it was made from.
    const auto revisions = [](const PairRenderContext& c) {
      return std::array{c.contents[0].revision, c.contents[1].revision};
    };
    // If the view was made from revisions 3 and 5, the model now has 4 and 5 and the cache still
    // holds 3 and 5, the cached context is used. If the cache doesn't match the view either, the
    // current one is.
    const view::pair_view::PairView* v = s.stage.aligned.pair_view(pair);
    if (v && v->inputs.revisions != revisions(*context) && v->inputs.revisions == revisions(cached->second))
      context = cached->second;
  }
  const ContentMetrics content = content_metrics(*window_);
  // A missing probe and a probe without bounds both come out as nullopt here.
  const std::optional<ProbeBounds> probe = s.body_probe ? *s.body_probe : std::nullopt;
  return pair_view_inputs(*context, side_widths_for(probe, s.side_widths), content.gutter, content.measure,
                          view_soft_wrap(tab), settings.snapshot().editor.matching_definition_lines);
}

void UiRoot::aligned_toggle_scope(TabId tab, FileAlignId pair, uint8_t side, uint32_t line,
                                  const ReadyCompare& ready) {
  const std::optional<PairSyncInputs> in = aligned_pair_inputs(tab, pair, ready);
  if (!in) return;
  // The lookup can't fail, because inputs were returned only for a tab that exists.
  view::stage::AlignedStage& stage = compare_tabs.at(tab).stage.aligned;
  const view::pair_view::PairView* v = stage.pair_view(pair);
  // Decides the direction: a folded scope headed by this line is opened, anything else is folded.
  // A pair without a view counts as not folded.
  const bool folded_here = v && v->fold_intent.scope_at_head(side, line).has_value();
  const bool changed = folded_here ? stage.unfold_scope(pair, side, line, *in) : stage.fold_scope(pair, side, line, *in);
  if (changed) refresh();
}

void UiRoot::aligned_extend_fold(TabId tab, FileAlignId pair, FoldBandRecord band, uint8_t mode, bool retract,
                                 const ReadyCompare& ready) {
  // Mode 2 opens the whole piece at once, which needs its key rather than an edge. When
  // retracting, mode 2 takes the ordinary path below.
  if (!retract && mode == 2) {
    aligned_reveal_fold_piece(tab, pair, 0, band.piece_key, ready);
    return;
  }
  const std::optional<PairSyncInputs> in = aligned_pair_inputs(tab, pair, ready);
  if (!in) return;
  view::stage::AlignedStage& stage = compare_tabs.at(tab).stage.aligned;
  // The down button shows lines below the band: the range's bottom end.
  const int edge = fold_edge(mode);
  const bool changed = retract ? stage.retract_fold(pair, band.range, edge, *in)
                               : stage.extend_fold(pair, band.range, edge, *in);
  if (changed) refresh();
}

// Returns whether anything changed; false also covers missing inputs.
bool UiRoot::aligned_reveal_fold_piece(TabId tab, FileAlignId pair, uint8_t side, uint32_t piece_key,
                                       const ReadyCompare& ready) {
  const std::optional<PairSyncInputs> in = aligned_pair_inputs(tab, pair, ready);
  if (!in) return false;
  const bool changed = compare_tabs.at(tab).stage.aligned.reveal_fold_piece(pair, side, piece_key, *in);
  if (changed) refresh();
  return changed;
}

bool UiRoot::aligned_reveal_fold_window(TabId tab, FileAlignId pair, uint8_t side, uint32_t line,
                                        const ReadyCompare& ready) {
  const std::optional<PairSyncInputs> in = aligned_pair_inputs(tab, pair, ready);
  if (!in) return false;
  const bool changed = compare_tabs.at(tab).stage.aligned.reveal_fold_window(pair, side, line, *in);
  if (changed) refresh();
  return changed;
}

// Opens the folds around the line first, then scrolls, because the line's display row depends on
// what is folded.
void UiRoot::aligned_reveal_scope(TabId tab, FileAlignId pair, uint8_t side, uint32_t line, double rows_above) {
  if (!compare_tabs.contains(tab)) return;
  if (const std::optional<ReadyCompare> ready = ready_compare(tab))
    aligned_reveal_fold_window(tab, pair, side, line, *ready);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  // Without a roll there is nothing to locate the pair in.
  if (!stage.roll) return;
  const auto span = view::aligned::locate_span(stage.projected_roll(), stage.roll_index(), AlignId::file(pair));
  if (!span) return;
  const view::pair_view::PairView* v = stage.pair_view(pair);
  if (!v) return;
  const uint32_t display = v->buffer_to_display(side, line, 0, false).row;
  // The span ends where the pair's body begins. A header at 40 to 42 and display row 15 give 57,
  // and with 3 rows wanted above, the view starts at 54.
  const double position = span->second + double(display);
  const double row = divisor_height(content_row_height(), scale_factor);
  aligned_set_scroll_px(tab, std::max(position - rows_above, 0.0) * row);
}

void UiRoot::aligned_reveal_sticky(TabId tab, AlignId item, size_t depth) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  if (!stage.roll) return;
  const std::optional<double> top = view::aligned::locate(stage.projected_roll(), stage.roll_index(), item);
  if (!top) return;
  const double row = divisor_height(content_row_height(), scale_factor);
  // Stuck headers are entry rows, whose height can differ from a content row's. At 30 px against
  // 20 px, two of them cover 3 rows, so an item at row 50 is scrolled to 47 and appears just below
  // them.
  const double ratio = entry_row_height() / row;
  aligned_set_scroll_px(tab, std::max(*top - double(depth) * ratio, 0.0) * row);
}

void UiRoot::aligned_reveal_columns(TabId tab, FileAlignId pair, uint8_t side, uint32_t line,
                                    uint32_t start_column, uint32_t end_column, const ReadyCompare& ready) {
  auto it = compare_tabs.find(tab);
  // The side indexes two-element arrays below, so larger values are turned away here.
  if (it == compare_tabs.end() || view_soft_wrap(tab) || side > 1) return;
  const ContentMetrics content = content_metrics(*window_);
  const std::optional<float> gutter = pair_gutter_px(ready, pair, content.gutter);
  if (!gutter || !ready.session || pair.index() >= ready.session->file_aligns.size() || !ready.snapshot) return;
  const core::model::SideId s{side};
  const std::optional<ContentSnapshot> text =
      side_content(*ready.snapshot, s, ready.session->file_align(pair).sides[side]);
  // The requested line may lie beyond the end of this snapshot's text, or the side may have no
  // text at all.
  if (!text || line >= text->line_count()) return;
  const std::string line_text = view::pair_view::slot_text(*text, line, 0, UINT32_MAX);
  // Columns become pixels by measuring the actual line, as characters needn't be equally wide.
  const float x0 = content.measure->x_for_index(line_text, start_column);
  const float x1 = content.measure->x_for_index(line_text, end_column);
  CompareTabState& state = it->second;
  const std::optional<ProbeBounds> probe = state.body_probe ? *state.body_probe : std::nullopt;
  // The text area is the side's width less the gutter and 2 px. The floor of 40 keeps a very
  // narrow side from giving a zero or negative width.
  const float width = std::max(side_widths_for(probe, state.side_widths)[side] - *gutter - 2, 40.0f);
  const Reveal r = reveal_x(state.stage.aligned.scroll_x, width, x0, x1, 2 * content.measure->size());
  if (!r.scroll) return;
  state.stage.aligned.scroll_x = r.position;
  refresh();
}

// Needs no snapshot, and asks for a frame whether or not the run was hidden.
void UiRoot::aligned_reveal_matching_run(TabId tab, AlignId run) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  it->second.stage.aligned.reveal_run(run);
  refresh();
}

}  // namespace quibra::ui

namespace quibra::ui {

void UiRoot::scrollmap_dragged(TabId tab, uint8_t target, float pointer, float thumb, float track) {
  const BarDrag& drag = bar_drag(BarKind::Map);
  // Ignores moves meant for another scroll map, and moves without a drag held for this tab and
  // target.
  if (target != kCompareView || !drag.holds(tab, target)) return;
  const float fraction = h_scroll_bar::map_fraction(pointer, drag.grab, thumb, track);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::roll::NaturalRowMetrics metrics = aligned_frame_header_metrics(tab, *window_);
  const double row = divisor_height(content_row_height(), scale_factor);
  // The same slack below the last row as the frame allows.
  const double extra = extra_rows(view_soft_wrap(tab), 1.0f, effective_zoom(), static_cast<float>(row));
  CompareTabState& s = it->second;
  const Latest l = latest(s);
  if (!l) return;
  sync_projection(s, l, metrics);
  const double total = s.stage.aligned.projected_roll().summary().rows;
  // The scrollable distance in pixels. For 100 rows of 20 px, no extra and a 400 px viewport it is
  // 1600, so a fraction of 0.5 leads to 800 px, or row 40.
  const double max_px = std::max((total + extra) * row - double(s.viewport_height), 0.0);
  aligned_set_scroll_px(tab, max_px * double(fraction));
}

}  // namespace quibra::ui
