/*
 * Builds selection sets and keeps them in order. Edits that can reorder selections or make them
 * meet go through with_goals, which sorts them, merges those that overlap and finds the primary's
 * new index; results with one selection come from single. Items and goals run in parallel, and
 * primary is an index into items. The operations return a new set and leave the one they are
 * called on unchanged.
 */
#include "view/text_cursor/selections.h"

#include <algorithm>

namespace quibra::view::text_cursor::selections {

std::ostream& operator<<(std::ostream& os, const Selection& s) { return os << s.anchor << "->" << s.head; }

std::ostream& operator<<(std::ostream& os, const Goal& g) {
  return os << (g.kind == Goal::Kind::X ? "X " : "Chars ") << g.value;
}

std::ostream& operator<<(std::ostream& os, const Selections& s) {
  os << "{";
  for (size_t i = 0; i < s.items.size(); ++i) {
    if (i) os << ", ";
    os << s.items[i];
    if (i < s.goals.size() && s.goals[i]) os << " (" << *s.goals[i] << ")";
    if (i == s.primary) os << " *";
  }
  return os << "}";
}

// One item is present from the start, which single relies on when it writes items[0].
Selections::Selections() : items{Selection{}}, goals{std::nullopt}, primary(0) {}

Selections Selections::single(Selection s) {
  Selections out;
  out.items[0] = s;
  return out;
}

Selections Selections::caret(Point p) { return single(Selection::caret_at(p)); }

Selections Selections::all(const ContentSnapshot& snap) { return single({Point{}, position::end_point(snap)}); }

Selections Selections::word_at(const ContentSnapshot& snap, Point p) {
  PointRange word = position::word_range_at(snap, p);
  return single({word.start, word.end});
}

// The span takes the line's break along by ending at the start of the next row, even if that is
// only the end row. Row 1 of "a\nb\n" gives 1:0 to 2:0, but row 1 of "a\nb" gives 1:0 to 1:1. The
// end row itself gives an empty span.
PointRange line_span(const ContentSnapshot& snap, Point clamped) {
  uint32_t row = clamped.row;
  uint32_t lines = snap.line_count();
  Point start{row, 0};
  if (row >= lines) return {start, start};
  if (row + 1 < lines || position::at_end_row(snap, row + 1)) return {start, {row + 1, 0}};
  return {start, {row, position::line_len(snap, row)}};
}

Selections Selections::line_at(const ContentSnapshot& snap, Point p) {
  PointRange line = line_span(snap, position::clamp_point(snap, p));
  return single({line.start, line.end});
}

Selections Selections::with_goals(std::vector<GoalPair> pairs, size_t primary) {
  if (pairs.empty()) return Selections();
  primary = std::min(primary, pairs.size() - 1);
  // The primary is carried as a flag because sorting and merging make its index stale.
  struct Tagged {
    Selection sel;
    std::optional<Goal> goal;
    bool primary;
  };
  std::vector<Tagged> tagged;
  tagged.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) tagged.push_back({pairs[i].first, pairs[i].second, i == primary});
  // The sort is stable so that equal ranges keep their given order, which can decide the direction
  // of the merged one.
  std::stable_sort(tagged.begin(), tagged.end(), [](const Tagged& a, const Tagged& b) {
    return std::pair(a.sel.start(), a.sel.end()) < std::pair(b.sel.start(), b.sel.end());
  });

  std::vector<Tagged> kept;
  kept.reserve(tagged.size());
  for (const Tagged& t : tagged) {
    if (!kept.empty()) {
      Tagged& last = kept.back();
      Point start = t.sel.start();
      // Ranges that only touch stay apart, such as 0:0-0:3 and 0:3-0:5, but a caret at 0:3 joins a
      // range that ends or starts there.
      bool overlaps = start < last.sel.end() || (start == last.sel.end() && (t.sel.empty() || last.sel.empty()));
      if (overlaps) {
        Point from = last.sel.start();
        Point to = std::max(last.sel.end(), t.sel.end());
        // The primary's direction wins; if neither is primary, the earlier one's does.
        bool reversed = t.primary && !last.primary ? t.sel.reversed() : last.sel.reversed();
        last.sel = reversed ? Selection{to, from} : Selection{from, to};
        // One goal cannot serve two different aims, so a merge keeps it only when both sides
        // agree.
        if (last.goal != t.goal) last.goal.reset();
        last.primary = last.primary || t.primary;
        continue;
      }
    }
    kept.push_back(t);
  }

  Selections out;
  out.items.clear();
  out.goals.clear();
  out.primary = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    out.items.push_back(kept[i].sel);
    out.goals.push_back(kept[i].goal);
    if (kept[i].primary) out.primary = i;
  }
  return out;
}

std::vector<GoalPair> Selections::pairs() const {
  std::vector<GoalPair> out;
  size_t n = std::min(items.size(), goals.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(items[i], goals[i]);
  return out;
}

Selections Selections::placed(Point p, bool extend) const {
  if (extend) return single({primary_selection().anchor, p});
  return caret(p);
}

// Only the primary's head moves; the others stay unless the drag reaches them and they merge. All
// goals are dropped.
Selections Selections::dragged_to(Point p) const {
  std::vector<GoalPair> list;
  list.reserve(items.size());
  for (const Selection& s : items) list.emplace_back(s, std::nullopt);
  list[primary].first.head = p;
  return with_goals(std::move(list), primary);
}

Selections Selections::dragged(const ContentSnapshot& snap, const SelectionDrag& drag, Point p) const {
  Point c = position::clamp_point(snap, p);
  PointRange range;
  switch (drag.unit) {
    case DragUnit::Character:
      return dragged_to(c);
    case DragUnit::Word:
      range = position::word_range_at(snap, c);
      break;
    case DragUnit::Line:
      range = line_span(snap, c);
      break;
  }
  // The unit where the drag began stays selected either way. From a word at 0:4-0:7, dragging to
  // one at 0:0-0:3 gives 0:7->0:0, and to one at 0:8-0:11 gives 0:4->0:11.
  if (range.start < drag.origin.start) return single({drag.origin.end, range.start});
  return single({drag.origin.start, std::max(drag.origin.end, range.end)});
}

// Carets that land on the same point merge into one.
Selections Selections::collapsed() const {
  std::vector<GoalPair> list;
  list.reserve(items.size());
  for (const Selection& s : items) list.emplace_back(Selection::caret_at(s.head), std::nullopt);
  return with_goals(std::move(list), primary);
}

Selections Selections::clamped(const ContentSnapshot& snap) const {
  std::vector<GoalPair> list = pairs();
  for (auto& [sel, goal] : list) {
    Selection c{position::clamp_point(snap, sel.anchor), position::clamp_point(snap, sel.head)};
    // A goal belongs to the position it was taken from, so it goes when clamping moves either end.
    if (c != sel) goal.reset();
    sel = c;
  }
  return with_goals(std::move(list), primary);
}

}  // namespace quibra::view::text_cursor::selections
