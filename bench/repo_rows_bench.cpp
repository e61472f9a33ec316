// The history list of a Repository tab: 200,000 commits of a main line with a
// side branch merged every 20 commits and a branch tip every 100, placed in
// the walker's batches of 400; and a worktree status arriving on that
// history, keeping its rows or adding or removing one, beside the full
// relayout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/repo_history_walk.h"
#include "view/repo_panel.h"

namespace {

namespace cr = quibra::core::repo;
using quibra::view::repo::RepositoryPanel;
using namespace quibra::bench_repo_history;

void BM_PlaceInBatches(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    RepositoryPanel p = fresh();
    state.ResumeTiming();
    feed(p);
    benchmark::DoNotOptimize(p.rows.size());
    state.PauseTiming();
    p = RepositoryPanel("/srv/big");  // its teardown is not placing
    state.ResumeTiming();
  }
  state.counters["rows"] = kCommits;
}

// The same working-copy rows with other counts: in place.
void BM_SetStatus(benchmark::State& state) {
  RepositoryPanel p = fresh();
  feed(p);
  cr::WorktreeStatus two, three;
  two.modified = 2;
  three.modified = 3;
  p.set_status("/srv/big", two);
  size_t i = 0;
  for (auto _ : state) p.set_status("/srv/big", ++i % 2 ? three : two);
  state.counters["rows"] = static_cast<double>(p.rows.size());
}

// The unstaged row appearing and going above the newest commit, so that
// every row below it moves down or up one place. Argument 1: find is open on
// a query whose hits are nearly every row, which move too; 2: on one with a
// few hits.
void BM_SetStatusRowAppears(benchmark::State& state) {
  RepositoryPanel p = fresh();
  feed(p);
  const bool finding = state.range(0) != 0;
  if (finding) {
    p.set_find_query({state.range(0) == 1 ? "change" : "side 1234", false, false});
    while (p.find.more) p.scan_find();
    state.counters["hits"] = static_cast<double>(p.find.hit_count());
  }
  cr::WorktreeStatus dirty, clean;
  dirty.modified = 2;
  size_t i = 0;
  for (auto _ : state) p.set_status("/srv/big", ++i % 2 ? dirty : clean);
}

void BM_ReplaceAll(benchmark::State& state) {
  RepositoryPanel p = fresh();
  feed(p);
  for (auto _ : state) p.replace_all();
}

BENCHMARK(BM_PlaceInBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStatusRowAppears)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
