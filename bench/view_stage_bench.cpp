// The compare stage over a million file pairs with 100 pairs open: a frame
// in which nothing changed, collapsing a folder with 1,000 rows selected,
// and the matching-folder upkeep with 10,000 tracked folders.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/big_compare.h"
#include "view/measure.h"
#include "view/stage.h"

namespace {

using namespace quibra;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::PairStatus;
using core::model::SideId;
using view::stage::AlignedStage;
using view::stage::FileHitCount;
using view::stage::FileHits;
using view::stage::SideHits;
using view::stage::Stage;
using view::stage::StageInputs;
using view::testing::data;

StageInputs inputs() {
  StageInputs in;
  in.roll = data().roll;
  in.session = &data().session;
  in.statuses = &data().statuses;
  in.snapshot_revision = 1;
  view::roll::NaturalRowMetrics m;
  m.width = 600;
  m.measure = std::make_shared<view::measure::MonospaceMeasure>(8.0f, 4);
  m.measure_budget = 256 * 1024;
  m.line_height = 20;
  m.left_inset = 24;
  m.indent = 16;
  m.right_inset = 120;
  m.char_width = 8;
  in.metrics = m;
  return in;
}

// A synced stage with 100 pairs open and hits in 1,000 files.
struct Synced {
  StageInputs in = inputs();
  AlignedStage stage;
  std::shared_ptr<const FileHits> hits;
  Synced() {
    std::mt19937 rng(41);
    const auto pairs = uint32_t(data().session.file_aligns.size());
    for (int i = 0; i < 100; ++i) stage.toggle_expanded(FileAlignId(rng() % pairs));
    auto h = std::make_shared<FileHits>();
    for (int i = 0; i < 1000; ++i) h->emplace(FileAlignId(rng() % pairs), SideHits{FileHitCount{3}, std::nullopt});
    hits = h;
    stage.narrow_to_hits = false;
    stage.set_file_hits(hits, data().session);
    stage.sync_roll(in);
  }
};

void BM_SyncRollUnchanged(benchmark::State& state) {
  Synced s;
  for (auto _ : state) s.stage.sync_roll(s.in);
  state.counters["projections"] = double(s.stage.projections);
}
BENCHMARK(BM_SyncRollUnchanged);

// The stage's calls of one frame in their order, nothing changed.
void BM_UnchangedFrame(benchmark::State& state) {
  Synced s;
  const double total = s.stage.projected_roll().summary().rows;
  const double y = total / 3;
  const view::aligned::RegionChangeSource source = [&](core::model::RegionAlignId r, double from, double to) {
    return s.stage.placed_changes(r, from, to);
  };
  for (auto _ : state) {
    s.stage.set_narrowing(false, data().session);
    s.stage.set_file_hits(s.hits, data().session);
    s.stage.set_scroll_rows(y);
    s.stage.sync_roll(s.in);
    auto rows = view::aligned::entries_in_range(s.stage.projected_roll(), y, y + 60);
    auto buckets = view::aligned::placed_buckets(s.stage.projected_roll(), 1000, source, total);
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(buckets.data());
  }
  state.counters["projections"] = double(s.stage.projections);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// Collapsing and opening a folder in turn, each projecting at once, with
// 1,000 rows selected and the view scrolled to the folder.
void BM_ToggleFolderCollapse(benchmark::State& state) {
  Synced s;
  const auto& roll = s.stage.projected_roll();
  std::mt19937 rng(42);
  const auto rows = uint32_t(roll.size());
  for (int i = 0; i < 1000; ++i) {
    const auto row = view::aligned::entry_at_index(roll, rng() % rows);
    if (row && !view::aligned::is_content(*row)) s.stage.toggle_row({row->align_id(), SideId(i % 2)});
  }
  const FolderAlignId folder(5'000);
  s.stage.set_scroll_rows(view::aligned::locate(roll, AlignId::folder(folder)).value_or(0));
  for (auto _ : state) s.stage.toggle_folder_collapse(folder, s.in);
  state.counters["selected"] = double(s.stage.row_selection.items.size());
  state.counters["rows"] = double(s.stage.projected_roll().size());
}
BENCHMARK(BM_ToggleFolderCollapse)->Unit(benchmark::kMillisecond);

// Every folder pair matching; a stage tracking the 10,000 it collapsed.
struct Tracking {
  core::align::SessionStatuses statuses = data().statuses;
  Stage stage;
  Tracking() {
    statuses.folders.assign(data().session.folder_aligns.size(), PairStatus::Identical);
    stage.seed_matching_folder_collapse(data().session, statuses);
    stage.reconcile_matching_folder_collapse(data().session, statuses, 1);
  }
};

void BM_MatchingUpkeepUnchanged(benchmark::State& state) {
  Tracking t;
  for (auto _ : state)
    benchmark::DoNotOptimize(t.stage.reconcile_matching_folder_collapse(data().session, t.statuses, 1));
  state.counters["tracked"] = double(t.stage.matching_collapsed.size());
}
BENCHMARK(BM_MatchingUpkeepUnchanged);

// A new snapshot each time in which one tracked folder stopped matching.
void BM_MatchingUpkeepAfterAStatusChange(benchmark::State& state) {
  Tracking t;
  uint64_t revision = 1;
  const auto folders = uint32_t(data().session.folder_aligns.size());
  uint32_t next = 0;
  for (auto _ : state) {
    next = 1 + next % (folders - 1);
    t.statuses.folders.mut(next) = PairStatus::Different;
    benchmark::DoNotOptimize(t.stage.reconcile_matching_folder_collapse(data().session, t.statuses, ++revision));
  }
  state.counters["tracked"] = double(t.stage.matching_collapsed.size());
}
BENCHMARK(BM_MatchingUpkeepAfterAStatusChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
