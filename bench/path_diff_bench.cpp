// The path difference of a tab caption on the worst inputs within its limits:
// 256 segments of 256 bytes on each side, all different, and one segment
// whose characters differ at every other place. The call stops at its
// deadline and answers coarse; this shows what it costs until then.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/path_diff.h"

namespace quibra::app {
namespace {

using tab_caption::SidePath;

SidePath many_segments(char fill) {
  std::vector<std::string> segments;
  for (int i = 0; i < 256; ++i) {
    std::string s(255, fill);
    s += std::to_string(i);
    s.resize(256, fill);
    segments.push_back(std::move(s));
  }
  return {std::move(segments), std::nullopt};
}

void BM_PathDiffManySegments(benchmark::State& state) {
  const SidePath l = many_segments('a'), r = many_segments('b');
  int coarse = 0;
  for (auto _ : state) {
    auto d = path_diff::path_diff(l, r);
    coarse += d.coarse;
    benchmark::DoNotOptimize(d);
  }
  state.counters["coarse"] = coarse;
}
BENCHMARK(BM_PathDiffManySegments)->Unit(benchmark::kMillisecond);

void BM_PathDiffEveryOtherCharacter(benchmark::State& state) {
  std::string a(256, 'x'), b(256, 'x');
  for (size_t i = 0; i < b.size(); i += 2) b[i] = 'y';
  const SidePath l{{a}, std::nullopt}, r{{b}, std::nullopt};
  for (auto _ : state) benchmark::DoNotOptimize(path_diff::path_diff(l, r));
}
BENCHMARK(BM_PathDiffEveryOtherCharacter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::app
BENCHMARK_MAIN();
