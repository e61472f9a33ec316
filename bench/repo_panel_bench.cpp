// The Repository tab's refs tree on a large repository: 2,000 local branches
// in 200 folders (half tracking a branch of origin), 2,000 remote branches,
// 50,000 tags shown unfolded, 20 worktrees and a standing for every branch.
// Timed: a refresh (`set_refs`), one worktree status, one standings run, and a
// full rebuild of the rows (a folder toggled) beside them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "view/repo_panel.h"

namespace {

namespace cr = quibra::core::repo;
using quibra::view::repo::Group;
using quibra::view::repo::RepositoryPanel;

// 200 folders of 10 give 2,000 branches, with main added beside them. Worktrees pick branches at a
// stride of 97, so the last index is 19 * 97 = 1,843, and changing these counts must keep that
// inside the list.
constexpr int kFolders = 200;
constexpr int kBranchesPerFolder = 10;
constexpr int kTags = 50'000;
constexpr int kWorktrees = 20;

// Ids spread like real object ids: the engine's id sets hash by the first
// bytes, so counted ids would pile up in them.
cr::ObjectId id_of(uint32_t n) {
  // The additions, odd multiplications and xor-shifts here can all be undone modulo 2^64, so
  // different n give different leading eight bytes. The same n gives the same id each time, which
  // lets a local and a remote branch share a tip.
  uint64_t x = n + 0x9e3779b97f4a7c15ull;
  cr::ObjectId id{};
  for (size_t i = 0; i < id.size(); ++i) {
    // Eight bytes use up one mixed word, so x is mixed again at each multiple of 8. Byte 9, for
    // example, is bits 8 to 15 of the second word.
    if (i % 8 == 0) {
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
      x ^= x >> 31;
    }
    id[i] = static_cast<uint8_t>(x >> (8 * (i % 8)));
  }
  return id;
}

struct Repo {
  cr::RefSnapshot refs;
  std::vector<cr::Worktree> worktrees;
  cr::Standings standings[2];
  cr::WorktreeStatus statuses[2];

  Repo() {
    // The fixed seed repeats the same draws from run to run, so timings compare like data.
    std::mt19937 rng(7);
    refs.main = "main";
    refs.remotes = {{"origin", "https://example.com/big.git"}};
    refs.branches.push_back({"main", id_of(1), cr::Upstream{"origin/main", false, 0, 0, false}, false});
    refs.remote_branches.push_back({"origin", "main", id_of(1)});
    for (int f = 0; f < kFolders; ++f)
      for (int b = 0; b < kBranchesPerFolder; ++b) {
        // n runs from 10 to 2,009, clear of id 1 for main and of the tag ids from 100,000 up.
        const uint32_t n = 10 + static_cast<uint32_t>(f * kBranchesPerFolder + b);
        std::string name = fmt::format("team{:03}/topic-{}", f, b);
        std::optional<cr::Upstream> up;
        // Even n, which is five topics in each folder, track origin with two random counts from 0
        // to 19.
        if (n % 2 == 0) up = cr::Upstream{"origin/" + name, false, static_cast<uint32_t>(rng() % 20), static_cast<uint32_t>(rng() % 20), false};
        refs.branches.push_back({name, id_of(n), up, n % 7 == 0});
        // When n divides by 3 the remote tip differs from the local one: n = 12 gets the id made
        // from 13, while n = 13 keeps its own.
        refs.remote_branches.push_back({"origin", name, id_of(n + (n % 3 == 0 ? 1 : 0))});
      }
    // The worktrees below choose by index, so the order must be settled first. main sorts before
    // the team names and stays at index 0.
    std::sort(refs.branches.begin(), refs.branches.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (int t = 0; t < kTags; ++t)
      refs.tags.push_back({fmt::format("v{}.{}.{}", rng() % 20, rng() % 100, rng() % 50), id_of(100'000 + t)});
    for (int w = 0; w < kWorktrees; ++w) {
      cr::Worktree wt;
      wt.path = fmt::format("/srv/big/wt{}", w);
      wt.name = fmt::format("wt{}", w);
      // Worktree 0 is on main; worktree 1 takes index 97, which is team009/topic-6. The head id
      // comes from the same entry, so name and tip agree.
      wt.head.value = cr::HeadState::OnBranch{refs.branches[static_cast<size_t>(w) * 97].name};
      wt.head_id = refs.branches[static_cast<size_t>(w) * 97].id;
      wt.is_main = w == 0;
      worktrees.push_back(std::move(wt));
    }
    // Two sets over the same branches and tips, with separate draws, so swapping one for the other
    // changes standings but not names.
    for (int s = 0; s < 2; ++s) {
      standings[s].main_tip = id_of(1);
      standings[s].upstream_tip = id_of(1);
      for (const cr::Branch& b : refs.branches) {
        if (b.name == "main") continue;
        cr::Standing st;
        if ((rng() + s) % 2 == 0)
          st.value = cr::Standing::Landed{false, cr::LandedHow::Copies};
        else
          st.value = cr::Standing::Own{rng() % 5};
        // The tip id is stored with the standing, tying the result to the commit it was made for.
        standings[s].branches[b.name] = {b.id, st};
      }
    }
    statuses[0].modified = 3;
    statuses[1].untracked = 0;
  }
};

// Built on the first call and then shared. The benchmarks call it before their loops, so building
// it is not timed.
const Repo& repo() {
  static const Repo r;
  return r;
}

RepositoryPanel loaded_panel() {
  const Repo& r = repo();
  RepositoryPanel panel("/srv/big");
  // Toggled before the refs arrive, so the tag rows are laid out by the same set_refs call.
  panel.toggle_group(Group::Tags);
  panel.set_refs(r.refs, r.worktrees);
  panel.set_standings(r.standings[0]);
  for (const auto& w : r.worktrees) panel.set_status(w.path, r.statuses[0]);
  return panel;
}

void BM_SetRefs(benchmark::State& state) {
  const Repo& r = repo();
  RepositoryPanel panel = loaded_panel();
  for (auto _ : state) {
    // set_refs takes its arguments by move, so fresh copies are needed each time; they are made
    // while the clock is stopped.
    state.PauseTiming();
    cr::RefSnapshot refs = r.refs;
    std::vector<cr::Worktree> worktrees = r.worktrees;
    state.ResumeTiming();
    benchmark::DoNotOptimize(panel.set_refs(std::move(refs), std::move(worktrees)));
  }
  state.counters["rows"] = static_cast<double>(panel.ref_rows.size());
}

void BM_SetStatus(benchmark::State& state) {
  const Repo& r = repo();
  RepositoryPanel panel = loaded_panel();
  size_t i = 0;
  for (auto _ : state) {
    // One round gives all 20 worktrees the same status, and the next round gives them the other.
    // Calls 0 to 19 repeat what loaded_panel set; from call 20 on the second status arrives.
    panel.set_status(r.worktrees[i % kWorktrees].path, r.statuses[(i / kWorktrees) % 2]);
    ++i;
  }
}

void BM_SetStandings(benchmark::State& state) {
  const Repo& r = repo();
  RepositoryPanel panel = loaded_panel();
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The increment comes first, so the first run brings set 1, not the set 0 that loaded_panel
    // installed.
    cr::Standings next = r.standings[++i % 2];
    state.ResumeTiming();
    panel.set_standings(std::move(next));
  }
}

void BM_FullRebuild(benchmark::State& state) {
  RepositoryPanel panel = loaded_panel();
  // Each pass flips the same folder, so folding and unfolding alternate, and the row count is the
  // one the last flip left.
  for (auto _ : state) panel.toggle_folder("team100/");
  state.counters["rows"] = static_cast<double>(panel.ref_rows.size());
}

BENCHMARK(BM_SetRefs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStandings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
