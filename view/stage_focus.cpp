// The compare stage's keyboard focus: steps over headers and through the
// content of open pairs, the jump to the next difference, the side switch,
// the span the focus covers and the scrolling that brings rows into view
// below the sticky headers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "view/stage.h"

namespace quibra::view::stage {

using content_rows::ContentRows;
using core::model::Align;
using core::model::PairStatus;

namespace {

SideId other_side(SideId side) { return SideId(side.value == 0 ? 1 : 0); }

// The result points into the id passed in, so it is valid only while that id lives. It is null for
// ids that hold no file pair, which is how callers pass over other kinds of roll entries.
const FileAlignId* file_id(const AlignId& id) { return std::get_if<FileAlignId>(&id.value); }

}  // namespace

// Text views are tried before hex views. Empty means the pair has neither view, and callers then
// fall back to the header or give up; a view with zero rows still returns a value, so row counts
// need their own check.
std::optional<ContentRows> AlignedStage::content_rows(FileAlignId pair) const {
  if (const PairView* v = pair_view(pair)) return ContentRows(*v);
  if (const HexView* v = hex_view(pair)) return ContentRows(*v);
  return std::nullopt;
}

// focus_index is only a hint: entries can shift when the roll changes, so it counts only if the
// entry at that index still has the focused id. Otherwise the id is looked up in index_. Being
// const, this leaves a stale hint in place; locate_row_focus writes the result back.
std::optional<uint32_t> AlignedStage::row_focus_index() const {
  if (!roll || !row_selection.focus) return std::nullopt;
  const AlignId id = row_selection.focus->align;
  if (focus_index) {
    const std::optional<Align> at = aligned::entry_at_index(*roll, uint32_t(*focus_index));
    if (at && at->align_id() == id) return uint32_t(*focus_index);
  }
  return index_.find(id);
}

std::optional<uint32_t> AlignedStage::locate_row_focus() {
  if (!roll || !row_selection.focus) return std::nullopt;
  const std::optional<uint32_t> n = row_focus_index();
  focus_index = n;
  return n;
}

// Header focus and content focus exclude each other: this clears the content selection, and
// select_content_row clears the row selection and focus_index. The index must be where the item's
// entry sits in the roll.
void AlignedStage::row_select(SelectionItem item, uint32_t index) {
  content_selection.clear();
  row_selection.select_only(item);
  focus_index = index;
}

// Turns a display row into the positions a selection stores. Without a view it returns an empty
// target and leaves the selection as it was, so callers can still try a header instead.
FocusTarget AlignedStage::content_select(FileAlignId pair, SideId side, uint32_t row) {
  const std::optional<ContentRows> rows = content_rows(pair);
  if (!rows) return {};
  const RowItem item{pair, side, rows->row_positions(row)};
  select_content_row(item);
  return {item};
}

// Moves among headers only and leaves content_selection alone, so a caller that holds a content
// focus has to clear it first, as step_focus does for Home and End.
std::optional<SelectionItem> AlignedStage::move_focus(FocusMove move, bool extend) {
  if (!roll) return std::nullopt;
  const uint32_t count = uint32_t(roll->size());
  // Finds the first header at or beyond k in the direction of step. End starts at the last entry
  // and walks back because the roll can end in content rows.
  const auto header_from = [&](int64_t k, int step) -> std::optional<uint32_t> {
    for (; k >= 0 && k < int64_t(count); k += step) {
      const std::optional<Align> e = aligned::entry_at_index(*roll, uint32_t(k));
      if (!e) return std::nullopt;
      if (!aligned::is_content(*e)) return uint32_t(k);
    }
    return std::nullopt;
  };
  const std::optional<uint32_t> focused = locate_row_focus();
  std::optional<uint32_t> n;
  if (move.kind == FocusMove::Kind::Home) {
    n = header_from(0, 1);
  } else if (move.kind == FocusMove::Kind::End) {
    n = header_from(int64_t(count) - 1, -1);
  } else if (!focused) {
    n = header_from(0, 1);
  } else {
    n = focused;
    // step_focus sends plain page moves to page_landing, so from there only extending ones arrive
    // here. If no header is near the target row, the focus stays where it is.
    if (move.kind == FocusMove::Kind::Page) {
      const double top = aligned::top_of_index(*roll, *n).value_or(0);
      if (const auto near = aligned::header_near_row(*roll, top + double(move.rows))) n = near;
    } else if (move.delta != 0) {
      // n changes only when a header is found, so a step past either end selects the current
      // header again instead of dropping the focus.
      for (int64_t k = int64_t(*n) + move.delta; k >= 0 && k < int64_t(count); k += move.delta) {
        const std::optional<Align> e = aligned::entry_at_index(*roll, uint32_t(k));
        if (!e) break;
        if (!aligned::is_content(*e)) {
          n = uint32_t(k);
          break;
        }
      }
    }
  }
  if (!n) return std::nullopt;
  const SelectionItem item{aligned::entry_at_index(*roll, *n)->align_id(),
                           row_selection.focus ? row_selection.focus->side : SideId(0)};
  if (extend) {
    extend_selection_to(item);
  } else {
    row_selection.select_only(item);
  }
  focus_index = *n;
  return item;
}

// Pages from the top of the focused span, or from the scroll position when nothing is focused. The
// landing can be a header or a content row; a target at or past the end of the roll returns
// nothing and keeps the selection.
FocusTarget AlignedStage::page_landing(float rows) {
  const std::optional<std::pair<double, double>> span = focused_span();
  const double base = span ? span->first : scroll_rows;
  const SideId side = content_selection.focus ? content_selection.focus->side
                      : row_selection.focus   ? row_selection.focus->side
                                              : SideId(0);
  if (!roll) return {};
  const double target = std::max(base + double(rows), 0.0);
  if (target >= roll->summary().rows) return {};
  const auto at = aligned::entry_at_row(*roll, target);
  if (!at) return {};
  uint32_t k = at->first;
  std::optional<Align> e = aligned::entry_at_index(*roll, k);
  // The target may lie in content, whose entries are no focus targets themselves. Walking back
  // finds the header that owns them, and k then differs from at->first, which marks a landing
  // inside content.
  while (e && aligned::is_content(*e)) {
    if (k == 0) return {};
    e = aligned::entry_at_index(*roll, --k);
  }
  if (!e) return {};
  const SelectionItem header{e->align_id(), side};
  const FileAlignId* f = file_id(header.align);
  if (k != at->first && f) {
    const std::optional<double> top = aligned::top_of_index(*roll, k);
    const std::optional<ContentRows> content = content_rows(*f);
    if (top && content && content->row_count() > 0) {
      // Content starts right below the header. With the header's top at 10, a height of 1 and a
      // target of 25, into is 14; a pair of 10 rows caps that at row 9.
      const double into = std::max(target - (*top + e->rows), 0.0);
      const auto row = uint32_t(std::min(into, double(content->row_count() - 1)));
      return content_select(*f, side, row);
    }
  }
  row_select(header, k);
  return {header};
}

// Plain pages go to page_landing, a content focus moves within its pair until it reaches an edge,
// and everything else moves over headers. An empty target means nothing was focused anew.
FocusTarget AlignedStage::step_focus(FocusMove move, bool extend) {
  using Kind = FocusMove::Kind;
  if (move.kind == Kind::Page && !extend) return page_landing(move.rows);

  if (const std::optional<RowItem> focus = content_selection.focus) {
    const std::optional<ContentRows> content = content_rows(focus->pair);
    if (!content || content->row_count() == 0) return {};
    const uint32_t c = content->row_count();
    uint32_t cur = 0, next = 0;
    // Text rows can be folds or fillers, so the next row is found by stepping the positions and
    // not by adding one. If the step stays on the same row, the focus is on the last one.
    if (const PairView* v = content->text()) {
      const RowPositions p{focus->positions[0], focus->positions[1]};
      cur = v->row_at(p);
      next = v->row_at(v->step_row(p, 1));
    } else {
      cur = std::min(focus->positions[0], c - 1);
      next = std::min(cur + 1, c - 1);
    }
    const bool at_last = next == cur, at_first = cur == 0;
    switch (move.kind) {
      case Kind::Step: {
        // An extending step never leaves the pair, since a content range has to stay within one
        // pair and side.
        const bool leave = !extend && ((move.delta < 0 && at_first) || (move.delta > 0 && at_last));
        if (!leave) {
          const auto item = move_content_focus(move.delta, extend);
          return item ? FocusTarget{*item} : FocusTarget{};
        }
        // Up from the first row goes to the pair's own header, down from the last row to the
        // header after it. With no header after it, the content focus stays.
        const std::optional<uint32_t> file = index_.find(AlignId::file(focus->pair));
        if (!file) return {};
        if (move.delta < 0) {
          const SelectionItem item{AlignId::file(focus->pair), focus->side};
          row_select(item, *file);
          return {item};
        }
        const std::optional<uint32_t> after = aligned::step_header(*roll, *file, 1);
        if (!after) return {};
        const SelectionItem item{aligned::entry_at_index(*roll, *after)->align_id(), focus->side};
        row_select(item, *after);
        return {item};
      }
      case Kind::Page: {
        const auto item = move_content_focus(int64_t(move.rows), extend);
        return item ? FocusTarget{*item} : FocusTarget{};
      }
      case Kind::Home:
      case Kind::End: {
        const bool home = move.kind == Kind::Home;
        // The first Home or End goes to the edge of the content; pressed again at that edge, it
        // goes to the first or last header of the roll. The delta of a full row count is enough to
        // reach the edge from any row: in a hex view of 100 rows, End at row 40 gives 140, clamped
        // to 99.
        if (extend || !(home ? at_first : at_last)) {
          const auto item = move_content_focus(home ? -int64_t(c) : int64_t(c), extend);
          return item ? FocusTarget{*item} : FocusTarget{};
        }
        content_selection.clear();
        const auto item = move_focus(move, false);
        return item ? FocusTarget{*item} : FocusTarget{};
      }
    }
    return {};
  }

  if (move.kind == Kind::Step && !extend && row_selection.focus) {
    const SideId side = row_selection.focus->side;
    // Yields an empty target for a header that is closed, has no view or has no rows. Nothing has
    // been selected at that point, so the step can go on to move_focus.
    const auto enter = [&](const AlignId& header, bool last) -> FocusTarget {
      const FileAlignId* f = file_id(header);
      if (!f || !is_expanded(*f)) return {};
      const std::optional<ContentRows> content = content_rows(*f);
      if (!content || content->row_count() == 0) return {};
      return content_select(*f, side, last ? content->row_count() - 1 : 0);
    };
    // Going down enters the focused header's own content at its first row. Going up enters the
    // content of the previous header at its last row, because those rows lie directly above the
    // focused header.
    if (move.delta > 0) {
      if (FocusTarget t = enter(row_selection.focus->align, false); !t.none()) return t;
    } else if (move.delta < 0) {
      if (const std::optional<uint32_t> n = locate_row_focus())
        if (const auto prev = aligned::step_header(*roll, *n, -1))
          if (FocusTarget t = enter(aligned::entry_at_index(*roll, *prev)->align_id(), true); !t.none()) return t;
    }
  }
  const auto item = move_focus(move, extend);
  return item ? FocusTarget{*item} : FocusTarget{};
}

std::optional<RowItem> AlignedStage::move_content_focus(int64_t delta, bool extend) {
  const std::optional<RowItem> focus = content_selection.focus;
  if (!focus) return std::nullopt;
  const std::optional<ContentRows> content = content_rows(focus->pair);
  if (!content || content->row_count() == 0) return std::nullopt;
  std::array<uint32_t, 2> positions;
  if (const PairView* v = content->text()) {
    const RowPositions p = v->step_row({focus->positions[0], focus->positions[1]}, delta);
    positions = {p.left, p.right};
  } else {
    // The stored position is capped before the delta is added, so a focus beyond the current last
    // row moves from that last row.
    const int64_t last = int64_t(content->row_count()) - 1;
    const int64_t row = std::clamp<int64_t>(delta + std::min<int64_t>(focus->positions[0], last), 0, last);
    positions = {uint32_t(row), uint32_t(row)};
  }
  const RowItem item{focus->pair, focus->side, positions};
  if (extend) {
    extend_content_selection_to(item);
  } else {
    select_content_row(item);
  }
  return item;
}

// Gives the next index worth checking, strictly beyond k in the chosen direction, so
// next_difference always makes progress. The result can still be a content row or an identical
// pair; the caller filters those. The caller must have checked that roll is set.
std::optional<int64_t> AlignedStage::next_candidate(int64_t k, bool forward) const {
  const auto size = int64_t(roll->size());
  // Rows where nothing differs carry no changed part while headers have a
  // height: one seek on that dimension passes over any stretch of them.
  const bool seek = header_scale > 0;
  const auto changed = [](const RollHeights& h) { return h.changed; };
  if (forward) {
    if (k + 1 >= size) return std::nullopt;
    if (!seek) return k + 1;
    auto c = roll->cursor();
    c.seek_index(uint64_t(k + 1));
    // Seeking to the changed total already reached, with a right bias, passes over entries that
    // add nothing to it.
    c.seek(changed, c.start().changed, base::Bias::Right);
    if (c.at_end()) return std::nullopt;
    return int64_t(c.index());
  }
  if (k <= 0) return std::nullopt;
  if (!seek) return k - 1;
  auto at = roll->cursor();
  at.seek_index(uint64_t(std::min(k, size)));
  // The changed total of all rows before k; zero means no row above has a changed part. If rows 0
  // to 4 carry 1, 0, 2, 0, 0 and k is 4, before is 3, and the left-biased seek stops at row 2,
  // where the total first reaches 3.
  const double before = at.start().changed;
  if (!(before > 0)) return std::nullopt;
  // The last row before k with a changed part, from the root.
  auto c = roll->cursor();
  c.seek(changed, before, base::Bias::Left);
  const auto j = int64_t(c.index());
  return j < k ? j : k - 1;
}

// Looks first in the focused content, or going forward in the focused header's open content, and
// then across the other file pairs. Returns an empty target, with the selection kept, when there
// is no further difference.
FocusTarget AlignedStage::next_difference(bool forward, const SessionStatuses& statuses) {
  if (!roll) return {};
  // Within the focused content.
  if (const std::optional<RowItem> focus = content_selection.focus) {
    if (const std::optional<ContentRows> content = content_rows(focus->pair)) {
      const uint32_t last = content->row_count() == 0 ? 0 : content->row_count() - 1;
      const uint32_t from = content->row_count() == 0 ? 0 : content->row_at(focus->positions);
      if (std::optional<uint32_t> r = content->next_difference_row(from, forward)) {
        if (content->hex()) r = std::min(*r, last);
        return content_select(focus->pair, focus->side, *r);
      }
    }
  } else if (forward && row_selection.focus) {
    // Into the focused header's content, whatever its status.
    if (const FileAlignId* f = file_id(row_selection.focus->align); f && is_expanded(*f)) {
      if (const std::optional<ContentRows> content = content_rows(*f)) {
        if (std::optional<uint32_t> r = content->first_difference_row()) {
          if (content->hex()) r = std::min(*r, content->row_count() == 0 ? 0 : content->row_count() - 1);
          return content_select(*f, row_selection.focus->side, *r);
        }
      }
    }
  }
  // Across file pairs, in display order.
  const SideId side = content_selection.focus ? content_selection.focus->side
                      : row_selection.focus   ? row_selection.focus->side
                                              : SideId(0);
  // With no focus, k stays at -1, so a forward search starts at entry 0 and a backward one finds
  // nothing. From content the search starts at the pair's own header: forward then runs over the
  // pair's remaining rows, which have no file id, and backward goes to earlier pairs.
  int64_t k = -1;
  if (content_selection.focus) {
    const std::optional<uint32_t> file = index_.find(AlignId::file(content_selection.focus->pair));
    if (!file) return {};
    k = *file;
  } else if (const std::optional<uint32_t> n = locate_row_focus()) {
    k = *n;
  }
  // A file whose index lies past the end of the statuses counts as differing, so it is not
  // skipped.
  const auto differs = [&](FileAlignId f) {
    return f.index() >= statuses.files.size() || statuses.files[f.index()] != PairStatus::Identical;
  };
  for (std::optional<int64_t> at = next_candidate(k, forward); at; at = next_candidate(*at, forward)) {
    k = *at;
    const std::optional<Align> e = aligned::entry_at_index(*roll, uint32_t(k));
    if (!e) return {};
    // Kept in a local because f points into it.
    const AlignId id = e->align_id();
    const FileAlignId* f = file_id(id);
    if (!f || !differs(*f)) continue;
    focus_index = uint32_t(k);
    if (is_expanded(*f)) {
      if (const std::optional<ContentRows> content = content_rows(*f); content && content->row_count() > 0) {
        // Going backward, the search starts one past the last row, so it lands on the pair's last
        // difference. If the content has none to offer, the header is selected instead.
        const std::optional<uint32_t> r =
            forward ? content->first_difference_row() : content->next_difference_row(content->row_count(), false);
        if (r) return content_select(*f, side, *r);
      }
    }
    const SelectionItem item{id, side};
    row_select(item, uint32_t(k));
    return {item};
  }
  return {};
}

std::optional<SelectionItem> AlignedStage::switch_focus_side() {
  if (!row_selection.focus) return std::nullopt;
  const SelectionItem item{row_selection.focus->align, other_side(row_selection.focus->side)};
  // The entry stays the same and only the side changes, so the known index is still right and is
  // put back after the selection call.
  const std::optional<size_t> keep = focus_index;
  row_selection.select_only(item);
  focus_index = keep;
  return item;
}

std::optional<std::pair<double, double>> AlignedStage::focused_row_span() const {
  const std::optional<uint32_t> n = row_focus_index();
  if (!n) return std::nullopt;
  const std::optional<double> top = aligned::top_of_index(*roll, *n);
  const std::optional<Align> e = aligned::entry_at_index(*roll, *n);
  if (!top || !e) return std::nullopt;
  return std::pair{*top, *top + e->rows};
}

// Gives the top and bottom of the focus in roll rows. A text focus can cover several rows or none,
// as row_span reports; a hex focus covers one. With content top 12, position 7 and 5 hex rows, the
// position is capped at 4 and the span is 16 to 17. A hex view without rows gives an empty span at
// the content top.
std::optional<std::pair<double, double>> AlignedStage::focused_span() const {
  const std::optional<RowItem> focus = content_selection.focus;
  if (!focus) return focused_row_span();
  const std::optional<double> top = content_top(focus->pair);
  const std::optional<ContentRows> content = content_rows(focus->pair);
  if (!top || !content) return std::nullopt;
  uint32_t a = 0, b = 0;
  if (const PairView* v = content->text()) {
    std::tie(a, b) = v->row_span({focus->positions[0], focus->positions[1]});
  } else if (const uint32_t c = content->row_count(); c > 0) {
    a = std::min(focus->positions[0], c - 1);
    b = a + 1;
  }
  return std::pair{*top + a, *top + b};
}

double AlignedStage::sticky_stack_rows(const sticky::StickyContext& context) const {
  if (!roll) return 0;
  // Works on a copy so that the lookup into this stage's views can be filled in without touching
  // the caller's context.
  sticky::StickyContext c = context;
  c.pair_lookup = [this](FileAlignId pair) { return pair_view(pair); };
  return sticky::sticky_stack(*roll, c, scroll_rows).height_rows(c.header_rows);
}

// Scrolls until the span from top to bottom lies between the sticky headers and the lower edge of
// the viewport. Returns whether it scrolled at all.
bool AlignedStage::reveal_rows(const std::optional<sticky::StickyContext>& sticky, double top, double bottom,
                               float viewport) {
  // The height of the sticky stack depends on the scroll position, so a scroll can change the
  // space it was computed for. Each pass measures again, and line_limit bounds the number of
  // passes.
  const size_t passes = sticky ? sticky->line_limit + 1 : 1;
  bool moved = false;
  for (size_t pass = 0; pass < passes; ++pass) {
    const double h = sticky && roll ? sticky_stack_rows(*sticky) : 0;
    // Up to 5 rows of context, but no more than half the free space, and none when the span fills
    // the view. With a viewport of 30, a stack of 2 and a span of 1, half is 13.5, so the margin
    // is 5.
    const double margin = std::clamp((double(viewport) - h - (bottom - top)) * 0.5, 0.0, 5.0);
    const double s = scroll_rows;
    double fresh;
    // The 0.01 slack keeps rounding from causing another scroll once the span sits exactly at the
    // margin. With a stack of 2, a margin of 5, top 10 and scroll 20, the new position is 3; if
    // the stack is still 2, the next pass compares 5.01 with 5 and stops.
    if (top - margin + 0.01 < h + s) {
      fresh = top - margin - h;
    } else if (bottom + margin - 0.01 > s + double(viewport)) {
      fresh = bottom + margin - double(viewport);
    } else {
      break;
    }
    fresh = std::max(fresh, 0.0);
    // Near the top of the roll the wanted position can be negative and is raised to 0. If the view
    // is already there, the loop ends without reporting a move.
    if (std::abs(fresh - s) < std::numeric_limits<double>::epsilon()) break;
    if (!roll) break;
    set_scroll_rows(fresh);
    moved = true;
  }
  return moved;
}

bool AlignedStage::reveal_focus(const std::optional<sticky::StickyContext>& sticky, float viewport) {
  const std::optional<std::pair<double, double>> span = focused_span();
  if (!span) return false;
  return reveal_rows(sticky, span->first, span->second, viewport);
}

bool AlignedStage::reveal_pair_row(FileAlignId pair, uint32_t row, const std::optional<sticky::StickyContext>& sticky,
                                   float viewport) {
  const std::optional<double> top = content_top(pair);
  if (!top) return false;
  return reveal_rows(sticky, *top + row, *top + row + 1, viewport);
}

void AlignedStage::reveal_entry(AlignId entry) {
  // The map from member to run is built on demand and kept until projections changes, so anything
  // that alters runs must also change projections. If an entry is in several runs, emplace keeps
  // the first one visited. Entries in no run are left alone.
  if (run_of_for_ != projections) {
    run_of_.clear();
    for (const auto& [first, run] : runs)
      for (const AlignId& member : run.members) run_of_.emplace(member, first);
    run_of_for_ = projections;
  }
  const auto it = run_of_.find(entry);
  if (it != run_of_.end()) reveal_run(it->second);
}

}  // namespace quibra::view::stage
