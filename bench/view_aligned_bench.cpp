// The compare view's projection and row look-ups on a comparison of a
// million file pairs in ten thousand folder pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "view/aligned.h"
#include "bench/big_compare.h"

namespace {

using namespace quibra;
using core::align::SessionStatuses;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::FileAlign;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FileStat;
using core::model::FolderAlign;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::FolderStat;
using core::model::PairStatus;
using core::model::Session;
using view::aligned::IndexById;
using view::aligned::ProjectInputs;
using view::aligned::Projection;

using view::testing::data;

// The stage's defaults: natural, case-insensitive, folders first, by name;
// preview with context 1; monospace header metrics with a 256 KiB budget.
struct Defaults {
  // in.header_metrics points at this member, so a Defaults must stay where it was built: a copy's
  // inputs would still point at the metrics of the object it was copied from.
  view::aligned::NaturalRowMetrics metrics;
  ProjectInputs in;
  Defaults() {
    metrics.width = 600;
    metrics.measure = std::make_shared<view::measure::MonospaceMeasure>(8.0f, 4);
    metrics.measure_budget = 256 * 1024;
    metrics.line_height = 20;
    metrics.left_inset = 24;
    metrics.indent = 16;
    metrics.right_inset = 120;
    metrics.char_width = 8;
    // Session and statuses are borrowed from the shared data set, not copied, so building a
    // Defaults stays cheap even with a million pairs.
    in.session = &data().session;
    in.statuses = &data().statuses;
    in.sort = view::sort::SortConfig{};
    in.matching_mode = view::matching_items::MatchingMode::Preview;
    in.matching_context = 1;
    in.header_metrics = &metrics;
  }
};

// Projects the same unprojected roll in each round, so no round profits from the result of the one
// before. The row count is taken from the last projection and reported beside the number of file
// pairs, which shows how much the preview mode left out.
void BM_ProjectFull(benchmark::State& state) {
  const Defaults d;
  size_t rows = 0;
  for (auto _ : state) {
    auto p = view::aligned::project(data().roll, d.in);
    rows = p.roll.size();
    benchmark::DoNotOptimize(p.roll);
  }
  state.counters["pairs"] = double(data().session.file_aligns.size());
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ProjectFull)->Unit(benchmark::kMillisecond);

void BM_ProjectFastPath(benchmark::State& state) {
  // Only the session and the statuses are set. Sort, matching and header metrics keep their
  // initial values, unlike in Defaults, and that is what separates this case from BM_ProjectFull.
  ProjectInputs in;
  in.session = &data().session;
  in.statuses = &data().statuses;
  for (auto _ : state) {
    auto p = view::aligned::project(data().roll, in);
    benchmark::DoNotOptimize(p.roll);
  }
}
BENCHMARK(BM_ProjectFastPath);

// What the interface thread pays per published snapshot: assembling the
// request and handing it over; the projection runs on the pool meanwhile.
void BM_ProjectorPublish(benchmark::State& state) {
  const Defaults d;
  // The tables are copied once, before timing starts. Each request then shares them through the
  // pointers, so the loop pays for a reference count and not for a million pairs.
  const auto session = std::make_shared<const Session>(data().session);
  const auto statuses = std::make_shared<const SessionStatuses>(data().statuses);
  view::aligned::Projector projector;
  uint64_t generation = 0;
  for (auto _ : state) {
    auto r = std::make_shared<view::aligned::ProjectRequest>();
    // Counts up from 1, so no two requests carry the same generation.
    r->generation = ++generation;
    r->input = data().roll;
    r->session = session;
    r->statuses = statuses;
    r->sort = d.in.sort;
    r->matching_mode = d.in.matching_mode;
    r->matching_context = 1;
    // The request is given the metrics object itself, where ProjectInputs above takes its address.
    r->header_metrics = d.metrics;
    projector.request(std::move(r));
    // Does not wait for the request just made: whatever take has to offer at this moment is
    // accepted, so the loop time excludes the projection itself.
    benchmark::DoNotOptimize(projector.take());
  }
  // Lets outstanding projections finish after the timed loop, so that they do not run on into the
  // next benchmark.
  projector.wait_idle();
}
BENCHMARK(BM_ProjectorPublish)->Unit(benchmark::kMicrosecond);

// A roll of about a million rows: every pair shown, sorted and measured.
const Projection& shown() {
  // Built on first use and then shared by the look-up benchmarks below, which only read it.
  static const Projection p = [] {
    Defaults d;
    // With no matching mode set, no pair is filtered out; Defaults alone would give the shorter
    // preview roll.
    d.in.matching_mode.reset();
    return view::aligned::project(data().roll, d.in);
  }();
  return p;
}

void BM_EntryAtRow(benchmark::State& state) {
  const auto& roll = shown().roll;
  const double total = roll.summary().rows;
  std::mt19937 rng(1);
  // Maps a draw to a fraction of the total height below 1: a draw of 250,000 gives 0.25 and so a
  // quarter of the way down. The last row's end is never asked for. The fixed seed repeats the
  // same positions in each run.
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::entry_at_row(roll, double(rng() % 1'000'000) / 1e6 * total));
  state.counters["rows"] = double(roll.size());
}
BENCHMARK(BM_EntryAtRow);

void BM_IndexByIdBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IndexById::of(shown().roll));
}
BENCHMARK(BM_IndexByIdBuild)->Unit(benchmark::kMillisecond);

void BM_IndexOfIndexed(benchmark::State& state) {
  const IndexById index = IndexById::of(shown().roll);
  // File pair ids are taken to be the positions 0 to n - 1, so any draw modulo n names an existing
  // pair.
  const uint32_t n = uint32_t(data().session.file_aligns.size());
  std::mt19937 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::index_of(index, AlignId::file(FileAlignId(rng() % n))));
}
BENCHMARK(BM_IndexOfIndexed);

void BM_LocateIndexed(benchmark::State& state) {
  const auto& roll = shown().roll;
  // The index belongs to this roll and is built before the loop; BM_IndexByIdBuild measures that
  // cost on its own.
  const IndexById index = IndexById::of(roll);
  const uint32_t n = uint32_t(data().session.file_aligns.size());
  std::mt19937 rng(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(view::aligned::locate(roll, index, AlignId::file(FileAlignId(rng() % n))));
}
BENCHMARK(BM_LocateIndexed);

void BM_EntriesInRange60(benchmark::State& state) {
  const auto& roll = shown().roll;
  const double total = roll.summary().rows;
  std::mt19937 rng(4);
  for (auto _ : state) {
    // Scaling by total - 60 keeps the whole window of 60 rows inside the roll: the largest draw
    // still ends just short of the total. This needs a roll of more than 60 rows.
    const double y = double(rng() % 1'000'000) / 1e6 * (total - 60);
    benchmark::DoNotOptimize(view::aligned::entries_in_range(roll, y, y + 60));
  }
}
BENCHMARK(BM_EntriesInRange60)->Unit(benchmark::kMicrosecond);

void BM_PlacedBuckets1000(benchmark::State& state) {
  const auto& roll = shown().roll;
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::placed_buckets(roll, 1000, {}, 0));
}
BENCHMARK(BM_PlacedBuckets1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
