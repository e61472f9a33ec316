// The name-column widths of a Repository tab over a 200,000-row history:
// what a frame spends keeping its two width caches after a names refresh
// that starts no new walk, and after a status change that rebuilds the
// working-copy rows, beside a full re-measure of every history row. The
// texts are shaped by the toolkit as in the window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/repo_history_walk.h"
#include "toolkit/text.h"
#include "ui/repository/repository_pan.h"

namespace {

namespace cr = quibra::core::repo;
namespace rp = quibra::ui::repository_pan;
using namespace quibra::bench_repo_history;

struct Widths {
  quibra::toolkit::TextSystem text;
  rp::TreeRowMetrics tree;
  rp::HistoryRowMetrics history;
  rp::TreeWidthCache tree_cache;
  rp::HistoryWidthCache history_cache;
  RepositoryPanel panel = fresh();

  Widths() {
    auto plain = std::make_shared<const std::string>("");
    auto mono = std::make_shared<const std::string>("monospace");
    const auto face = [&](const std::shared_ptr<const std::string>& f, float size) {
      return rp::Face{f, &text, size};
    };
    tree = {face(plain, 12.5f), face(plain, 11), face(plain, 10.5f), face(mono, 12.5f), face(mono, 10.5f), 4, 1};
    history = {face(plain, 12.5f), face(mono, 10.5f), 1};
    feed(panel);
    frame(1);
  }
  // The caches' part of one frame.
  float frame(std::uint64_t inputs) {
    const float t = tree_cache.update(panel, inputs, [&](const auto& row) { return rp::TreeRowMetrics::row_width(tree, row); });
    const float h = history_cache.update(panel, inputs,
                                         [&](const auto& row) { return rp::HistoryRowMetrics::column_width(history, row); });
    return t + h;
  }
};

Widths& widths() {
  static Widths w;
  return w;
}

// A frame with nothing changed: the baseline.
void BM_FrameUnchanged(benchmark::State& state) {
  Widths& w = widths();
  for (auto _ : state) benchmark::DoNotOptimize(w.frame(1));
  state.counters["rows"] = static_cast<double>(w.panel.rows.size());
}

// The refs read again with the same walk: the tree's rows are rebuilt and
// measured, the history measures nothing.
void BM_FrameAfterNamesRefresh(benchmark::State& state) {
  Widths& w = widths();
  for (auto _ : state) {
    state.PauseTiming();
    w.panel.set_refs(walk().refs, walk().worktrees);
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.frame(1));
  }
  state.counters["tree_rows"] = static_cast<double>(w.panel.ref_rows.size());
}

// The history's cache alone after the same refresh.
void BM_HistoryAfterNamesRefresh(benchmark::State& state) {
  Widths& w = widths();
  for (auto _ : state) {
    state.PauseTiming();
    w.panel.set_refs(walk().refs, walk().worktrees);
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.history_cache.update(
        w.panel, 1, [&](const auto& row) { return rp::HistoryRowMetrics::column_width(w.history, row); }));
  }
}

// A status whose working-copy rows are built again with other counts.
void BM_FrameAfterStatusChange(benchmark::State& state) {
  Widths& w = widths();
  cr::WorktreeStatus two, three;
  two.modified = 2;
  two.staged = 1;
  three.modified = 3;
  three.staged = 1;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.panel.set_status("/srv/big", ++i % 2 ? three : two);
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.frame(1));
  }
}

// Every history row measured, as after a font or scale change.
void BM_FullHistoryRemeasure(benchmark::State& state) {
  Widths& w = widths();
  std::uint64_t inputs = 100;
  for (auto _ : state)
    benchmark::DoNotOptimize(w.history_cache.update(
        w.panel, ++inputs, [&](const auto& row) { return rp::HistoryRowMetrics::column_width(w.history, row); }));
  w.frame(1);
  state.counters["rows"] = static_cast<double>(w.panel.rows.size());
}

BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond);
// The untimed refresh costs far more than the timed frame, so a count of
// runs is fixed: grown to the usual half second of timed work, they would
// take hours.
BENCHMARK(BM_FrameAfterNamesRefresh)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_HistoryAfterNamesRefresh)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_FrameAfterStatusChange)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_FullHistoryRemeasure)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
