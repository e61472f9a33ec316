#pragma once
// Whether a session's publication would change anything a window drew. A
// full comparison that lands on a key's provisional rows brings the same
// rows under new region pairings; drawing it again costs a whole frame and
// holds up the next key for nothing.
#include "core/compare/model.h"
#include "core/compare/rich.h"
#include "core/session/snapshot.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {
struct UiRoot;
struct CompareTabState;
}  // namespace quibra::ui

namespace quibra::ui::quiet_publication {

using core::coordinator::snapshot::SessionSnapshot;

// The same operations, row counts, totals, mode and the flags a view reads:
// what a view of the pair is made from.
bool same_drawn_rows(const core::rich::FileContentAlignRich& a, const core::rich::FileContentAlignRich& b);

// `b` is `a` but for region pairings made again: the same files, folders,
// pairings and facts, each file pairing's regions as many and of the same
// kinds (their places are not compared: a publication let pass is drawn once
// publications pause), and the rows of the aligned roll the same but for the
// ids of content rows.
bool same_but_region_pairings(const core::model::Session& a, const core::model::Session& b);

// Everything of the two snapshots but their models and generations: load
// state, places, notes, warnings, open files, contents at their revisions,
// counts. The refinement counts are left out: no window shows them.
bool same_outside_model(const SessionSnapshot& a, const SessionSnapshot& b);

// What a frame takes of a pair: contents, files, rows, highlights, images,
// line formats and gutter. Highlights that colour, fold and mark nothing
// count as none.
bool same_context(const aligned_view::PairRenderContext& drawn, const aligned_view::PairRenderContext& fresh);

// Whether `now` draws in the tab what `shown`, the snapshot its last frame
// took, drew. Anything the tab still waits on from the session (an edit's
// answer, a jump, a reveal, a follow on the pool) counts as new.
bool shows_nothing_new(const UiRoot& root, const CompareTabState& tab, const SessionSnapshot& shown,
                       const SessionSnapshot& now);

}  // namespace quibra::ui::quiet_publication
