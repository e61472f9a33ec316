// The layers of an inline text pair: deriving the fold intent from a large
// diff with scopes, computing its pieces, building the fold layer of a
// million lines, editing it, and one mapping through it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/text/snapshot.h"
#include "view/block_map.h"
#include "view/fold_map.h"
#include "view/inline_diff.h"
#include "view/measure.h"
#include "view/wrap_map.h"

namespace {

using namespace quibra;
using base::diff::DiffOp;
using view::fold_map::ElisionMode;
using view::fold_map::FoldIntent;
using view::fold_map::FoldMap;
using view::fold_map::LineSpan;
using view::fold_map::Scope;
using view::fold_map::ScopeTables;
using view::layer::Bias;
using view::layer::Point;
using view::block_map::BlockMap;
using view::block_map::BlockTransform;
using view::wrap_map::WrapMap;
using view::wrap_map::WrapWidth;

// Equal runs of 5 to 60 lines between changes of 1 to 5 lines: `n` operations.
std::vector<DiffOp> diff_of(size_t n, std::mt19937& rng) {
  std::vector<DiffOp> ops;
  ops.reserve(n);
  // `o` and `w` are the next free line on the old and the new side. An operation starts there and
  // moves on the sides it covers, so the operations tile both sides without gaps.
  uint64_t o = 0, w = 0;
  for (size_t i = 0; i < n; ++i) {
    // Even indices are equal runs, so no two changes touch; 100,000 operations hold 50,000 of
    // each.
    if (i % 2 == 0) {
      const uint64_t len = 5 + rng() % 56;
      ops.push_back(DiffOp::equal(o, w, len));
      o += len, w += len;
      continue;
    }
    // Both lengths are drawn even if the operation uses one of them, so a change takes three
    // numbers from `rng` whatever its kind.
    const uint64_t a = 1 + rng() % 5, b = 1 + rng() % 5;
    switch (rng() % 3) {
      case 0: ops.push_back(DiffOp::del(o, a, w)), o += a; break;
      case 1: ops.push_back(DiffOp::insert(o, w, b)), w += b; break;
      default: ops.push_back(DiffOp::replace(o, a, w, b)), o += a, w += b; break;
    }
  }
  return ops;
}

// `n` scopes over `lines` lines: top-level scopes with one or two nested ones,
// sorted by start, the outer one first.
std::vector<Scope> scopes_of(size_t n, uint32_t lines, std::mt19937& rng) {
  std::vector<Scope> out;
  out.reserve(n);
  // A round below adds up to three scopes, so rounds lie 3 * lines / n apart: 1,000,000 lines and
  // 50,000 scopes give 60. The product is taken in 64 bits so that it cannot wrap, and the floor
  // of 4 keeps `step / 2` above zero for the modulo below. `n` must not be zero.
  const uint32_t step = std::max<uint32_t>(4, static_cast<uint32_t>(uint64_t(lines) * 3 / n));
  for (uint32_t start = 0; out.size() < n && start + step <= lines; start += step) {
    out.push_back({start, start + step - 1, 0});
    // The end is at most start + 1 + step / 2, which stays within the outer scope even at the
    // smallest step: with 4 it is start + 2 or start + 3, and the outer one ends at start + 3.
    if (out.size() < n) out.push_back({start + 1, start + 2 + static_cast<uint32_t>(rng() % (step / 2)), 1});
    // With a step above 8 this starts at start + 4 or later, after the nested scope at start + 1,
    // which keeps the list sorted by start.
    if (out.size() < n && step > 8) out.push_back({start + step / 2, start + step - 2, 1});
  }
  return out;
}

// The operations tile the old side, so the end of the last one is its line count. `ops` must not
// be empty.
uint32_t left_lines(const std::vector<DiffOp>& ops) { return static_cast<uint32_t>(ops.back().old_end()); }

void BM_DeriveWithScopes(benchmark::State& state) {
  std::mt19937 rng(5);
  const auto ops = diff_of(100'000, rng);
  const auto scopes = scopes_of(50'000, left_lines(ops), rng);
  // The same scopes serve both sides, though they were sized for the left one. The tables hold
  // spans, so `scopes` has to outlive them.
  const ScopeTables tables{std::span<const Scope>(scopes), std::span<const Scope>(scopes)};
  for (auto _ : state) {
    FoldIntent in = FoldIntent::derive_with_scopes(ops, ElisionMode::Preview, 3, tables);
    benchmark::DoNotOptimize(in.ranges.data());
  }
  // Derived once more outside the timed loop, because the loop's own intent is gone after each
  // iteration and the counters need one.
  FoldIntent in = FoldIntent::derive_with_scopes(ops, ElisionMode::Preview, 3, tables);
  size_t kept = 0;
  for (const auto& r : in.ranges) kept += !r.kept_lines.empty();
  state.counters["ranges"] = static_cast<double>(in.ranges.size());
  state.counters["with_kept_lines"] = static_cast<double>(kept);
}
BENCHMARK(BM_DeriveWithScopes)->Unit(benchmark::kMillisecond);

void BM_ActiveFolds(benchmark::State& state) {
  std::mt19937 rng(6);
  const auto ops = diff_of(20'000, rng);
  FoldIntent in = FoldIntent::derive_with_scopes(ops, ElisionMode::Collapse, 0, {});
  // A reveal in every tenth range and a few scope folds, as after some use.
  for (size_t i = 0; i < in.ranges.size(); i += 10) {
    const auto& r = in.ranges[i];
    in.reveal_window(i, 0, r.lines[0].start + r.lines[0].len() / 2, ElisionMode::Collapse, 0);
  }
  // 50 is a multiple of 10, so the ranges picked here were also visited by the reveal loop and
  // carry both kinds of change.
  for (size_t i = 0; i < in.ranges.size(); i += 50) {
    const auto& r = in.ranges[i];
    in.scopes.push_back({{r.lines[0].start + 1, r.lines[1].start + 1},
                         {LineSpan{r.lines[0].start + 2, r.lines[0].start + 4},
                          LineSpan{r.lines[1].start + 2, r.lines[1].start + 4}},
                         0});
  }
  for (auto _ : state) {
    auto pieces = in.active_folds();
    benchmark::DoNotOptimize(pieces.data());
  }
  state.counters["ranges"] = static_cast<double>(in.ranges.size());
  state.counters["pieces"] = static_cast<double>(in.active_folds().size());
}
BENCHMARK(BM_ActiveFolds)->Unit(benchmark::kMillisecond);

// Keeps the spans beside the map built from them, so that a benchmark can rebuild the map or pick
// a span known to be folded in it.
struct BigLayer {
  std::vector<LineSpan> folds, hidden;
  FoldMap map;
};

const BigLayer& big_layer() {
  // Built on first use and kept for the whole run. Callers fetch it before their timed loop, so
  // its construction is not measured.
  static const BigLayer b = [] {
    BigLayer b;
    // 10,000 spans over 1,000,000 lines: 7,000 placeholders, 3,000 hidden.
    for (uint32_t i = 0; i < 10'000; ++i) {
      // Spans are 30 to 69 lines long and start 100 lines apart, so they are sorted and never
      // meet: span 39 runs from 3,920 to 3,989 and the next starts at 4,020. The last one ends at
      // 999,989, inside the million lines.
      const LineSpan s{i * 100 + 20, i * 100 + 20 + 30 + i % 40};
      (i % 10 < 7 ? b.folds : b.hidden).push_back(s);
    }
    b.map = FoldMap::build_with_elisions(1'000'000, b.folds, b.hidden).first;
    return b;
  }();
  return b;
}

void BM_FoldMapBuild(benchmark::State& state) {
  const BigLayer& b = big_layer();
  for (auto _ : state) {
    auto [map, count] = FoldMap::build_with_elisions(1'000'000, b.folds, b.hidden);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_FoldMapBuild)->Unit(benchmark::kMillisecond);

void BM_SetFolded(benchmark::State& state) {
  // A copy, because the shared layer is const and other benchmarks read it.
  FoldMap map = big_layer().map;
  const LineSpan s = big_layer().folds[3'500];
  // The span is folded in the copy, so the first call has to unfold it. From then on the flag
  // alternates, and each call changes the map.
  bool fold = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.set_folded(s.start, s.end, fold));
    fold = !fold;
  }
}
BENCHMARK(BM_SetFolded);

void BM_ToOutputPoint(benchmark::State& state) {
  const FoldMap& map = big_layer().map;
  std::mt19937 rng(7);
  std::vector<uint32_t> lines(4096);
  for (auto& l : lines) l = rng() % 1'000'000;
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division and works because 4,096 is a power of two; the
    // vector's size and the mask must change together.
    benchmark::DoNotOptimize(map.to_output_point({lines[i++ & 4095], 3}, Bias::Left));
  }
}
BENCHMARK(BM_ToOutputPoint);

void BM_ResolveRow(benchmark::State& state) {
  const FoldMap& map = big_layer().map;
  std::mt19937 rng(8);
  std::vector<uint32_t> rows(4096);
  // Rows are drawn from the folded output, which is shorter than the million input lines.
  for (auto& r : rows) r = rng() % map.output_rows();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.resolve_row(rows[i++ & 4095]));
  }
}
BENCHMARK(BM_ResolveRow);

// ---- One side of a million-line pair through all three layers.

struct Side {
  core::content::ContentSnapshot content;
  std::vector<LineSpan> folds, hidden;
};

// Lines of 10 to 120 bytes (mean about 45, 1% past 100 columns) of words;
// 1,000 fold spans and 500 hidden spans.
Side make_side(uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text;
  text.reserve(48'000'000);
  for (uint32_t i = 0; i < 1'000'000; ++i) {
    const uint32_t len = rng() % 100 == 0 ? 101 + rng() % 20 : 10 + rng() % 71;
    const size_t start = text.size();
    // Both inner checks stop at `len`, so a word is cut where the line is full and the line has
    // exactly `len` bytes before its newline.
    while (text.size() - start < len) {
      const uint32_t word = 2 + rng() % 8;
      for (uint32_t k = 0; k < word && text.size() - start < len; ++k) text += char('a' + rng() % 26);
      if (text.size() - start < len) text += ' ';
    }
    text += '\n';
  }
  Side s;
  s.content = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer(std::move(text)), std::nullopt));
  for (uint32_t i = 0; i < 1'500; ++i) {
    // A span ends at most 299 + 204 = 503 lines into its block of 600, so spans stay sorted and
    // apart. The last block starts at 899,400, so its span ends by 899,903.
    const uint32_t start = i * 600 + rng() % 300;
    const LineSpan span{start, start + 5 + static_cast<uint32_t>(rng() % 200)};
    (i % 3 == 2 ? s.hidden : s.folds).push_back(span);
  }
  return s;
}

const std::array<Side, 2>& pair_sides() {
  static const std::array<Side, 2> sides{make_side(21), make_side(22)};
  return sides;
}

struct Stack {
  FoldMap fold;
  WrapMap wrap;
  BlockMap block;
};

// Builds from the bottom up: the wrap layer takes the fold layer's output rows as input, and the
// block layer takes the wrap layer's. Another order would read row counts that do not exist yet.
Stack build_stack(const Side& s, const view::measure::TextMeasure& m, WrapWidth width) {
  Stack st;
  st.fold = FoldMap::build_with_elisions(s.content.line_count(), s.folds, s.hidden).first;
  st.wrap = WrapMap::from_transforms(
      WrapMap::transforms_for(st.fold, 0, st.fold.output_rows(), s.content, m, width).transforms);
  st.block = BlockMap::from_transforms({BlockTransform::real(st.wrap.output_rows()), BlockTransform::filler(1)});
  return st;
}

const view::measure::MonospaceMeasure kMono(1.0f, 4);

void BM_BuildPairLayers(benchmark::State& state) {
  const auto& sides = pair_sides();
  const WrapWidth width = state.range(0) ? WrapWidth::wrap(100) : WrapWidth::no_wrap();
  uint64_t rows = 0;
  for (auto _ : state) {
    for (const Side& s : sides) {
      Stack st = build_stack(s, kMono, width);
      rows = st.block.output_rows();
      benchmark::DoNotOptimize(rows);
    }
  }
  state.counters["display_rows"] = static_cast<double>(rows);
  state.SetLabel(state.range(0) ? "wrap at 100 columns" : "no wrap");
}
BENCHMARK(BM_BuildPairLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const Stack& wrapped_stack() {
  static const Stack st = build_stack(pair_sides()[0], kMono, WrapWidth::wrap(100));
  return st;
}

void BM_RoundTripThroughLayers(benchmark::State& state) {
  const Stack& st = wrapped_stack();
  std::mt19937 rng(9);
  std::vector<Point> points(4096);
  for (auto& p : points) p = {static_cast<uint32_t>(rng() % 1'000'000), static_cast<uint32_t>(rng() % 40)};
  size_t i = 0;
  for (auto _ : state) {
    const Point d = view::layer::buffer_to_display(st.fold, st.wrap, st.block, points[i++ & 4095], Bias::Left);
    // Takes the display point just computed, so the second mapping depends on the first and both
    // are timed.
    benchmark::DoNotOptimize(view::layer::display_to_buffer(st.fold, st.wrap, st.block, d, Bias::Left));
  }
}
BENCHMARK(BM_RoundTripThroughLayers);

// Folding or unfolding one span in place and passing the change up the stack.
void BM_FoldEdit(benchmark::State& state) {
  const Side& side = pair_sides()[0];
  Stack st = wrapped_stack();
  const LineSpan span = side.folds[500];
  const WrapWidth width = WrapWidth::wrap(100);
  // The stack was built with this span folded; the flip at the top of the loop makes the first
  // pass an unfolding.
  bool folded = true;
  for (auto _ : state) {
    folded = !folded;
    // Both rows are read before the edit because `set_folded` changes the map in place. `r0`
    // serves for the old and the new state, since folding moves only rows after the span's start,
    // but the end row has to be read again afterwards.
    const uint32_t r0 = st.fold.to_output_point({span.start, 0}, Bias::Left).row;
    const uint32_t old_r1 = st.fold.to_output_point({span.end, 0}, Bias::Left).row;
    st.fold.set_folded(span.start, span.end, folded);
    const uint32_t new_r1 = st.fold.to_output_point({span.end, 0}, Bias::Left).row;
    // The wrap layer still describes the old fold rows here, so this is the last moment to turn
    // `old_r1` into a wrapped row.
    const uint32_t w0 = st.wrap.to_output_point({r0, 0}, Bias::Left).row;
    const uint32_t old_w1 = st.wrap.to_output_point({old_r1, 0}, Bias::Left).row;
    // Only the fold rows of the edited span are measured again, instead of all rows as in
    // `build_stack`.
    auto t = WrapMap::transforms_for(st.fold, r0, new_r1, side.content, kMono, width);
    st.wrap.splice(r0, old_r1, std::move(t.transforms));
    // Valid only after the splice, when the wrap layer knows the new fold rows.
    const uint32_t new_w1 = st.wrap.to_output_point({new_r1, 0}, Bias::Left).row;
    // The old wrapped rows give way to one real block of the new height: with w0 = 1,000 and
    // new_w1 = 1,060 it has 60 rows.
    st.block.splice(w0, w0, old_w1, {BlockTransform::real(new_w1 - w0)});
    benchmark::DoNotOptimize(st.block.output_rows());
  }
}
BENCHMARK(BM_FoldEdit);

void BM_InlineDiffWords(benchmark::State& state) {
  std::mt19937 rng(10);
  std::string left;
  while (left.size() < 8192) {
    const uint32_t word = 2 + rng() % 8;
    for (uint32_t k = 0; k < word; ++k) left += char('a' + rng() % 26);
    left += ' ';
  }
  // The loop stops after a whole word and may overshoot; this cuts the text to exactly 8,192
  // bytes.
  left.resize(8192);
  std::string right = left;
  // Changes bytes 0, 97, 194 and so on up to 8,148. Spaces stay, so both sides keep the same word
  // boundaries, and `Z` differs from whatever letter it replaces because the words are lowercase.
  for (size_t i = 0; i < right.size(); i += 97) right[i] = right[i] == ' ' ? ' ' : 'Z';
  for (auto _ : state) {
    auto d = view::inline_diff::inline_diff(left, right, false);
    benchmark::DoNotOptimize(d.left.data());
  }
}
BENCHMARK(BM_InlineDiffWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
