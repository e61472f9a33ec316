// One adaptive-zoom measurement and one frame's upkeep of an idle window, on
// a real root view over the toolkit's test platform and the real text
// system.
#include <benchmark/benchmark.h>

#include "bench/shell_window.h"

namespace quibra::ui {
namespace {

// A shell with one window in a fresh profile folder.
using OneWindow = bench_support::ShellWindow;

void BM_MeasureAdaptiveZoom(benchmark::State& state) {
  OneWindow w;
  for (auto _ : state) w.root->get().measure_adaptive_zoom();
}
BENCHMARK(BM_MeasureAdaptiveZoom)->Unit(benchmark::kMicrosecond);

void BM_FrameUpkeepIdle(benchmark::State& state) {
  OneWindow w;
  for (auto _ : state) w.root->get().frame_upkeep();
}
BENCHMARK(BM_FrameUpkeepIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
