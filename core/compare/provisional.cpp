#include "core/compare/provisional.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quibra::core::provisional {

namespace {

using rich::EditOp;
using rich::OpTag;
using rich::RollupRows;
using vanguard::LineRange;

uint64_t start_on(const EditOp& op, int side) { return side == 0 ? op.old_index : op.new_index; }
uint64_t rows_of_op(const EditOp& op) { return std::max(op.old_len, op.new_len); }

// The ops with every equal op that holds a cut line of the side strictly
// inside cut there, so that each cut line starts an op. `cuts` ascend.
std::vector<EditOp> cut_at(std::span<const EditOp> ops, int side, std::span<const uint64_t> cuts) {
  std::vector<EditOp> out;
  out.reserve(ops.size() + cuts.size());
  size_t c = 0;
  for (EditOp op : ops) {
    const uint64_t end = start_on(op, side) + (side == 0 ? op.old_len : op.new_len);
    while (c < cuts.size() && cuts[c] <= start_on(op, side)) ++c;
    if (op.tag == OpTag::Equal)
      while (c < cuts.size() && cuts[c] < end) {
        const uint64_t line = cuts[c++];
        if (line <= start_on(op, side)) continue;  // cut already
        const uint64_t off = line - start_on(op, side);
        out.push_back(EditOp::equal(op.old_index, op.new_index, off));
        op = EditOp::equal(op.old_index + off, op.new_index + off, op.old_len - off);
      }
    out.push_back(op);
  }
  return out;
}

// One op for a window too wide to diff here.
std::vector<EditOp> one_change(const std::array<LineRange, 2>& w) {
  if (w[0].empty() && w[1].empty()) return {};
  if (w[1].empty()) return {EditOp::del(w[0].start, w[0].len(), w[1].start)};
  if (w[0].empty()) return {EditOp::insert(w[0].start, w[1].start, w[1].len())};
  return {EditOp{OpTag::Replace, w[0].start, w[0].len(), w[1].start, w[1].len()}};
}

// One line against one, as the diff pairs them: the most common window,
// a key typed into a line, costs a comparison of the two.
std::vector<EditOp> one_against_one(const std::array<content::ContentSnapshot, 2>& contents,
                                    const std::array<LineRange, 2>& w) {
  const auto a = contents[0].line_bytes(w[0].start);
  const auto b = contents[1].line_bytes(w[1].start);
  if (a.view() == b.view()) return {EditOp::equal(w[0].start, w[1].start, 1)};
  return {EditOp{OpTag::Replace, w[0].start, 1, w[1].start, 1}};
}

void add(uint32_t& to, uint64_t n) { to = uint32_t(std::min<uint64_t>(uint64_t{to} + n, UINT32_MAX)); }

// The rows [from, to) of the ops, counted as RollupRows counts whole ops.
RollupRows rows_between(std::span<const EditOp> ops, std::span<const uint64_t> op_rows_start, uint64_t from,
                        uint64_t to) {
  RollupRows r;
  size_t i = size_t(std::upper_bound(op_rows_start.begin(), op_rows_start.end(), from) - op_rows_start.begin());
  i = i == 0 ? 0 : i - 1;
  for (; i < ops.size() && op_rows_start[i] < to; ++i) {
    const uint64_t a = std::max(from, op_rows_start[i]);
    const uint64_t b = std::min(to, op_rows_start[i] + rows_of_op(ops[i]));
    if (b <= a) continue;
    const uint64_t n = b - a;
    add(r.rows, n);
    if (ops[i].tag == OpTag::Equal) continue;
    add(r.changed, n);
    if (ops[i].tag == OpTag::Delete) add(r.deleted, n);
    if (ops[i].tag == OpTag::Insert) add(r.inserted, n);
  }
  return r;
}

}  // namespace

std::vector<LineEdit> lines_touched(const content::ContentSnapshot& before, uint32_t lines_after,
                                    std::span<const ByteEdit> edits) {
  std::vector<LineEdit> out;
  out.reserve(edits.size());
  const uint32_t old_lines = before.line_count();
  const auto line_of = [&](uint64_t offset) { return old_lines == 0 ? 0 : std::min(before.line_at_offset(offset), old_lines); };
  int64_t total = 0;
  for (const ByteEdit& e : edits) {
    LineEdit l;
    l.start = line_of(e.start);
    const uint32_t last = line_of(e.end);
    l.old_end = std::max(std::min(last + 1, old_lines), l.start);
    const int64_t delta = int64_t(std::ranges::count(e.text, '\n')) - (int64_t(last) - int64_t(l.start));
    l.new_end = uint32_t(std::max<int64_t>(int64_t(l.old_end) + delta, l.start));
    total += int64_t(l.new_end) - int64_t(l.old_end);
    out.push_back(l);
  }
  // Where a content's end counts a line differs from a newline: that can
  // only be the last edit's.
  const int64_t want = int64_t(lines_after) - int64_t(old_lines);
  if (!out.empty() && total != want)
    out.back().new_end = uint32_t(std::max<int64_t>(int64_t(out.back().new_end) + want - total, out.back().start));
  return out;
}

std::optional<rich::FileContentAlignRich> provisional_rich(const rich::FileContentAlignRich& before,
                                                           const std::array<rope::FileContentRevision, 2>& from,
                                                           const std::array<content::ContentSnapshot, 2>& contents,
                                                           uint8_t side, std::span<const LineEdit> line_edits,
                                                           vanguard::Deadline deadline) {
  if (before.mode != rich::Mode::Text || side > 1 || line_edits.empty()) return std::nullopt;
  const int s = side;
  // Edits on the same lines are one.
  struct Merged {
    uint32_t start, old_end;
    int64_t delta;
  };
  std::vector<Merged> edits;
  edits.reserve(line_edits.size());
  for (const LineEdit& e : line_edits) {
    if (e.start > e.old_end || e.start > e.new_end) return std::nullopt;
    const int64_t delta = int64_t(e.new_end) - int64_t(e.old_end);
    if (!edits.empty() && e.start < edits.back().old_end) {
      if (e.old_end < edits.back().old_end) return std::nullopt;
      edits.back().old_end = e.old_end;
      edits.back().delta += delta;
    } else {
      if (!edits.empty() && e.start < edits.back().start) return std::nullopt;
      edits.push_back({e.start, e.old_end, delta});
    }
  }
  std::array<uint64_t, 2> total{0, 0};
  if (!before.ops.empty()) total = {before.ops.back().old_index + before.ops.back().old_len,
                                    before.ops.back().new_index + before.ops.back().new_len};
  // The rows must be of the contents the edits were made on.
  std::array<int64_t, 2> after{int64_t(total[0]), int64_t(total[1])};
  for (const Merged& e : edits) after[s] += e.delta;
  if (edits.back().old_end > total[s] || after[0] != int64_t(contents[0].line_count()) ||
      after[1] != int64_t(contents[1].line_count()))
    return std::nullopt;
  uint64_t region_sum = 0;
  for (const RollupRows& r : before.region_rows) region_sum += r.rows;
  uint64_t row_sum = 0;
  for (const EditOp& op : before.ops) row_sum += rows_of_op(op);
  if (region_sum != row_sum) return std::nullopt;

  std::vector<uint64_t> cuts;
  cuts.reserve(edits.size() * 2);
  for (const Merged& e : edits) {
    cuts.push_back(e.start);
    cuts.push_back(e.old_end);
  }
  std::ranges::sort(cuts);
  const std::vector<EditOp> ops = cut_at(before.ops, s, cuts);
  const auto at = [&](size_t i, int on) { return i < ops.size() ? start_on(ops[i], on) : total[on]; };

  // Each edit's window: from the last unchanged row above it to the first
  // below it, on both sides; windows that meet are one.
  struct Window {
    size_t lo, hi;
    int64_t delta;
  };
  std::vector<Window> windows;
  windows.reserve(edits.size());
  for (const Merged& e : edits) {
    size_t lo = size_t(std::lower_bound(ops.begin(), ops.end(), uint64_t{e.start},
                                        [&](const EditOp& op, uint64_t v) { return start_on(op, s) < v; }) -
                       ops.begin());
    while (lo > 0 && ops[lo - 1].tag != OpTag::Equal) --lo;
    size_t hi = lo;
    while (hi < ops.size() && (start_on(ops[hi], s) < e.old_end || ops[hi].tag != OpTag::Equal)) ++hi;
    if (!windows.empty() && lo < windows.back().hi) {
      windows.back().hi = std::max(windows.back().hi, hi);
      windows.back().delta += e.delta;
    } else {
      windows.push_back({lo, hi, e.delta});
    }
  }

  rich::FileContentAlignRich out;
  out.ops.reserve(ops.size() + windows.size() * 3);
  // Equal ops meet only where a window or a cut made them meet: two that
  // stood side by side in the rows before stay two (a pairing's edge), so
  // that lines no edit reached keep the rows and folds they had.
  const auto push = [&](EditOp op, bool join) {
    if (op.old_len == 0 && op.new_len == 0) return;
    if (join && !out.ops.empty()) {
      EditOp& last = out.ops.back();
      if (op.tag == OpTag::Equal && last.tag == OpTag::Equal && last.old_index + last.old_len == op.old_index &&
          last.new_index + last.new_len == op.new_index) {
        last.old_len += op.old_len;
        last.new_len += op.new_len;
        return;
      }
    }
    out.ops.push_back(op);
  };
  const auto shifted = [&](EditOp op, int64_t by) {
    uint64_t& index = s == 0 ? op.old_index : op.new_index;
    index = uint64_t(int64_t(index) + by);
    return op;
  };
  // Per window, its old rows [top, bottom) and how many it has now.
  struct RowSpan {
    uint64_t top, bottom, rows;
  };
  std::vector<RowSpan> spans;
  spans.reserve(windows.size());
  int64_t shift = 0;
  uint64_t row = 0;
  size_t next = 0;
  size_t after_window = SIZE_MAX;  // the first op after the last window
  for (const Window& w : windows) {
    for (; next < w.lo; ++next) {
      row += rows_of_op(ops[next]);
      push(shifted(ops[next], shift), next == after_window);
    }
    RowSpan span{row, row, 0};
    for (size_t i = w.lo; i < w.hi; ++i) span.bottom += rows_of_op(ops[i]);
    std::array<LineRange, 2> lines;
    for (int on = 0; on < 2; ++on) lines[on] = LineRange{uint32_t(at(w.lo, on)), uint32_t(at(w.hi, on))};
    lines[s] = LineRange{uint32_t(int64_t(lines[s].start) + shift), uint32_t(int64_t(lines[s].end) + shift + w.delta)};
    const std::vector<EditOp> mid = lines[0].len() > kMaxWindowLines || lines[1].len() > kMaxWindowLines
                                        ? one_change(lines)
                                    : lines[0].len() == 1 && lines[1].len() == 1
                                        ? one_against_one(contents, lines)
                                        : vanguard::diff_window(contents[0], contents[1], lines, deadline);
    for (const EditOp& op : mid) {
      span.rows += rows_of_op(op);
      push(op, true);
    }
    spans.push_back(span);
    row = span.bottom;
    next = w.hi;
    after_window = w.hi;
    shift += w.delta;
  }
  for (; next < ops.size(); ++next) push(shifted(ops[next], shift), next == after_window);

  // Each region pairing keeps its rows where no window reaches; one that a
  // window reaches is counted again from the new ops. Rows put at a
  // boundary between two pairings go to the later one; the last pairing
  // ends where the rows end.
  std::vector<uint64_t> op_rows_start;
  op_rows_start.reserve(out.ops.size());
  uint64_t running = 0;
  for (const EditOp& op : out.ops) {
    op_rows_start.push_back(running);
    running += rows_of_op(op);
  }
  out.region_rows.reserve(before.region_rows.size());
  uint64_t old_from = 0, new_from = 0;
  int64_t above = 0;  // the row change of the windows above the boundary
  size_t k = 0, reach = 0;
  for (size_t i = 0; i < before.region_rows.size(); ++i) {
    const RollupRows& r = before.region_rows[i];
    const uint64_t old_to = old_from + r.rows;
    uint64_t new_to = running;
    if (i + 1 < before.region_rows.size()) {
      while (k < spans.size() && spans[k].bottom <= old_to && spans[k].top < old_to) {
        above += int64_t(spans[k].rows) - int64_t(spans[k].bottom - spans[k].top);
        ++k;
      }
      new_to = uint64_t(int64_t(old_to) + above);
      if (k < spans.size() && spans[k].top < old_to && old_to < spans[k].bottom)
        new_to = std::min(new_to, uint64_t(int64_t(spans[k].top) + above + int64_t(spans[k].rows)));
    }
    while (reach < spans.size() && spans[reach].bottom <= old_from && spans[reach].top < old_from) ++reach;
    const bool reached = reach < spans.size() && spans[reach].top < old_to;
    const bool untouched = new_to - new_from == r.rows && !reached;
    out.region_rows.push_back(untouched ? r : rows_between(out.ops, op_rows_start, new_from, new_to));
    old_from = old_to;
    new_from = new_to;
  }
  out.totals = rich::RowTotals::of(rich::rows_of(out.ops, rich::Mode::Text));
  out.version = before.version;
  out.incomplete = true;
  out.mode = rich::Mode::Text;
  out.deadline_hit = before.deadline_hit;
  out.hold = before.hold;
  const size_t kept = std::min(before.follows.size(), rich::kFollowedEditsKept - 1);
  out.follows.reserve(kept + 1);
  out.follows.assign(before.follows.end() - ptrdiff_t(kept), before.follows.end());
  rich::FollowedEdit& follows = out.follows.emplace_back();
  follows.from = from;
  follows.side = side;
  follows.lines.reserve(edits.size());
  for (const Merged& e : edits) follows.lines.push_back({e.start, e.old_end, uint32_t(int64_t(e.old_end) + e.delta)});
  return out;
}

}  // namespace quibra::core::provisional
