// Listing every entry of a revision recursively with sizes, as
// `git ls-tree -r -l` does: open the provider, then walk its listings.
// QUIBRA_BENCH_REPO names the repository (bench/git_fs.sh makes one).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/compare/scan.h"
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

// As a comparison lists a side: open, then the scan's listing, folders of a
// level listed in parallel on the pool, nothing hashed.
void BM_GitScan(benchmark::State& state) {
  const char* repo = std::getenv("QUIBRA_BENCH_REPO");
  if (repo == nullptr) {
    state.SkipWithError("set QUIBRA_BENCH_REPO");
    return;
  }
  size_t files = 0;
  for (auto _ : state) {
    auto g = GitFs::open(repo, "HEAD");
    if (!g) {
      state.SkipWithError(g.error().message.c_str());
      return;
    }
    auto side = quibra::core::scan::scan_root_vfs(*g, "/", quibra::core::filter::FileFilter::shared_empty(), nullptr);
    if (!side || !side->errors.empty()) std::abort();
    files = side->files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_GitScan)->Unit(benchmark::kMillisecond)->UseRealTime();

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
