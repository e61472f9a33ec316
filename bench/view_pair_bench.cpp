// The pair view of a million-line text pair with 1,000 scattered changes:
// building it with and without wrapping, rewrapping, reading a screen of
// rows, the position queries, and folding one 10,000-line elision through
// the fast path next to a rebuild.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/snapshot.h"
#include "view/measure.h"
#include "view/pair_view.h"

namespace {

using namespace quibra;
using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using core::rich::EditOp;
using view::fold_map::ElisionMode;
using view::layer::Bias;
using view::pair_view::PairContents;
using view::pair_view::PairView;
using view::pair_view::PairViewInputs;
using view::pair_view::RowPositions;
using view::wrap_map::WrapWidth;

constexpr uint32_t kLines = 1'000'000;
constexpr uint32_t kChanges = 1'000;
constexpr uint32_t kLongRange = 10'000;  // the elision the fold benchmarks toggle

// A line of words, 10 to 120 bytes (1% past 100 columns).
void push_line(std::string& text, std::mt19937& rng, char first) {
  // `len` includes the `first` letter but not the newline.
  const uint32_t len = rng() % 100 == 0 ? 101 + rng() % 20 : 10 + rng() % 71;
  const size_t start = text.size();
  // The first letter tells where a line belongs: `s` in equal runs, `d` deleted, `i` inserted, `l`
  // and `r` the two sides of a replacement. The two sides of a replacement therefore never hold an
  // equal line.
  text += first;
  while (text.size() - start < len) {
    const uint32_t word = 2 + rng() % 8;
    for (uint32_t k = 0; k < word && text.size() - start < len; ++k) text += char('a' + rng() % 26);
    if (text.size() - start < len) text += ' ';
  }
  text += '\n';
}

struct BigPair {
  ContentSnapshot left, right;
  core::rich::FileContentAlignRich align;
  view::measure::MonospaceMeasure measure{1.0f, 4};
  size_t long_range = 0;  // index of the 10,000-line elision in a collapsed view
  PairContents contents() const { return {left, right}; }
};

// Changes of 1 to 5 lines (deletes, inserts, replaces) every ~1,000 lines;
// one equal run in the middle holds 10,000 lines exactly.
const BigPair& big_pair() {
  static const BigPair p = [] {
    std::mt19937 rng(31);
    std::string l, r;
    l.reserve(48'000'000), r.reserve(48'000'000);
    std::vector<EditOp> ops;
    // Next line on the left and on the right. They must advance by exactly the lines pushed to `l`
    // and `r`, or the operations would no longer describe the texts.
    uint64_t o = 0, n = 0;
    const uint32_t gap = kLines / kChanges;
    for (uint32_t c = 0; c < kChanges; ++c) {
      // An ordinary run has 995 to 997 lines, leaving room for the change after it. Run 500 gets
      // 10,000, a length no other run has, which is how `long_range_of` finds it again.
      const uint32_t equal = c == kChanges / 2 ? kLongRange : gap - 3 - rng() % 3;
      for (uint32_t i = 0; i < equal; ++i) {
        push_line(l, rng, 's');
        // Copies the line just pushed to `l`. The search starts at size - 2 to skip that line's
        // own newline and stops at the one before it. For the very first line `rfind` returns
        // npos, and npos + 1 wraps to 0, the start of the text.
        r += std::string_view(l).substr(l.rfind('\n', l.size() - 2) + 1);
      }
      ops.push_back(EditOp::equal(o, n, equal));
      o += equal, n += equal;
      const uint32_t a = 1 + rng() % 5, b = 1 + rng() % 5;
      // A delete writes and advances only the left side, an insert only the right, a replacement
      // both, with independent lengths.
      switch (rng() % 3) {
        case 0:
          for (uint32_t i = 0; i < a; ++i) push_line(l, rng, 'd');
          ops.push_back(EditOp::del(o, a, n)), o += a;
          break;
        case 1:
          for (uint32_t i = 0; i < b; ++i) push_line(r, rng, 'i');
          ops.push_back(EditOp::insert(o, n, b)), n += b;
          break;
        default:
          for (uint32_t i = 0; i < a; ++i) push_line(l, rng, 'l');
          for (uint32_t i = 0; i < b; ++i) push_line(r, rng, 'r');
          ops.push_back(EditOp::replace(o, a, n, b)), o += a, n += b;
          break;
      }
    }
    BigPair p;
    p.left = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(l)), std::nullopt));
    p.right = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(r)), std::nullopt));
    // One region per 100 operations.
    for (size_t i = 0; i < ops.size(); i += 100)
      p.align.region_rows.push_back(
          core::rich::RollupRows::of(std::span(ops).subspan(i, std::min<size_t>(100, ops.size() - i))));
    // Moved only after the regions were computed, since they read spans of `ops`. The 2,000
    // operations make 20 regions.
    p.align.ops = std::move(ops);
    return p;
  }();
  return p;
}

PairViewInputs inputs_for(bool wrap, ElisionMode mode) {
  PairViewInputs in;
  for (WrapWidth& w : in.widths) w = wrap ? WrapWidth::wrap(100) : WrapWidth::no_wrap();
  in.fold_mode = mode;
  return in;
}

// Creates a fresh view over the shared pair, so a benchmark that folds or rewraps its view does
// not disturb the others.
PairView build(bool wrap, ElisionMode mode) {
  const BigPair& p = big_pair();
  return PairView::build_with_scopes(p.align, p.contents(), inputs_for(wrap, mode), p.measure, nullptr, {});
}

// Every line shown (no elision): the walk over all 2,000,000 lines.
const PairView& shown_view() {
  // Built once, wrapped at 100 columns, and shared as const by the benchmarks that only query it.
  static const PairView v = build(true, ElisionMode::Show);
  return v;
}

void BM_Build(benchmark::State& state) {
  const bool wrap = state.range(0) != 0;
  // The second argument is the numeric value of an `ElisionMode`, so reordering that enum would
  // change what the registered arguments measure. The label follows the enum, not the number.
  const auto mode = static_cast<ElisionMode>(state.range(1));
  uint32_t rows = 0;
  for (auto _ : state) {
    PairView v = build(wrap, mode);
    rows = v.row_count();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = rows;
  state.SetLabel(std::string(wrap ? "wrap at 100 columns" : "no wrap") +
                 (mode == ElisionMode::Show ? ", every line shown" : ", unchanged runs collapsed"));
}
BENCHMARK(BM_Build)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_Rewrap(benchmark::State& state) {
  const BigPair& p = big_pair();
  // Starts without wrapping, so the first pass goes to 100 columns and later ones switch between
  // 90 and 100. No pass asks for the width the view already has.
  PairView v = build(false, ElisionMode::Show);
  bool wrap = true;
  for (auto _ : state) {
    const WrapWidth w = wrap ? WrapWidth::wrap(100) : WrapWidth::wrap(90);
    v.rewrap(p.align, p.contents(), {w, w}, p.measure);
    wrap = !wrap;
    benchmark::DoNotOptimize(v.row_count());
  }
  state.SetLabel("100 and 90 columns in turn, every line shown");
}
BENCHMARK(BM_Rewrap)->Unit(benchmark::kMillisecond);

void BM_Rows60(benchmark::State& state) {
  const BigPair& p = big_pair();
  const PairView& v = shown_view();
  std::mt19937 rng(32);
  std::vector<uint32_t> tops(256);
  // The highest top is row_count - 61, so the 60 rows read from it stay within the view. The
  // subtraction is unsigned and needs a view of more than 60 rows.
  for (auto& t : tops) t = rng() % (v.row_count() - 60);
  size_t i = 0;
  for (auto _ : state) {
    auto rows = v.rows(p.contents(), tops[i & 255], tops[i & 255] + 60);
    // Stepped on its own line because the call above uses `i` twice and both uses must see the
    // same top.
    ++i;
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_Rows60)->Unit(benchmark::kMicrosecond);

void BM_BufferToDisplay(benchmark::State& state) {
  const PairView& v = shown_view();
  std::mt19937 rng(33);
  std::vector<uint32_t> lines(4096);
  // Valid on both sides: the equal runs alone give each side at least 999 * 995 + 10,000 =
  // 1,004,005 lines.
  for (auto& l : lines) l = rng() % kLines;
  size_t i = 0;
  for (auto _ : state) {
    // The low bit of `i` alternates the sides. Column 7 exists on any line, as the shortest has 10
    // bytes.
    benchmark::DoNotOptimize(v.buffer_to_display(size_t(i & 1), lines[i & 4095], 7, Bias::Left));
    ++i;
  }
}
BENCHMARK(BM_BufferToDisplay);

void BM_RowAt(benchmark::State& state) {
  const PairView& v = shown_view();
  std::mt19937 rng(34);
  std::vector<RowPositions> at(1024);
  // Positions come from the view itself and are computed up front, so the loop times only the way
  // back from positions to a row.
  for (auto& a : at) a = v.row_positions(rng() % v.row_count());
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(v.row_at(at[i++ & 1023]));
}
BENCHMARK(BM_RowAt)->Unit(benchmark::kMicrosecond);

void BM_NextDifferenceRow(benchmark::State& state) {
  const PairView& v = shown_view();
  std::mt19937 rng(35);
  std::vector<uint32_t> from(1024);
  for (auto& f : from) f = rng() % v.row_count();
  size_t i = 0;
  for (auto _ : state) {
    // Even steps search forward and odd ones backward. The table size is even, so a starting row
    // keeps its direction on later rounds.
    benchmark::DoNotOptimize(v.next_difference_row(from[i & 1023], (i & 1) == 0));
    ++i;
  }
}
BENCHMARK(BM_NextDifferenceRow)->Unit(benchmark::kMicrosecond);

// Folding and unfolding the 10,000-line elision of a collapsed, wrapped view.
size_t long_range_of(const PairView& v) {
  // Looks for a range whose left side has exactly 10,000 lines, which holds only when the whole
  // equal run is elided. A mode that keeps some of its lines visible would not match, and index 0
  // would be returned.
  for (size_t i = 0; i < v.fold_intent.ranges.size(); ++i)
    if (v.fold_intent.ranges[i].lines[0].len() == kLongRange) return i;
  return 0;
}

void BM_FoldFast(benchmark::State& state) {
  const BigPair& p = big_pair();
  const bool unfold = state.range(0) != 0;
  PairView v = build(true, ElisionMode::Collapse);
  const size_t range = long_range_of(v);
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the range into the opposite state off the clock, so the timed call below goes in the
    // same direction each time.
    v.set_folded(range, unfold, p.align, p.contents(), p.measure, {});
    state.ResumeTiming();
    v.set_folded(range, !unfold, p.align, p.contents(), p.measure, {});
  }
  state.SetLabel(unfold ? "unfold, fast path" : "fold, fast path");
}
BENCHMARK(BM_FoldFast)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the slow path costs for the same change: a rebuild for the intent.
void BM_FoldRebuild(benchmark::State& state) {
  const BigPair& p = big_pair();
  PairView v = build(true, ElisionMode::Collapse);
  const size_t range = long_range_of(v);
  bool active = false;
  for (auto _ : state) {
    // The intent is edited directly, and the rebuild that follows brings the rows in line with it.
    // The view starts collapsed, so the first pass unfolds.
    v.fold_intent.ranges[range].active = active;
    v.rebuild_for_intent(p.align, p.contents(), p.measure, {});
    active = !active;
    benchmark::DoNotOptimize(v.row_count());
  }
  state.SetLabel("fold and unfold in turn, rebuilt");
}
BENCHMARK(BM_FoldRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
