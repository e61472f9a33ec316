// Single-file splices of live refresh on large sessions: a created, removed
// and renamed file, each right after a publish, so every splice pays the
// copy-on-write of the shared model. The figure that counts is the median
// splice (`median_us`); the iteration time is the same splices' mean.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/session/run.h"

namespace {

using namespace quibra::core;
namespace run = coordinator::run;
using model::FileId;
using model::FolderId;
using model::kLeft;
using Path = std::filesystem::path;

constexpr uint32_t kPerFolder = 100;

// `files` files a side in folders of 100, the same names on both sides,
// paired and ready, with the tables the first scan leaves.
struct Ready {
  run::Built built = run::SessionCoordinator::for_test();
  run::Coordinator& c = built.coordinator;
  uint32_t folders = 0;

  explicit Ready(uint32_t files) {
    folders = files / kPerFolder;
    std::array<model::SessionSide, 2> sides;
    for (auto& side : sides) {
      model::FolderStat root;
      root.name = "root";
      root.total_size = 0;
      side.folders.push_back(root);
      for (uint32_t d = 0; d < folders; ++d) {
        model::FolderStat f;
        f.id = FolderId(d + 1);
        f.parent = FolderId(0);
        f.name = fmt::format("folder{:06}", d);
        f.total_size = 0;
        for (uint32_t i = 0; i < kPerFolder; ++i) {
          model::FileStat file;
          file.id = FileId(static_cast<uint32_t>(side.files.size()));
          file.parent = f.id;
          file.name = fmt::format("file{:06}.txt", i * 2);
          file.size = 1000 + i;
          *f.total_size += *file.size;
          f.files.push_back(file.id);
          side.files.push_back(std::move(file));
        }
        *side.folders.mut(0).total_size += *f.total_size;
        side.folders.mut(0).folders.push_back(f.id);
        side.folders.push_back(std::move(f));
      }
    }
    model::FolderAlign root;
    root.sides = {FolderId(0), FolderId(0)};
    model::Session session = align::pair_sides_filtered(std::move(sides), std::move(root), {}, std::nullopt).first;
    align::SessionStatuses statuses = align::compute_statuses_with_overrides(session, {});
    auto built_roll = coordinator::aligned::build_aligned_roll(session, statuses);
    session.roll = std::move(built_roll.roll);
    c.rows = std::move(built_roll.index);
    c.roots = {"/l", "/r"};
    for (size_t s = 0; s < 2; ++s) {
      const model::SessionSide& side = session.sides[s];
      for (size_t f = 0; f < side.folders.size(); ++f) {
        const model::FolderStat& stat = side.folders[f];
        c.folder_paths[s].push_back(stat.parent ? c.folder_paths[s][stat.parent->index()] / stat.name : c.roots[s]);
        c.folder_ids_by_path[s].emplace(c.folder_paths[s].bytes(f), FolderId(static_cast<uint32_t>(f)));
      }
      for (size_t f = 0; f < side.files.size(); ++f) {
        const model::FileStat& stat = side.files[f];
        c.file_paths[s].push_back(c.folder_paths[s][stat.parent->index()] / stat.name);
        c.file_ids_by_path[s].emplace(c.file_paths[s].bytes(f), FileId(static_cast<uint32_t>(f)));
      }
    }
    c.rearguard.built = true;
    c.load = coordinator::snapshot::LoadProgress{coordinator::snapshot::LoadProgress::Ready{
        std::make_shared<const model::Session>(std::move(session)),
        std::make_shared<const align::SessionStatuses>(std::move(statuses))}};
  }
};

enum class Op { Create, Remove, Rename };

void run_splices(benchmark::State& state, Op op) {
  Ready ready(static_cast<uint32_t>(state.range(0)));
  run::Coordinator& c = ready.c;
  std::vector<double> times;
  uint32_t n = 0;
  for (auto _ : state) {
    c.publish();
    // Spread over the folders; each file at most once.
    const uint32_t folder = 1 + (n * 7919) % ready.folders;
    const uint32_t slot = (n / ready.folders) % kPerFolder;
    const Path dir = c.folder_paths[0][folder];
    const FileId existing((folder - 1) * kPerFolder + slot);
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    switch (op) {
      case Op::Create: {
        vfs::VfsMetadata meta;
        meta.size = 123;
        const std::string name = fmt::format("file{:06}.txt", slot * 2 + 1);
        done = c.splice_file_created(kLeft, FolderId(folder), name, dir / name, meta);
        break;
      }
      case Op::Remove:
        done = c.splice_file_removed(kLeft, existing);
        break;
      case Op::Rename: {
        const std::string name = fmt::format("file{:06}.txt", slot * 2 + 1);
        done = c.splice_file_renamed(kLeft, existing, name, dir / name);
        break;
      }
    }
    const auto end = std::chrono::steady_clock::now();
    if (!done) {
      state.SkipWithError("a splice was refused");
      break;
    }
    const double secs = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(secs);
    times.push_back(secs);
    ++n;
  }
  if (times.empty()) return;
  std::ranges::sort(times);
  state.counters["median_us"] = times[times.size() / 2] * 1e6;
  state.counters["p90_us"] = times[times.size() * 9 / 10] * 1e6;
}

void BM_SpliceFileCreated(benchmark::State& state) { run_splices(state, Op::Create); }
void BM_SpliceFileRemoved(benchmark::State& state) { run_splices(state, Op::Remove); }
void BM_SpliceFileRenamed(benchmark::State& state) { run_splices(state, Op::Rename); }

// 2,000 splices each: fewer than the files of the smaller session, so no file
// is spliced twice. The 1,000-file session, the base of the growth bound,
// takes 1,000: each of its files once.
#define QUIBRA_SPLICE_BENCH(fn)                                                                          \
  BENCHMARK(fn)->Arg(1'000)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);          \
  BENCHMARK(fn)->Arg(10'000)->Arg(100'000)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond)
QUIBRA_SPLICE_BENCH(BM_SpliceFileCreated);
QUIBRA_SPLICE_BENCH(BM_SpliceFileRemoved);
QUIBRA_SPLICE_BENCH(BM_SpliceFileRenamed);

}  // namespace

BENCHMARK_MAIN();
