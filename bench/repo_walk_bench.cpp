// The history walker on the repository that bench/repo_history.sh makes
// (named by QUIBRA_WALK_REPO): its first batch of 400, and the whole history
// in requests of 400 as the Repository tab asks for it.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/cancel.h"
#include "core/repo/repository.h"
#include "core/repo/walk.h"

namespace {

using namespace quibra::core::repo;

// Shared by the walker's wake callback and the waiting benchmark. wakes is a count guarded by the
// mutex, so a wake that comes before the wait begins is still noticed.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  int wakes = 0;
};

struct Subject {
  std::shared_ptr<const Repository> repo;
  WalkSpec spec;
};

// Looked up once, and a null result is kept too: no variable, a repository that does not open, or
// refs that cannot be read. The walk starts from local branch tips only. The object is kept until
// the process ends.
const Subject* subject() {
  static const Subject* s = []() -> const Subject* {
    const char* path = std::getenv("QUIBRA_WALK_REPO");
    if (path == nullptr) return nullptr;
    auto repo = Repository::open(path);
    if (!repo) return nullptr;
    auto refs = (*repo)->refs(quibra::base::CancellationToken());
    if (!refs) return nullptr;
    auto* out = new Subject{*repo, {}};
    for (const auto& b : refs->branches) out->spec.tips.push_back(b.id);
    return out;
  }();
  return s;
}

// Waits for the next batch; none after a minute.
std::optional<WalkBatch> next_batch(Walker& walker, Signal& signal, int& seen) {
  for (;;) {
    // Taking comes before waiting, so a batch already there is returned at once. Only the front
    // one is handed on, which is why the callers ask for one batch at a time.
    auto batches = walker.take();
    if (!batches.empty()) return std::move(batches.front());
    std::unique_lock lock(signal.mutex);
    // If a wake lands between take and the lock, wakes is 1 while seen is 0, so the wait ends at
    // once and take is tried again.
    if (!signal.changed.wait_for(lock, std::chrono::minutes(1), [&] { return signal.wakes != seen; }))
      return std::nullopt;
    seen = signal.wakes;
  }
}

Walker::Wake wake_of(const std::shared_ptr<Signal>& signal) {
  // The callback holds its own share of the signal, so the signal lives as long as any copy of the
  // callback.
  return [signal] {
    std::lock_guard lock(signal->mutex);
    ++signal->wakes;
    signal->changed.notify_all();
  };
}

void BM_WalkFirstBatch(benchmark::State& state) {
  const Subject* s = subject();
  if (s == nullptr) return state.SkipWithError("set QUIBRA_WALK_REPO to a repository");
  size_t commits = 0;
  for (auto _ : state) {
    auto signal = std::make_shared<Signal>();
    int seen = 0;
    // Making the walker is part of the timed work.
    Walker walker = s->repo->walker(s->spec, wake_of(signal));
    walker.request(400);
    auto batch = next_batch(walker, *signal, seen);
    // An empty result means a minute passed without a wake.
    if (!batch || batch->error) return state.SkipWithError("the walk failed");
    commits = batch->commits.size();
  }
  state.counters["commits"] = double(commits);
}
// One walk per repetition gives seven separate samples. Real time is used because the thread
// sleeps while it waits, which CPU time would leave out.
BENCHMARK(BM_WalkFirstBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

void BM_WalkWholeHistory(benchmark::State& state) {
  const Subject* s = subject();
  if (s == nullptr) return state.SkipWithError("set QUIBRA_WALK_REPO to a repository");
  size_t commits = 0;
  for (auto _ : state) {
    auto signal = std::make_shared<Signal>();
    int seen = 0;
    Walker walker = s->repo->walker(s->spec, wake_of(signal));
    commits = 0;
    for (;;) {
      walker.request(400);
      auto batch = next_batch(walker, *signal, seen);
      if (!batch || batch->error) return state.SkipWithError("the walk failed");
      // Added before done is tested, so commits in the last batch are counted.
      commits += batch->commits.size();
      if (batch->done) break;
    }
  }
  state.counters["commits"] = double(commits);
}
BENCHMARK(BM_WalkWholeHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

}  // namespace

BENCHMARK_MAIN();
