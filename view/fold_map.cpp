/*
 * Pairs lines across the two sides of a diff, and maps input lines to output rows once some are
 * folded or hidden. The diff helpers start from a binary search over the operations, so these must
 * run in line order on both sides; within an operation, lines pair up by their offset from its
 * start. FoldMap keeps a tree of runs: a shown run has as many output rows as input rows, a folded
 * one has a single placeholder row and a hidden one has none. Building and folding write that
 * tree, and the row and point queries seek a cursor through it by input or output position.
 */
#include "view/fold_map.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::view::fold_map {

namespace {

using base::diff::OpTag;

// One side of an operation: its lines there.
struct OpSide {
  uint32_t start;
  uint32_t len;
  uint32_t end() const { return start + len; }
};

OpSide on(const DiffOp& op, size_t side) {
  return side == 0 ? OpSide{static_cast<uint32_t>(op.old_index), static_cast<uint32_t>(op.old_len)}
                   : OpSide{static_cast<uint32_t>(op.new_index), static_cast<uint32_t>(op.new_len)};
}

void check_side(size_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

// The first operation whose lines on `side` end after `line`.
std::span<const DiffOp>::iterator first_reaching(std::span<const DiffOp> ops, size_t side, uint32_t line) {
  // Operations with no lines on `side` that sit exactly at `line` are passed over too, since they
  // end where they start.
  return std::partition_point(ops.begin(), ops.end(), [&](const DiffOp& op) { return on(op, side).end() <= line; });
}

// Appends a span, joining it to the last one when they touch.
void push_joined(std::vector<LineSpan>& spans, LineSpan s) {
  if (s.empty()) return;
  // Only the last span is looked at, so callers must append in order of start.
  if (!spans.empty() && spans.back().end >= s.start) {
    spans.back().end = std::max(spans.back().end, s.end);
    return;
  }
  spans.push_back(s);
}

// Grows `acc` to the hull of what it held and the new span, so gaps between them are swallowed.
// While `any` is false the old value of `acc` is ignored, which lets a caller reset it by clearing
// the flag alone.
void widen(LineSpan& acc, bool& any, uint32_t start, uint32_t end) {
  if (start >= end) return;
  if (!any) {
    acc = {start, end};
    any = true;
    return;
  }
  acc.start = std::min(acc.start, start);
  acc.end = std::max(acc.end, end);
}

}  // namespace

std::array<std::vector<LineSpan>, 2> aligned_elision(std::span<const DiffOp> ops, size_t side, LineSpan span) {
  check_side(side);
  std::array<std::vector<LineSpan>, 2> out;
  if (span.empty()) return out;
  const size_t other = 1 - side;
  for (auto it = first_reaching(ops, side, span.start); it != ops.end(); ++it) {
    const OpSide s = on(*it, side), o = on(*it, other);
    if (s.start >= span.end) break;
    if (s.len == 0) continue;
    const uint32_t i0 = std::max(span.start, s.start) - s.start;
    const uint32_t i1 = std::min(span.end, s.end()) - s.start;
    if (i0 >= i1) continue;
    push_joined(out[side], {s.start + i0, s.start + i1});
    const uint32_t o1 = std::min(i1, o.len);
    if (i0 < o1) push_joined(out[other], {o.start + i0, o.start + o1});
  }
  return out;
}

std::optional<uint32_t> counterpart_line(std::span<const DiffOp> ops, size_t side, uint32_t line) {
  check_side(side);
  const auto it = first_reaching(ops, side, line);
  if (it == ops.end()) return std::nullopt;
  const OpSide s = on(*it, side), o = on(*it, 1 - side);
  // The line falls in a gap that no operation covers.
  if (s.start > line) return std::nullopt;
  const uint32_t i = line - s.start;
  // In an operation with unequal sides, lines past the shorter side's length have no partner.
  if (i >= o.len) return std::nullopt;
  return o.start + i;
}

BodyRows body_rows(std::span<const DiffOp> ops, size_t side, LineSpan body) {
  check_side(side);
  BodyRows out;
  if (body.empty()) return out;
  const size_t other = 1 - side;
  std::array<bool, 2> any{false, false};
  // Rows without a line on `side` after the body started: they join only
  // when a later row of the body follows.
  LineSpan held{};
  bool held_any = false;
  uint32_t held_changed = 0;
  bool started = false;
  for (auto it = first_reaching(ops, side, body.start); it != ops.end(); ++it) {
    const OpSide s = on(*it, side), o = on(*it, other);
    const bool changed = it->tag != OpTag::Equal;
    const uint32_t rows = std::max(s.len, o.len);
    const uint32_t lo = std::max(body.start, s.start), hi = std::min(body.end, s.end());
    if (s.len > 0 && lo < hi) {
      const uint32_t i0 = lo - s.start, i1 = hi - s.start;
      // A further body row exists, so the held rows lie inside the body and are counted now.
      if (held_any) {
        widen(out.lines[other], any[other], held.start, held.end);
        out.changed_rows += held_changed;
        held_any = false;
        held_changed = 0;
      }
      started = true;
      widen(out.lines[side], any[side], s.start + i0, s.start + i1);
      widen(out.lines[other], any[other], o.start + i0, o.start + std::min(i1, o.len));
      if (changed) out.changed_rows += i1 - i0;
      if (i1 < s.len) break;  // the next row on `side` is past the body
      // Lines of the other side beyond this side's last one come after the body's latest row, so
      // they wait. Held rows still waiting when the loop ends are dropped.
      if (rows > s.len) {
        widen(held, held_any, o.start + s.len, o.start + rows);
        held_changed += rows - s.len;
      }
      continue;
    }
    if (s.len > 0) {
      if (started || s.start >= body.end) break;
      continue;
    }
    if (started) {
      widen(held, held_any, o.start, o.start + o.len);
      held_changed += rows;
    }
  }
  return out;
}

// Needs a table sorted by start line; when several scopes start on `line`, the first in the table
// is returned.
std::optional<Scope> scope_starting_at(std::span<const Scope> table, uint32_t line) {
  const auto it =
      std::partition_point(table.begin(), table.end(), [&](const Scope& s) { return s.start_line < line; });
  if (it == table.end() || it->start_line != line) return std::nullopt;
  return *it;
}

// Keeps the caret from stopping inside a fold. With a fold of 5 to 9, moving from 4 to 5 lands on
// 5, from 5 to 6 goes on to 9, and from 12 to 8 lands on 5.
uint32_t caret_row_across_folds(std::span<const LineSpan> folded, uint32_t from, uint32_t to) {
  if (to == from) return from;
  for (const LineSpan& s : folded) {
    if (!s.contains(to)) continue;
    if (s.contains(from)) {
      if (to >= from) return s.end;
      // Leaving upwards takes the row before the fold; at row 0 there is none, and subtracting
      // would wrap.
      return s.start == 0 ? 0 : s.start - 1;
    }
    return s.start;
  }
  return to;
}

// ---- FoldMap

std::pair<FoldMap, uint32_t> FoldMap::build_with_elisions(uint32_t line_count, std::span<const LineSpan> folds,
                                                          std::span<const LineSpan> hidden) {
  std::vector<std::pair<LineSpan, bool>> spans;
  spans.reserve(folds.size() + hidden.size());
  for (const LineSpan& s : folds) spans.emplace_back(s, false);
  for (const LineSpan& s : hidden) spans.emplace_back(s, true);
  // The sort is stable and folds were added first, so a fold wins over a hidden span with the same
  // start.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::vector<FoldTransform> items;
  items.reserve(spans.size() * 2 + 1);
  uint32_t c = 0;
  for (const auto& [span, is_hidden] : spans) {
    const uint32_t end = std::min(span.end, line_count);
    // A span that starts inside one already taken is dropped whole, not clipped. For 10 lines with
    // a fold of 2 to 5 and hidden spans 4 to 6 and 7 to 9, the second span goes, leaving five
    // items and 2 + 1 + 2 + 0 + 1 = 6 output rows.
    if (span.start >= end || span.start < c) continue;
    if (c < span.start) items.push_back({span.start - c, span.start - c, false});
    items.push_back({end - span.start, is_hidden ? 0u : 1u, true});
    c = end;
  }
  if (c < line_count) items.push_back({line_count - c, line_count - c, false});
  // Read before the items are moved into the tree.
  const auto count = static_cast<uint32_t>(items.size());
  FoldMap map;
  map.tree_ = Tree::from_items(std::move(items));
  return {std::move(map), count};
}

uint32_t FoldMap::set_folded(uint32_t start, uint32_t end, bool folded) {
  end = std::min(end, input_rows());
  if (start >= end) return 0;
  layer::LayerCursor<FoldTransform> c(tree_);
  Tree out = c.slice_input(start);
  uint32_t written = 0;
  const uint32_t prefix_end = out.summary().input_rows;
  if (prefix_end < start) {
    out.push({start - prefix_end, start - prefix_end, false});
    ++written;
  }
  out.push(folded ? FoldTransform{end - start, 1, true} : FoldTransform{end - start, end - start, false});
  ++written;
  c.seek_input(end);
  if (!c.at_end() && c.input_start() < end) {
    const uint32_t rest = c.input_start() + c.item()->input_rows - end;
    out.push({rest, rest, false});
    ++written;
    // Steps past the split item, whose remainder was just written, so the suffix does not repeat
    // it.
    c.next();
  }
  out.append(c.suffix());
  // Assigned last, as the cursor reads the old tree until the suffix is taken.
  tree_ = std::move(out);
  return written;
}

FoldRow FoldMap::resolve_row(uint32_t row) const {
  QUIBRA_INVARIANT(row < output_rows(), layer::kRowPastEnd);
  layer::LayerCursor<FoldTransform> c(tree_);
  c.seek_output(row);
  const FoldTransform& t = *c.item();
  if (t.folded) return FoldRow::placeholder(c.input_start(), t.input_rows);
  // The offset carries over unchanged because a shown item has equal input and output counts.
  return FoldRow::shown(c.input_start() + (row - c.output_start()));
}

Point FoldMap::to_input_point(Point p, Bias bias) const {
  if (p.row >= output_rows()) return {input_rows(), 0};
  layer::LayerCursor<FoldTransform> c(tree_);
  c.seek_output(p.row);
  const FoldTransform& t = *c.item();
  if (!t.folded) return {c.input_start() + (p.row - c.output_start()), p.column};
  // A placeholder stands for several lines, so the bias picks the first or the last: 5 or 8 for a
  // fold of 5 to 9. The column is lost.
  return {bias == Bias::Left ? c.input_start() : c.input_start() + t.input_rows - 1, 0};
}

Point FoldMap::to_output_point(Point p, Bias) const {
  if (p.row >= input_rows()) return {output_rows(), 0};
  layer::LayerCursor<FoldTransform> c(tree_);
  c.seek_input(p.row);
  const FoldTransform& t = *c.item();
  if (!t.folded) return {c.output_start() + (p.row - c.input_start()), p.column};
  // Every line of a fold maps to its placeholder row. A hidden item has no row, so its lines map
  // to the row that follows, which equals output_rows() when nothing does.
  return {c.output_start(), 0};
}

std::vector<FoldTransform> FoldMap::transforms() const {
  std::vector<FoldTransform> out;
  for (const FoldTransform& t : tree_) out.push_back(t);
  return out;
}

}  // namespace quibra::view::fold_map
