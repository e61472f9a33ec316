// Edits and line look-ups on a 100 MB text: the persistent rope next to the
// same operations on one std::string.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "core/vfs/rope.h"

namespace {

using quibra::core::rope::Point;
using quibra::core::rope::Rope;

// Decimal megabytes: 100,000,000 bytes.
constexpr size_t kTextBytes = 100u * 1000 * 1000;

// Lines of 20 to 100 printable bytes, as in source code or logs.
const std::string& text() {
  static const std::string t = [] {
    std::string s;
    // The last line starts below the target and adds at most 100 letters and an LF, so 128 spare
    // bytes avoid a reallocation.
    s.reserve(kTextBytes + 128);
    std::mt19937 rng(42);
    while (s.size() < kTextBytes) {
      size_t n = 20 + rng() % 81;
      for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
      s.push_back('\n');
    }
    // Cuts the overshoot to the exact size, so the text may end in the middle of a line.
    s.resize(kTextBytes);
    return s;
  }();
  return t;
}

// Benchmarks that edit work on their own copy; the look-ups share this one.
const Rope& rope() {
  static const Rope r = Rope::from(text());
  return r;
}

uint32_t string_rows(const std::string& s) {
  uint32_t rows = 0;
  // Stepping past each LF lets the search go on. After a final LF the remaining length is 0, so
  // memchr returns null and the loop ends.
  for (const char* p = s.data(); (p = static_cast<const char*>(std::memchr(p, '\n', s.data() + s.size() - p)));
       ++p)
    ++rows;
  return rows;
}

// The start of a row in a plain string: counting LFs from the front.
uint64_t string_row_start(const std::string& s, uint32_t row) {
  // The row must not exceed the number of LFs, since the search result is used unchecked. In
  // "ab\ncd\n" row 1 starts at 3, and row 0 needs no search.
  const char* p = s.data();
  const char* end = s.data() + s.size();
  for (uint32_t r = 0; r < row; ++r) p = static_cast<const char*>(std::memchr(p, '\n', end - p)) + 1;
  return static_cast<uint64_t>(p - s.data());
}

void BM_RopeBuild(benchmark::State& state) {
  const std::string& t = text();
  // The temporary rope is destroyed within the pass, so its teardown is timed as well.
  for (auto _ : state) benchmark::DoNotOptimize(Rope::from(t));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}

void BM_RopeInsert(benchmark::State& state) {
  Rope r = rope();
  // The string version uses the same seed and grows by the same 8 bytes, so both insert at the
  // same offsets.
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    // The extra 1 allows an insert at the very end.
    uint64_t at = rng() % (r.len() + 1);
    // An empty range, at to at, makes the replacement a pure insert.
    r.edit({{at, at, "inserted"}});
  }
  benchmark::DoNotOptimize(r.len());
}

void BM_StringInsert(benchmark::State& state) {
  std::string s = text();
  // 16 MiB of room holds 2,097,152 inserts of 8 bytes before the string must grow.
  s.reserve(s.size() + (16u << 20));  // growth is not what is measured
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    uint64_t at = rng() % (s.size() + 1);
    s.insert(at, "inserted");
  }
  benchmark::DoNotOptimize(s.size());
}

void BM_RopeDelete(benchmark::State& state) {
  Rope r = rope();
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    // The length must stay above 8, because the subtraction is unsigned. The largest start is len
    // - 9, so the deleted range fits.
    uint64_t at = rng() % (r.len() - 8);
    r.edit({{at, at + 8, ""}});
  }
  benchmark::DoNotOptimize(r.len());
}

void BM_StringDelete(benchmark::State& state) {
  std::string s = text();
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    uint64_t at = rng() % (s.size() - 8);
    s.erase(at, 8);
  }
  benchmark::DoNotOptimize(s.size());
}

void BM_RopeLineStart(benchmark::State& state) {
  const Rope& r = rope();
  std::mt19937 rng(3);
  uint32_t rows = r.max_point().row;
  // Rows are drawn below the last row's number, so the last row is not asked for.
  for (auto _ : state) benchmark::DoNotOptimize(r.point_to_offset(Point{static_cast<uint32_t>(rng() % rows), 0}));
}

void BM_StringLineStart(benchmark::State& state) {
  const std::string& s = text();
  std::mt19937 rng(3);
  // Counted before the loop, so the timing holds only the search for the row start.
  uint32_t rows = string_rows(s);
  for (auto _ : state) benchmark::DoNotOptimize(string_row_start(s, static_cast<uint32_t>(rng() % rows)));
}

void BM_RopeLineOfOffset(benchmark::State& state) {
  const Rope& r = rope();
  std::mt19937_64 rng(4);
  for (auto _ : state) benchmark::DoNotOptimize(r.offset_to_point(rng() % r.len()));
}

void BM_StringLineOfOffset(benchmark::State& state) {
  const std::string& s = text();
  std::mt19937_64 rng(4);
  for (auto _ : state) {
    uint64_t at = rng() % s.size();
    uint32_t row = 0;
    // Only LFs before the offset count, so an offset on an LF belongs to the line which that LF
    // ends.
    const char* end = s.data() + at;
    for (const char* p = s.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++row;
    benchmark::DoNotOptimize(row);
  }
}

}  // namespace

BENCHMARK(BM_RopeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RopeInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeDelete)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringDelete)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeLineStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringLineStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeLineOfOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringLineOfOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
