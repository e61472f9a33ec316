// The selection's targets over a large selection, and the interface
// thread's share of a copy across: the region's edit list built from a pair
// opened by the real coordinator (the edit is held in the window's outbox,
// so its application is not timed and every round copies the same region).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/opened_pair.h"
#include "core/compare/test_session.h"
#include "ui/editing/selection_actions.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;

// 100 folders of 1,000 files on each side, paired by name; every file
// row and folder row selected on its left half, and a tenth of them on both.
void BM_ResolveSelectionTargets(benchmark::State& state) {
  core::testing::SessionBuilder b;
  for (int side = 0; side < 2; ++side)
    for (int f = 0; f < 100; ++f)
      for (int i = 0; i < 1000; ++i) b.file(side, "d" + std::to_string(f) + "/f" + std::to_string(i), 1);
  const core::model::Session s = b.build();
  std::vector<view::selection::SelectionItem> items;
  for (uint32_t i = 0; i < s.file_aligns.size() && items.size() < 100'000; ++i) {
    items.push_back({AlignId::file(FileAlignId{i}), SideId{0}});
    if (i % 10 == 0) items.push_back({AlignId::file(FileAlignId{i}), SideId{1}});
  }
  for (uint32_t i = 1; i < s.folder_aligns.size(); ++i) items.push_back({AlignId::folder(FolderAlignId{i}), SideId{0}});
  size_t halves = 0;
  for (auto _ : state) {
    const selection_actions::SelectionTargets t = selection_actions::resolve_selection_targets(items, s);
    halves = t.file_halves.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["items"] = double(items.size());
  state.counters["file_halves"] = double(halves);
}
BENCHMARK(BM_ResolveSelectionTargets)->Unit(benchmark::kMillisecond);

// Two files that differ on every one of their 10,000 lines: one changed
// region, copied from the left into the right.
void BM_CopyAcrossRegion(benchmark::State& state) {
  char tmpl[] = "/tmp/quibra-copy-across-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  for (const char* side : {"left", "right"}) {
    std::ofstream out(dir / (std::string(side) + ".txt"), std::ios::binary);
    out << "same first line\n";
    for (int i = 0; i < 10'000; ++i) out << side << " line " << i << " with a few more words on it\n";
    out << "same last line\n";
  }
  {
    bench_support::OpenedPair p(dir / "left.txt", dir / "right.txt");
    if (!p.ok) {
      fs::remove_all(dir);
      return state.SkipWithError("the pair did not open");
    }
    *p.state().body_probe = aligned_view::ProbeBounds{{{0, 40}, {1920, 1000}}, 3};
    for (int i = 0; i < 2; ++i) p.r().prepare_aligned_frame(p.tab, p.ready(), p.r().window(), 1000);
    view::stage::AlignedStage& stage = p.state().stage.aligned;
    const view::pair_view::PairView* v = stage.pair_view(p.pair);
    if (!v) {
      fs::remove_all(dir);
      return state.SkipWithError("no pair view");
    }
    const view::pair_view::RowPositions at = v->row_positions(5000);
    stage.select_content_row({p.pair, SideId{0}, {at.left, at.right}});
    auto& held = p.r().outbox->held;
    held.emplace_front(p.state().handle,
                       core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::OutriderStop{}});
    size_t bytes = 0;
    for (auto _ : state) {
      p.r().copy_content_across(p.tab, 1, 0);
      state.PauseTiming();
      if (held.size() != 2) {
        state.SkipWithError("no edit was sent");
        break;
      }
      const auto& edit = std::get<core::coordinator::handle::SessionCmd::Edit>(held.back().second.value);
      bytes = edit.edits.empty() ? 0 : edit.edits.front().text->size();
      held.pop_back();
      state.ResumeTiming();
    }
    state.counters["replacement_bytes"] = double(bytes);
    held.clear();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CopyAcrossRegion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
