// The clean-up dialog's model on a large repository: 10,000 branches (half
// in folders three deep), 50,000 remote branches on 3 remotes, 200 stashes
// and 30 worktrees. Building it, one tick, a preset, and its row list built
// afresh and taken from the cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/cleanup_model.h"

namespace {


using namespace quibra::bench_support::cleanup;

void BM_Make(benchmark::State& state) {
  const Rows& r = large_repository();
  for (auto _ : state) {
    // The copies of the rows are what the opener hands over; they are not timed.
    state.PauseTiming();
    auto branches = r.branches;
    auto worktrees = r.worktrees;
    auto remotes = r.remotes;
    auto stashes = r.stashes;
    state.ResumeTiming();
    auto d = rd::DeleteDialog::make(std::move(branches), std::move(worktrees), {}, true)
                 .with_remote_branches(std::move(remotes))
                 .with_stashes(std::move(stashes));
    benchmark::DoNotOptimize(d.revision);
  }
}
BENCHMARK(BM_Make)->Unit(benchmark::kMillisecond);

void BM_ToggleBranch(benchmark::State& state) {
  rd::DeleteDialog d = build();
  const std::string name = d.branches[5000].name;
  for (auto _ : state) {
    d.toggle_branch(name);
    benchmark::DoNotOptimize(d.revision);
  }
}
BENCHMARK(BM_ToggleBranch)->Unit(benchmark::kMicrosecond);

void BM_SelectMerged(benchmark::State& state) {
  rd::DeleteDialog d = build();
  for (auto _ : state) {
    d.select_merged();
    benchmark::DoNotOptimize(d.revision);
  }
}
BENCHMARK(BM_SelectMerged)->Unit(benchmark::kMillisecond);

void BM_RowsRebuilt(benchmark::State& state, const char* filter) {
  const rd::DeleteDialog d = with_remotes_open(filter);
  size_t rows = 0;
  for (auto _ : state) {
    auto list = d.rows_rebuilt(false);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_RowsRebuilt, no_filter, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsRebuilt, feat, "feat")->Unit(benchmark::kMillisecond);

void BM_RowsCached(benchmark::State& state, const char* filter) {
  const rd::DeleteDialog d = with_remotes_open(filter);
  benchmark::DoNotOptimize(d.rows().size());
  for (auto _ : state) benchmark::DoNotOptimize(d.rows().data());
}
BENCHMARK_CAPTURE(BM_RowsCached, no_filter, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RowsCached, feat, "feat")->Unit(benchmark::kMicrosecond);

// What the dialog computes on every frame once much is ticked: 5,000
// branches (every other with a deletable upstream on origin) and 2,000
// remote branches of origin.
void BM_PlanAndSummary(benchmark::State& state) {
  std::vector<rd::DeleteBranch> branches;
  for (size_t i = 0; i < 5'000; ++i) {
    rd::DeleteBranch b;
    b.name = (i % 2 == 0 ? "team/topic-" : "fix-") + std::to_string(i);
    b.merged = i % 3 == 0;
    b.git_would_delete = i % 3 == 0;
    b.outside = b.merged ? 0 : 4;
    b.tip[0] = static_cast<uint8_t>(i);
    if (i % 2 == 0) {
      b.upstream = rd::UpstreamMark::of("origin/" + b.name, false);
      b.upstream_tip = b.tip;
    }
    branches.push_back(std::move(b));
  }
  std::vector<rd::DeleteRemoteBranch> remotes;
  for (size_t i = 0; i < 2'000; ++i) {
    rd::DeleteRemoteBranch r;
    r.remote = "origin";
    r.name = "r/" + std::to_string(i);
    r.outside = i % 4;
    r.merged = r.outside == 0;
    remotes.push_back(std::move(r));
  }
  rd::DeleteDialog d =
      rd::DeleteDialog::make(std::move(branches), {}, {}, false).with_remote_branches(std::move(remotes));
  d.select_none();
  for (const auto& b : d.branches) d.toggle_branch(b.name);
  for (const auto& r : d.remote_branches) d.toggle_remote(r.remote, r.name);
  d.set_also_origin(true);
  for (auto _ : state) {
    auto plan = d.plan(100);
    auto summary = d.summary();
    benchmark::DoNotOptimize(plan.data());
    benchmark::DoNotOptimize(summary.ready);
  }
  state.counters["lines"] = static_cast<double>(d.plan(100).size());
  state.counters["ticked"] = static_cast<double>(d.ticked_branches.size() + d.ticked_remotes.size());
}
BENCHMARK(BM_PlanAndSummary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
