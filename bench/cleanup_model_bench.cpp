// The clean-up dialog's model on a large repository: 10,000 branches (half
// in folders three deep), 50,000 remote branches on 3 remotes, 200 stashes
// and 30 worktrees. Building it, one tick, a preset, and its row list built
// afresh and taken from the cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "view/repository_delete.h"

namespace {

namespace rd = quibra::view::repository_delete;

struct Rows {
  std::vector<rd::DeleteBranch> branches;
  std::vector<rd::DeleteWorktree> worktrees;
  std::vector<rd::DeleteRemoteBranch> remotes;
  std::vector<rd::DeleteStash> stashes;
};

const Rows& large_repository() {
  static const Rows rows = [] {
    Rows r;
    for (size_t i = 0; i < 10'000; ++i) {
      rd::DeleteBranch b;
      b.name = i % 2 == 0 ? "team" + std::to_string(i % 13) + "/area" + std::to_string(i % 7) + "/topic" +
                                std::to_string(i)
                          : (i % 5 == 1 ? "feature-" : "fix-") + std::to_string(i);
      b.merged = i % 3 == 0;
      b.is_main = i == 1;
      if (b.is_main) b.name = "main";
      if (i % 11 == 0) b.upstream = rd::UpstreamMark::of("origin/" + b.name, true);
      b.outside = b.merged ? 0 : i % 40;
      b.tip[0] = static_cast<uint8_t>(i);
      r.branches.push_back(std::move(b));
    }
    for (size_t i = 0; i < 30; ++i) {
      rd::DeleteWorktree t;
      t.path = "/work/trees/tree" + std::to_string(i);
      t.name = "tree" + std::to_string(i);
      t.branch = r.branches[i * 300 + 2].name;
      t.state = i == 0 ? rd::WorktreeState::Main : static_cast<rd::WorktreeState>(1 + i % 3);
      r.worktrees.push_back(std::move(t));
    }
    const char* remotes[] = {"origin", "upstream", "fork"};
    for (size_t i = 0; i < 50'000; ++i) {
      rd::DeleteRemoteBranch b;
      b.remote = remotes[i % 3];
      b.name = i % 4 == 0 ? "feature/f" + std::to_string(i) : "r" + std::to_string(i);
      b.is_trunk = i < 3;
      if (b.is_trunk) b.name = "main";
      b.merged = i % 5 == 0;
      r.remotes.push_back(std::move(b));
    }
    for (size_t i = 0; i < 200; ++i) {
      rd::DeleteStash s;
      s.index = 199 - i;
      s.id[0] = static_cast<uint8_t>(i);
      s.id[1] = static_cast<uint8_t>(i >> 8);
      s.message = "WIP on feature-" + std::to_string(i);
      s.taken_on = r.branches[i * 7].name;
      r.stashes.push_back(std::move(s));
    }
    return r;
  }();
  return rows;
}

rd::DeleteDialog build() {
  const Rows& r = large_repository();
  return rd::DeleteDialog::make(r.branches, r.worktrees, {}, true)
      .with_remote_branches(r.remotes)
      .with_stashes(r.stashes);
}

rd::DeleteDialog with_remotes_open(std::string_view filter) {
  rd::DeleteDialog d = build();
  d.toggle_collapsed("/remotes");
  // Every remote and remote folder open: all 60,000 rows are listed.
  for (const char* remote : {"/remotes/origin", "/remotes/upstream", "/remotes/fork"}) {
    d.toggle_collapsed(remote);
    d.toggle_collapsed(std::string(remote) + "/feature");
  }
  d.set_filter(filter);
  return d;
}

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
