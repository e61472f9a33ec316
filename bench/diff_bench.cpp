// Small diffs as the comparison passes and the view make them by the
// thousand: token diffs of two similar lines, character diffs for inline
// changes, and a byte diff of a hex window.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/diff.h"
#include "base/text_diff.h"

namespace diff = quibra::base::diff;

namespace {

std::string line_a() { return "    let total = compute_price(item.count, item.unit_price) * tax_rate;"; }
std::string line_b() { return "    let total = compute_cost(item.count, item.unit_price) * vat_rate + 1;"; }

void BM_WordDiffMyers(benchmark::State& state) {
  const std::string a = line_a(), b = line_b();
  diff::DiffOptions o{.algorithm = diff::Algorithm::Myers};
  for (auto _ : state) benchmark::DoNotOptimize(diff::diff_text(a, b, diff::TextUnit::Words, o));
}
BENCHMARK(BM_WordDiffMyers);

void BM_CharDiffPatience(benchmark::State& state) {
  const std::string a = line_a(), b = line_b();
  diff::DiffOptions o{.algorithm = diff::Algorithm::Patience};
  for (auto _ : state) benchmark::DoNotOptimize(diff::diff_text(a, b, diff::TextUnit::Chars, o));
}
BENCHMARK(BM_CharDiffPatience);

// A hex window: 256 KiB with 64 scattered edits of a few bytes.
void BM_ByteDiffMyers(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<uint8_t> a(256 << 10);
  for (auto& v : a) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> b = a;
  for (int k = 0; k < 64; ++k) {
    size_t at = rng() % (b.size() - 8);
    b.erase(b.begin() + at, b.begin() + at + rng() % 4);
    for (int i = 0, n = rng() % 4; i < n; ++i) b.insert(b.begin() + at, static_cast<uint8_t>(rng()));
  }
  for (auto _ : state) benchmark::DoNotOptimize(diff::diff_bytes(a, b));
}
BENCHMARK(BM_ByteDiffMyers)->Unit(benchmark::kMillisecond);

// Line lists of 20,000 lines with 100 changed runs.
void BM_LinesPatience(benchmark::State& state) {
  std::mt19937 rng(2);
  std::string a, b;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(rng() % 5000) + " of text\n";
    a += line;
    b += rng() % 200 ? line : "changed " + line;
  }
  diff::DiffOptions o{.algorithm = diff::Algorithm::Patience};
  for (auto _ : state) benchmark::DoNotOptimize(diff::diff_lines(a, b, o));
}
BENCHMARK(BM_LinesPatience)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
