// The clean-up's background read on a large repository: 20,000 commits
// (15,000 on main, each changing one of 500 files), 2,000 local branches
// (half merged, half with one to three own commits forking along main),
// 5,000 remote-only branches on origin (a fifth with a commit of their own),
// 50 stashes and 3 worktrees. Timed: the whole read to its rows, and how
// long a read takes to return after a cancel set at a given moment. The
// repository is made once with git fast-import in a temporary folder
// (QUIBRA_BENCH_KEEP=1 keeps it).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/cancel.h"
#include "core/repo/repository.h"
#include "view/repository_delete_facts.h"

namespace {

namespace fs = std::filesystem;
namespace rd = quibra::view::repository_delete;
using quibra::base::CancellationToken;
using quibra::core::repo::Repository;

constexpr int kMainCommits = 15'000;
constexpr int kBranches = 2'000;
constexpr int kRemoteBranches = 5'000;
constexpr int kStashes = 50;

// A non-zero status ends the program, since timings on a half-built repository would mean nothing.
// abort runs no destructors, so the temporary folder then stays behind.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::abort();
  }
}

// A fast-import data block. The byte count comes first, so the content may itself hold newlines:
// "main 0" becomes "data 6", a newline, "main 0" and a newline.
std::string data(std::string_view bytes) { return fmt::format("data {}\n{}\n", bytes.size(), bytes); }

struct Large {
  fs::path root;
  fs::path repo;
  int commits = 0;

  Large() {
    std::string pattern = (fs::temp_directory_path() / "quibra-cleanup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    repo = root / "repo";
    const fs::path stream_path = root / "stream";
    {
      // The stream lives in its own block so that it is flushed and closed before git reads the
      // file.
      std::ofstream out(stream_path, std::ios::binary);
      int64_t time = 1'600'000'000;
      int mark = 1;
      // Marks and times go up by one per commit. With an empty `from`, fast-import builds on the
      // tip the ref has in this stream, or starts a root commit when the ref is new, as for "main
      // 0".
      auto commit = [&](std::string_view ref, std::string_view message, std::string_view from, std::string_view path,
                        std::string_view content) {
        out << fmt::format("commit {}\nmark :{}\ncommitter B <b@example.com> {} +0000\n", ref, mark++, time++);
        out << data(message);
        if (!from.empty()) out << fmt::format("from {}\n", from);
        out << fmt::format("M 100644 inline {}\n", path) << data(content) << "\n";
        ++commits;
      };
      // Main has to be written first: its commits then take marks 1 to 15000, and the loops below
      // pick marks in that range as their fork points.
      for (int i = 0; i < kMainCommits; ++i)
        commit("refs/heads/main", fmt::format("main {}", i), "", fmt::format("f{:03}", i % 500),
               fmt::format("version {}\n", i));
      for (int b = 0; b < kBranches; ++b) {
        // b = 3 forks at mark 22, the commit "main 21". An even b only sets the ref there, so the
        // branch is merged. An odd b adds 1 + b % 3 commits: 2 for b = 1, 1 for b = 3, 3 for b =
        // 5.
        const int fork = 1 + (b * 7) % kMainCommits;
        const std::string ref = fmt::format("refs/heads/team{}/topic{:04}", b % 20, b);
        if (b % 2 == 0) {
          out << fmt::format("reset {}\nfrom :{}\n\n", ref, fork);
          continue;
        }
        for (int k = 0; k < 1 + b % 3; ++k)
          commit(ref, fmt::format("branch {} work {}", b, k), k == 0 ? fmt::format(":{}", fork) : "",
                 fmt::format("b{:04}/{}", b, k), fmt::format("work {} of {}\n", k, b));
      }
      for (int r = 0; r < kRemoteBranches; ++r) {
        const std::string ref = fmt::format("refs/remotes/origin/r{:04}", r);
        const int at = 1 + (r * 3) % kMainCommits;
        if (r % 5 == 0)
          commit(ref, fmt::format("remote {}", r), fmt::format(":{}", at), fmt::format("r{:04}", r), "remote\n");
        else
          out << fmt::format("reset {}\nfrom :{}\n\n", ref, at);
      }
      // Mark 15000 is the last commit of main, so main and its upstream are level.
      out << fmt::format("reset refs/remotes/origin/main\nfrom :{}\n\n", kMainCommits);
    }
    run(fmt::format("git init -q -b main '{}'", repo.string()));
    // fast-import leaves the index and work tree alone, so the forced checkout fills them. The
    // identity is needed by the stashes, which are commits. The remote comes before the upstream,
    // which git resolves through the remote's fetch refspec; adding it contacts nothing, so the
    // path need not exist.
    run(fmt::format("cd '{}' && git fast-import --quiet < '{}' && git checkout -q -f main && "
                    "git config user.name B && git config user.email b@example.com && "
                    "git remote add origin /nonexistent && git branch -q -u origin/main main",
                    repo.string(), stream_path.string()));
    // Each round changes a tracked file, which plain `git stash` picks up, and the stash leaves
    // the tree clean for the next round.
    for (int s = 0; s < kStashes; ++s)
      run(fmt::format("cd '{}' && echo stash{} >> f{:03} && git stash -q", repo.string(), s, s % 500));
    // Picks branches 1, 3 and 5, which have commits of their own. The team number must follow the
    // same b % 20 as above, or the ref would not exist.
    for (int w = 0; w < 3; ++w)
      run(fmt::format("cd '{}' && git worktree add -q '{}/tree{}' team{}/topic{:04}", repo.string(), root.string(), w,
                      (2 * w + 1) % 20, 2 * w + 1));
    // A stash is stored as two commits, one for the index and one for the work tree.
    commits += kStashes * 2;
  }
  ~Large() {
    if (std::getenv("QUIBRA_BENCH_KEEP") == nullptr) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }
};

// The repository is made on the first call. Both benchmarks first get here through inputs() while
// timing is paused, so making it is not measured.
Large& large() {
  static Large l;
  return l;
}

// `statuses` runs parallel to `worktrees`: a status that cannot be read still adds an empty entry,
// which keeps the positions matched.
rd::FactsInputs inputs() {
  rd::FactsInputs in;
  auto opened = Repository::open(large().repo);
  if (!opened) std::abort();
  in.repo = *opened;
  CancellationToken none;
  in.refs = std::make_shared<const quibra::core::repo::RefSnapshot>(*in.repo->refs(none));
  in.worktrees = *in.repo->worktrees(none);
  for (const auto& w : in.worktrees) {
    auto status = in.repo->status(w.path, 50'000, none);
    in.statuses.emplace_back(status ? std::optional(std::move(*status)) : std::nullopt);
  }
  return in;
}

// A fresh repository handle each time: nothing of an earlier read helps.
void BM_FactsRead(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const rd::FactsInputs in = inputs();
    state.ResumeTiming();
    CancellationToken token;
    const auto facts = rd::delete_facts(in, token);
    benchmark::DoNotOptimize(facts);
    rows = facts->branches.size() + facts->remote_branches.size() + facts->stashes.size() + facts->worktrees.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["commits"] = large().commits;
}
// One read per repetition, five in all, reported as wall time so that waiting counts too.
BENCHMARK(BM_FactsRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The read is cancelled `range(0)` milliseconds after it starts; timed: from
// the cancel to the read's return.
void BM_CancelLatency(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const rd::FactsInputs in = inputs();
    state.ResumeTiming();
    CancellationToken token;
    std::chrono::steady_clock::time_point returned;
    // The thread borrows `in`, `token` and `returned`, so join must come before they are read or
    // go out of scope. The end time is taken before `facts` is destroyed, which keeps that cost
    // out.
    std::thread reader([&] {
      const auto facts = rd::delete_facts(in, token);
      returned = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(facts);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const auto cancelled = std::chrono::steady_clock::now();
    token.cancel();
    reader.join();
    // A read that ended before the cancel counts as 0: one that returns after 900 ms with a cancel
    // at 1500 ms would otherwise give -600.
    const double ms = std::chrono::duration<double, std::milli>(std::max(returned, cancelled) - cancelled).count();
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CancelLatency)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Arg(0)
    ->Arg(20)
    ->Arg(100)
    ->Arg(300)
    ->Arg(600)
    ->Arg(1000)
    ->Arg(1500);

}  // namespace

BENCHMARK_MAIN();
