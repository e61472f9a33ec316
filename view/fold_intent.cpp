// FoldIntent: elisions derived from a pair's diff, dismissed lines and scope
// folds, and the placeholder pieces they give.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/invariant.h"
#include "view/fold_map.h"

namespace quibra::view::fold_map {

namespace {

using base::diff::OpTag;

constexpr uint32_t kStep = 10;

uint32_t sat_sub(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

void check_side(size_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

// Sorted by start; merges spans that overlap or touch.
void merge_sorted(std::vector<LineSpan>& spans) {
  if (spans.size() < 2) return;
  std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) { return a.start < b.start; });
  size_t n = 0;
  for (const LineSpan& s : spans) {
    if (n > 0 && s.start <= spans[n - 1].end) {
      spans[n - 1].end = std::max(spans[n - 1].end, s.end);
    } else {
      spans[n++] = s;
    }
  }
  spans.resize(n);
}

// Whether `s` overlaps one of `sorted` (disjoint, by start).
bool overlaps_any(const std::vector<LineSpan>& sorted, LineSpan s) {
  if (s.empty()) return false;
  const auto it = std::partition_point(sorted.begin(), sorted.end(), [&](const LineSpan& d) { return d.end <= s.start; });
  return it != sorted.end() && it->start < s.end;
}

std::vector<FoldRange> derive_plain(std::span<const DiffOp> ops, ElisionMode mode, uint8_t preview_lines) {
  std::vector<FoldRange> out;
  if (mode == ElisionMode::Show) return out;
  out.reserve(ops.size() / 2 + 1);
  const uint32_t c = context_lines(mode, preview_lines);
  const uint32_t shortest = std::max<uint32_t>(c, 2);
  const size_t n = ops.size();
  for (size_t i = 0; i < n; ++i) {
    const DiffOp& op = ops[i];
    if (op.tag != OpTag::Equal) continue;
    // A diff made window by window can end one equal op where the next
    // begins; the run of equal lines is one elision all the same.
    const size_t first = i;
    uint64_t run = op.old_len;
    while (i + 1 < n && ops[i + 1].tag == OpTag::Equal && ops[i + 1].old_index == ops[i].old_end() &&
           ops[i + 1].new_index == ops[i].new_end())
      run += ops[++i].old_len;
    const bool before = first > 0 && ops[first - 1].tag != OpTag::Equal;
    const bool after = i + 1 < n && ops[i + 1].tag != OpTag::Equal;
    const uint32_t lead = before ? c : 0, trail = after ? c : 0;
    const auto len = static_cast<uint32_t>(run);
    if (len < lead + trail) continue;
    const uint32_t e = len - lead - trail;
    if (e < shortest) continue;
    FoldRange r;
    const auto o = static_cast<uint32_t>(op.old_index) + lead, w = static_cast<uint32_t>(op.new_index) + lead;
    r.lines = {LineSpan{o, o + e}, LineSpan{w, w + e}};
    r.change_before = before;
    r.change_after = after;
    out.push_back(std::move(r));
  }
  return out;
}

// The first lines of scopes (depth 0 or 1) that start inside an elision and
// hold a change further down stay visible.
void keep_scope_headers(std::vector<FoldRange>& ranges, std::span<const DiffOp> ops, const ScopeTables& tables,
                        uint32_t min_len) {
  std::array<std::vector<LineSpan>, 2> changes;
  for (const DiffOp& op : ops) {
    if (op.tag == OpTag::Equal) continue;
    changes[0].push_back({static_cast<uint32_t>(op.old_index), static_cast<uint32_t>(op.old_end())});
    changes[1].push_back({static_cast<uint32_t>(op.new_index), static_cast<uint32_t>(op.new_end())});
  }
  // Ranges, scopes and changes all run in line order, so one forward pointer
  // per side finds each range's first scope and first change; a scope's last
  // change is then found by galloping from there (most scopes end before it).
  std::array<size_t, 2> scope_at{0, 0}, change_at{0, 0};
  const auto last_change_before = [&](size_t s, uint32_t line) -> const LineSpan* {
    const auto& ch = changes[s];
    size_t lo = change_at[s], step = 1, hi = lo;
    while (hi < ch.size() && ch[hi].start < line) {
      lo = hi + 1;
      hi += step;
      step *= 2;
    }
    hi = std::min(hi, ch.size());
    const auto it = std::partition_point(ch.begin() + static_cast<ptrdiff_t>(lo), ch.begin() + static_cast<ptrdiff_t>(hi),
                                         [&](const LineSpan& c) { return c.start < line; });
    return it == ch.begin() ? nullptr : &*std::prev(it);
  };
  std::vector<uint32_t> kept;
  for (FoldRange& r : ranges) {
    kept.clear();
    for (size_t s = 0; s < 2; ++s) {
      if (!tables[s]) continue;
      const std::span<const Scope> table = *tables[s];
      const LineSpan span = r.lines[s];
      while (scope_at[s] < table.size() && table[scope_at[s]].start_line < span.start) ++scope_at[s];
      while (change_at[s] < changes[s].size() && changes[s][change_at[s]].start < span.start) ++change_at[s];
      for (size_t i = scope_at[s]; i < table.size() && table[i].start_line < span.end; ++i) {
        const Scope& sc = table[i];
        if (sc.depth >= 2) continue;
        const LineSpan* c = last_change_before(s, sc.end_line);
        if (c && c->end > sc.start_line) kept.push_back(sc.start_line - span.start);
      }
    }
    if (kept.empty()) continue;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    r.kept_lines.assign(kept.begin(), kept.end());
    r.normalize(min_len);
  }
}

bool any_table(const ScopeTables& t) {
  return (t[0] && !t[0]->empty()) || (t[1] && !t[1]->empty());
}

uint32_t overlap(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  const uint32_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi > lo ? hi - lo : 0;
}

// The display order of pieces: by left start, or right start when the left
// span is empty; pieces with a left span first.
bool piece_order(const SpanPair& a, const SpanPair& b) {
  const auto key = [](const SpanPair& p) {
    return p[0].empty() ? std::pair<uint32_t, int>{p[1].start, 1} : std::pair<uint32_t, int>{p[0].start, 0};
  };
  return key(a) < key(b);
}

}  // namespace

uint32_t context_lines(ElisionMode mode, uint8_t preview_lines) {
  return mode == ElisionMode::Preview ? preview_lines : 0;
}

uint32_t min_piece(ElisionMode mode, uint8_t preview_lines) {
  switch (mode) {
    case ElisionMode::Show: return 0;
    case ElisionMode::Collapse: return 2;
    case ElisionMode::Preview: return std::max<uint32_t>(preview_lines, 2);
  }
  return 0;
}

// ---- FoldRange

std::vector<LineSpan> FoldRange::openings() const {
  std::vector<LineSpan> out;
  out.reserve(opened.size() + kept_lines.size() + small_pieces.size());
  out.insert(out.end(), opened.begin(), opened.end());
  for (uint32_t k : kept_lines) out.push_back({k, k + 1});
  out.insert(out.end(), small_pieces.begin(), small_pieces.end());
  std::stable_sort(out.begin(), out.end(), [](const LineSpan& a, const LineSpan& b) { return a.start < b.start; });
  return out;
}

namespace {

// The hidden offset spans between the openings, in order, without
// materialising the openings: the three lists are each sorted by start and
// the pieces are the complement of their union, whatever the order of ties.
template <class Fn>
void for_each_piece(const FoldRange& r, Fn&& fn) {
  const uint32_t top = r.revealed_top, end = top + r.lines[0].len();
  uint32_t pos = top;
  size_t a = 0, k = 0, m = 0;
  const auto& opened = r.opened;
  const auto& kept = r.kept_lines;
  const auto& small = r.small_pieces;
  while (a < opened.size() || k < kept.size() || m < small.size()) {
    LineSpan o{UINT32_MAX, UINT32_MAX};
    int from = -1;
    if (a < opened.size()) o = opened[a], from = 0;
    if (k < kept.size() && kept[k] < o.start) o = {kept[k], kept[k] + 1}, from = 1;
    if (m < small.size() && small[m].start < o.start) o = small[m], from = 2;
    (from == 0 ? a : from == 1 ? k : m)++;
    const uint32_t s = std::clamp(o.start, pos, end);
    if (pos < s) fn(LineSpan{pos, s});
    if (o.end >= pos) pos = std::min(o.end, end);
  }
  if (pos < end) fn(LineSpan{pos, end});
}

}  // namespace

std::vector<LineSpan> FoldRange::piece_offsets() const {
  std::vector<LineSpan> out;
  for_each_piece(*this, [&](LineSpan p) { out.push_back(p); });
  return out;
}

std::vector<SpanPair> FoldRange::pieces() const {
  std::vector<SpanPair> out;
  const uint32_t l0 = initial_first(0), r0 = initial_first(1);
  for (const LineSpan& p : piece_offsets()) out.push_back({LineSpan{l0 + p.start, l0 + p.end}, LineSpan{r0 + p.start, r0 + p.end}});
  return out;
}

void FoldRange::merge_windows() { merge_sorted(opened); }

void FoldRange::normalize(uint32_t min_len) {
  merge_windows();
  small_pieces.clear();
  const uint32_t shortest = std::max<uint32_t>(min_len, 1);
  // Pieces shown as small pieces leave exactly the others hidden, so one
  // walk tells whether any piece is left.
  std::vector<LineSpan> small;
  bool left = false;
  for_each_piece(*this, [&](LineSpan p) {
    if (p.len() < shortest) {
      small.push_back(p);
    } else {
      left = true;
    }
  });
  small_pieces = std::move(small);
  if (!left) {
    active = false;
    opened.clear();
    small_pieces.clear();
  }
}

// ---- Building and re-deriving

namespace {

// The first of the previous ranges that overlaps a new one on either side.
// Ranges run in line order on both sides, so on each side the ranges that
// overlap a span are one run; an edit re-derives a large pair's thousand
// ranges each time, and a scan per range made that quadratic. The new
// ranges are asked in line order too, so each side's run is found by
// stepping on from where the last one was (a binary search when a span
// starts before the last one). Out-of-order ranges take the scan.
class FirstOverlapping {
 public:
  explicit FirstOverlapping(const std::vector<FoldRange>& ranges) : ranges_(ranges) {
    for (size_t i = 1; i < ranges.size() && ordered_; ++i)
      for (size_t s = 0; s < 2; ++s) {
        const LineSpan& a = ranges[i - 1].lines[s];
        const LineSpan& b = ranges[i].lines[s];
        if (a.start > b.start || a.end > b.end) ordered_ = false;
      }
  }
  std::vector<FoldRange>::const_iterator operator()(const FoldRange& n) {
    if (!ordered_)
      return std::find_if(ranges_.begin(), ranges_.end(), [&](const FoldRange& p) {
        return p.lines[0].overlaps(n.lines[0]) || p.lines[1].overlaps(n.lines[1]);
      });
    auto first = ranges_.end();
    for (size_t s = 0; s < 2; ++s) {
      // Ends and starts both rise: the ranges ending after the span's start
      // are a tail, and of those the ones starting before its end a head.
      const uint32_t start = n.lines[s].start;
      const auto ends_before = [&](const FoldRange& p) { return p.lines[s].end <= start; };
      if (start < asked_[s]) {
        at_[s] = size_t(std::partition_point(ranges_.begin(), ranges_.end(), ends_before) - ranges_.begin());
      } else {
        while (at_[s] < ranges_.size() && ends_before(ranges_[at_[s]])) ++at_[s];
      }
      asked_[s] = start;
      const auto it = ranges_.begin() + ptrdiff_t(at_[s]);
      if (it != ranges_.end() && it->lines[s].overlaps(n.lines[s]) && it < first) first = it;
    }
    return first;
  }

 private:
  const std::vector<FoldRange>& ranges_;
  bool ordered_ = true;
  // Per side: the start last asked for, and the first range not ending
  // before it.
  std::array<uint32_t, 2> asked_{0, 0};
  std::array<size_t, 2> at_{0, 0};
};

}  // namespace


FoldIntent FoldIntent::derive_with_scopes(std::span<const DiffOp> ops, ElisionMode mode, uint8_t preview_lines,
                                          const ScopeTables& tables) {
  FoldIntent out;
  out.ranges = derive_plain(ops, mode, preview_lines);
  if (any_table(tables)) keep_scope_headers(out.ranges, ops, tables, min_piece(mode, preview_lines));
  return out;
}

FoldIntent FoldIntent::rederive_with_scopes(const FoldIntent& previous, std::span<const DiffOp> ops, ElisionMode mode,
                                            uint8_t preview_lines, const ScopeTables* tables) {
  FoldIntent out = derive_with_scopes(ops, mode, preview_lines, tables ? *tables : ScopeTables{});
  out.dismissed = previous.dismissed;
  out.scopes = previous.scopes;
  const uint32_t min_len = min_piece(mode, preview_lines);
  // The ranges kept are moved down over those that show whole now.
  size_t kept = 0;
  const auto keep = [&](FoldRange& n) {
    if (&out.ranges[kept] != &n) out.ranges[kept] = std::move(n);
    ++kept;
  };
  FirstOverlapping first_overlapping{previous.ranges};
  for (FoldRange& n : out.ranges) {
    const auto p_it = first_overlapping(n);
    if (p_it == previous.ranges.end()) {
      keep(n);
      continue;
    }
    const FoldRange& p = *p_it;
    n.active = p.active;
    const uint32_t top = n.change_before ? p.revealed_top : 0;
    const uint32_t bottom = n.change_after ? p.revealed_bottom : 0;
    if (top || bottom) {
      if (sat_sub(sat_sub(n.lines[0].len(), top), bottom) < min_len) continue;  // shows whole now
      for (LineSpan& s : n.lines) {
        s.start += top;
        s.end -= bottom;
      }
      n.revealed_top = top;
      n.revealed_bottom = bottom;
    }
    if (p.active && (!p.opened.empty() || (!p.kept_lines.empty() && !tables))) {
      std::array<uint32_t, 2> shared{};
      for (size_t s = 0; s < 2; ++s) {
        shared[s] = overlap(p.initial_first(s), p.initial_first(s) + p.initial_len(), n.initial_first(s),
                            n.initial_first(s) + n.initial_len());
      }
      const size_t side = shared[1] > shared[0] ? 1 : 0;
      const int64_t shift = int64_t(p.initial_first(side)) - int64_t(n.initial_first(side));
      const int64_t n_len = n.initial_len();
      const auto move = [&](uint32_t x) { return static_cast<uint32_t>(std::clamp<int64_t>(x + shift, 0, n_len)); };
      n.opened.clear();
      for (const LineSpan& o : p.opened) {
        const LineSpan m{move(o.start), move(o.end)};
        if (!m.empty()) n.opened.push_back(m);
      }
      if (!tables) {
        n.kept_lines.clear();
        for (uint32_t k : p.kept_lines) {
          const int64_t m = int64_t(k) + shift;
          if (m >= 0 && m < n_len) n.kept_lines.push_back(static_cast<uint32_t>(m));
        }
      }
      n.normalize(min_len);
    }
    keep(n);
  }
  out.ranges.resize(kept);
  return out;
}

void FoldIntent::resolve_scopes(std::span<const DiffOp> ops, const ScopeTables& tables) {
  std::vector<ScopeFold> out;
  out.reserve(scopes.size());
  // Two folds over the same rows are one; folds never resolved (no body
  // yet) are told apart by their heads only.
  const auto push_unique = [&](ScopeFold f) {
    const bool unresolved = f.body[0].empty() && f.body[1].empty();
    const bool dup = !unresolved &&
                     std::any_of(out.begin(), out.end(), [&](const ScopeFold& k) { return k.body == f.body; });
    if (!dup) out.push_back(std::move(f));
  };
  for (const ScopeFold& f : scopes) {
    std::optional<Scope> found;
    size_t side = 0;
    if (f.head[0] && tables[0]) {
      found = scope_starting_at(*tables[0], *f.head[0]);
    } else if (f.head[1] && tables[1]) {
      side = 1;
      found = scope_starting_at(*tables[1], *f.head[1]);
    }
    if (!found) {
      const bool unhighlighted = (f.head[0] && !tables[0]) || (f.head[1] && !tables[1]);
      if (unhighlighted) push_unique(f);
      continue;
    }
    const uint32_t head = *f.head[side];
    const BodyRows rows = body_rows(ops, side, {head + 1, found->end_line});
    if (rows.lines[0].empty() && rows.lines[1].empty()) continue;
    ScopeFold g;
    g.head[side] = head;
    g.head[1 - side] = counterpart_line(ops, side, head);
    g.body = rows.lines;
    g.changed_rows = rows.changed_rows;
    push_unique(std::move(g));
  }
  scopes = std::move(out);
}

// ---- Changes

bool FoldIntent::fold_scope(size_t side, std::span<const Scope> table, uint32_t line) {
  check_side(side);
  const auto chain = core::highlight::scope_chain(table, line);
  if (chain.empty()) return false;
  const uint32_t head = chain.back()->start_line;
  for (const ScopeFold& f : scopes)
    if (f.head[side] == head) return false;
  ScopeFold f;
  f.head[side] = head;
  scopes.push_back(f);
  return true;
}

bool FoldIntent::remove_scopes(std::vector<size_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    if (*it < scopes.size()) scopes.erase(scopes.begin() + static_cast<ptrdiff_t>(*it));
  return true;
}

void FoldIntent::elide(size_t side, uint32_t start, uint32_t end) {
  check_side(side);
  if (start >= end) return;
  dismissed[side].push_back({start, end});
  merge_sorted(dismissed[side]);
}

int FoldIntent::extend(size_t range_index, int edge, ElisionMode mode, uint8_t preview_lines) {
  if (range_index >= ranges.size() || (edge != 0 && edge != 1)) return 2;
  FoldRange& r = ranges[range_index];
  if (!r.active || !(edge == 0 ? r.change_before : r.change_after)) return 2;
  const uint32_t min_len = min_piece(mode, preview_lines);
  if (!r.opened.empty() || !r.kept_lines.empty()) {
    const std::vector<LineSpan> pieces = r.piece_offsets();
    if (pieces.empty()) return 2;
    const LineSpan piece = edge == 0 ? pieces.front() : pieces.back();
    if (sat_sub(piece.len(), kStep) < min_len) {
      r.opened.push_back(piece);
      r.normalize(min_len);
      return 0;
    }
  } else if (sat_sub(r.lines[0].len(), kStep) < min_len) {
    return 1;
  }
  for (LineSpan& s : r.lines) {
    if (edge == 0) {
      s.start += kStep;
    } else {
      s.end -= kStep;
    }
  }
  (edge == 0 ? r.revealed_top : r.revealed_bottom) += kStep;
  return 0;
}

int FoldIntent::reveal_piece(size_t side, uint32_t line, ElisionMode mode, uint8_t preview_lines) {
  check_side(side);
  for (const FoldPiece& p : active_folds()) {
    if (p.kind != FoldPiece::Kind::Elision || p.lines[side].empty() || p.lines[side].start != line) continue;
    FoldRange& r = ranges[p.index];
    const uint32_t first = r.initial_first(side);
    r.opened.push_back({p.lines[side].start - first, p.lines[side].end - first});
    r.normalize(min_piece(mode, preview_lines));
    return r.active ? 0 : 1;
  }
  return 2;
}

int FoldIntent::reveal_window(size_t range_index, size_t side, uint32_t line, ElisionMode mode,
                              uint8_t preview_lines) {
  check_side(side);
  if (range_index >= ranges.size()) return 2;
  FoldRange& r = ranges[range_index];
  if (!r.active) return 2;
  const auto pieces = r.pieces();
  if (std::none_of(pieces.begin(), pieces.end(), [&](const SpanPair& p) { return p[side].contains(line); })) return 2;
  const uint32_t off = line - r.initial_first(side);
  const uint32_t w = mode == ElisionMode::Preview ? preview_lines : 0;
  r.opened.push_back({sat_sub(off, w), off + w + 1});
  r.normalize(min_piece(mode, preview_lines));
  return r.active ? 0 : 1;
}

// ---- Queries

std::vector<FoldPiece> FoldIntent::active_folds() const {
  std::vector<FoldPiece> elisions;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const FoldRange& r = ranges[i];
    if (!r.active || overlaps_any(dismissed[0], r.lines[0]) || overlaps_any(dismissed[1], r.lines[1])) continue;
    for (const SpanPair& p : r.pieces()) {
      elisions.push_back({FoldPiece::Kind::Elision, 0, static_cast<uint32_t>(i), p, p[0].start == r.lines[0].start,
                          p[0].end == r.lines[0].end});
    }
  }

  // A fold whose head an elision piece hides has no header to show.
  const auto head_hidden = [&](size_t s, std::optional<uint32_t> head) {
    if (!head) return false;
    const auto it = std::partition_point(elisions.begin(), elisions.end(),
                                         [&](const FoldPiece& p) { return p.lines[s].end <= *head; });
    return it != elisions.end() && it->lines[s].contains(*head);
  };
  std::vector<size_t> candidates;
  for (size_t i = 0; i < scopes.size(); ++i) {
    const ScopeFold& f = scopes[i];
    if (f.body[0].empty() && f.body[1].empty()) continue;
    if (overlaps_any(dismissed[0], f.body[0]) || overlaps_any(dismissed[1], f.body[1])) continue;
    candidates.push_back(i);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](size_t a, size_t b) { return piece_order(scopes[a].body, scopes[b].body); });
  std::vector<FoldPiece> bodies;
  std::array<uint32_t, 2> furthest{0, 0};
  for (size_t i : candidates) {
    const ScopeFold& f = scopes[i];
    if (head_hidden(0, f.head[0]) || head_hidden(1, f.head[1])) continue;
    SpanPair clipped;
    for (size_t s = 0; s < 2; ++s) {
      const uint32_t start = std::max(f.body[s].start, furthest[s]);
      clipped[s] = start < f.body[s].end ? LineSpan{start, f.body[s].end} : LineSpan{start, start};
    }
    if (clipped[0].empty() && clipped[1].empty()) continue;
    for (size_t s = 0; s < 2; ++s)
      if (!clipped[s].empty()) furthest[s] = std::max(furthest[s], clipped[s].end);
    bodies.push_back({FoldPiece::Kind::ScopeBody, f.changed_rows, static_cast<uint32_t>(i), clipped, false, false});
  }

  std::vector<FoldPiece> out;
  if (bodies.empty()) {
    out = std::move(elisions);
  } else {
    // Scope bodies cut the elision pieces they cross (on the left lines).
    std::vector<LineSpan> cuts;
    for (const FoldPiece& b : bodies)
      if (!b.lines[0].empty()) cuts.push_back(b.lines[0]);
    std::sort(cuts.begin(), cuts.end(), [](const LineSpan& a, const LineSpan& b) { return a.start < b.start; });
    for (const FoldPiece& e : elisions) {
      const LineSpan whole = e.lines[0];
      const auto emit = [&](uint32_t a, uint32_t b) {
        if (b < a + 2) return;
        FoldPiece f = e;
        f.lines[0] = {a, b};
        const uint32_t r0 = e.lines[1].start + (a - whole.start);
        f.lines[1] = {r0, r0 + (b - a)};
        f.at_top = e.at_top && a == whole.start;
        f.at_bottom = e.at_bottom && b == whole.end;
        out.push_back(f);
      };
      uint32_t cur = whole.start;
      auto it = std::partition_point(cuts.begin(), cuts.end(), [&](const LineSpan& c) { return c.end <= whole.start; });
      for (; it != cuts.end() && it->start < whole.end; ++it) {
        if (cur < it->start) emit(cur, it->start);
        cur = std::max(cur, it->end);
      }
      if (cur < whole.end) emit(cur, whole.end);
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const FoldPiece& a, const FoldPiece& b) { return piece_order(a.lines, b.lines); });
  return out;
}

std::vector<LineSpan> FoldIntent::active_for_side(size_t side) const {
  check_side(side);
  std::vector<LineSpan> out;
  for (const FoldPiece& p : active_folds()) out.push_back(p.lines[side]);
  return out;
}

std::optional<FoldPiece> FoldIntent::piece_at(size_t side, uint32_t line) const {
  check_side(side);
  // Without scope folds the active pieces are the ranges' own, and only the
  // range holding the line can have one starting there: a frame asks this
  // for each fold row it draws, and building every piece each time cost a
  // large pair's frame a fifth of its time.
  if (scopes.empty()) {
    // The ranges are derived one per run of equal lines, in line order on
    // both sides, and nothing after moves one past another: the first range
    // ending after the line is the only one that may hold it. A scan of a
    // large pair's thousand ranges cost each fold row drawn a walk over all.
    const auto it = std::partition_point(ranges.begin(), ranges.end(),
                                         [&](const FoldRange& r) { return r.lines[side].end <= line; });
    if (it == ranges.end()) return std::nullopt;
    const FoldRange& r = *it;
    if (!r.active || !r.lines[side].contains(line)) return std::nullopt;
    if (overlaps_any(dismissed[0], r.lines[0]) || overlaps_any(dismissed[1], r.lines[1])) return std::nullopt;
    for (const SpanPair& p : r.pieces())
      if (!p[side].empty() && p[side].start == line)
        return FoldPiece{FoldPiece::Kind::Elision, 0, static_cast<uint32_t>(it - ranges.begin()), p,
                         p[0].start == r.lines[0].start, p[0].end == r.lines[0].end};
    return std::nullopt;
  }
  for (const FoldPiece& p : active_folds())
    if (!p.lines[side].empty() && p.lines[side].start == line) return p;
  return std::nullopt;
}

std::optional<size_t> FoldIntent::scope_at_head(size_t side, uint32_t line) const {
  check_side(side);
  for (size_t i = 0; i < scopes.size(); ++i)
    if (scopes[i].head[side] == line) return i;
  return std::nullopt;
}

std::optional<size_t> FoldIntent::scope_hiding(size_t side, uint32_t line) const {
  check_side(side);
  std::optional<size_t> best;
  for (size_t i = 0; i < scopes.size(); ++i) {
    const LineSpan& b = scopes[i].body[side];
    if (b.contains(line) && (!best || b.start >= scopes[*best].body[side].start)) best = i;
  }
  return best;
}

std::vector<size_t> FoldIntent::scopes_hiding(size_t side, uint32_t line) const {
  check_side(side);
  std::vector<size_t> out;
  for (size_t i = 0; i < scopes.size(); ++i)
    if (scopes[i].body[side].contains(line)) out.push_back(i);
  return out;
}

PieceControls FoldIntent::piece_controls(const FoldPiece& piece, ElisionMode mode, uint8_t preview_lines) const {
  if (piece.kind != FoldPiece::Kind::Elision || piece.index >= ranges.size() || !ranges[piece.index].active) return {};
  const FoldRange& r = ranges[piece.index];
  const uint32_t len = piece.lines[0].empty() ? piece.lines[1].len() : piece.lines[0].len();
  if (sat_sub(len, kStep) < min_piece(mode, preview_lines)) return {PieceControls::Kind::WholeOnly, false, false};
  return {PieceControls::Kind::Steps, piece.at_top && r.change_before, piece.at_bottom && r.change_after};
}

uint32_t FoldIntent::elided_line_count() const {
  uint32_t n = 0;
  for (const auto& side : dismissed)
    for (const LineSpan& s : side) n += s.len();
  return n;
}

}  // namespace quibra::view::fold_map
