#include "view/pair_view.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>

#include "base/invariant.h"
#include "base/utf8.h"

namespace quibra::view::pair_view {

using block_map::BlockTransform;
using core::rich::EditOp;
using core::rich::OpTag;
using fold_map::FoldRange;
using fold_map::FoldRow;
using wrap_map::WrapHeightIter;

std::array<KindBreaks, 2> kind_breaks(std::span<const EditOp> ops) {
  std::array<KindBreaks, 2> out;
  for (const auto& op : ops) {
    const auto old_line = uint32_t(op.old_index), new_line = uint32_t(op.new_index);
    switch (op.tag) {
      case OpTag::Equal:
        out[0].push_back({old_line, LineKind::Equal});
        out[1].push_back({new_line, LineKind::Equal});
        break;
      case OpTag::Delete:
        out[0].push_back({old_line, LineKind::Deleted});
        break;
      case OpTag::Insert:
        out[1].push_back({new_line, LineKind::Inserted});
        break;
      case OpTag::Replace:
        out[0].push_back({old_line, LineKind::Replaced});
        out[1].push_back({new_line, LineKind::Replaced});
        break;
    }
  }
  return out;
}

LineKind kind_at(std::span<const KindBreak> breaks, uint32_t line) {
  auto it = std::upper_bound(breaks.begin(), breaks.end(), line,
                             [](uint32_t l, const KindBreak& b) { return l < b.line; });
  return it == breaks.begin() ? LineKind::Equal : std::prev(it)->kind;
}

namespace {

void check_side(size_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

std::string_view without_terminator(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return text;
}

uint32_t line_length(const ContentSnapshot& content, uint32_t line) {
  const auto bytes = content.line_bytes(line);
  return static_cast<uint32_t>(without_terminator(bytes.view()).size());
}

std::array<std::vector<Pairing>, 2> pairings_of(std::span<const EditOp> ops) {
  std::array<std::vector<Pairing>, 2> out;
  for (const EditOp& op : ops) {
    if (op.tag != OpTag::Replace) continue;
    const auto n = static_cast<uint32_t>(std::min(op.old_len, op.new_len));
    out[0].push_back({uint32_t(op.old_index), uint32_t(op.new_index), n});
    out[1].push_back({uint32_t(op.new_index), uint32_t(op.old_index), n});
  }
  return out;
}

// One side's block runs: a run appended after one of the same sort joins it.
struct Runs {
  std::vector<BlockTransform> list;
  void push(bool real, uint32_t n) {
    if (n == 0) return;
    if (!list.empty() && (list.back().input_rows != 0) == real) {
      list.back().output_rows += n;
      if (real) list.back().input_rows += n;
      return;
    }
    list.push_back(real ? BlockTransform::real(n) : BlockTransform::filler(n));
  }
};

void push_band(std::array<Runs, 2>& runs, uint32_t hl, uint32_t hr) {
  const uint32_t h = std::max(hl, hr);
  runs[0].push(true, hl);
  runs[0].push(false, h - hl);
  runs[1].push(true, hr);
  runs[1].push(false, h - hr);
}

// Both sides' block runs, from the operations expanded into line pairs on
// the fly: each side's wrap heights are consumed in order, fold pieces emit
// one placeholder band and skip the pairs they hold, dismissed lines take no
// rows.
// `first_rows`: each side's fold row where the first operation starts.
std::array<std::vector<BlockTransform>, 2> walk_blocks(std::span<const EditOp> ops, std::span<const FoldPiece> pieces,
                                                       const std::array<std::vector<LineSpan>, 2>& dismissed_lines,
                                                       const std::array<SideView, 2>& sides,
                                                       std::array<uint32_t, 2> first_rows, bool eof_row) {
  // (first line on the side, piece index), by line; the first piece wins a
  // line two pieces share.
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, 2> table;
  for (size_t s = 0; s < 2; ++s) {
    for (uint32_t i = 0; i < pieces.size(); ++i)
      if (!pieces[i].lines[s].empty()) table[s].push_back({pieces[i].lines[s].start, i});
    std::stable_sort(table[s].begin(), table[s].end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    table[s].erase(std::unique(table[s].begin(), table[s].end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   table[s].end());
  }
  std::array<size_t, 2> at_piece{0, 0}, at_dismissed{0, 0};
  const auto piece_starting = [&](size_t s, uint32_t line) -> std::optional<uint32_t> {
    const auto& t = table[s];
    size_t& p = at_piece[s];
    while (p < t.size() && t[p].first < line) ++p;
    if (p < t.size() && t[p].first == line) return t[p].second;
    return std::nullopt;
  };
  const auto dismissed = [&](size_t s, uint32_t line) {
    const auto& d = dismissed_lines[s];
    size_t& p = at_dismissed[s];
    while (p < d.size() && d[p].end <= line) ++p;
    return p < d.size() && d[p].contains(line);
  };
  std::array<WrapHeightIter, 2> heights{WrapHeightIter(*sides[0].wrap, first_rows[0]),
                                        WrapHeightIter(*sides[1].wrap, first_rows[1])};
  const auto height = [&](size_t s) {
    const std::optional<uint32_t> h = heights[s].next();
    QUIBRA_INVARIANT(h.has_value(), "wrap covers every visible line");
    return *h;
  };

  // How many pairs from (l, r) on, at most `most`, neither start a piece
  // nor lie in a dismissed span and take one wrap row on both sides.
  const auto plain_ahead = [&](uint32_t l, uint32_t r, uint64_t most) -> uint64_t {
    const std::array<uint32_t, 2> line{l, r};
    for (size_t s = 0; s < 2 && most > 0; ++s) {
      const auto& t = table[s];
      size_t& p = at_piece[s];
      while (p < t.size() && t[p].first < line[s]) ++p;
      if (p < t.size()) most = std::min<uint64_t>(most, t[p].first - line[s]);
      const auto& d = dismissed_lines[s];
      size_t& q = at_dismissed[s];
      while (q < d.size() && d[q].end <= line[s]) ++q;
      if (q < d.size()) most = d[q].start <= line[s] ? 0 : std::min<uint64_t>(most, d[q].start - line[s]);
      most = std::min<uint64_t>(most, heights[s].unwrapped_ahead());
    }
    return most;
  };

  std::array<Runs, 2> runs;
  std::optional<uint32_t> open;
  for (const EditOp& op : ops) {
    const uint64_t ol = op.old_len, nl = op.new_len, n = std::max(ol, nl);
    const auto os = static_cast<uint32_t>(op.old_index), ns = static_cast<uint32_t>(op.new_index);
    for (uint64_t i = 0; i < n;) {
      const bool has_l = i < ol, has_r = i < nl;
      const uint32_t l = os + uint32_t(i), r = ns + uint32_t(i);
      if (open) {
        const FoldPiece& p = pieces[*open];
        const bool in_l = has_l && p.lines[0].contains(l), in_r = has_r && p.lines[1].contains(r);
        if (in_l || in_r) {
          // Every pair up to where the side that is inside leaves the piece
          // is inside too.
          uint64_t next = i + 1;
          if (in_l) next = std::max<uint64_t>(next, std::min<uint64_t>(ol, p.lines[0].end - os));
          if (in_r) next = std::max<uint64_t>(next, std::min<uint64_t>(nl, p.lines[1].end - ns));
          i = next;
          continue;
        }
        open.reset();
      }
      if (op.tag == OpTag::Equal) {
        // Equal lines up to the next piece, dismissed span or wrapped line
        // on either side are one band of plain rows.
        const uint64_t plain = plain_ahead(l, r, n - i);
        if (plain > 0) {
          for (auto& h : heights) h.skip(uint32_t(plain));
          runs[0].push(true, uint32_t(plain));
          runs[1].push(true, uint32_t(plain));
          i += plain;
          continue;
        }
      }
      std::optional<uint32_t> hit;
      if (has_l) hit = piece_starting(0, l);
      if (!hit && has_r) hit = piece_starting(1, r);
      if (hit) {
        const FoldPiece& p = pieces[*hit];
        const uint32_t hl = p.lines[0].empty() ? 0 : height(0);
        const uint32_t hr = p.lines[1].empty() ? 0 : height(1);
        push_band(runs, hl, hr);
        open = hit;
        ++i;
        continue;
      }
      const bool d_l = has_l && dismissed(0, l), d_r = has_r && dismissed(1, r);
      if (d_l || d_r) {
        ++i;
        continue;
      }
      push_band(runs, has_l ? height(0) : 0, has_r ? height(1) : 0);
      ++i;
    }
  }
  if (eof_row) {
    runs[0].push(false, 1);
    runs[1].push(false, 1);
  }
  return {std::move(runs[0].list), std::move(runs[1].list)};
}

// The line an operation starts on, on the side the profile reads it from.
std::pair<size_t, uint32_t> op_first_line(const EditOp& op) {
  if (op.tag == OpTag::Insert) return {1, uint32_t(op.new_index)};
  return {0, uint32_t(op.old_index)};
}

uint64_t op_rows(const EditOp& op) {
  switch (op.tag) {
    case OpTag::Equal:
    case OpTag::Delete:
      return op.old_len;
    case OpTag::Insert:
      return op.new_len;
    case OpTag::Replace:
      return std::max(op.old_len, op.new_len);
  }
  return 0;
}

ScopeTables scope_argument(const PairViewInputs& inputs, const ScopeTables& scopes, bool& absent) {
  absent = false;
  if (!inputs.scope_folding) return {std::span<const fold_map::Scope>{}, std::span<const fold_map::Scope>{}};
  if (!scopes[0] && !scopes[1]) {
    absent = true;
    return {};
  }
  return {scopes[0].value_or(std::span<const fold_map::Scope>{}), scopes[1].value_or(std::span<const fold_map::Scope>{})};
}

}  // namespace

// ---- Building and updating

namespace {

std::vector<LineSpan> fold_spans(std::span<const FoldPiece> pieces, size_t side) {
  std::vector<LineSpan> folds;
  folds.reserve(pieces.size());
  for (const FoldPiece& p : pieces)
    if (!p.lines[side].empty()) folds.push_back(p.lines[side]);
  return folds;
}

// The fold and wrap layers of a view whose intent is set. A side of
// `before` showing the same revision with the same folds, width and
// measure lends its layers: wrapping reads every line.
void build_fold_and_wrap(PairView& v, PairContents contents, const PairViewInputs& inputs, const TextMeasure& measure,
                         const PairView* before = nullptr) {
  const std::vector<FoldPiece> pieces = v.fold_intent.active_folds();
  std::vector<FoldPiece> pieces_before;
  if (before) pieces_before = before->fold_intent.active_folds();
  for (size_t s = 0; s < 2; ++s) {
    std::vector<LineSpan> folds = fold_spans(pieces, s);
    if (before && before->inputs.revisions[s] == inputs.revisions[s] && before->inputs.widths[s] == inputs.widths[s] &&
        before->inputs.measure_key == inputs.measure_key &&
        before->sides[s].fold->input_rows() == contents[s].line_count() &&
        before->fold_intent.dismissed[s] == v.fold_intent.dismissed[s] && fold_spans(pieces_before, s) == folds) {
      v.sides[s].fold = before->sides[s].fold;
      v.sides[s].wrap = before->sides[s].wrap;
      continue;
    }
    auto [fold, built] = FoldMap::build_with_elisions(contents[s].line_count(), folds, v.fold_intent.dismissed[s]);
    v.fold_transforms_built += built;
    auto wrap = WrapMap::transforms_for(fold, 0, fold.output_rows(), contents[s], measure, inputs.widths[s]);
    v.wrap_transforms_built += wrap.transforms.size();
    v.sides[s].fold = LayerHandle<FoldMap>(std::move(fold));
    v.sides[s].wrap = LayerHandle<WrapMap>(WrapMap::from_transforms(std::move(wrap.transforms)));
  }
}

}  // namespace

PairView PairView::build_with_scopes(const FileContentAlignRich& alignment, PairContents contents,
                                     const PairViewInputs& inputs, const TextMeasure& measure,
                                     const FoldIntent* previous_intent, const ScopeTables& scopes) {
  const std::span<const EditOp> ops = alignment.ops;
  PairView v;
  v.inputs = inputs;
  bool absent = false;
  const ScopeTables arg = scope_argument(inputs, scopes, absent);
  v.fold_intent = previous_intent ? FoldIntent::rederive_with_scopes(*previous_intent, ops, inputs.fold_mode,
                                                                     inputs.fold_count, absent ? nullptr : &arg)
                                  : FoldIntent::derive_with_scopes(ops, inputs.fold_mode, inputs.fold_count, arg);
  v.fold_intent.resolve_scopes(ops, scopes);

  build_fold_and_wrap(v, contents, inputs, measure);
  v.both_empty = contents[0].line_count() == 0 && contents[1].line_count() == 0;
  v.align_blocks(ops);
  for (size_t s = 0; s < 2; ++s) {
    if (inputs.widths[s].kind == WrapWidth::Kind::Wrap) continue;
    v.longest[s] = longest_lines(contents[s]);
    v.content_widths[s] = widest_of(v.longest[s], contents[s], measure);
  }
  v.kind_breaks = pair_view::kind_breaks(ops);
  v.pairings = pairings_of(ops);
  v.refresh_regions(alignment);
  return v;
}

namespace {

bool before_in_order(const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) { return a > b; }

using Step = std::span<const core::rich::EditedLines>;

int64_t delta_of(const core::rich::EditedLines& e) { return int64_t(e.new_end) - int64_t(e.old_end); }

// Where an untouched line of one side went in an edit; none when the edit
// took it.
std::optional<uint32_t> line_after(uint32_t line, Step step, std::span<const int64_t> shift_before) {
  const auto it = std::ranges::upper_bound(step, line, {}, &core::rich::EditedLines::old_end);
  const size_t i = size_t(it - step.begin());
  if (it != step.end() && it->start <= line) return std::nullopt;
  return uint32_t(int64_t(line) + shift_before[i]);
}

// Lines [a, b) after an edit: the parts it did not take, where they went.
void range_after(uint32_t a, uint32_t b, Step step, std::span<const int64_t> shift_before,
                 std::vector<std::pair<uint32_t, uint32_t>>& out) {
  size_t i = size_t(std::ranges::upper_bound(step, a, {}, &core::rich::EditedLines::old_end) - step.begin());
  for (uint32_t at = a; at < b;) {
    const uint32_t stop = i < step.size() ? std::min(b, step[i].start) : b;
    if (at < stop) out.push_back({uint32_t(int64_t(at) + shift_before[i]), uint32_t(int64_t(stop) + shift_before[i])});
    if (i >= step.size()) break;
    at = std::max(stop, step[i].old_end);
    ++i;
  }
}

using LineRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// The lines one side's edits made, where they are after the last.
LineRanges made_lines(std::span<const Step> steps) {
  LineRanges fresh, next;
  std::vector<int64_t> shift_before;
  for (const Step step : steps) {
    shift_before.assign(1, 0);
    for (const core::rich::EditedLines& e : step) shift_before.push_back(shift_before.back() + delta_of(e));
    next.clear();
    for (const auto& [a, b] : fresh) range_after(a, b, step, shift_before, next);
    for (size_t i = 0; i < step.size(); ++i)
      next.push_back({uint32_t(int64_t(step[i].start) + shift_before[i]),
                      uint32_t(int64_t(step[i].new_end) + shift_before[i])});
    std::ranges::sort(next);
    fresh.swap(next);
  }
  return fresh;
}

// The longest lines after edits of one side, oldest first, from those before
// them and the lines the edits made; none when an edited line was among
// them and what is left may miss a line no edit touched.
std::optional<LongestLines> longest_after(const LongestLines& before, const ContentSnapshot& content,
                                          std::span<const Step> steps, const LineRanges& fresh) {
  // The kept lines, where they are now.
  LongestLines kept = before;
  std::optional<size_t> shortest = before.empty() ? std::nullopt : std::optional(before.size() - 1);
  std::vector<int64_t> shift_before;
  for (const Step step : steps) {
    shift_before.assign(1, 0);
    for (const core::rich::EditedLines& e : step) shift_before.push_back(shift_before.back() + delta_of(e));
    size_t w = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::optional<uint32_t> now = line_after(kept[i].second, step, shift_before);
      if (shortest == i) shortest = now ? std::optional(w) : std::nullopt;
      if (now) kept[w++] = {kept[i].first, *now};
    }
    kept.resize(w);
  }
  const bool lost = kept.size() < before.size();
  LongestLines out = kept;
  const uint32_t lines = content.line_count();
  size_t longer = 0;  // made lines longer than the shortest kept before
  for (const auto& [a, b] : fresh)
    for (uint32_t l = a; l < std::min(b, lines); ++l) {
      const auto [from, to] = content.line_range(l);
      out.push_back({to - from, l});
      if (!before.empty() && to - from > before.back().first) ++longer;
    }
  std::ranges::sort(out, before_in_order);
  // A line that is neither kept nor made comes after the shortest line kept
  // before (by length, then the later line first), and its order to the
  // kept ones stands: every kept line is ahead of it, and so is a made line
  // longer than that one, or ahead of it where it still stands.
  if (lost && before.size() == kLongestKept) {
    const size_t ahead =
        shortest ? size_t(std::ranges::count_if(out, [&](const auto& e) { return e >= kept[*shortest]; }))
                 : kept.size() + longer;
    if (ahead < kLongestKept) return std::nullopt;
  }
  if (out.size() > kLongestKept) out.resize(kLongestKept);
  return out;
}

change_profile::ProfileSpan::Kind profile_kind(OpTag tag) {
  return tag == OpTag::Delete   ? change_profile::ProfileSpan::Kind::Deleted
         : tag == OpTag::Insert ? change_profile::ProfileSpan::Kind::Inserted
                                : change_profile::ProfileSpan::Kind::Replaced;
}

// Pushes the changed rows of the operations [from, to): each runs from its
// first row to the next one's (the last to the row count).
void push_op_spans(const PairView& v, ChangeProfile& profile, std::span<const EditOp> ops, size_t from, size_t to) {
  const uint32_t count = v.row_count();
  const auto first_row = [&](size_t i) {
    const auto [side, line] = op_first_line(ops[i]);
    return v.buffer_to_display(side, line, 0, Bias::Left).row;
  };
  uint32_t covered = profile.spans.empty() ? 0 : profile.spans.back().end;
  uint32_t next_start = from < ops.size() ? first_row(from) : count;
  for (size_t i = from; i < to; ++i) {
    const uint32_t row = next_start;
    if (i + 1 < ops.size()) next_start = first_row(i + 1);
    const uint32_t end = i + 1 < ops.size() ? next_start : count;
    if (ops[i].tag == OpTag::Equal) continue;
    const uint32_t a = std::max(row, covered);
    if (a >= end) continue;
    profile.push(a, end, profile_kind(ops[i].tag));
    covered = end;
  }
}

// The display rows of one side's lines at column 0, as buffer_to_display
// gives them, for lines asked in rising order: each layer's cursor moves on
// from where the line before left it, where a seek from each root per line
// cost a large pair's follow three descents for each of its regions.
class RisingLineRows {
 public:
  RisingLineRows(const PairView& v, size_t side)
      : v_(v), side_(side), fold_(v.sides[side].fold->tree()), wrap_(v.sides[side].wrap->tree()),
        block_(v.sides[side].block->tree()) {}

  uint32_t row(uint32_t line) {
    const SideView& sv = v_.sides[side_];
    // The ends and lines behind the last one take the plain seek.
    if (line >= sv.fold->input_rows() || line < last_) return v_.buffer_to_display(side_, line, 0, Bias::Left).row;
    last_ = line;
    fold_.seek_input(line);
    const uint32_t f = fold_.item()->folded ? fold_.output_start() : fold_.output_start() + (line - fold_.input_start());
    if (f >= sv.wrap->input_rows()) return v_.buffer_to_display(side_, line, 0, Bias::Left).row;
    wrap_.seek_input(f);
    // A wrapped line is a transform of its own, its column 0 on its first
    // segment.
    const uint32_t w = wrap_.output_start() + (f - wrap_.input_start());
    if (w >= sv.block->input_rows()) return v_.row_count();
    block_.seek_input(w);
    return block_.output_start() + (w - block_.input_start());
  }

 private:
  const PairView& v_;
  size_t side_;
  uint32_t last_ = 0;
  layer::LayerCursor<fold_map::FoldTransform> fold_;
  layer::LayerCursor<wrap_map::WrapTransform> wrap_;
  layer::LayerCursor<BlockTransform> block_;
};

// The profile's heights of stretches of rows asked in rising order, summed
// from the spans they overlap in one walk beside them; row counts are
// whole numbers, so the sums are the totals ChangeProfile::between takes
// the difference of, without its two binary searches per stretch.
class RisingHeights {
 public:
  explicit RisingHeights(const ChangeProfile& p) : spans_(p.spans) {}

  // The rows [from, to); `from` is at least the last call's.
  RollHeights between(uint32_t from, uint32_t to) {
    QUIBRA_INVARIANT(from >= from_ && to >= from, "region heights are asked in rising order");
    from_ = from;
    RollHeights out;
    out.rows = double(to) - double(from);
    while (next_ < spans_.size() && spans_[next_].end <= from) ++next_;
    using Kind = change_profile::ProfileSpan::Kind;
    for (size_t i = next_; i < spans_.size() && spans_[i].start < to; ++i) {
      const double n = double(std::min(to, spans_[i].end)) - double(std::max(from, spans_[i].start));
      out.changed += n;
      if (spans_[i].kind == Kind::Deleted) out.left_only += n;
      if (spans_[i].kind == Kind::Inserted) out.right_only += n;
    }
    return out;
  }

 private:
  const std::vector<change_profile::ProfileSpan>& spans_;
  size_t next_ = 0;
  uint32_t from_ = 0;
};

void fill_region_changes(PairView& v, const FileContentAlignRich& alignment) {
  const std::span<const EditOp> ops = alignment.ops;
  const uint32_t count = v.row_count();
  std::array<RisingLineRows, 2> rising{RisingLineRows(v, 0), RisingLineRows(v, 1)};
  RisingHeights heights(v.profile);
  const auto row_of = [&](size_t side, uint32_t line) { return rising[side].row(line); };
  v.region_changes.clear();
  v.region_changes.reserve(alignment.region_rows.size());
  uint64_t total = 0;
  for (const auto& rr : alignment.region_rows) total += rr.rows;
  uint64_t cumulative = 0, op_start = 0;
  size_t op = 0;
  uint32_t f = 0;
  for (const auto& rr : alignment.region_rows) {
    cumulative += rr.rows;
    uint32_t g = count;
    if (cumulative < total) {
      while (op < ops.size() && op_start + op_rows(ops[op]) <= cumulative) op_start += op_rows(ops[op++]);
      if (op < ops.size()) {
        const EditOp& o = ops[op];
        const uint64_t offset = cumulative - op_start;
        const bool left = o.tag == OpTag::Equal || o.tag == OpTag::Delete ||
                          (o.tag == OpTag::Replace && offset < o.old_len);
        g = left ? row_of(0, uint32_t(o.old_index + offset)) : row_of(1, uint32_t(o.new_index + offset));
      }
    }
    RollHeights h = heights.between(f, std::max(f, g));
    h.entries = 1;
    v.region_changes.push_back(h);
    f = std::max(f, g);
  }
}

uint32_t side_line(const EditOp& op, size_t side) { return uint32_t(side == 0 ? op.old_index : op.new_index); }
uint32_t side_len(const EditOp& op, size_t side) { return uint32_t(side == 0 ? op.old_len : op.new_len); }

// The lines each side has under the operations.
std::array<uint32_t, 2> op_totals(std::span<const EditOp> ops) {
  if (ops.empty()) return {0, 0};
  return {uint32_t(ops.back().old_end()), uint32_t(ops.back().new_end())};
}

// Where new operations differ from those a view was built from, told from
// the view's kind breaks (each side's operations by first line and kind):
// the new [start, end) stand for the view's lines [start, end - shift) of
// each side; those before are the view's own, those after its own moved by
// `shift` lines. Both edges lie at an operation with lines on both sides (or
// at an end). Between two of those the breaks cannot tell the order of
// one-sided operations of both sides: there the rows the view shows them on
// must come in the operations' order, or the run ends the match.
struct OpWindow {
  size_t start = 0;
  size_t end = 0;
  std::array<int64_t, 2> shift{};
  bool same = false;  // every operation the view's own
};

LineKind kind_on(OpTag tag) {
  switch (tag) {
    case OpTag::Equal: return LineKind::Equal;
    case OpTag::Delete: return LineKind::Deleted;
    case OpTag::Insert: return LineKind::Inserted;
    case OpTag::Replace: return LineKind::Replaced;
  }
  return LineKind::Equal;
}

bool two_sided(const EditOp& op) { return op.old_len > 0 && op.new_len > 0; }

// Whether the view's break `b` of a side, with its lines up to the next
// break (or `total`), is the operation's side moved by `shift`.
bool is_break_of(const KindBreaks& breaks, size_t b, uint32_t total, const EditOp& op, size_t side, int64_t shift) {
  if (b >= breaks.size()) return false;
  const uint32_t next = b + 1 < breaks.size() ? breaks[b + 1].line : total;
  return int64_t(breaks[b].line) + shift == int64_t(side_line(op, side)) && breaks[b].kind == kind_on(op.tag) &&
         next - breaks[b].line == side_len(op, side);
}

// The fold row a line starts (the row count past the last line).
uint32_t fold_row_of(const FoldMap& fold, uint32_t line) {
  return line >= fold.input_rows() ? fold.output_rows() : fold.to_output_point({line, 0}, Bias::Left).row;
}
uint32_t wrap_row_of(const WrapMap& wrap, uint32_t row) {
  return row >= wrap.input_rows() ? wrap.output_rows() : wrap.to_output_point({row, 0}, Bias::Left).row;
}

// The display row of an operation's first pair in a view.
uint32_t op_row(const PairView& v, const EditOp& op) {
  const size_t side = op.old_len > 0 ? 0 : 1;
  const SideView& sv = v.sides[side];
  const uint32_t w = wrap_row_of(*sv.wrap, fold_row_of(*sv.fold, side_line(op, side)));
  return sv.block->to_output_point({w, 0}, Bias::Left).row;
}

// An operation of the new rows where it stands in a view, whose lines after
// the edits are `shift` lines fewer on each side.
EditOp as_in_view(EditOp op, std::array<int64_t, 2> shift) {
  op.old_index = uint64_t(int64_t(op.old_index) - shift[0]);
  op.new_index = uint64_t(int64_t(op.new_index) - shift[1]);
  return op;
}

std::optional<OpWindow> op_window(const PairView& before, std::span<const EditOp> ops) {
  const std::array<uint32_t, 2> was{before.sides[0].fold->input_rows(), before.sides[1].fold->input_rows()};
  const auto now = op_totals(ops);
  const auto& breaks = before.kind_breaks;
  // From the first operation.
  std::array<size_t, 2> at{0, 0}, at_good{0, 0};
  size_t good = 0;
  // The view's row of the last one-sided operation since a two-sided one;
  // -1 (going forward) or past every row (going back) when there is none.
  int64_t run_row = -1;
  size_t i = 0;
  for (; i < ops.size(); ++i) {
    const EditOp& op = ops[i];
    bool same = true;
    for (size_t s = 0; s < 2 && same; ++s)
      if (side_len(op, s) > 0) same = is_break_of(breaks[s], at[s], was[s], op, s, 0);
    if (!same) break;
    if (!two_sided(op)) {
      const int64_t row = op_row(before, op);
      if (row <= run_row) break;
      run_row = row;
    } else {
      run_row = -1;
    }
    for (size_t s = 0; s < 2; ++s) at[s] += side_len(op, s) > 0;
    if (two_sided(op)) {
      good = i + 1;
      at_good = at;
    }
  }
  // Every operation the view's own: nothing differs.
  if (i == ops.size() && at[0] == breaks[0].size() && at[1] == breaks[1].size() && was == now)
    return OpWindow{ops.size(), ops.size(), {0, 0}, true};
  // From the last, moved by what each side gained.
  const std::array<int64_t, 2> shift{int64_t(now[0]) - int64_t(was[0]), int64_t(now[1]) - int64_t(was[1])};
  std::array<size_t, 2> back{breaks[0].size(), breaks[1].size()};  // breaks not yet matched, from the end
  size_t end = ops.size();
  run_row = INT64_MAX;
  for (size_t k = ops.size(); k > good; --k) {
    const EditOp& op = ops[k - 1];
    bool same = true;
    for (size_t s = 0; s < 2 && same; ++s)
      if (side_len(op, s) > 0)
        same = back[s] > at_good[s] && is_break_of(breaks[s], back[s] - 1, was[s], op, s, shift[s]);
    if (!same) break;
    if (!two_sided(op)) {
      const int64_t row = op_row(before, as_in_view(op, shift));
      if (row >= run_row) break;
      run_row = row;
    } else {
      run_row = INT64_MAX;
    }
    for (size_t s = 0; s < 2; ++s) back[s] -= side_len(op, s) > 0;
    if (two_sided(op)) end = k - 1;
  }
  // A run of one-sided operations at the very end has no two-sided
  // operation after it: it is matched only together with the one before it.
  return OpWindow{good, end, shift};
}

// Whether a range after an edit is the one before it, its lines moved by
// `shift` lines on each side (offsets inside it count from its first line).
bool same_range_moved(const FoldRange& a, const FoldRange& b, std::array<int64_t, 2> shift) {
  for (size_t s = 0; s < 2; ++s)
    if (int64_t(a.lines[s].start) + shift[s] != int64_t(b.lines[s].start) ||
        int64_t(a.lines[s].end) + shift[s] != int64_t(b.lines[s].end))
      return false;
  return a.opened == b.opened && a.kept_lines == b.kept_lines && a.small_pieces == b.small_pieces &&
         a.revealed_top == b.revealed_top && a.revealed_bottom == b.revealed_bottom &&
         a.change_before == b.change_before && a.change_after == b.change_after && a.active == b.active;
}

// The ranges [first, last) of `ranges` that lie in the lines [a, b) of both
// sides; none when a range straddles either edge.
std::optional<std::pair<size_t, size_t>> ranges_within(const std::vector<FoldRange>& ranges,
                                                       std::array<uint32_t, 2> a, std::array<uint32_t, 2> b) {
  const auto first = std::partition_point(ranges.begin(), ranges.end(), [&](const FoldRange& r) {
    return r.lines[0].end <= a[0] && r.lines[1].end <= a[1];
  });
  const auto last = std::partition_point(first, ranges.end(), [&](const FoldRange& r) {
    return r.lines[0].start < b[0] || r.lines[1].start < b[1];
  });
  for (auto it = first; it != last; ++it)
    for (size_t s = 0; s < 2; ++s)
      if (it->lines[s].start < a[s] || it->lines[s].end > b[s]) return std::nullopt;
  if (first != ranges.begin())
    for (size_t s = 0; s < 2; ++s)
      if (std::prev(first)->lines[s].end > a[s]) return std::nullopt;
  if (last != ranges.end())
    for (size_t s = 0; s < 2; ++s)
      if (last->lines[s].start < b[s]) return std::nullopt;
  return std::pair{size_t(first - ranges.begin()), size_t(last - ranges.begin())};
}

// Follows new operations by building only the window of rows where they
// differ from the view's and splicing it into the view's layers; the rows
// before it are shared, those after shared and moved. `made`: per side the
// lines edited since the view (lines that wrap anew), none when unknown.
// False when the view cannot be followed that way (folded scopes or
// dismissed lines, other settings, a range across the window's edge).
bool splice_follow(PairView& v, const PairView& before, std::span<const EditOp> ops, PairContents contents,
                   const TextMeasure& measure, const std::array<std::optional<LineRanges>, 2>& made) {
  if (ops.empty() || before.both_empty || v.both_empty) return false;
  if (before.inputs.widths != v.inputs.widths || before.inputs.measure_key != v.inputs.measure_key) return false;
  if (!before.fold_intent.scopes.empty() || !v.fold_intent.scopes.empty()) return false;
  for (size_t s = 0; s < 2; ++s)
    if (!before.fold_intent.dismissed[s].empty() || !v.fold_intent.dismissed[s].empty()) return false;
  const std::array<uint32_t, 2> was_lines{before.sides[0].fold->input_rows(), before.sides[1].fold->input_rows()};
  const auto now_lines = op_totals(ops);
  for (size_t s = 0; s < 2; ++s) {
    if (contents[s].line_count() != now_lines[s]) return false;
    if (!made[s] && before.inputs.revisions[s] != v.inputs.revisions[s]) return false;
  }

  const std::optional<OpWindow> found = op_window(before, ops);
  if (!found) return false;
  OpWindow w = *found;
  // A range depends on the operations beside its own: one more each way.
  bool any = !w.same;
  if (any && w.start > 0) --w.start;
  if (any && w.end < ops.size()) ++w.end;
  // Lines that wrap anew widen it to the operations holding them.
  for (size_t s = 0; s < 2; ++s) {
    if (v.inputs.widths[s].kind != WrapWidth::Kind::Wrap || !made[s]) continue;
    const auto holding = [&](uint32_t line) {
      return size_t(std::partition_point(ops.begin(), ops.end(),
                                         [&](const EditOp& op) { return side_line(op, s) + side_len(op, s) <= line; }) -
                    ops.begin());
    };
    for (const auto& [a, b] : *made[s]) {
      if (a >= b) continue;
      const size_t first = holding(a), last = std::min(holding(b - 1) + 1, ops.size());
      w.start = any ? std::min(w.start, first) : first;
      w.end = any ? std::max(w.end, last) : last;
      any = true;
    }
  }
  if (!any) {
    // The same rows, and no line to wrap anew: the view's layers as they
    // are, if the intent folds the same lines. Scopes that arrived since
    // keep definition lines inside the folds, and then every side folds
    // anew.
    const auto& was = before.fold_intent.ranges;
    const auto& now = v.fold_intent.ranges;
    if (was.size() != now.size()) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (!same_range_moved(was[i], now[i], {0, 0})) return false;
    v.sides = before.sides;
    v.profile = before.profile;
    return true;
  }
  const auto line_at = [&](size_t i, size_t s) { return i < ops.size() ? side_line(ops[i], s) : now_lines[s]; };
  std::array<uint32_t, 2> la{}, lb_was{}, lb_now{};
  for (size_t s = 0; s < 2; ++s) {
    la[s] = line_at(w.start, s);
    lb_now[s] = line_at(w.end, s);
    const int64_t b = int64_t(lb_now[s]) - w.shift[s];
    if (b < la[s] || b > was_lines[s]) return false;
    lb_was[s] = uint32_t(b);
  }
  const std::array<int64_t, 2> shift = w.shift;

  // The ranges outside the window must be the view's own, moved past it.
  const auto old_in = ranges_within(before.fold_intent.ranges, la, lb_was);
  const auto new_in = ranges_within(v.fold_intent.ranges, la, lb_now);
  if (!old_in || !new_in || old_in->first != new_in->first) return false;
  const auto& old_ranges = before.fold_intent.ranges;
  const auto& new_ranges = v.fold_intent.ranges;
  if (old_ranges.size() - old_in->second != new_ranges.size() - new_in->second) return false;
  for (size_t i = 0; i < new_in->first; ++i)
    if (!same_range_moved(old_ranges[i], new_ranges[i], {0, 0})) return false;
  for (size_t i = old_in->second, j = new_in->second; j < new_ranges.size(); ++i, ++j)
    if (!same_range_moved(old_ranges[i], new_ranges[j], shift)) return false;

  // The pieces inside the window.
  std::vector<FoldPiece> pieces;
  for (size_t i = new_in->first; i < new_in->second; ++i) {
    const FoldRange& r = new_ranges[i];
    if (!r.active) continue;
    for (const fold_map::SpanPair& p : r.pieces())
      pieces.push_back({FoldPiece::Kind::Elision, 0, uint32_t(i), p, p[0].start == r.lines[0].start,
                        p[0].end == r.lines[0].end});
  }

  // The operations at the window's edges, as they stand in the view.
  const uint32_t row_a = w.start == 0 ? 0 : op_row(before, ops[w.start]);
  const uint32_t row_b = w.end == ops.size() ? before.row_count() : op_row(before, as_in_view(ops[w.end], shift));
  // A side's fold layer is the view's when the window folds the same lines;
  // else it is built from every piece (the pieces outside are the view's).
  std::vector<FoldPiece> old_pieces;
  for (size_t i = old_in->first; i < old_in->second; ++i) {
    const FoldRange& r = old_ranges[i];
    if (!r.active) continue;
    for (const fold_map::SpanPair& p : r.pieces()) old_pieces.push_back({FoldPiece::Kind::Elision, 0, 0, p});
  }
  std::optional<std::vector<FoldPiece>> all_pieces;
  std::array<uint32_t, 2> fold_a{}, wrap_a{};
  for (size_t s = 0; s < 2; ++s) {
    const SideView& old_side = before.sides[s];
    fold_a[s] = fold_row_of(*old_side.fold, la[s]);
    wrap_a[s] = wrap_row_of(*old_side.wrap, fold_a[s]);
    const uint32_t fold_b = fold_row_of(*old_side.fold, lb_was[s]);
    SideView& side = v.sides[s];
    side = old_side;
    const bool refold = shift[s] != 0 || fold_spans(pieces, s) != fold_spans(old_pieces, s);
    if (refold) {
      if (!all_pieces) all_pieces = v.fold_intent.active_folds();
      auto [fold, built] = FoldMap::build_with_elisions(now_lines[s], fold_spans(*all_pieces, s), {});
      v.fold_transforms_built += built;
      side.fold = LayerHandle<FoldMap>(std::move(fold));
    }
    // The same text under the same folds wraps as it did: only the rows'
    // pairing changed (a new alignment of unchanged revisions, or the other
    // side's edit), and wrapping the window again would cost the whole
    // window's bytes for nothing.
    if (!refold && before.inputs.revisions[s] == v.inputs.revisions[s]) continue;
    const uint32_t fold_b_now = fold_row_of(*side.fold, lb_now[s]);
    auto wrap = WrapMap::transforms_for(*side.fold, fold_a[s], fold_b_now, contents[s], measure, v.inputs.widths[s]);
    v.wrap_transforms_built += wrap.transforms.size();
    side.wrap.make_mut().splice(fold_a[s], fold_b, std::move(wrap.transforms));
  }
  const bool eof_row = w.end == ops.size() && (v.tail[0] || v.tail[1]);
  auto runs = walk_blocks(ops.subspan(w.start, w.end - w.start), pieces, v.fold_intent.dismissed, v.sides, fold_a,
                          eof_row);
  for (size_t s = 0; s < 2; ++s) {
    v.block_transforms_built += runs[s].size();
    v.sides[s].block.make_mut().splice(wrap_a[s], row_a, row_b, std::move(runs[s]));
  }
  for (size_t s = 0; s < 2; ++s)
    QUIBRA_INVARIANT(v.sides[s].block->input_rows() == v.sides[s].wrap->output_rows() &&
                         v.sides[s].block->output_rows() == v.sides[1 - s].block->output_rows(),
                     "a spliced view's layers cover each other");

  // The change spans: those before the window kept, the window's made, those
  // after it moved by the rows it gained.
  const int64_t row_shift = int64_t(v.row_count()) - int64_t(before.row_count());
  ChangeProfile profile;
  for (const auto& span : before.profile.spans) {
    if (span.start >= row_a) break;
    profile.push(span.start, std::min(span.end, row_a), span.kind);
  }
  push_op_spans(v, profile, ops, w.start, w.end);
  const auto after = std::partition_point(before.profile.spans.begin(), before.profile.spans.end(),
                                          [&](const auto& span) { return span.end <= row_b; });
  for (auto it = after; it != before.profile.spans.end(); ++it)
    profile.push(uint32_t(int64_t(std::max(it->start, row_b)) + row_shift), uint32_t(int64_t(it->end) + row_shift),
                 it->kind);
  v.profile = std::move(profile);
  return true;
}

// The widest of the longest lines after edits, measuring only the lines
// the edits made: every other line of `now` is a line of the view's own,
// unchanged, so none is wider than the view's widest, and a made line at
// least as wide as that is the widest. None when no made line is.
std::optional<float> widest_made(const LongestLines& now, const LineRanges& made, float was,
                                 const ContentSnapshot& content, const TextMeasure& measure) {
  LongestLines fresh;
  for (const auto& l : now)
    if (std::ranges::any_of(made, [&](const auto& r) { return r.first <= l.second && l.second < r.second; }))
      fresh.push_back(l);
  if (fresh.empty()) return std::nullopt;
  const float widest = widest_of(fresh, content, measure);
  if (widest >= was) return widest;
  return std::nullopt;
}

}  // namespace

PairView PairView::follow(const PairView& before, bool carry_intent, const FileContentAlignRich& alignment,
                          PairContents contents, const PairViewInputs& inputs, const TextMeasure& measure,
                          const ScopeTables& scopes) {
  const std::span<const EditOp> ops = alignment.ops;
  PairView v;
  v.inputs = inputs;
  bool absent = false;
  const ScopeTables arg = scope_argument(inputs, scopes, absent);
  v.fold_intent = carry_intent ? FoldIntent::rederive_with_scopes(before.fold_intent, ops, inputs.fold_mode,
                                                                  inputs.fold_count, absent ? nullptr : &arg)
                               : FoldIntent::derive_with_scopes(ops, inputs.fold_mode, inputs.fold_count, arg);
  v.fold_intent.resolve_scopes(ops, scopes);
  v.both_empty = contents[0].line_count() == 0 && contents[1].line_count() == 0;
  // The end-of-file rows stay as they were: their owner sets them again
  // only when they change, and blocks and regions are built once.
  v.tail = before.tail;
  v.widest_line_scans = before.widest_line_scans;

  // The edits since the revisions the view shows, when the rows still hold
  // their record; per side the lines they made.
  const auto& chain = alignment.follows;
  const auto since = std::ranges::find(chain, before.inputs.revisions, &core::rich::FollowedEdit::from);
  std::array<std::vector<Step>, 2> steps;
  std::array<std::optional<LineRanges>, 2> made;
  for (size_t s = 0; s < 2; ++s) {
    if (before.inputs.revisions[s] == inputs.revisions[s]) {
      made[s].emplace();
    } else if (since != chain.end()) {
      for (auto it = since; it != chain.end(); ++it)
        if (it->side == s) steps[s].push_back(it->lines);
      made[s] = made_lines(steps[s]);
    }
  }

  if (!carry_intent || !splice_follow(v, before, ops, contents, measure, made)) {
    build_fold_and_wrap(v, contents, inputs, measure, &before);
    v.align_blocks(ops);
    v.refresh_regions(alignment);
  } else {
    fill_region_changes(v, alignment);
  }

  const bool same_measure = before.inputs.measure_key == inputs.measure_key;
  for (size_t s = 0; s < 2; ++s) {
    if (inputs.widths[s].kind == WrapWidth::Kind::Wrap) continue;
    std::optional<LongestLines> kept;
    const bool was_kept = before.inputs.widths[s].kind == WrapWidth::Kind::NoWrap;
    if (was_kept && before.inputs.revisions[s] == inputs.revisions[s]) {
      kept = before.longest[s];
    } else if (was_kept && made[s]) {
      kept = longest_after(before.longest[s], contents[s], steps[s], *made[s]);
    }
    if (kept && same_measure && *kept == before.longest[s]) {
      v.longest[s] = std::move(*kept);
      v.content_widths[s] = before.content_widths[s];
      continue;
    }
    if (!kept) ++v.widest_line_scans;
    v.longest[s] = kept ? std::move(*kept) : longest_lines(contents[s]);
    std::optional<float> widest;
    if (kept && same_measure && made[s])
      widest = widest_made(v.longest[s], *made[s], before.content_widths[s], contents[s], measure);
    v.content_widths[s] = widest ? *widest : widest_of(v.longest[s], contents[s], measure);
  }
  v.kind_breaks = pair_view::kind_breaks(ops);
  v.pairings = pairings_of(ops);
  return v;
}

void PairView::align_blocks(std::span<const EditOp> ops) {
  const std::vector<FoldPiece> pieces = fold_intent.active_folds();
  auto lists = walk_blocks(ops, pieces, fold_intent.dismissed, sides, {0, 0}, tail[0] || tail[1] || both_empty);
  for (size_t s = 0; s < 2; ++s) {
    block_transforms_built += lists[s].size();
    sides[s].block = LayerHandle<BlockMap>(BlockMap::from_transforms(std::move(lists[s])));
  }
}

void PairView::rebuild_for_intent(const FileContentAlignRich& alignment, PairContents contents,
                                  const TextMeasure& measure, const ScopeTables& scopes) {
  const FoldIntent intent = fold_intent;
  const std::array<bool, 2> old_tail = tail;
  const std::array<uint64_t, 3> counters{fold_transforms_built, wrap_transforms_built, block_transforms_built};
  *this = build_with_scopes(alignment, contents, inputs, measure, &intent, scopes);
  fold_transforms_built = counters[0];
  wrap_transforms_built = counters[1];
  block_transforms_built = counters[2];
  set_tail(alignment, old_tail);
}

void PairView::rewrap(const FileContentAlignRich& alignment, PairContents contents, std::array<WrapWidth, 2> widths,
                      const TextMeasure& measure) {
  inputs.widths = widths;
  inputs.measure_key = measure.key();
  for (size_t s = 0; s < 2; ++s) {
    const FoldMap& fold = *sides[s].fold;
    auto wrap = WrapMap::transforms_for(fold, 0, fold.output_rows(), contents[s], measure, widths[s]);
    wrap_transforms_built += wrap.transforms.size();
    sides[s].wrap = LayerHandle<WrapMap>(WrapMap::from_transforms(std::move(wrap.transforms)));
  }
  for (size_t s = 0; s < 2; ++s) {
    longest[s] = widths[s].kind == WrapWidth::Kind::Wrap ? LongestLines{} : longest_lines(contents[s]);
    content_widths[s] = widths[s].kind == WrapWidth::Kind::Wrap ? 0 : widest_of(longest[s], contents[s], measure);
  }
  both_empty = contents[0].line_count() == 0 && contents[1].line_count() == 0;
  align_blocks(alignment.ops);
  refresh_regions(alignment);
  ++generation;
}

bool PairView::set_tail(const FileContentAlignRich& alignment, std::array<bool, 2> new_tail) {
  if (new_tail == tail) return false;
  tail = new_tail;
  align_blocks(alignment.ops);
  refresh_regions(alignment);
  ++generation;
  return true;
}

bool PairView::set_folded(size_t range, bool folded, const FileContentAlignRich& alignment, PairContents contents,
                          const TextMeasure& measure, const ScopeTables& scopes) {
  if (range >= fold_intent.ranges.size()) return false;
  FoldRange& r = fold_intent.ranges[range];
  if (r.active == folded) return false;
  const auto overlaps_dismissed = [&](size_t s) {
    return std::any_of(fold_intent.dismissed[s].begin(), fold_intent.dismissed[s].end(),
                       [&](const LineSpan& d) { return d.overlaps(r.lines[s]); });
  };
  // A plain elision: one piece, the whole window, of equal lines on both
  // sides. Anything shown or hidden inside it goes through a rebuild.
  const bool plain = r.opened.empty() && r.kept_lines.empty() && r.small_pieces.empty() &&
                     fold_intent.scopes.empty() && !r.lines[0].empty() && r.lines[0].len() == r.lines[1].len() &&
                     !overlaps_dismissed(0) && !overlaps_dismissed(1);
  if (!plain) {
    r.active = folded;
    r.opened.clear();
    r.small_pieces.clear();
    rebuild_for_intent(alignment, contents, measure, scopes);
    return true;
  }

  const uint32_t len = r.lines[0].len();
  const uint32_t start = std::min(buffer_to_display(size_t{0}, r.lines[0].start, 0, Bias::Left).row,
                                  buffer_to_display(size_t{1}, r.lines[1].start, 0, Bias::Left).row);
  const uint32_t end = std::min(buffer_to_display(size_t{0}, r.lines[0].end, 0, Bias::Left).row,
                                buffer_to_display(size_t{1}, r.lines[1].end, 0, Bias::Left).row);
  std::array<uint32_t, 2> first_wrap{}, fold_row{};
  for (size_t s = 0; s < 2; ++s) {
    SideView& sv = sides[s];
    const uint32_t b = sv.fold->to_output_point({r.lines[s].start, 0}, Bias::Left).row;
    const uint32_t c = folded ? len : 1;  // the rows the range has now
    fold_row[s] = b;
    first_wrap[s] = sv.wrap->to_output_point({b, 0}, Bias::Left).row;
    fold_transforms_built += sv.fold.make_mut().set_folded(r.lines[s].start, r.lines[s].end, folded);
    const uint32_t n = folded ? 1 : len;
    auto wrap = WrapMap::transforms_for(*sv.fold, b, b + n, contents[s], measure, inputs.widths[s]);
    wrap_transforms_built += wrap.transforms.size();
    sv.wrap.make_mut().splice(b, b + c, std::move(wrap.transforms));
  }
  std::array<Runs, 2> runs;
  if (folded) {
    push_band(runs, 1, 1);
  } else {
    std::array<WrapHeightIter, 2> it{WrapHeightIter(*sides[0].wrap, fold_row[0]),
                                     WrapHeightIter(*sides[1].wrap, fold_row[1])};
    for (uint32_t i = 0; i < len; ++i) {
      const std::optional<uint32_t> hl = it[0].next(), hr = it[1].next();
      QUIBRA_INVARIANT(hl.has_value() && hr.has_value(), "unfolded line has wrap rows");
      push_band(runs, *hl, *hr);
    }
  }
  for (size_t s = 0; s < 2; ++s) {
    block_transforms_built += runs[s].list.size();
    sides[s].block.make_mut().splice(first_wrap[s], start, end, std::move(runs[s].list));
  }
  r.active = folded;
  refresh_regions(alignment);
  ++generation;
  return true;
}

void PairView::refresh_regions(const FileContentAlignRich& alignment) {
  profile = ChangeProfile{};
  push_op_spans(*this, profile, alignment.ops, 0, alignment.ops.size());
  fill_region_changes(*this, alignment);
}

// ---- Reading rows

std::vector<PairRow> PairView::rows(PairContents contents, uint32_t start, uint32_t end) const {
  end = std::min(end, row_count());
  start = std::min(start, end);
  std::vector<PairRow> out;
  out.reserve(end - start);
  for (uint32_t row = start; row < end; ++row)
    out.push_back({resolve_slot(0, row, contents[0]), resolve_slot(1, row, contents[1]), row});
  return out;
}

RowSlot PairView::resolve_slot(size_t side, uint32_t row, const ContentSnapshot& content) const {
  check_side(side);
  const SideView& sv = sides[side];
  const uint32_t count = row_count();
  if (row >= count) return {RowSlot::Filler{}};
  if (const std::optional<uint32_t> w = sv.block->resolve_row(row)) {
    const wrap_map::WrapRow wr = sv.wrap->resolve_row(*w);
    const FoldRow fr = sv.fold->resolve_row(wr.row);
    if (fr.kind == FoldRow::Kind::Placeholder) return {RowSlot::Fold{fr.line, fr.line_count}};
    RowSlot::Line line;
    line.counterpart = counterpart(side, fr.line);
    line.line = fr.line;
    line.start = wr.start;
    line.end = wr.end ? *wr.end : line_length(content, fr.line);
    line.continued = wr.segment != 0;
    line.kind = kind_at(kind_breaks[side], fr.line);
    return {line};
  }
  if ((sv.fold->input_rows() == 0 && row == 0) || (tail[side] && row + 1 == count)) return {RowSlot::End{}};
  return {RowSlot::Filler{}};
}

RowSlot::Line PairView::line_slot(size_t side, uint32_t line, const ContentSnapshot& content) const {
  check_side(side);
  RowSlot::Line out;
  out.counterpart = counterpart(side, line);
  out.line = line;
  out.end = line < content.line_count() ? line_length(content, line) : 0;
  out.kind = kind_at(kind_breaks[side], line);
  return out;
}

std::optional<uint32_t> PairView::row_line(size_t side, uint32_t row) const {
  check_side(side);
  const SideView& sv = sides[side];
  if (row >= row_count()) return std::nullopt;
  const std::optional<uint32_t> w = sv.block->resolve_row(row);
  if (!w) return std::nullopt;
  return sv.fold->resolve_row(sv.wrap->resolve_row(*w).row).line;
}

Point PairView::buffer_to_display(size_t side, uint32_t line, uint32_t column, Bias bias) const {
  check_side(side);
  const SideView& sv = sides[side];
  if (sv.fold->input_rows() == 0) return {0, 0};
  if (line >= sv.fold->input_rows() && tail[side]) return {row_count() - 1, 0};
  const Point w = sv.wrap->to_output_point(sv.fold->to_output_point({line, column}, bias), bias);
  if (w.row >= sv.block->input_rows()) return {row_count(), 0};
  return sv.block->to_output_point(w, bias);
}

std::optional<uint32_t> PairView::counterpart(size_t side, uint32_t line) const {
  check_side(side);
  const auto& list = pairings[side];
  auto it = std::upper_bound(list.begin(), list.end(), line, [](uint32_t l, const Pairing& p) { return l < p.start; });
  if (it == list.begin()) return std::nullopt;
  --it;
  if (line - it->start >= it->len) return std::nullopt;
  return it->counterpart + (line - it->start);
}

LineKind PairView::kind_of(size_t side, uint32_t line) const {
  check_side(side);
  return kind_at(kind_breaks[side], line);
}

display_rows::DisplayPoint PairView::buffer_to_display(uint8_t side, uint32_t line, uint32_t column,
                                                       bool later_row) const {
  const Point p = buffer_to_display(size_t{side}, line, column, later_row ? Bias::Right : Bias::Left);
  return {p.row, p.column};
}

bool PairView::fold_at(uint32_t row) const {
  if (row >= row_count()) return false;
  for (const SideView& sv : sides) {
    const std::optional<uint32_t> w = sv.block->resolve_row(row);
    if (w && sv.fold->resolve_row(sv.wrap->resolve_row(*w).row).kind == FoldRow::Kind::Placeholder) return true;
  }
  return false;
}

// ---- Queries

RowPositions PairView::row_positions(uint32_t row) const {
  std::array<uint32_t, 2> pos{};
  for (size_t s = 0; s < 2; ++s) {
    const SideView& sv = sides[s];
    const uint32_t end_pos = sv.fold->input_rows();
    if (row >= row_count()) {
      pos[s] = end_pos;
      continue;
    }
    std::optional<uint32_t> w = sv.block->resolve_row(row);
    if (!w) {
      const uint32_t next = sv.block->to_input_point({row, 0}, Bias::Right).row;
      if (next < sv.block->input_rows() && next < sv.wrap->output_rows()) w = next;
    }
    pos[s] = w ? sv.fold->resolve_row(sv.wrap->resolve_row(*w).row).line : end_pos;
  }
  return {pos[0], pos[1]};
}

uint32_t PairView::row_at(RowPositions positions) const {
  const uint32_t n = row_count();
  if (n == 0) return 0;
  uint32_t lo = 0, hi = n;  // first row whose positions are not less
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (row_positions(mid) < positions) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::min(lo, n - 1);
}

namespace {

// The first row in [lo, hi) whose positions are greater than `p`; hi when none.
template <class Pos>
uint32_t first_after(const Pos& positions_of, uint32_t lo, uint32_t hi, RowPositions p) {
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (positions_of(mid) <= p) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

std::pair<uint32_t, uint32_t> PairView::row_span(RowPositions positions) const {
  const uint32_t n = row_count();
  if (n == 0) return {0, 0};
  const uint32_t first = row_at(positions);
  const auto pos = [&](uint32_t r) { return row_positions(r); };
  const uint32_t end = std::max(first_after(pos, first, n, positions), first + 1);
  return {first, std::min(end, n)};
}

RowPositions PairView::step_row(RowPositions positions, int64_t delta) const {
  const uint32_t n = row_count();
  if (n == 0) return positions;
  const uint32_t row = row_at(positions);
  if (delta == -1) return row_positions(row == 0 ? 0 : row - 1);
  if (delta == 0) return row_positions(row);
  if (delta == 1) {
    const RowPositions own = row_positions(row);
    const auto pos = [&](uint32_t r) { return row_positions(r); };
    const uint32_t next = first_after(pos, row + 1, n, own);
    return next < n ? row_positions(next) : own;
  }
  const int64_t target = std::clamp<int64_t>(int64_t(row) + delta, 0, int64_t(n) - 1);
  return row_positions(uint32_t(target));
}

std::optional<FoldPiece> PairView::fold_piece_at(uint32_t row) const {
  if (row >= row_count()) return std::nullopt;
  for (size_t s = 0; s < 2; ++s) {
    const SideView& sv = sides[s];
    const std::optional<uint32_t> w = sv.block->resolve_row(row);
    if (!w) continue;
    const FoldRow fr = sv.fold->resolve_row(sv.wrap->resolve_row(*w).row);
    if (fr.kind != FoldRow::Kind::Placeholder) continue;
    return fold_intent.piece_at(s, fr.line);
  }
  return std::nullopt;
}

std::optional<size_t> PairView::fold_index_hiding(size_t side, uint32_t line) const {
  check_side(side);
  for (size_t i = 0; i < fold_intent.ranges.size(); ++i) {
    const FoldRange& r = fold_intent.ranges[i];
    // Every piece lies in the range's hidden window: the pieces of the
    // others need not be made.
    if (!r.active || line < r.lines[side].start || line - r.lines[side].start >= r.lines[0].len()) continue;
    const uint32_t first = r.initial_first(side);
    for (const LineSpan& p : r.piece_offsets())
      if (LineSpan{first + p.start, first + p.end}.contains(line)) return i;
  }
  return std::nullopt;
}

bool PairView::row_is_difference(uint32_t row) const {
  const uint32_t n = row_count();
  if (row >= n) return false;
  if ((both_empty || tail[0] || tail[1]) && row + 1 == n) return false;
  for (size_t s = 0; s < 2; ++s) {
    const SideView& sv = sides[s];
    const std::optional<uint32_t> w = sv.block->resolve_row(row);
    if (!w) return true;
    const FoldRow fr = sv.fold->resolve_row(sv.wrap->resolve_row(*w).row);
    if (fr.kind == FoldRow::Kind::ShownLine && kind_at(kind_breaks[s], fr.line) != LineKind::Equal) return true;
  }
  return false;
}

std::optional<uint32_t> PairView::first_difference_row() const {
  if (row_count() > 0 && row_is_difference(0)) return 0;
  return next_difference_row(0, true);
}

uint32_t PairView::break_row(size_t side, uint32_t line) const {
  const SideView& sv = sides[side];
  const uint32_t n = row_count();
  if (line >= sv.fold->input_rows() && tail[side]) return n == 0 ? 0 : n - 1;
  const uint32_t f = line >= sv.fold->input_rows() ? sv.fold->output_rows()
                                                    : sv.fold->to_output_point({line, 0}, Bias::Left).row;
  const uint32_t w = sv.wrap->to_output_point({f, 0}, Bias::Left).row;
  if (w >= sv.block->input_rows()) return n;
  return sv.block->to_output_point({w, 0}, Bias::Left).row;
}

std::optional<uint32_t> PairView::next_difference_row(uint32_t from, bool forward) const {
  const uint32_t n = row_count();
  // A break's row never decreases with its line, so each side's breaks are
  // cut at `from` by bisection and walked outward to the first stop.
  const auto stop = [&](size_t s, const KindBreak& b) -> std::optional<uint32_t> {
    if (b.kind == LineKind::Equal) return std::nullopt;
    const uint32_t row = break_row(s, b.line);
    if (row >= n) return std::nullopt;
    if (row > 0 && row_is_difference(row - 1)) return std::nullopt;
    return row;
  };
  std::optional<uint32_t> best;
  for (size_t s = 0; s < 2; ++s) {
    const KindBreaks& breaks = kind_breaks[s];
    if (forward) {
      auto it = std::partition_point(breaks.begin(), breaks.end(),
                                     [&](const KindBreak& b) { return break_row(s, b.line) <= from; });
      for (; it != breaks.end(); ++it) {
        if (best && break_row(s, it->line) >= *best) break;
        if (const auto row = stop(s, *it)) {
          best = row;
          break;
        }
      }
    } else {
      auto it = std::partition_point(breaks.begin(), breaks.end(),
                                     [&](const KindBreak& b) { return break_row(s, b.line) < from; });
      while (it != breaks.begin()) {
        --it;
        if (best && break_row(s, it->line) <= *best) break;
        if (const auto row = stop(s, *it)) {
          best = row;
          break;
        }
      }
    }
  }
  return best;
}

std::pair<uint32_t, uint32_t> PairView::hunk_rows(uint32_t row) const {
  const uint32_t n = row_count();
  if (n == 0) return {0, 0};
  row = std::min(row, n - 1);
  if (!row_is_difference(row)) return {row, row + 1};
  uint32_t a = row, b = row + 1;
  while (a > 0 && row_is_difference(a - 1)) --a;
  while (b < n && row_is_difference(b)) ++b;
  return {a, b};
}

std::array<LineSpan, 2> PairView::hunk_line_spans(uint32_t row) const {
  const auto [a, b] = hunk_rows(row);
  std::array<LineSpan, 2> out;
  for (size_t s = 0; s < 2; ++s) {
    std::optional<uint32_t> first, last;
    for (uint32_t r = a; r < b; ++r) {
      if (const auto l = row_line(s, r)) {
        if (!first) first = l;
        last = l;
      }
    }
    if (first) {
      out[s] = {*first, *last + 1};
    } else {
      const uint32_t p = row_positions(a)[s];
      out[s] = {p, p};
    }
  }
  return out;
}

std::vector<LineCopy> PairView::copy_rows_plan(std::span<const uint32_t> rows, size_t source) const {
  check_side(source);
  const size_t target = 1 - source;
  const uint32_t n = row_count();
  std::vector<uint32_t> kept;
  kept.reserve(rows.size());
  for (uint32_t r : rows)
    if (r < n) kept.push_back(r);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::erase_if(kept, [&](uint32_t r) { return !row_is_difference(r); });

  std::vector<LineCopy> plan;
  std::optional<uint32_t> last_source, last_target;
  for (uint32_t r : kept) {
    std::optional<uint32_t> src = row_line(source, r), tgt = row_line(target, r);
    if (src && last_source && *src <= *last_source) src.reset();
    if (tgt && last_target && *tgt <= *last_target) tgt.reset();
    if (!src && !tgt) continue;
    LineSpan range;
    if (tgt) {
      range = {*tgt, *tgt + 1};
      last_target = tgt;
    } else {
      const uint32_t p = row_positions(r)[target];
      const uint32_t at = last_target && *last_target + 1 >= p ? *last_target + 1 : p;
      range = {at, at};
    }
    if (!plan.empty() && plan.back().target.end == range.start) {
      if (src) plan.back().lines.push_back(*src);
      plan.back().target.end = range.end;
    } else {
      LineCopy step;
      if (src) step.lines.push_back(*src);
      step.target = range;
      plan.push_back(std::move(step));
    }
    if (src) last_source = src;
  }
  return plan;
}

// ---- Free functions

LongestLines longest_lines(const ContentSnapshot& content) {
  using Entry = std::pair<uint64_t, uint32_t>;  // length, line
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  const uint32_t lines = content.line_count();
  for (uint32_t l = 0; l < lines; ++l) {
    const auto [a, b] = content.line_range(l);
    const uint64_t len = b - a;
    // A later line of the same length as the smallest kept one displaces it.
    if (heap.size() == kLongestKept && len < heap.top().first) continue;
    heap.push({len, l});
    if (heap.size() > kLongestKept) heap.pop();
  }
  LongestLines out;
  out.reserve(heap.size());
  for (; !heap.empty(); heap.pop()) out.push_back(heap.top());
  std::ranges::reverse(out);
  return out;
}

float widest_of(const LongestLines& longest, const ContentSnapshot& content, const TextMeasure& measure) {
  float widest = 0;
  for (const auto& [len, line] : longest) {
    if (line >= content.line_count()) continue;
    const auto bytes = content.line_bytes(line);
    widest = std::max(widest, measure.line_width(without_terminator(bytes.view())));
  }
  return widest;
}

float content_width(WrapWidth width, const ContentSnapshot& content, const TextMeasure& measure) {
  if (width.kind == WrapWidth::Kind::Wrap) return 0;
  return widest_of(longest_lines(content), content, measure);
}

std::string slot_text(const ContentSnapshot& content, uint32_t line, uint32_t start, uint32_t end) {
  if (line >= content.line_count()) return {};
  const auto bytes = content.line_bytes(line);
  const std::string_view text = without_terminator(bytes.view());
  const size_t a = std::min<size_t>(start, text.size()), b = std::min<size_t>(end, text.size());
  if (b <= a) return {};
  return base::to_valid_utf8(text.substr(a, b - a));
}

}  // namespace quibra::view::pair_view
