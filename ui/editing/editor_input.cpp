// Carets by pointer, their motion through the view's rows, and keeping the
// primary caret in view. A press maps to the character drawn under it: the
// sides and the gutter are those the rows were painted with.
#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "ui/editing/editor_rows.h"
#include "view/explorer.h"
#include "ui/frame/ui_root.h"
#include "view/text_cursor/carets.h"
#include "ui/shell/typography.h"
#include "ui/editing/selection_input.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

using aligned_view::divisor_height;
using aligned_view::pair_gutter_px;
using aligned_view::ProbeBounds;
using core::content::ContentSnapshot;
using core::model::FileAlignId;
using core::model::SideId;
using view::pair_view::RowSlot;
using view::text_cursor::Point;
namespace command = view::text_cursor::command;
namespace position = view::text_cursor::position;

namespace {

// Unmeasured viewports count this many rows.
constexpr uint32_t kRowsBeforePaint = 20;

// The side under x within the body, and x within that side; none outside.
struct SideAt {
  uint8_t side = 0;
  float x = 0;
};
std::optional<SideAt> side_at(const ProbeBounds& body, float window_x) {
  const float x = window_x - body.body.origin.x;
  if (!(x >= 0 && x <= body.body.size.width)) return std::nullopt;
  const float half = (body.body.size.width - body.gap) / 2;
  // With a body 1010 wide and a gap of 10, each half is 500: x 300 is side 0 at 300, x 510 is side
  // 1 at 0, and x 505, in the gap, is side 1 at -5.
  if (x > half) return SideAt{1, x - half - body.gap};
  return SideAt{0, x};
}

// A side without a file reads as empty text.
ContentSnapshot side_or_empty(const core::coordinator::snapshot::SessionSnapshot& snapshot,
                              const core::model::FileAlign& align, size_t side) {
  if (!align.sides[side]) return ContentSnapshot::empty();
  // A file the snapshot holds no content for becomes empty text too, so callers cannot tell it
  // from an absent file.
  return snapshot.content(SideId{uint32_t(side)}, *align.sides[side]).value_or(ContentSnapshot::empty());
}

// The end of a side's text: past its last line break, or the end of a last
// line without one.
Point end_of_text(const ContentSnapshot& content) {
  const uint32_t lines = content.line_count();
  if (lines == 0) return {0, 0};
  const uint32_t breaks = lines - 1;
  const bool last_empty = position::line_len(content, lines - 1) == 0;
  // Of two lines with the last one empty, row is 1 and the answer is {1, 0}; with text on the last
  // line row is 2, past the count, so end_point answers instead.
  const uint32_t row = breaks + (last_empty ? 0u : 1u);
  // Past the last line is the end of that line, not its start.
  return row < lines ? Point{row, 0} : position::end_point(content);
}

}  // namespace

// Here x is measured from where the slot's text starts, and an x left of it counts as 0. A slot
// may begin inside a line, so its start column is added: start 80 and index 5 give 85. Needs
// window_ set.
uint32_t UiRoot::editor_column_in_slot(std::string_view text, uint32_t start_column, float x) const {
  const ContentMetrics content = content_metrics(*window_);
  return start_column + content.measure->index_for_x(text, std::max(x, 0.0f));
}

// Maps a window point to a caret position in the focused text: the side under x, the projected row
// under y, the region and pair drawn there, the pair's display row, its line and last the column.
// A step that fails gives none, and so does a point over the other side or another pair.
std::optional<Point> UiRoot::editor_hit_at(toolkit::Point at) const {
  if (!editor.text_focus) return std::nullopt;
  const EditorFocus& focus = *editor.text_focus;
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end() || !it->second.body_probe || !*it->second.body_probe) return std::nullopt;
  const CompareTabState& s = it->second;
  const std::optional<ReadyCompare> ready = editor_ready(focus.tab);
  if (!ready) return std::nullopt;
  const std::optional<SideAt> side = side_at(**s.body_probe, at.x);
  if (!side || side->side != focus.side) return std::nullopt;

  // The rows as the last frame projected and painted them.
  const view::stage::AlignedStage& stage = s.stage.aligned;
  if (!stage.roll) return std::nullopt;
  const double row_height = std::max<double>(divisor_height(content_row_height(), scale_factor), 1.0);
  // The scroll position plus the rows down from the body's top: scrolled to 12.5, a point 45
  // pixels down at 18 a row is on row 15. A point above the body counts as its top edge.
  const double row = stage.scroll_rows + std::max(double(at.y - (*s.body_probe)->body.origin.y), 0.0) / row_height;
  const std::vector<view::aligned::PositionedAlign> entries =
      view::aligned::entries_in_range(stage.projected_roll(), row, row + 0.01);
  // Content rows are taken to carry a region id; the std::get below throws on any other kind.
  if (entries.empty() || entries.front().row.kind != core::model::AlignKind::Content) return std::nullopt;
  // The rows' ids are those of the model they were projected over, which a
  // publication drawn later may have paired again.
  const core::model::Session& session = s.projection_basis.session ? *s.projection_basis.session : *ready->session;
  const auto region = std::get<core::model::RegionAlignId>(entries.front().row.align_id().value);
  if (region.index() >= session.region_aligns.size()) return std::nullopt;
  const FileAlignId pair = session.region_aligns[region.index()].file;
  if (focus_pair(focus) != pair) return std::nullopt;
  const view::pair_view::PairView* v = stage.pair_view(pair);
  const std::vector<core::model::RegionAlignId>& regions = session.file_align(pair).regions;
  // One index runs through both lists in the sum below, so a view whose list has another length is
  // refused.
  if (!v || v->region_changes.size() != regions.size()) return std::nullopt;
  double before = 0;
  for (size_t i = 0; i < regions.size() && regions[i] != region; ++i) before += v->region_changes[i].rows;

  // Display rows run on through all the pair's regions, so the rows of the regions before this one
  // are added. With row 33.6, the region's top at 30 and 14 rows before it, 33.6 - 30 + 14 = 17.6
  // is display row 17.
  const uint32_t display = uint32_t(std::max(std::floor(row - entries.front().top + before), 0.0));
  const core::model::FileAlign& align = session.file_align(pair);
  const ContentSnapshot left = side_or_empty(*ready->snapshot, align, 0);
  const ContentSnapshot right = side_or_empty(*ready->snapshot, align, 1);
  const std::vector<view::pair_view::PairRow> rows = v->rows({left, right}, display, display + 1);
  if (rows.empty()) return std::nullopt;
  const RowSlot& slot = focus.side == 0 ? rows.front().left : rows.front().right;
  const RowSlot::Line* line = slot.line();
  // A slot without a line gives no hit here, whereas editor_hit_in_row sends fillers to the end of
  // the text.
  if (!line) return std::nullopt;
  const ContentSnapshot& content = focus.side == 0 ? left : right;
  const std::optional<float> gutter = pair_gutter_px(*ready, pair, content_metrics(*window_).gutter);
  if (!gutter) return std::nullopt;
  const std::string text = view::pair_view::slot_text(content, line->line, line->start, line->end);
  // From the side's x to the text's: the gutter comes off and the horizontal scroll is added, so x
  // 120, gutter 48 and scroll 30 give 120 - 48 - 2 + 30 = 100. editor_hit_in_row does the same
  // sum; keep the two alike.
  const uint32_t column = editor_column_in_slot(text, line->start, side->x - *gutter - 2 + stage.scroll_x);
  return position::clamp_point(content, {line->line, column});
}

// The caller already knows the row, so only x is resolved. Unlike editor_hit_at this needs no
// focus: the side under x decides the focus returned, and a side without a file gives none.
std::optional<UiRoot::EditorHit> UiRoot::editor_hit_in_row(app::TabId tab, FileAlignId pair,
                                                           const view::pair_view::PairRow& row,
                                                           const ReadyCompare& ready, float x) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.body_probe || !*it->second.body_probe || !ready.session ||
      !ready.snapshot || pair.index() >= ready.session->file_aligns.size())
    return std::nullopt;
  const std::optional<SideAt> side = side_at(**it->second.body_probe, x);
  if (!side) return std::nullopt;
  const std::optional<core::model::FileId> file = ready.session->file_align(pair).sides[side->side];
  if (!file) return std::nullopt;
  const EditorFocus focus{tab, side->side, *file};
  const std::optional<ContentSnapshot> content = ready.snapshot->content(SideId{side->side}, *file);
  const RowSlot& slot = side->side == 0 ? row.left : row.right;
  // There is no line to measure here, so the caret goes to the end of the text; without content,
  // to {0, 0}.
  if (slot.is_filler() || slot.is_end()) return EditorHit{focus, content ? end_of_text(*content) : Point{0, 0}};
  const RowSlot::Line* line = slot.line();
  if (!line || !content) return std::nullopt;
  const std::optional<float> gutter = pair_gutter_px(ready, pair, content_metrics(*window_).gutter);
  if (!gutter) return std::nullopt;
  const std::string text = view::pair_view::slot_text(*content, line->line, line->start, line->end);
  const float scroll_x = it->second.stage.aligned.scroll_x;
  const uint32_t column = editor_column_in_slot(text, line->start, scroll_x + side->x - *gutter - 2);
  return EditorHit{focus, position::clamp_point(*content, {line->line, column})};
}

// --- gestures ---

void UiRoot::editor_place_cursor(const EditorFocus& focus, Point p, bool extend) {
  // Compared before text_focus is overwritten below, when the two would always be equal. A
  // selection cannot span files, so an extending press in another file acts as a plain one.
  const bool extending = extend && editor.text_focus == focus;
  editor.selections = extending ? editor.selections.placed(p, true) : sel::Selections::caret(p);
  editor.text_focus = focus;
  editor.hex_focus.reset();
  editor.drag_unit = sel::DragUnit::Character;
  // Only a plain press starts a drag; after an extending one, editor_drag_to ignores the pointer.
  editor.dragging = !extending;
  editor.menu_open = false;
  if (auto it = compare_tabs.find(focus.tab); it != compare_tabs.end()) it->second.stage.aligned.clear_content_selection();
  // A press in the text gives the editor the keyboard, so that the input
  // method types into it (else whatever held the focus keeps it).
  if (window_) window_->focus(editor_focus);
  reset_caret_blink();
  refresh();
}

// Selects the word at p and starts a drag by words. The word's range is kept as drag_origin, which
// editor_drag_to passes on with each move. Without content, the old selection and focus stay.
void UiRoot::editor_select_word(const EditorFocus& focus, Point p) {
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) return;
  editor.selections = sel::Selections::word_at(*content, p);
  editor.text_focus = focus;
  editor.hex_focus.reset();
  editor.drag_unit = sel::DragUnit::Word;
  editor.drag_origin = editor.selections.primary_selection().range();
  editor.dragging = true;
  editor.menu_open = false;
  reset_caret_blink();
  refresh();
}

// As editor_select_word, but by lines: the drag keeps the line's range as its origin.
void UiRoot::editor_select_line(const EditorFocus& focus, Point p) {
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) return;
  editor.selections = sel::Selections::line_at(*content, p);
  editor.text_focus = focus;
  editor.hex_focus.reset();
  editor.drag_unit = sel::DragUnit::Line;
  editor.drag_origin = editor.selections.primary_selection().range();
  editor.dragging = true;
  editor.menu_open = false;
  reset_caret_blink();
  refresh();
}

// Works only in the file that already holds the focus, since all carets belong to one file. No
// drag starts, so moving the pointer on leaves the carets alone.
void UiRoot::editor_toggle_caret(const EditorFocus& focus, Point p) {
  if (editor.text_focus != focus) return;
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) return;
  editor.selections = view::text_cursor::carets::toggle_caret(*content, editor.selections, p);
  editor.drag_unit = sel::DragUnit::Character;
  editor.dragging = false;
  editor.menu_open = false;
  reset_caret_blink();
  refresh();
}

void UiRoot::editor_drag_to(Point to) {
  if (!editor.dragging) return;
  sel::Selections next;
  // Dragging by characters needs no content, while words and lines are found in it. Without a
  // focus there is no content to look up, so the drag goes by characters.
  if (editor.drag_unit == sel::DragUnit::Character || !editor.text_focus) {
    next = editor.selections.dragged_to(to);
  } else {
    const std::optional<ContentSnapshot> content = focused_content(*editor.text_focus);
    if (!content) return;
    next = editor.selections.dragged(*content, sel::SelectionDrag{editor.drag_unit, editor.drag_origin}, to);
  }
  if (next == editor.selections) return;
  editor.selections = std::move(next);
  reset_caret_blink();
  refresh();
}

// --- motion ---

command::EditOutcome UiRoot::editor_move(const EditorFocus& focus, const ContentSnapshot& content,
                                         const command::cmd::Move& motion) const {
  // The motion runs over the most exact rows at hand: the pair view's, a fallback that knows at
  // most the folds, an inline file's wrapped rows, or AllRows. Nothing is stored here;
  // editor_text_keystroke takes the selections from the outcome.
  const command::EditCommand cmd = motion;
  if (auto it = compare_tabs.find(focus.tab); it != compare_tabs.end()) {
    const std::optional<ReadyCompare> ready = editor_ready(focus.tab);
    const std::optional<FileAlignId> pair = ready ? focus_pair(focus) : std::nullopt;
    const view::pair_view::PairView* v = pair ? it->second.stage.aligned.pair_view(*pair) : nullptr;
    if (v) {
      const core::model::FileAlign& align = ready->session->file_align(*pair);
      std::array<std::optional<ContentSnapshot>, 2> sides;
      // A side with no file is empty text, but a file whose content is missing stays unset, which
      // fails the in_step test below.
      for (size_t side = 0; side < 2; ++side)
        sides[side] = align.sides[side] ? ready->snapshot->content(SideId{uint32_t(side)}, *align.sides[side])
                                        : std::optional<ContentSnapshot>(ContentSnapshot::empty());
      std::vector<view::fold_map::LineSpan> hidden = v->fold_intent.active_for_side(focus.side);
      // The view's rows are the contents' only while both are of the
      // revisions it was built from.
      const bool in_step = sides[0] && sides[1] && sides[0]->revision == v->inputs.revisions[0] &&
                           sides[1]->revision == v->inputs.revisions[1] &&
                           content.revision == v->inputs.revisions[focus.side];
      if (in_step) {
        const editor_rows::PaneRows rows(std::move(hidden), content_metrics(*window_).measure, *v,
                                         {*sides[0], *sides[1]}, focus.side);
        return command::apply(content, editor.selections, cmd, rows);
      }
      return command::apply(content, editor.selections, cmd, editor_rows::CompareFallbackRows(std::move(hidden)));
    }
    return command::apply(content, editor.selections, cmd, editor_rows::CompareFallbackRows({}));
  }
  // An inline file's view moves the caret through its wrapped rows while
  // it shows this revision.
  if (auto e = explorer_tabs.find(focus.tab); e != explorer_tabs.end() && focus.side <= 1 && window_) {
    const std::optional<ExplorerPanel>& panel = e->second.panels[focus.side];
    const view::solo_view::SoloView* v = panel && panel->panel ? panel->panel->content_view(focus.file) : nullptr;
    // Wrapped rows of another revision could name text that has since moved, so a mismatch falls
    // through to AllRows.
    if (v && v->revision == content.revision.value) {
      const editor_rows::LeafRows rows(*v, content, content_metrics(*window_).measure);
      return command::apply(content, editor.selections, cmd, rows);
    }
  }
  return command::apply(content, editor.selections, cmd, command::AllRows{});
}

// The whole rows that fit the viewport, which editor_text_keystroke passes to editor_key: 610
// pixels at 18 a row give 33. The result is at least 1, however small the viewport.
uint32_t UiRoot::editor_page_rows(const EditorFocus& focus) const {
  if (auto e = explorer_tabs.find(focus.tab); e != explorer_tabs.end()) {
    // The panel's viewport as last measured; one row before that.
    const std::optional<ExplorerPanel>& panel = e->second.panels[std::min<size_t>(focus.side, 1)];
    const double rows = panel ? double(panel->viewport_height) / std::max<double>(content_row_height(), 1.0) : 0;
    return std::max<uint32_t>(uint32_t(std::max(rows, 0.0)), 1);
  }
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end()) return 1;
  const CompareTabState& s = it->second;
  if (!s.body_probe || !*s.body_probe) return kRowsBeforePaint;
  const double rows = double((*s.body_probe)->body.size.height) / std::max<double>(content_row_height(), 1.0);
  return std::max<uint32_t>(uint32_t(std::max(rows, 0.0)), 1);
}

uint32_t UiRoot::caret_row_across_folds(const EditorFocus& focus, uint32_t from, uint32_t to) const {
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end()) return to;
  const std::optional<FileAlignId> pair = focus_pair(focus);
  const view::pair_view::PairView* v = pair ? it->second.stage.aligned.pair_view(*pair) : nullptr;
  if (!v) return to;
  return view::fold_map::caret_row_across_folds(v->fold_intent.active_for_side(focus.side), from, to);
}

// Tells whether any fold opened; editor_key_edit then drops its edit, so the first key only shows
// the text and the next one changes it.
bool UiRoot::reveal_folds_at_carets(const EditorFocus& focus) {
  if (!compare_tabs.contains(focus.tab)) return false;
  const std::optional<ReadyCompare> ready = editor_ready(focus.tab);
  const std::optional<FileAlignId> pair = ready ? focus_pair(focus) : std::nullopt;
  if (!pair) return false;
  bool opened = false;
  const std::vector<sel::Selection> items = editor.selections.items;
  // The |= does not stop at the first true, so one key opens the folds at all carets. Only a
  // selection's head is looked at, not its other end.
  for (const sel::Selection& s : items)
    opened |= aligned_reveal_fold_window(focus.tab, *pair, focus.side, s.head.row, *ready);
  return opened;
}

// Brings the caret's row into view first, then its column. An explorer tab skips the row step when
// the caret has no display row, a compare tab when the pair has no view.
void UiRoot::reveal_caret(const EditorFocus& focus, Point p) {
  if (explorer_tabs.contains(focus.tab)) {
    if (const std::optional<uint32_t> row = leaf_display_row(focus, p)) leaf_reveal_display_row(focus, *row);
    explorer_reveal_columns(focus.tab, focus.side, focus.file, p.row, p.column, p.column);
    return;
  }
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  const double row_height = std::max<double>(content_row_height(), 1.0);
  const float rows_in_view = s.body_probe && *s.body_probe
                                 ? float(std::max((*s.body_probe)->body.size.height / row_height, 1.0))
                                 : float(kRowsBeforePaint);
  const std::optional<selection_input::StickyInputs> held = aligned_sticky_reveal(focus.tab);
  const std::optional<view::sticky::StickyContext> sticky = selection_input::context_of(held);
  const std::optional<ReadyCompare> ready = editor_ready(focus.tab);
  const std::optional<FileAlignId> pair = ready ? focus_pair(focus) : std::nullopt;
  if (!pair) return;
  view::stage::AlignedStage& stage = s.stage.aligned;
  if (const view::pair_view::PairView* v = stage.pair_view(*pair)) {
    const uint32_t display = v->buffer_to_display(size_t(focus.side), p.row, p.column, base::Bias::Left).row;
    // When the stage has scrolled, the shown and target positions must follow and a running
    // animation must stop, or it would go on towards the old target.
    if (stage.reveal_pair_row(*pair, display, sticky, rows_in_view)) {
      s.scroll_shown = s.scroll_target = stage.scroll_rows;
      s.scroll_animating = false;
      refresh();
    }
  }
  // Done whether or not the rows moved, as a caret on a visible row can still be out of view
  // sideways.
  aligned_reveal_columns(focus.tab, *pair, focus.side, p.row, p.column, p.column, *ready);
}

}  // namespace quibra::ui
