// Folder watching: setting up a recursive watch of a large tree, the time
// from a change to its event, and the cost of an event as the number of
// watched folders grows. bench/watch.sh runs it on its generated tree
// (QUIBRA_WATCH_TREE) and times inotifywait on the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "base/channel.h"
#include "core/vfs/fswatch.h"
#include "core/vfs/local_fs.h"

namespace {

namespace fs = std::filesystem;
using quibra::core::FsEvent;
using quibra::core::FsEventKind;
using quibra::core::SideId;
using quibra::core::fswatch::FolderWatcher;
using quibra::core::fswatch::WatchResult;

fs::path tree() {
  const char* t = std::getenv("QUIBRA_WATCH_TREE");
  return t ? fs::path(t) : fs::path();
}

double process_cpu_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void touch(const fs::path& p) {
  if (::utimensat(AT_FDCWD, p.c_str(), nullptr, 0) != 0) std::abort();
}

// Time of one recursive watch of the whole tree, to its return.
void BM_WatchSetUp(benchmark::State& state) {
  fs::path root = tree();
  if (root.empty()) return state.SkipWithError("QUIBRA_WATCH_TREE is not set");
  for (auto _ : state) {
    auto w = FolderWatcher::create([](const WatchResult&) {});
    if (!w || !w->watch(root, true)) return state.SkipWithError("cannot watch the tree");
    state.PauseTiming();
    w = FolderWatcher::create([](const WatchResult&) {});  // the drop is not timed
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WatchSetUp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// `touch` of a file five levels down to its event on the watch's channel.
void BM_TouchToEvent(benchmark::State& state) {
  fs::path root = tree();
  if (root.empty()) return state.SkipWithError("QUIBRA_WATCH_TREE is not set");
  fs::path file = root / "d0/d0/d0/d0/f0";
  quibra::core::vfs::LocalFs local;
  auto [tx, rx] = quibra::base::unbounded<FsEvent>();
  auto guard = local.watch(root, SideId{0}, tx);
  if (!guard) return state.SkipWithError("cannot watch the tree");
  for (auto _ : state) {
    touch(file);
    for (;;) {
      auto e = rx.recv();
      if (!e) return state.SkipWithError("the channel closed");
      if (e->path == file) break;
    }
  }
}
BENCHMARK(BM_TouchToEvent)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);

// The cost of one event, its system call included, with `range(0)` folders
// watched: x0..xN/y0..yN, the changes in x0/y0 at the same depth for every N.
// The trees are made once per run: the benchmark is called several times
// while it settles on an iteration count.
struct CostTree {
  explicit CostTree(int side) {
    root = fs::temp_directory_path() / ("quibra-watch-cost-" + std::to_string(::getpid()) + "-" + std::to_string(side));
    for (int x = 0; x < side; ++x)
      for (int y = 0; y < side; ++y) fs::create_directories(root / ("x" + std::to_string(x)) / ("y" + std::to_string(y)));
    for (const auto& f : files()) ::close(::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  ~CostTree() { fs::remove_all(root); }
  // Two files touched in turn: inotify folds an event into an identical one
  // still queued, so one file touched twice could give one event.
  std::array<fs::path, 2> files() const { return {root / "x0/y0/f", root / "x0/y0/g"}; }
  fs::path root;
};

void BM_EventCost(benchmark::State& state) {
  static CostTree small(10), large(100);
  const CostTree& tree = state.range(0) == 100 ? small : large;
  auto files = tree.files();
  constexpr int kEvents = 1000;
  quibra::core::vfs::LocalFs local;
  auto [tx, rx] = quibra::base::unbounded<FsEvent>();
  auto guard = local.watch(tree.root, SideId{0}, tx);
  if (!guard) return state.SkipWithError("cannot watch the tree");
  double cpu0 = process_cpu_us();
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) touch(files[i % 2]);
    for (int got = 0; got < kEvents;) {
      auto e = rx.recv();
      if (!e) return state.SkipWithError("the channel closed");
      got += e->kind == FsEventKind::Modified;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  // The reader thread's work counts too: CPU time of the whole process.
  state.counters["cpu_us_per_event"] = (process_cpu_us() - cpu0) / static_cast<double>(state.iterations() * kEvents);
}
BENCHMARK(BM_EventCost)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
