#pragma once
// Per-iteration timing for the interface benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace quibra::ui::bench_support {

// Times each iteration of `step` and reports their median and p99 beside
// Google Benchmark's mean: a loaded machine's outliers move the mean most.
template <class F>
void timed(benchmark::State& state, F step) {
  std::vector<double> us;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    step();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

}  // namespace quibra::ui::bench_support
