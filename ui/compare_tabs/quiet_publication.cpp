#include "ui/compare_tabs/quiet_publication.h"

#include "ui/frame/ui_root.h"
#include "view/same_entries.h"

namespace quibra::ui::quiet_publication {

namespace {

using core::model::FileAlign;
using core::model::FileStat;
using core::model::FolderAlign;
using core::model::FolderStat;
using core::model::Session;

using view::same_entries;

bool same_folder(const FolderStat& p, const FolderStat& q) {
  return p.id == q.id && p.parent == q.parent && p.name == q.name && p.folders == q.folders && p.files == q.files &&
         p.total_size == q.total_size && p.link_target == q.link_target && p.created == q.created &&
         p.modified == q.modified && p.via_link == q.via_link && p.incomplete == q.incomplete &&
         p.raw_name == q.raw_name;
}

// Everything but the region list.
bool same_file(const FileStat& p, const FileStat& q) {
  return p.id == q.id && p.parent == q.parent && p.name == q.name && p.size == q.size &&
         p.link_target == q.link_target && p.target_exists == q.target_exists && p.created == q.created &&
         p.modified == q.modified && p.identity == q.identity && p.digest == q.digest &&
         p.executable == q.executable && p.link_state == q.link_state && p.provider_flag == q.provider_flag &&
         p.analysis == q.analysis && p.raw_name == q.raw_name;
}

bool same_folder_align(const FolderAlign& p, const FolderAlign& q) {
  return p.id == q.id && p.sides == q.sides && p.parent == q.parent && p.folders == q.folders && p.files == q.files &&
         p.ghost == q.ghost;
}

// The same pairing with, where its regions were paired again, as many of
// the same kinds with the same sides present.
bool same_file_align(const Session& a, const Session& b, const FileAlign& p, const FileAlign& q) {
  if (p.id != q.id || p.sides != q.sides || p.parent != q.parent || p.ghost != q.ghost) return false;
  if (p.regions == q.regions) return true;
  if (p.regions.size() != q.regions.size()) return false;
  for (size_t k = 0; k < p.regions.size(); ++k) {
    if (p.regions[k].index() >= a.region_aligns.size() || q.regions[k].index() >= b.region_aligns.size()) return false;
    const auto& x = a.region_aligns[p.regions[k].index()];
    const auto& y = b.region_aligns[q.regions[k].index()];
    if (x.kind != y.kind || x.sides[0].has_value() != y.sides[0].has_value() ||
        x.sides[1].has_value() != y.sides[1].has_value())
      return false;
  }
  return true;
}

// Content rows may carry other region pairings' ids; their heights stay.
bool same_rows_but_region_ids(const core::model::AlignedRoll& a, const core::model::AlignedRoll& b) {
  if (a.same_root(b)) return true;
  if (a.size() != b.size()) return false;
  auto x = a.cursor(), y = b.cursor();
  for (; !x.at_end(); x.next(), y.next()) {
    const core::model::Align& p = *x.item();
    const core::model::Align& q = *y.item();
    if (p == q) continue;
    if (p.kind != core::model::AlignKind::Content || q.kind != core::model::AlignKind::Content ||
        !(p.heights() == q.heights()))
      return false;
  }
  return true;
}

// Copying the statuses to change them shares their chunks until written.
bool same_statuses(const core::align::SessionStatuses& a, const core::align::SessionStatuses& b) {
  return &a == &b || (same_entries(a.folders, b.folders) && same_entries(a.files, b.files) &&
                      same_entries(a.summaries, b.summaries) && same_entries(a.pending, b.pending));
}

bool same_content(const core::content::ContentSnapshot& a, const core::content::ContentSnapshot& b) {
  return a.revision == b.revision && a.dirty == b.dirty && a.link == b.link &&
         a.syntax_language == b.syntax_language && a.disk_conflict == b.disk_conflict;
}

// A side whose highlights colour nothing, fold nothing and mark nothing:
// none at all (and none carried that colour lines), or a result without
// spans, scopes or sections that covers the whole file. A file too large to
// parse gets such a result for every revision, coloured by its tokens
// through the line format, so its arrival after a key draws the same rows.
bool colours_nothing(const aligned_view::PairRenderContext& c, size_t side) {
  if (const auto& h = c.highlights[side])
    return h->spans.empty() && h->scopes.empty() && h->sections.empty() && !h->unscanned_from;
  const auto& carried = c.carried[side];
  return !carried || carried->lexical;
}

}  // namespace

bool same_drawn_rows(const core::rich::FileContentAlignRich& a, const core::rich::FileContentAlignRich& b) {
  // `incomplete` is left out: a key's provisional rows always say so, and no
  // view reads it.
  return a.mode == b.mode && a.deadline_hit == b.deadline_hit && a.hold == b.hold &&
         a.totals == b.totals && a.region_rows == b.region_rows && a.ops == b.ops;
}

bool same_but_region_pairings(const Session& a, const Session& b) {
  if (&a == &b) return true;
  if (a.swapped != b.swapped || a.roots_identical != b.roots_identical) return false;
  if (a.overrides.list() != b.overrides.list()) return false;
  for (size_t side = 0; side < 2; ++side) {
    const auto& x = a.sides[side];
    const auto& y = b.sides[side];
    if (x.root != y.root || !same_entries(x.folders, y.folders, same_folder) ||
        !same_entries(x.files, y.files, same_file) ||
        !same_entries(a.folder_align_of[side], b.folder_align_of[side]) ||
        !same_entries(a.file_align_of[side], b.file_align_of[side]))
      return false;
  }
  if (!same_entries(a.folder_aligns, b.folder_aligns, same_folder_align)) return false;
  if (!same_entries(a.file_aligns, b.file_aligns,
                    [&](const FileAlign& p, const FileAlign& q) { return same_file_align(a, b, p, q); }))
    return false;
  return same_rows_but_region_ids(a.roll, b.roll);
}

bool same_outside_model(const SessionSnapshot& a, const SessionSnapshot& b) {
  if (a.load.value.index() != b.load.value.index()) return false;
  if (const auto* f = a.load.failed(); f && f->reason != b.load.failed()->reason) return false;
  for (size_t side = 0; side < 2; ++side) {
    if (a.places[side].root != b.places[side].root || a.places[side].vfs != b.places[side].vfs) return false;
    if (a.side_caps[side].notes != b.side_caps[side].notes || !(a.side_caps[side].caps == b.side_caps[side].caps))
      return false;
  }
  if (a.warnings != b.warnings || a.open_files != b.open_files || a.swap_generation != b.swap_generation ||
      a.filter_tallies != b.filter_tallies || a.folders_listed != b.folders_listed ||
      a.folders_pending != b.folders_pending || a.files_listed != b.files_listed || a.scan_done != b.scan_done)
    return false;
  const auto& v = a.work;
  const auto& w = b.work;
  if (v.rearguard_queued != w.rearguard_queued || v.rearguard_running != w.rearguard_running ||
      v.outrider_pending != w.outrider_pending || v.outrider_skipped != w.outrider_skipped ||
      v.outrider_limited != w.outrider_limited)
    return false;
  if (a.contents.size() != b.contents.size()) return false;
  for (auto x = a.contents.begin(), y = b.contents.begin(); x != a.contents.end(); ++x, ++y)
    if (x->first != y->first || !same_content(x->second, y->second)) return false;
  return true;
}

bool same_context(const aligned_view::PairRenderContext& drawn, const aligned_view::PairRenderContext& fresh) {
  for (size_t s = 0; s < 2; ++s)
    if (!same_content(drawn.contents[s], fresh.contents[s])) return false;
  if (drawn.files != fresh.files || drawn.highlight_end != fresh.highlight_end || drawn.images != fresh.images ||
      drawn.line_formats != fresh.line_formats || drawn.gutter_digits != fresh.gutter_digits ||
      drawn.hex_fallback != fresh.hex_fallback)
    return false;
  // Highlights that colour nothing on either side draw as none did: the rows
  // take their colours from the line formats alone.
  for (size_t s = 0; s < 2; ++s)
    if (drawn.highlights[s] != fresh.highlights[s] && !(colours_nothing(drawn, s) && colours_nothing(fresh, s)))
      return false;
  if (drawn.rich == fresh.rich) return true;
  return drawn.rich && fresh.rich && same_drawn_rows(*drawn.rich, *fresh.rich);
}

bool shows_nothing_new(const UiRoot& root, const CompareTabState& tab, const SessionSnapshot& shown,
                       const SessionSnapshot& now) {
  // Only a later publication than the one the tab's last frame took.
  if (now.generation <= shown.generation || tab.follow.seen_sequence != shown.generation) return false;
  // What a frame looks at for an answer from the session.
  const EditorState& e = root.editor;
  if (e.awaiting_edit || e.awaiting_history || !e.queued_keys.empty() || e.leave_when_drained) return false;
  if (!root.repository_reveals.empty() || !root.pending_carries.empty() || !root.new_entries.empty() ||
      root.explorer_new_entry || root.rebind_question)
    return false;
  // The debug panel shows every publication's counts.
  if (root.workbench.open && root.workbench.view == PanelView::Debug) return false;
  if (tab.pending_jump || tab.pending_difference_jump || tab.difference_focus || tab.stage_restore ||
      tab.auto_expand != CompareTabState::AutoExpand::None || tab.scan_pending || !tab.follow_jobs.empty())
    return false;

  if (!same_outside_model(shown, now)) return false;
  const auto* a = shown.load.ready();
  const auto* b = now.load.ready();
  if (!a || !b || !a->session || !b->session || !a->statuses || !b->statuses) return false;
  // The model is compared with the one the rows were projected over: a
  // publication that lands while a frame is made is read by its later steps.
  const ProjectionBasis& basis = tab.projection_basis;
  if (!basis.session || !basis.statuses) return false;
  if (!same_statuses(*basis.statuses, *b->statuses) || !same_but_region_pairings(*basis.session, *b->session))
    return false;

  for (core::model::FileAlignId pair : tab.stage.aligned.expanded()) {
    const auto drawn = tab.context_cache.find(pair);
    const auto fresh = aligned_view::pair_render_context(now, pair);
    if (drawn == tab.context_cache.end()) {
      if (fresh && fresh->rich) return false;
      continue;
    }
    if (!fresh || !same_context(drawn->second, *fresh)) return false;
  }
  return true;
}

}  // namespace quibra::ui::quiet_publication
