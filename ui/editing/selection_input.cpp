// Row and content-line selection of the compare view by pointer: clicks
// with Ctrl and Shift, right clicks before a menu, the dismiss button, and
// the drag that extends a selection while the left button is held. The
// reveal below the sticky headers lives here too, as every selection move
// ends with it.
#include "ui/editing/selection_input.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using view::selection::RowItem;
using view::selection::SelectionItem;

namespace {

// Empty until the tab has a body probe that holds a measurement; page_rows then falls back to its
// fixed count.
std::optional<float> viewport_of(const CompareTabState& s) {
  if (!s.body_probe || !*s.body_probe) return std::nullopt;
  return (*s.body_probe)->body.size.height;
}

// The pointer is borrowed: it stays valid only as long as something holds the snapshot, so callers
// keep the snapshot for as long as they use it.
const core::model::Session* session_in(const core::coordinator::snapshot::SessionSnapshot& snapshot) {
  const auto* ready = snapshot.load.ready();
  return ready && ready->session ? ready->session.get() : nullptr;
}

}  // namespace

// A set row_clicked hook replaces the whole method, including the end of edit mode and the
// refresh. Otherwise Control or the platform key is tested before Shift, so Ctrl+Shift toggles the
// row instead of extending to it.
void UiRoot::aligned_row_clicked(TabId tab, AlignId item, SideId side, toolkit::Modifiers modifiers) {
  if (row_actions.row_clicked) return row_actions.row_clicked(tab, item, side, modifiers);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const SelectionItem row{item, side};
  const std::optional<SelectionItem> anchor = stage.row_selection.anchor;
  if (modifiers.control || modifiers.platform) {
    stage.toggle_row(row);
  } else if (!modifiers.shift) {
    stage.select_row(row);
  } else if (!anchor || anchor->side == side) {
    stage.extend_selection_to(row);
  } else {
    // A Shift-click across the divider carries the selection over to that
    // side rather than mixing sides; focus and anchor go with it, so the
    // next Shift-click there extends.
    view::selection::SelectionState<SelectionItem>& sel = stage.row_selection;
    // Side 0 becomes 1 and side 1 becomes 0; the align stays the same.
    const auto flip = [](SelectionItem i) { return SelectionItem{i.align, SideId{i.side.value == 0 ? 1u : 0u}}; };
    // The side is part of what identifies an item in the set, so the flipped items go into a new
    // set instead of being changed in place.
    std::unordered_set<SelectionItem> other;
    for (const SelectionItem& i : sel.items) other.insert(flip(i));
    sel.items = std::move(other);
    if (sel.focus) sel.focus = flip(*sel.focus);
    // An anchor exists here, since the branch before takes the case without one. The clicked row
    // itself is not used: with docs to y selected on side 1, a Shift-click on x at side 0 selects
    // docs to y there, and only a second one shrinks the range to docs to x.
    sel.anchor = flip(*sel.anchor);
  }
  // Ends edit mode, after any keys still queued.
  leave_edit_mode();
  content_menu_request.reset();
  refresh();
}

// The row is a display row of the pair. The selection stores the row's positions instead, and
// PairView::row_at turns them back into a row when needed. If the pair has no content rows, the
// click changes nothing and edit mode goes on.
void UiRoot::aligned_content_clicked(TabId tab, FileAlignId pair, SideId side, uint32_t row,
                                     toolkit::Modifiers modifiers) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<view::content_rows::ContentRows> rows = stage.content_rows(pair);
  if (!rows) return;
  const RowItem line{pair, side, rows->row_positions(row)};
  if (modifiers.control || modifiers.platform)
    stage.toggle_content_row(line);
  else if (modifiers.shift)
    stage.extend_content_selection_to(line);
  else
    stage.select_content_row(line);
  leave_edit_mode();
  content_menu_request.reset();
  refresh();
}

// Unlike a left click, this neither leaves edit mode nor resets content_menu_request.
void UiRoot::aligned_row_right_clicked(TabId tab, AlignId item, SideId side) {
  if (row_actions.row_right_clicked) return row_actions.row_right_clicked(tab, item, side);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  // A menu over a selection of several rows acts on all of them.
  if (stage.is_selected(item, side)) return;
  stage.select_row({item, side});
  refresh();
}

void UiRoot::aligned_content_right_clicked(TabId tab, FileAlignId pair, SideId side, uint32_t row, toolkit::Point at) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<view::content_rows::ContentRows> rows = stage.content_rows(pair);
  if (!rows) return;
  const RowItem line{pair, side, rows->row_positions(row)};
  // A press on a line already selected keeps the whole selection; any other line becomes the
  // selection first, so the request set below finds it in place.
  if (!stage.content_selection.contains(line)) stage.select_content_row(line);
  content_menu_request = ContentMenuRequest{at, static_cast<uint8_t>(side.value), pair};
  refresh();
}

void UiRoot::aligned_dismiss_row(TabId tab, AlignId id) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const AlignId ids[] = {id};
  it->second.stage.aligned.dismiss_rows(ids);
  // The hover is cleared whichever header it named, and also when the row had been dismissed
  // before.
  hovered_header.reset();
  refresh();
}

// Turns the pointer into a position in the roll, finds the entry there and extends the selection
// from its anchor. Every early return leaves the selection as the last move left it.
void UiRoot::aligned_drag_to(TabId tab, toolkit::Point pointer) {
  if (!aligned_drag || aligned_drag->tab != tab) return;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.body_probe || !*it->second.body_probe || !it->second.handle) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  const toolkit::Bounds& body = (*s.body_probe)->body;
  // One less than the height keeps the clamped pointer inside the body: with an origin of 100 and
  // a height of 300, bottom is 399, while 400 would already belong to what lies below.
  const float top = body.origin.y, bottom = body.origin.y + body.size.height - 1;
  // Written as a negation so that a NaN height is refused too; std::clamp below needs top not to
  // exceed bottom.
  if (!(bottom >= top) || !stage.roll) return;
  const double row_height = std::max<double>(aligned_view::divisor_height(content_row_height(), scale_factor), 1.0);
  // Above or below the view the drag reaches the first or last visible row;
  // the frame's edge scrolling brings more rows in.
  const float y = std::clamp(pointer.y, top, bottom);
  // Counted in content rows from the top of the roll: scrolled by 3 rows, with rows 20 high, a
  // pointer 50 below the top gives 3 + 2.5 = 5.5.
  const double position = stage.scroll_rows + std::max(double(y - top), 0.0) / row_height;

  // This local holds the session alive until the method returns, as session_in hands out a bare
  // pointer.
  const std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot = s.handle->snapshot();
  const core::model::Session* session = session_in(*snapshot);
  if (!session) return;
  const view::stage::AlignedRoll& roll = stage.projected_roll();
  // The range is a hundredth of a row, just enough to name the entry under the pointer; the first
  // hit counts if it touches two.
  const std::vector<view::aligned::PositionedAlign> hit = view::aligned::entries_in_range(roll, position, position + 0.01);
  if (hit.empty()) return;
  const core::model::Align& target = hit.front().row;

  if (aligned_drag->kind == AlignedDragKind::Rows) {
    if (view::aligned::is_content(target) || !stage.row_selection.anchor) return;
    // The side comes from the anchor, not from the pointer, so crossing the divider during a drag
    // does not switch sides.
    stage.extend_selection_to({target.align_id(), stage.row_selection.anchor->side});
    refresh();
    return;
  }
  // A content drag never leaves the pair it started in.
  if (!view::aligned::is_content(target) || !aligned_drag->content_pair) return;
  const FileAlignId pair = *aligned_drag->content_pair;
  // The roll comes from the stage and the session from the handle's current snapshot, so the id is
  // checked against the table's size before it serves as an index.
  if (target.id >= session->region_aligns.size() || session->region_aligns[target.id].file != pair) return;
  const std::optional<view::content_rows::ContentRows> rows = stage.content_rows(pair);
  const std::optional<RowItem> anchor = stage.content_selection.anchor;
  // Without any rows there would be no last row for the clamp below.
  if (!rows || rows->row_count() == 0 || !anchor) return;
  // The pair's content entries follow its header row without a gap.
  const std::optional<uint32_t> header = stage.roll_index().find(AlignId::file(pair));
  const std::optional<double> header_top = header ? view::aligned::top_of_index(roll, *header) : std::nullopt;
  const std::optional<core::model::Align> header_row = header ? view::aligned::entry_at_index(roll, *header) : std::nullopt;
  if (!header_top || !header_row) return;
  // With the header's top at 10, its height 1.5 rows and a position of 15.7, the pointer is 4.2
  // rows into the content, which is row 4.
  const double into = std::floor(position - (*header_top + header_row->rows));
  // The clamp comes before the conversion, because a negative double has no defined value as
  // uint32_t.
  const auto row = uint32_t(std::clamp(into, 0.0, double(rows->row_count() - 1)));
  stage.extend_content_selection_to({pair, anchor->side, rows->row_positions(row)});
  refresh();
}

void UiRoot::register_aligned_drag_listeners(toolkit::Window& window) {
  // The listeners capture a weak handle, so they do not keep the root alive, and they do nothing
  // once it is gone.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  window.on_mouse_event<toolkit::MouseMoveEvent>(
      [self](const toolkit::MouseMoveEvent& e, toolkit::DispatchPhase phase, toolkit::Window&) {
        // Acting in one dispatch phase only keeps a move from being handled twice.
        if (phase != toolkit::DispatchPhase::Bubble || e.pressed_button != toolkit::MouseButton::Left) return;
        auto r = self.upgrade();
        if (!r) return;
        UiRoot& root = r->get();
        if (!root.aligned_drag) return;
        // Stored before the drag acts, so aligned_drag has the latest pointer even when
        // aligned_drag_to returns early.
        root.aligned_drag->pointer = e.position;
        root.aligned_drag_to(root.aligned_drag->tab, e.position);
        root.refresh();
      });
  window.on_mouse_event<toolkit::MouseUpEvent>(
      [self](const toolkit::MouseUpEvent& e, toolkit::DispatchPhase phase, toolkit::Window&) {
        // Only the left button's release ends the drag, wherever the pointer is; there is no check
        // against the view's bounds.
        if (phase != toolkit::DispatchPhase::Bubble || e.button != toolkit::MouseButton::Left) return;
        if (auto r = self.upgrade()) r->get().aligned_drag.reset();
      });
}

std::optional<selection_input::StickyInputs> UiRoot::aligned_sticky_reveal(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  if (!settings.snapshot().editor.sticky_headers) return std::nullopt;
  // Allocated on the heap because the context keeps a bare pointer to it: moving StickyInputs
  // moves the unique_ptr, while the tables stay at their address.
  auto tables = std::make_unique<selection_input::StickyReveal>(it->second.handle->snapshot());
  const core::model::Session* session = tables->session();
  if (!session) return std::nullopt;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  selection_input::StickyInputs out;
  out.context.root = stage.root;
  out.context.session = session;
  out.context.line_limit = aligned_view::kStickyLimit;
  out.context.scopes = tables.get();
  // The header's height in units of content rows: 30 over 20 gives 1.5. The lower bound of 1
  // avoids a division by zero.
  out.context.header_rows = entry_row_height() / std::max(content_row_height(), 1.0f);
  out.context.flat = stage.list_layout;
  out.tables = std::move(tables);
  return out;
}

void UiRoot::reveal_focused_row(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  // Must outlive the reveal_focus call, since context_of copies only the context, whose pointers
  // lead into these tables.
  const std::optional<selection_input::StickyInputs> sticky = aligned_sticky_reveal(tab);
  CompareTabState& s = compare_tabs.at(tab);
  const float rows = selection_input::page_rows(viewport_of(s), content_row_height());
  if (s.stage.aligned.reveal_focus(selection_input::context_of(sticky), rows)) {
    // Shown and target positions both take the stage's new scroll and the animation stops, so the
    // view jumps there and no running scroll pulls it back to an older target.
    s.scroll_shown = s.scroll_target = s.stage.aligned.scroll_rows;
    s.scroll_animating = false;
  }
}

namespace selection_input {

float page_rows(std::optional<float> viewport_height, float row_height) {
  if (!viewport_height) return 20;
  // A height of 900 with rows of 18 gives 50; a height of 10 gives 0, raised to 1.
  return std::max(std::floor(*viewport_height / std::max(row_height, 1.0f)), 1.0f);
}

std::vector<uint32_t> selected_content_rows(const view::selection::SelectionState<RowItem>& selection,
                                            const RowItem& focused, const view::pair_view::PairView& view) {
  std::vector<uint32_t> rows;
  for (const RowItem& item : selection.items)
    if (item.pair == focused.pair) rows.push_back(view.row_at({item.positions[0], item.positions[1]}));
  if (rows.empty()) rows.push_back(view.row_at({focused.positions[0], focused.positions[1]}));
  // Rows selected on both sides yield the same number twice, and unique drops only neighbours, so
  // the sort has to come first: 4, 4, 2 becomes 2, 4.
  std::ranges::sort(rows);
  rows.erase(std::ranges::unique(rows).begin(), rows.end());
  return rows;
}

std::pair<uint64_t, uint64_t> byte_span_of_lines(const core::content::ContentSnapshot& content, uint32_t first,
                                                 uint32_t end) {
  const uint32_t n = content.line_count();
  const auto at = [&](uint32_t line) { return line < n ? content.line_range(line).first : content.len_bytes(); };
  const uint64_t start = at(first);
  if (first >= end) return {start, start};
  return {start, std::max(start, at(end))};
}

std::vector<HiddenLine> lines_to_hide(const view::selection::SelectionState<RowItem>& selection,
                                      const std::function<const view::pair_view::PairView*(FileAlignId)>& view_of) {
  std::vector<HiddenLine> out;
  out.reserve(selection.items.size());
  for (const RowItem& item : selection.items) {
    const view::pair_view::PairView* v = view_of(item.pair);
    // The side is used as an index into a pair's two sides, so anything above 1 is skipped along
    // with pairs that have no view.
    if (!v || item.side.value > 1) continue;
    const uint32_t row = v->row_at({item.positions[0], item.positions[1]});
    if (const std::optional<uint32_t> line = v->row_line(item.side.value, row))
      out.push_back({item.pair, item.side, *line});
  }
  std::ranges::stable_sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

const core::model::Session* StickyReveal::session() const { return snapshot_ ? session_in(*snapshot_) : nullptr; }

std::optional<StickyReveal::Tables> StickyReveal::tables(FileAlignId pair) const {
  const core::model::Session* s = session();
  if (!s) return std::nullopt;
  // Checked before the cache and before file_align; an index outside the session aborts instead of
  // returning nothing.
  QUIBRA_INVARIANT(pair.index() < s->file_aligns.size(), "a sticky reveal asks only for pairs of its session");
  if (auto it = held_.find(pair); it != held_.end()) return it->second;
  const core::model::FileAlign& align = s->file_align(pair);
  Tables t;
  for (uint32_t side = 0; side < 2; ++side) {
    // A side that is skipped here or below keeps its defaults: a null highlight pointer and a line
    // count of 0.
    if (!align.sides[side]) continue;
    const std::optional<core::content::ContentSnapshot> content = snapshot_->content(SideId{side}, *align.sides[side]);
    if (!content) continue;
    t.line_counts[side] = content->line_count();
    // The key carries the revision of the content just counted and the session's swapped state, so
    // the highlights looked up belong to this text.
    t.highlights[side] = s->highlights.get({SideId{side}, *align.sides[side], content->revision, s->swapped});
  }
  // Empty results are kept too. Entries are never erased, and the snapshot does not change, so a
  // pair's answer stays the same for the life of this object.
  held_.emplace(pair, t);
  return t;
}

std::optional<view::sticky::PairTables> StickyReveal::pair_tables(FileAlignId pair) const {
  // This call also puts the pair into held_, which the lookup after it relies on.
  const std::optional<Tables> t = tables(pair);
  if (!t) return std::nullopt;
  // The held copy keeps the results alive behind the pointers.
  const Tables& held = held_.at(pair);
  // Either pointer may be null, for a side without highlights.
  return view::sticky::PairTables{{held.highlights[0].get(), held.highlights[1].get()}};
}

}  // namespace selection_input

}  // namespace quibra::ui
