// Occurrence search and motions on a 100 MB rope of 500-byte lines: the whole
// 200,000-row search of "select all occurrences", and single motions that
// must cost a seek, never a copy of the text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/text/snapshot.h"
#include "view/text_cursor/carets.h"
#include "view/text_cursor/indent.h"
#include "view/text_cursor/lines.h"
#include "view/text_cursor/position.h"

namespace {

using quibra::core::content::ContentSnapshot;
using quibra::core::rope::Point;
using quibra::core::rope::Rope;
namespace text_cursor = quibra::view::text_cursor;

constexpr size_t kRows = 200'000;
constexpr size_t kLineBytes = 500;  // with its LF: 100 MB in all

// Words of letters, blanks between them; "needle" only on the first line and
// on every 1,000th, so the search reads every row but keeps few matches.
const ContentSnapshot& snapshot() {
  static const ContentSnapshot snap = [] {
    std::string s;
    s.reserve(kRows * kLineBytes);
    std::mt19937 rng(42);
    for (size_t row = 0; row < kRows; ++row) {
      std::string line = row % 1000 == 0 ? "needle " : "";
      while (line.size() < kLineBytes - 1) {
        size_t word = 2 + rng() % 9;
        for (size_t i = 0; i < word && line.size() < kLineBytes - 1; ++i) line.push_back('a' + rng() % 26);
        if (line.size() < kLineBytes - 1) line.push_back(' ');
      }
      s += line;
      s.push_back('\n');
    }
    ContentSnapshot out = ContentSnapshot::empty();
    out.repr = Rope::from(s);
    return out;
  }();
  return snap;
}

void BM_SelectAllOccurrences(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  auto sels = text_cursor::selections::Selections::caret({0, 2});
  size_t found = 0;
  for (auto _ : state) {
    auto all = text_cursor::carets::select_all_occurrences(snap, sels);
    found = all ? all->selections.items.size() : 0;
    benchmark::DoNotOptimize(all);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(snap.len_bytes()));
}
BENCHMARK(BM_SelectAllOccurrences)->Unit(benchmark::kMillisecond);

// Reading the same rows one seek at a time, for the record.
void BM_ReadRowsBySeek(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  for (auto _ : state) {
    size_t bytes = 0;
    for (uint32_t row = 0; row < kRows; ++row) bytes += snap.line_bytes(row).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadRowsBySeek)->Unit(benchmark::kMillisecond);

void BM_WordRightMidText(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(7);
  for (auto _ : state) {
    Point p{static_cast<uint32_t>(rng() % kRows), static_cast<uint32_t>(rng() % kLineBytes)};
    benchmark::DoNotOptimize(text_cursor::position::word_right(snap, p));
  }
}
BENCHMARK(BM_WordRightMidText);

void BM_MoveRightMidText(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(7);
  for (auto _ : state) {
    Point p{static_cast<uint32_t>(rng() % kRows), static_cast<uint32_t>(rng() % kLineBytes)};
    benchmark::DoNotOptimize(text_cursor::position::move_right(snap, p));
  }
}
BENCHMARK(BM_MoveRightMidText);

// The indentation guess reads its 2,000 sample lines, whatever the size.
void BM_DetectIndent(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(text_cursor::indent::detect(snap));
}
BENCHMARK(BM_DetectIndent)->Unit(benchmark::kMicrosecond);

// Line commands on one caret in the middle of the text: each reads its rows
// and the one beside them, never the text.
template <class Op>
void line_command(benchmark::State& state, Op op) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(11);
  for (auto _ : state) {
    const Point p{static_cast<uint32_t>(kRows / 4 + rng() % (kRows / 2)), 3};
    benchmark::DoNotOptimize(op(snap, text_cursor::selections::Selections::caret(p)));
  }
}
void BM_DeleteLine(benchmark::State& state) { line_command(state, text_cursor::lines::delete_lines); }
void BM_MoveLineDown(benchmark::State& state) {
  line_command(state, [](const auto& snap, const auto& sels) { return text_cursor::lines::move_lines(snap, sels, false); });
}
void BM_JoinLines(benchmark::State& state) { line_command(state, text_cursor::lines::join_lines); }
BENCHMARK(BM_DeleteLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLineDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JoinLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
