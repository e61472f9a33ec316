/*
 * Searches contents slice by slice and keeps what it finds per owner in `owners_`. `set_spec`
 * comes first: it compiles the query, and without a compiled query a sync only drops its key.
 * `sync_pair` and `sync_file` then create or reset the owner's entry, copy the hit total and cap
 * flag into a `ScanTally`, and hand each side to `scan_text_side` or `scan_bytes_side`. Both run
 * through `scan_side`, which stops on the end of the side, the budget or the cap, and leaves the
 * place to resume in `progress`. The look-ups rely on the hit order those scans keep.
 */
#include "view/search.h"

#include <algorithm>
#include <limits>

#include "base/invariant.h"
#include "view/hex_cursor.h"

namespace quibra::view::search {

namespace {

using core::rich::Mode;
using pair_view::LineKind;


bool same_query(const SearchQuery& a, const SearchQuery& b) {
  return a.text == b.text && a.case_sensitive == b.case_sensitive && a.whole_word == b.whole_word && a.mode == b.mode;
}

bool admitted(const pair_view::KindBreaks& breaks, uint32_t line) {
  // The one test for "this line differs": the scan filters hits with it and `admits_line` answers
  // with it, so rows and hits agree.
  return pair_view::kind_at(breaks, line) != LineKind::Equal;
}

uint64_t scanned_of(const SideScan& s) {
  if (const auto* l = std::get_if<side_scan::Lines>(&s)) return l->scanned;
  if (const auto* b = std::get_if<side_scan::Bytes>(&s)) return b->scanned;
  // A side not started has covered nothing. A finished one also gives 0, which does no harm
  // because `pending_bytes` skips it first.
  return 0;
}

bool is_done(const SideScan& s) { return std::holds_alternative<side_scan::Done>(s); }

// Sides index two-element arrays, so this has to run before any of them is touched.
void check_side(uint8_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

// The matches of one line's content that reach into the range, clipped to
// it and counted from its start. `first` is the first match ending after
// range.start; matches are in order and do not overlap.
template <class It, class Start, class End>
std::vector<SliceRange> clip_to(It first, It last, SliceRange range, Start start_of, End end_of) {
  std::vector<SliceRange> out;
  for (It it = first; it != last; ++it) {
    // For a range of 10 to 20, a match 8 to 12 becomes 0 to 2 and a match 18 to 25 becomes 8 to
    // 10. One starting at 20 ends the loop, as the end is exclusive.
    const uint32_t s = start_of(*it), e = end_of(*it);
    if (s >= range.end) break;
    const uint32_t cs = std::max(s, range.start), ce = std::min(e, range.end);
    // An empty match clips to nothing and is left out.
    if (cs < ce) out.push_back({cs - range.start, ce - range.start});
  }
  return out;
}

}  // namespace

bool operator==(const SearchSpec& a, const SearchSpec& b) {
  // As `set_spec` returns early only on equality, a change of `matches_only` alone also drops the
  // hits and scans again.
  return a.sides == b.sides && same_query(a.query, b.query) && a.differences_only == b.differences_only &&
         a.matches_only == b.matches_only;
}

size_t PairSearch::hit_count() const {
  return text_hits[0].size() + text_hits[1].size() + byte_hits[0].size() + byte_hits[1].size();
}

unsigned Pending::percent() const {
  if (total == 0) return 100;
  // 50 of 200 bytes give 25. 200 of 200 still give 99, because a `Pending` exists only while some
  // side is unfinished.
  return unsigned(std::min<uint64_t>(99, scanned * 100 / total));
}

namespace {

// What one engine step gave a side.
struct Step {
  size_t kept = 0;       // hits appended
  uint64_t scanned = 0;  // bytes covered
  bool more = false;     // the side is not finished
};

// The loop both sides share: engine steps until the side is finished, the
// frame's budget is spent or the state's cap is reached. `step(limit,
// budget)` runs one step from where the side stands and records its
// progress.
template <class StepFn>
SideOutcome scan_side(SideScan& progress, ScanTally& tally, uint64_t& budget, StepFn&& step) {
  // Once the cap was hit, a side that still had work is closed where it stands. It keeps the hits
  // it has and costs no budget.
  if (tally.capped) {
    progress = side_scan::Done{};
    return {};
  }
  if (is_done(progress)) return {};
  SideOutcome out;
  while (tally.total < kMaxHits) {
    // Progress stays as the last step left it, so the next sync resumes there. A side met with an
    // empty budget stays not started.
    if (budget == 0) {
      out.out_of_budget = true;
      return out;
    }
    // The step may return no more hits than there is room for: with 4,990 in the tally its limit
    // is 10.
    const Step s = step(kMaxHits - tally.total, budget);
    // A step may cover more than it was allowed; the `min` stops the unsigned budget from wrapping
    // round to a huge value.
    budget -= std::min(budget, s.scanned);
    tally.total += unsigned(s.kept);
    out.added |= s.kept > 0;
    if (!s.more) {
      progress = side_scan::Done{};
      return out;
    }
  }
  // Reached when the tally is full, either on entry or after a step that had more to find. A side
  // that ends exactly on the last free hit returns above and does not set the flag itself.
  progress = side_scan::Done{};
  tally.capped = true;
  return out;
}

}  // namespace

SideOutcome scan_text_side(PairSearch& entry, uint8_t side, const ContentSnapshot& snapshot,
                           const CompiledQuery& query, bool differences_only, ScanTally& tally, uint64_t& budget) {
  check_side(side);
  SideScan& progress = entry.progress[side];
  const auto& breaks = entry.kind_breaks[side];
  auto& hits = entry.text_hits[side];
  return scan_side(progress, tally, budget, [&](unsigned limit, uint64_t left) {
    uint32_t line = 0;
    uint64_t scanned = 0;
    if (const auto* l = std::get_if<side_scan::Lines>(&progress)) {
      line = l->next_line;
      scanned = l->scanned;
    }
    std::vector<LineMatch> found;
    const auto step = query.scan_lines(snapshot, line, left, limit, found);
    // Hits of earlier steps lie below this index; the filter and the cut further down must touch
    // only what this step appended.
    const size_t before = hits.size();
    for (const LineMatch& m : found)
      if (!differences_only || admitted(breaks, m.line)) hits.push_back(m);
    uint64_t covered = step.scanned;
    uint32_t next = step.next_line;
    // A full step drops the rest of its last line's matches. Hits of equal
    // lines fill the step's list without being kept, so the cap may be far
    // off: then that line is scanned again, whole, by the next step. It is
    // never the step's first line (all its hits would be kept and reach the
    // cap), so the scan still moves on.
    if (step.full && differences_only && hits.size() > before && hits.back().line == found.back().line &&
        hits.size() - before < limit) {
      const uint32_t cut = found.back().line;
      while (hits.size() > before && hits.back().line == cut) hits.pop_back();
      const auto [start, end] = snapshot.line_range(cut);
      // The line will be counted when it is scanned again, so its length comes off the recorded
      // progress. The budget is still charged the full `step.scanned` below, since that work was
      // done.
      covered -= end - start;
      next = cut;
    }
    // A full step counts as unfinished even on the last line, as some of its matches may have been
    // dropped. If it also filled the tally, `scan_side` then reports the cap.
    const bool more = next < snapshot.line_count() || step.full;
    progress = side_scan::Lines{next, scanned + covered};
    return Step{hits.size() - before, step.scanned, more};
  });
}

SideOutcome scan_bytes_side(PairSearch& entry, uint8_t side, const ContentSnapshot& snapshot,
                            const CompiledQuery& query, std::optional<std::span<const core::rich::EditOp>> ops,
                            ScanTally& tally, uint64_t& budget) {
  check_side(side);
  SideScan& progress = entry.progress[side];
  auto& hits = entry.byte_hits[side];
  return scan_side(progress, tally, budget, [&](unsigned limit, uint64_t left) {
    uint64_t from = 0;
    uint64_t scanned = 0;
    if (const auto* b = std::get_if<side_scan::Bytes>(&progress)) {
      from = b->next;
      scanned = b->scanned;
    }
    // The engine's steps never give a match that overlaps one before it,
    // so the side's hits stay sorted by start and by end.
    std::vector<std::pair<uint64_t, uint64_t>> found;
    const auto step = query.scan_bytes(snapshot, from, left, limit, found);
    const size_t before = hits.size();
    for (const auto& [s, e] : found)
      if (!ops || hex_cursor::byte_is_difference(*ops, side, s)) hits.push_back({s, e});
    progress = side_scan::Bytes{step.next, scanned + step.scanned};
    return Step{hits.size() - before, step.scanned, step.next < snapshot.len_bytes() || step.full};
  });
}

std::vector<SliceRange> slot_matches(const CompiledQuery& query, const ContentSnapshot& snapshot, uint32_t line,
                                     SliceRange range) {
  // Works from the query and snapshot alone: no entry is needed, and neither the cap nor the
  // differences filter applies.
  if (range.start >= range.end) return {};
  const auto matches = query.matches_in_line(snapshot, line);
  auto first = std::partition_point(matches.begin(), matches.end(),
                                    [&](const auto& m) { return m.end <= range.start; });
  return clip_to(
      first, matches.end(), range, [](const auto& m) { return m.start; }, [](const auto& m) { return m.end; });
}

// ---- the state --------------------------------------------------------------

template <class K>
void SearchState<K>::set_spec(SearchSpec spec) {
  // Generation 0 means no spec was set yet, so the first one is taken even if it equals the
  // default `spec_`.
  if (spec_generation_ > 0 && spec == spec_) return;
  spec_ = std::move(spec);
  ++spec_generation_;
  // Everything below refers to hits of the old query, so the order, the current hit and its index
  // go together with the owners.
  owners_.clear();
  ordered_.clear();
  current_.reset();
  current_index_.reset();
  ++revision_;
  capped_ = false;
  compiled_.reset();
  compile_error_.reset();
  // `compiled_` is already empty here, so an empty text or a failed compile both make the syncs
  // drop their key. Only the failure leaves an error to show.
  if (spec_.query.text.empty()) return;
  if (auto compiled = spec_.query.compile())
    compiled_ = std::move(*compiled);
  else
    compile_error_ = std::move(compiled.error());
}

template <class K>
bool SearchState<K>::forget(const K& key) {
  // The revision moves only if an entry went, so calling this every frame for an unknown key
  // signals no change.
  if (owners_.erase(key) == 0) return false;
  ++revision_;
  return true;
}

template <class K>
void SearchState<K>::forget_all() {
  owners_.clear();
  ordered_.clear();
  // `current_` itself is kept. Its index pointed into the cleared list, and `set_ordered` looks
  // the hit up again.
  current_index_.reset();
  capped_ = false;
  ++revision_;
}

template <class K>
size_t SearchState<K>::forget_unless(const std::function<bool(const K&)>& keep) {
  const size_t n = std::erase_if(owners_, [&](const auto& entry) { return !keep(entry.first); });
  if (n > 0) ++revision_;
  return n;
}

template <class K>
unsigned SearchState<K>::total_hits() const {
  size_t n = 0;
  for (const auto& [key, entry] : owners_) n += entry.hit_count();
  return unsigned(n);
}

template <class K>
const PairSearch* SearchState<K>::entry(const K& key) const {
  // The pointer holds until this owner is erased; adding other owners does not move it.
  auto it = owners_.find(key);
  return it == owners_.end() ? nullptr : &it->second;
}

template <class K>
bool SearchState<K>::sync_pair(const K& key, const std::array<ContentSnapshot, 2>& snapshots,
                               const std::array<FileContentRevision, 2>& revisions,
                               const core::rich::FileContentAlignRich& align, uint64_t& budget)
  requires kPairForm
{
  if (!compiled_ || (align.mode != Mode::Text && align.mode != Mode::Hex)) {
    forget(key);
    return false;
  }
  const bool by_lines = align.mode == Mode::Text;
  auto [it, fresh] = owners_.try_emplace(key);
  PairSearch& entry = it->second;
  // Any of the three changing makes the stored hits and resume position meaningless for the new
  // content, so the entry starts over.
  if (!fresh &&
      (entry.spec_generation != spec_generation_ || entry.revisions != revisions || entry.by_bytes != !by_lines)) {
    entry = PairSearch{};
    fresh = true;
  }
  if (fresh) {
    entry.spec_generation = spec_generation_;
    entry.revisions = revisions;
    entry.by_bytes = !by_lines;
    for (uint8_t side = 0; side < 2; ++side) {
      entry.sizes[side] = snapshots[side].len_bytes();
      // With `sides` set to 0, side 1 is finished from the start: it is neither scanned nor
      // counted as pending.
      const bool other_only = spec_.sides && *spec_.sides != side;
      entry.progress[side] = other_only ? SideScan{side_scan::Done{}} : SideScan{side_scan::NotStarted{}};
    }
    if (by_lines && spec_.differences_only) entry.kind_breaks = pair_view::kind_breaks(align.ops);
  }
  // Taken after the reset above, so hits just thrown away do not use up room under the cap.
  ScanTally tally{total_hits(), capped_};
  std::array<SideOutcome, 2> outcome;
  // Side 0 spends first; side 1 gets what is left of the budget and of the hit room.
  for (uint8_t side = 0; side < 2; ++side) {
    if (by_lines)
      outcome[side] =
          scan_text_side(entry, side, snapshots[side], *compiled_, spec_.differences_only, tally, budget);
    else
      outcome[side] = scan_bytes_side(entry, side, snapshots[side], *compiled_,
                                      spec_.differences_only ? std::optional(std::span(align.ops)) : std::nullopt,
                                      tally, budget);
  }
  capped_ = tally.capped;
  // Progress without new hits does not advance the revision, while a fresh entry does even if
  // empty, as older hits may have gone.
  if (fresh || outcome[0].added || outcome[1].added) ++revision_;
  return outcome[0].out_of_budget || outcome[1].out_of_budget || !is_done(entry.progress[0]) ||
         !is_done(entry.progress[1]);
}

template <class K>
bool SearchState<K>::sync_file(const K& key, uint8_t side, const ContentSnapshot& snapshot,
                               FileContentRevision revision, bool binary, uint64_t& budget)
  requires(!kPairForm)
{
  check_side(side);
  if (!compiled_) {
    forget(key);
    return false;
  }
  auto [it, fresh] = owners_.try_emplace(key);
  PairSearch& entry = it->second;
  // The one revision fills both slots, so the array comparison used for pairs works here too.
  const std::array<FileContentRevision, 2> revisions{revision, revision};
  if (!fresh &&
      (entry.spec_generation != spec_generation_ || entry.revisions != revisions || entry.by_bytes != binary)) {
    entry = PairSearch{};
    fresh = true;
  }
  if (fresh) {
    entry.spec_generation = spec_generation_;
    entry.revisions = revisions;
    entry.by_bytes = binary;
    // The other slot holds no content in this form; a default `NotStarted` would keep
    // `pending_bytes` reporting it forever.
    entry.progress[1 - side] = side_scan::Done{};
    entry.sizes[side] = snapshot.len_bytes();
    const bool other_only = spec_.sides && *spec_.sides != side;
    entry.progress[side] = other_only ? SideScan{side_scan::Done{}} : SideScan{side_scan::NotStarted{}};
  }
  ScanTally tally{total_hits(), capped_};
  const SideOutcome outcome = binary ? scan_bytes_side(entry, side, snapshot, *compiled_, std::nullopt, tally, budget)
                                     : scan_text_side(entry, side, snapshot, *compiled_, false, tally, budget);
  capped_ = tally.capped;
  if (fresh || outcome.added) ++revision_;
  return outcome.out_of_budget || !is_done(entry.progress[side]);
}

template <class K>
std::optional<Pending> SearchState<K>::pending_bytes() const {
  std::optional<Pending> out;
  for (const auto& [key, entry] : owners_)
    for (uint8_t side = 0; side < 2; ++side) {
      if (is_done(entry.progress[side])) continue;
      if (!out) out.emplace();
      // A side not started adds its whole size: 300 of 1,000 bytes on one side and an untouched
      // side of 1,000 give 300 of 2,000, or 15 percent.
      out->total += entry.sizes[side];
      out->scanned += scanned_of(entry.progress[side]);
    }
  return out;
}

template <class K>
bool SearchState<K>::admits_line(const K& key, uint8_t side, uint32_t line) const
  requires kPairForm
{
  check_side(side);
  if (!spec_.differences_only) return true;
  const PairSearch* e = entry(key);
  // While filtering, a pair without an entry admits no line.
  return e && admitted(e->kind_breaks[side], line);
}

template <class K>
std::vector<SliceRange> SearchState<K>::slot_hits(const K& key, uint8_t side, uint32_t line, SliceRange range) const {
  check_side(side);
  const PairSearch* e = entry(key);
  if (!e || range.start >= range.end) return {};
  const auto& hits = e->text_hits[side];
  // Within a line the hits are in order and apart, so their ends rise too.
  auto first = std::partition_point(hits.begin(), hits.end(), [&](const LineMatch& m) {
    // Skips earlier lines, then hits of this line that end at or before the range. For a range
    // from 10, a hit ending at 10 is skipped.
    return m.line < line || (m.line == line && m.end <= range.start);
  });
  auto last = std::partition_point(first, hits.end(), [&](const LineMatch& m) { return m.line == line; });
  return clip_to(
      first, last, range, [](const LineMatch& m) { return m.start; }, [](const LineMatch& m) { return m.end; });
}

template <class K>
std::vector<HexSlice> SearchState<K>::hex_hits(const K& key, uint8_t side, uint64_t start, uint64_t end) const {
  check_side(side);
  const PairSearch* e = entry(key);
  if (!e || start >= end) return {};
  const ByteHit* cur = nullptr;
  // Stays null when the current hit is elsewhere or is a text hit, and then no slice is marked.
  if (current_ && current_->owner == key && current_->side == side) cur = std::get_if<ByteHit>(&current_->hit);
  const auto& hits = e->byte_hits[side];
  std::vector<HexSlice> out;
  auto it = std::partition_point(hits.begin(), hits.end(), [&](const ByteHit& h) { return h.end <= start; });
  for (; it != hits.end() && it->start < end; ++it) {
    // For the row 16 to 32, a hit 14 to 18 gives 0 to 2 and a hit 30 to 40 gives 14 to 16. The
    // latter shows up again in the next row, marked current there too.
    const uint64_t s = std::max(it->start, start), t = std::min(it->end, end);
    if (s < t) out.push_back({s - start, t - start, cur && *cur == *it});
  }
  return out;
}

template <class K>
unsigned SearchState<K>::fold_match_count(const K& key, const std::array<uint32_t, 4>& lines) const
  requires kPairForm
{
  const PairSearch* e = entry(key);
  if (!e) return 0;
  unsigned n = 0;
  for (uint8_t side = 0; side < 2; ++side) {
    const auto& hits = e->text_hits[side];
    const uint32_t from = lines[2 * side], to = lines[2 * side + 1];
    if (from >= to) continue;
    auto below = [](const LineMatch& m, uint32_t l) { return m.line < l; };
    auto a = std::lower_bound(hits.begin(), hits.end(), from, below);
    auto b = std::lower_bound(a, hits.end(), to, below);
    n += unsigned(b - a);
  }
  return n;
}

template <class K>
void SearchState<K>::set_ordered(std::vector<HitRef<K>> ordered) {
  ordered_ = std::move(ordered);
  place_current();
}

template <class K>
void SearchState<K>::set_current(std::optional<HitRef<K>> current) {
  current_ = std::move(current);
  place_current();
}

template <class K>
void SearchState<K>::place_current() {
  // Cleared first, so a current hit that is not in the list leaves no index. The search is linear,
  // but runs only when the list or the hit is set.
  current_index_.reset();
  if (!current_) return;
  if (auto it = std::find(ordered_.begin(), ordered_.end(), *current_); it != ordered_.end())
    current_index_ = size_t(it - ordered_.begin());
}

template <class K>
std::vector<HitRef<K>> SearchState<K>::iter_hits() const {
  std::vector<HitRef<K>> out;
  out.reserve(total_hits());
  for (const auto& [key, entry] : owners_)
    for (uint8_t side = 0; side < 2; ++side) {
      for (const LineMatch& m : entry.text_hits[side]) out.push_back({key, side, m});
      for (const ByteHit& b : entry.byte_hits[side]) out.push_back({key, side, b});
    }
  return out;
}

// The member templates are defined in this file only, so another key type needs its own
// instantiation here and an `extern` one in the header.
template class SearchState<FileAlignId>;
template class SearchState<ListedFile>;

}  // namespace quibra::view::search
