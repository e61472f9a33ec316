// Branch standings on a long history: 100,000 commits on main, each changing
// one of 1,000 files, then 200 branches of five own commits each forking near
// the tip; the work of every other branch is cherry-picked into main. Timed:
// the first run on a freshly opened repository (memo empty) and a run on a
// repository whose memo is warm. Also the line diff of a patch id at its edit
// limit on a 1 MiB pair. The repository is made once with git fast-import in
// a temporary folder (QUIBRA_BENCH_KEEP=1 keeps it).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "base/cancel.h"
#include "base/diff.h"
#include "core/repo/changes.h"
#include "core/repo/repository.h"
#include "core/repo/standings.h"

namespace {

namespace fs = std::filesystem;
using quibra::base::CancellationToken;
using quibra::core::repo::Repository;
using quibra::core::repo::Standing;

constexpr int kMainCommits = 100'000;
constexpr int kBranches = 200;
constexpr int kOwnCommits = 5;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::abort();
  }
}

std::string data(std::string_view bytes) { return fmt::format("data {}\n{}\n", bytes.size(), bytes); }

struct History {
  fs::path root;
  fs::path repo;

  History() {
    std::string pattern = (fs::temp_directory_path() / "quibra-standings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    repo = root / "repo";
    const fs::path stream_path = root / "stream";
    {
      std::ofstream out(stream_path, std::ios::binary);
      int64_t time = 1'600'000'000;
      auto commit = [&](std::string_view ref, int mark, std::string_view message, std::string_view from,
                        std::string_view path, std::string_view content) {
        out << fmt::format("commit {}\nmark :{}\ncommitter B <b@example.com> {} +0000\n", ref, mark, time++);
        out << data(message);
        if (!from.empty()) out << fmt::format("from {}\n", from);
        out << fmt::format("M 100644 inline {}\n", path) << data(content) << "\n";
      };
      for (int i = 0; i < kMainCommits; ++i)
        commit("refs/heads/main", i + 1, fmt::format("main {}", i), "", fmt::format("f{:03}", i % 1000),
               fmt::format("version {}\n", i));
      int mark = kMainCommits + 1;
      auto own_file = [](int b, int k) { return fmt::format("b{:03}/{}", b, k); };
      auto own_text = [](int b, int k) { return fmt::format("work {} of branch {}\nsecond line\n", k, b); };
      for (int b = 0; b < kBranches; ++b) {
        const int fork = kMainCommits - 1000 + 4 * b;  // a mark on main
        for (int k = 0; k < kOwnCommits; ++k)
          commit(fmt::format("refs/heads/b{:03}", b), mark++, fmt::format("branch {} work {}", b, k),
                 k == 0 ? fmt::format(":{}", fork) : "", own_file(b, k), own_text(b, k));
      }
      for (int b = 0; b < kBranches; b += 2)
        for (int k = 0; k < kOwnCommits; ++k)
          commit("refs/heads/main", mark++, fmt::format("copy of branch {} work {}", b, k), "", own_file(b, k),
                 own_text(b, k));
    }
    run(fmt::format("git init -q -b main '{}' && cd '{}' && git fast-import --quiet < '{}' && git reset -q --hard main",
                    repo.string(), repo.string(), stream_path.string()));
    fs::remove(stream_path);
  }
  ~History() {
    if (std::getenv("QUIBRA_BENCH_KEEP") == nullptr) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }
};

const History& history() {
  static History h;
  return h;
}

std::shared_ptr<const Repository> open(const fs::path& path) {
  auto r = Repository::open(path);
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    std::abort();
  }
  return *r;
}

void count(benchmark::State& state, const quibra::core::repo::Standings& s, uint32_t used) {
  int landed = 0, own = 0, unknown = 0;
  for (const auto& [name, entry] : s.branches) {
    if (std::holds_alternative<Standing::Landed>(entry.second.value)) ++landed;
    if (std::holds_alternative<Standing::Own>(entry.second.value)) ++own;
    if (std::holds_alternative<Standing::Unknown>(entry.second.value)) ++unknown;
  }
  state.counters["landed"] = landed;
  state.counters["own"] = own;
  state.counters["unknown"] = unknown;
  state.counters["reads"] = used;
}

void BM_StandingsFirstRun(benchmark::State& state) {
  const History& h = history();
  CancellationToken cancel;
  for (auto _ : state) {
    state.PauseTiming();
    auto repo = open(h.repo);
    auto snapshot = repo->refs(cancel);
    if (!snapshot) std::abort();
    state.ResumeTiming();
    auto [s, used] = repo->standings_within(*snapshot, quibra::core::repo::kStandingReads, cancel);
    state.PauseTiming();
    count(state, s, used);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StandingsFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StandingsWarm(benchmark::State& state) {
  const History& h = history();
  CancellationToken cancel;
  auto repo = open(h.repo);
  auto snapshot = repo->refs(cancel);
  if (!snapshot) std::abort();
  repo->standings(*snapshot, cancel);
  std::pair<quibra::core::repo::Standings, uint32_t> last;
  for (auto _ : state) {
    last = repo->standings_within(*snapshot, quibra::core::repo::kStandingReads, cancel);
    benchmark::DoNotOptimize(last);
  }
  count(state, last.first, last.second);
}
BENCHMARK(BM_StandingsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The line diff a patch id runs per file, on a 1 MiB pair of short lines
// that needs just the edit limit's edits (arg 0) or one replaced line more,
// so that the search runs to its bound and gives up (arg 1).
void BM_PatchDiffAtTheEditLimit(benchmark::State& state) {
  namespace diff = quibra::base::diff;
  const uint64_t replaced = quibra::core::repo::kMaxLineEdits / 2 + static_cast<uint64_t>(state.range(0));
  std::string a, b;
  const uint64_t lines = (uint64_t{1} << 20) / 8;
  const uint64_t every = lines / replaced;
  for (uint64_t i = 0; i < lines; ++i) {
    a += fmt::format("{:07x}\n", i % 4);  // few distinct lines: long snakes for the search
    b += i % every == every / 2 && i / every < replaced ? fmt::format("{:07x}\n", 100 + i) : fmt::format("{:07x}\n", i % 4);
  }
  diff::DiffOptions options;
  options.max_edits = quibra::core::repo::kMaxLineEdits;
  bool hit = false;
  for (auto _ : state) {
    auto r = diff::diff_lines(a, b, options);
    hit = r.limit_hit;
    benchmark::DoNotOptimize(r);
  }
  state.counters["limit_hit"] = hit;
  state.counters["bytes"] = static_cast<double>(a.size());
}
BENCHMARK(BM_PatchDiffAtTheEditLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
