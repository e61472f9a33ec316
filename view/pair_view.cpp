#include "view/pair_view.h"

#include <algorithm>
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
std::array<std::vector<BlockTransform>, 2> walk_blocks(std::span<const EditOp> ops, const FoldIntent& intent,
                                                       const std::array<SideView, 2>& sides, bool eof_row) {
  const std::vector<FoldPiece> pieces = intent.active_folds();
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
    const auto& d = intent.dismissed[s];
    size_t& p = at_dismissed[s];
    while (p < d.size() && d[p].end <= line) ++p;
    return p < d.size() && d[p].contains(line);
  };
  std::array<WrapHeightIter, 2> heights{WrapHeightIter(*sides[0].wrap, 0), WrapHeightIter(*sides[1].wrap, 0)};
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
      const auto& d = intent.dismissed[s];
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

// The longest lines after edits of one side, oldest first, from those before
// them and the lines the edits made; none when an edited line was among
// them and what is left may miss a line no edit touched.
std::optional<LongestLines> longest_after(const LongestLines& before, const ContentSnapshot& content,
                                          std::span<const Step> steps) {
  // The kept lines, where they are now; the lines the edits made.
  LongestLines kept = before;
  std::vector<std::pair<uint32_t, uint32_t>> fresh, next;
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
    next.clear();
    for (const auto& [a, b] : fresh) range_after(a, b, step, shift_before, next);
    for (size_t i = 0; i < step.size(); ++i)
      next.push_back({uint32_t(int64_t(step[i].start) + shift_before[i]),
                      uint32_t(int64_t(step[i].new_end) + shift_before[i])});
    std::ranges::sort(next);
    fresh.swap(next);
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
  build_fold_and_wrap(v, contents, inputs, measure, &before);
  v.both_empty = contents[0].line_count() == 0 && contents[1].line_count() == 0;
  // The end-of-file rows stay as they were: their owner sets them again
  // only when they change, and blocks and regions are built once.
  v.tail = before.tail;
  v.align_blocks(ops);
  const bool same_measure = before.inputs.measure_key == inputs.measure_key;
  // The edits since the revisions the view shows, when the rows still hold
  // their record.
  const auto& chain = alignment.follows;
  const auto since = std::ranges::find(chain, before.inputs.revisions, &core::rich::FollowedEdit::from);
  v.widest_line_scans = before.widest_line_scans;
  for (size_t s = 0; s < 2; ++s) {
    if (inputs.widths[s].kind == WrapWidth::Kind::Wrap) continue;
    std::optional<LongestLines> kept;
    const bool was_kept = before.inputs.widths[s].kind == WrapWidth::Kind::NoWrap;
    if (was_kept && before.inputs.revisions[s] == inputs.revisions[s]) {
      kept = before.longest[s];
    } else if (was_kept && since != chain.end()) {
      std::vector<Step> steps;
      for (auto it = since; it != chain.end(); ++it)
        if (it->side == s) steps.push_back(it->lines);
      kept = longest_after(before.longest[s], contents[s], steps);
    }
    if (kept && same_measure && *kept == before.longest[s]) {
      v.longest[s] = std::move(*kept);
      v.content_widths[s] = before.content_widths[s];
      continue;
    }
    if (!kept) ++v.widest_line_scans;
    v.longest[s] = kept ? std::move(*kept) : longest_lines(contents[s]);
    v.content_widths[s] = widest_of(v.longest[s], contents[s], measure);
  }
  v.kind_breaks = pair_view::kind_breaks(ops);
  v.pairings = pairings_of(ops);
  v.refresh_regions(alignment);
  return v;
}

void PairView::align_blocks(std::span<const EditOp> ops) {
  auto lists = walk_blocks(ops, fold_intent, sides, tail[0] || tail[1] || both_empty);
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
  const std::span<const EditOp> ops = alignment.ops;
  const uint32_t count = row_count();
  const auto row_of = [&](size_t side, uint32_t line) { return buffer_to_display(side, line, 0, Bias::Left).row; };

  profile = ChangeProfile{};
  uint32_t next_start = ops.empty() ? 0 : row_of(op_first_line(ops[0]).first, op_first_line(ops[0]).second);
  uint32_t covered = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const uint32_t from = next_start;
    if (i + 1 < ops.size()) {
      const auto [s, l] = op_first_line(ops[i + 1]);
      next_start = row_of(s, l);
    }
    const uint32_t to = i + 1 < ops.size() ? next_start : count;
    const OpTag tag = ops[i].tag;
    if (tag == OpTag::Equal) continue;
    const uint32_t a = std::max(from, covered);
    if (a >= to) continue;
    const auto kind = tag == OpTag::Delete   ? change_profile::ProfileSpan::Kind::Deleted
                      : tag == OpTag::Insert ? change_profile::ProfileSpan::Kind::Inserted
                                             : change_profile::ProfileSpan::Kind::Replaced;
    profile.push(a, to, kind);
    covered = to;
  }

  region_changes.clear();
  region_changes.reserve(alignment.region_rows.size());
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
    RollHeights h = profile.between(f, std::max(f, g));
    h.entries = 1;
    region_changes.push_back(h);
    f = std::max(f, g);
  }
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
    if (!r.active) continue;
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
