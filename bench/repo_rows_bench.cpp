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

#include "view/repo_panel.h"

namespace {

namespace cr = quibra::core::repo;
using quibra::view::repo::RepositoryPanel;

constexpr uint32_t kCommits = 200'000;
constexpr size_t kBatch = 400;

cr::ObjectId id_of(uint32_t n) {
  uint64_t x = n + 0x9e3779b97f4a7c15ull;
  cr::ObjectId id{};
  for (size_t i = 0; i < id.size(); ++i) {
    if (i % 8 == 0) {
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
      x ^= x >> 31;
    }
    id[i] = static_cast<uint8_t>(x >> (8 * (i % 8)));
  }
  return id;
}

// Newest first. Main-line commit m is number 2m; every 20th merges side
// commit 2m+1, whose parent is the main commit below.
struct Walk {
  std::vector<cr::CommitInfo> commits;
  cr::RefSnapshot refs;
  std::vector<cr::Worktree> worktrees;

  Walk() {
    const uint32_t mains = kCommits * 20 / 21;
    for (uint32_t m = 0; m < mains && commits.size() < kCommits; ++m) {
      cr::CommitInfo c;
      c.id = id_of(2 * m);
      c.summary = fmt::format("change {}", m);
      if (m + 1 < mains) c.parents.push_back(id_of(2 * m + 2));
      const bool merge = m % 20 == 0 && m + 1 < mains;
      if (merge) c.parents.push_back(id_of(2 * m + 1));
      commits.push_back(c);
      if (merge) {
        cr::CommitInfo side;
        side.id = id_of(2 * m + 1);
        side.summary = fmt::format("side {}", m);
        side.parents.push_back(id_of(2 * m + 2));
        commits.push_back(side);
      }
      if (m % 100 == 0) refs.branches.push_back({fmt::format("release/{}", m), id_of(2 * m), {}, false});
    }
    refs.main = "main";
    refs.branches.push_back({"main", id_of(0), {}, false});
    std::sort(refs.branches.begin(), refs.branches.end(), [](auto& a, auto& b) { return a.name < b.name; });
    cr::Worktree w;
    w.path = "/srv/big";
    w.name = "big";
    w.head.value = cr::HeadState::OnBranch{"main"};
    w.head_id = id_of(0);
    w.is_main = true;
    worktrees.push_back(w);
  }
};

const Walk& walk() {
  static const Walk w;
  return w;
}

RepositoryPanel fresh() {
  RepositoryPanel p("/srv/big");
  p.set_refs(walk().refs, walk().worktrees);
  return p;
}

void feed(RepositoryPanel& p) {
  const auto& commits = walk().commits;
  for (size_t at = 0; at < commits.size(); at += kBatch) {
    cr::WalkBatch b;
    b.commits.assign(commits.begin() + static_cast<long>(at),
                     commits.begin() + static_cast<long>(std::min(commits.size(), at + kBatch)));
    b.done = at + kBatch >= commits.size();
    p.apply_batch(p.generation, std::move(b));
  }
}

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
