// Next and previous find hit of a compare tab, and bringing a hit into
// view. With a search in all files the step walks from file to file in the
// order the view shows them, opening a file whose hits are not known yet;
// without one it cycles through the open pairs' hits.
#include <algorithm>
#include <ranges>
#include <unordered_set>

#include "base/sum_tree.h"
#include "ui/frame/ui_root.h"
#include "view/hex_view.h"
#include "view/pair_view.h"
#include "ui/editing/multi_search.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

using core::model::AlignId;
using core::model::FileAlignId;
using view::search::HitRef;

void UiRoot::find_navigate(app::TabId tab, int step) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) {
    if (explorer_tabs.contains(tab)) explorer_find_navigate(tab, step);
    return;
  }
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  if (!stage.roll) return;

  // Taken before the order is refreshed, which would move a vanished
  // current hit onto a neighbour: a hit no longer among them is none.
  const std::optional<HitRef<FileAlignId>> before = stage.search.current();
  const view::aligned::IndexById& index = stage.roll_index();
  const core::model::AlignedRoll& roll = stage.projected_roll();
  const auto position = [&](FileAlignId pair) { return view::aligned::locate(roll, index, AlignId::file(pair)); };
  const std::vector<HitRef<FileAlignId>>& ordered = stage.search_ordered(stage.order_generation, position);
  std::optional<size_t> current;
  if (before)
    if (auto f = std::ranges::find(ordered, *before); f != ordered.end()) current = size_t(f - ordered.begin());

  const auto go = [&](size_t i) {
    const HitRef<FileAlignId> hit = ordered[i];
    stage.search.set_current(hit);
    s.pending_jump.reset();
    find_reveal(tab, hit, *ready);
    refresh();
  };

  const multi_search::FileOrder<FileAlignId>& files = s.found_order.get(
      stage.hits, stage.hits_generation, stage.order_generation, [&] { return stage.found_files(); }, position);
  if (!files.files.empty()) {
    std::vector<FileAlignId> hit_files;
    hit_files.reserve(ordered.size());
    for (const HitRef<FileAlignId>& h : ordered) hit_files.push_back(h.owner);
    std::optional<FileAlignId> chosen;
    if (s.pending_jump) chosen = s.pending_jump->pair;
    const multi_search::FileStep<FileAlignId> to =
        multi_search::step_through_files<FileAlignId>(hit_files, current, chosen, step, files);
    if (const size_t* i = std::get_if<size_t>(&to.to)) {
      go(*i);
    } else if (const FileAlignId* file = std::get_if<FileAlignId>(&to.to)) {
      const FileAlignId pair = *file;
      s.pending_jump = PendingJump{step >= 0, pair};
      aligned_jump_to(tab, AlignId::file(pair));
      auto again = compare_tabs.find(tab);
      if (again != compare_tabs.end() && !again->second.stage.aligned.is_expanded(pair)) aligned_toggle_pair(tab, pair);
      refresh();
    }
    return;
  }
  if (ordered.empty()) return;
  go(multi_search::wrapped_step(current, step, ordered.size()));
}

void UiRoot::find_reveal(app::TabId tab, const HitRef<FileAlignId>& hit) {
  if (const std::optional<ReadyCompare> ready = ready_compare(tab)) find_reveal(tab, hit, *ready);
}

void UiRoot::find_reveal(app::TabId tab, const HitRef<FileAlignId>& hit, const ReadyCompare& ready) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !window_ || !ready.session) return;
  const core::model::Session& session = *ready.session;
  if (hit.owner.index() >= session.file_aligns.size()) return;
  const AlignId entry = AlignId::file(hit.owner);

  // The frame's header metrics, so that these projections are the frame's.
  const std::unordered_set<FileAlignId> kept(ready.dirty.begin(), ready.dirty.end());
  view::stage::StageInputs in;
  in.roll = session.roll;
  in.session = &session;
  in.statuses = ready.statuses.get();
  in.kept_files = &kept;
  in.sort = it->second.stage.sort;
  in.snapshot_revision = it->second.projection_basis.revision_for(ready.session, ready.statuses, ready.dirty);
  in.shape_revision = it->second.projection_basis.shape;
  in.metrics = aligned_frame_header_metrics(tab, *window_);

  // Every collapsed folder above opens at once: one projection.
  {
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    stage.expand_ancestors_of(session, entry);
    stage.sync_roll(in);
    stage.reveal_entry(entry);
    stage.sync_roll(in);
  }
  // A text hit's lines unfold around it.
  const auto* text = std::get_if<core::search_query::LineMatch>(&hit.hit);
  if (text) aligned_reveal_fold_window(tab, hit.owner, hit.side, text->line, ready);

  it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  stage.sync_roll(in);
  const std::optional<aligned_view::PairRenderContext> context = aligned_view::pair_render_context(ready, hit.owner);
  if (!context || !context->rich) return;

  // The row inside the pair, only from a view built for this alignment.
  uint32_t display = 0;
  if (text) {
    const view::pair_view::PairView* view = stage.pair_view(hit.owner);
    const auto built = stage.pair_alignments.find(hit.owner);
    if (!view || built == stage.pair_alignments.end() || built->second != context->rich) return;
    display = view->buffer_to_display(size_t{hit.side}, text->line, text->start, base::Bias::Right).row;
  } else {
    const auto& bytes = std::get<view::search::ByteHit>(hit.hit);
    const view::hex_view::HexView* view = stage.hex_view(hit.owner);
    const std::array<core::rope::FileContentRevision, 2> revisions{context->contents[0].revision,
                                                                      context->contents[1].revision};
    if (!view || view->revisions != revisions || view->op_count != context->rich->ops.size()) return;
    const auto at = view->byte_row(hit.side, bytes.start);
    if (!at) return;
    display = at->row;
  }
  // The content starts where the pair's header row ends.
  if (!stage.roll) return;
  const auto span = view::aligned::locate_span(stage.projected_roll(), stage.roll_index(), entry);
  if (!span) return;
  const double top = span->second;
  // A jump: the hit's row in the middle, never above the first row.
  const double row = aligned_view::divisor_height(content_row_height(), scale_factor);
  const double position = std::max(top + double(display) - 0.5 * (double(s.viewport_height) / row), 0.0);
  stage.set_scroll_rows(position);
  s.scroll_shown = s.scroll_target = stage.scroll_rows;
  s.scroll_animating = false;
  if (text) aligned_reveal_columns(tab, hit.owner, hit.side, text->line, text->start, text->end, ready);
  refresh();
}

}  // namespace quibra::ui
