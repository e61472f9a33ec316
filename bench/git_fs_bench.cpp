// Listing every entry of a revision recursively with sizes, as
// `git ls-tree -r -l` does: open the provider, then walk its listings.
// QUIBRA_BENCH_REPO names the repository (bench/git_fs.sh makes one).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/vfs/git_fs.h"

namespace {

using quibra::core::vfs::EntryKind;
using quibra::core::vfs::git::GitFs;

size_t walk(const GitFs& g, const std::filesystem::path& path) {
  size_t n = 0;
  auto listing = g.read_dir(path);
  if (!listing) std::abort();
  for (auto& e : *listing) {
    if (!e) std::abort();
    ++n;
    if (e->metadata.kind == EntryKind::Folder) n += walk(g, e->path);
  }
  return n;
}

void BM_GitListAll(benchmark::State& state) {
  const char* repo = std::getenv("QUIBRA_BENCH_REPO");
  if (repo == nullptr) {
    state.SkipWithError("set QUIBRA_BENCH_REPO");
    return;
  }
  const char* rev = std::getenv("QUIBRA_BENCH_REV");
  size_t entries = 0;
  for (auto _ : state) {
    auto g = GitFs::open(repo, rev != nullptr ? rev : "HEAD");
    if (!g) {
      state.SkipWithError(g.error().message.c_str());
      return;
    }
    entries = walk(**g, "/");
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_GitListAll)->Unit(benchmark::kMillisecond);

// Only opening: resolving the revision into a reading, nothing listed.
void BM_GitOpen(benchmark::State& state) {
  const char* repo = std::getenv("QUIBRA_BENCH_REPO");
  if (repo == nullptr) {
    state.SkipWithError("set QUIBRA_BENCH_REPO");
    return;
  }
  for (auto _ : state) {
    auto g = GitFs::open(repo, "HEAD");
    if (!g) {
      state.SkipWithError(g.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_GitOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
