// The compare view's preparation on a real root view over the recording
// platform, for a comparison of a million file pairs (the shared big
// comparison) with every folder open: a frame in which nothing changed,
// and a frame after a scroll of one row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "bench/big_compare.h"
#include "core/session/handle.h"
#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/shell.h"
#include "ui/app_shell/ui_root.h"
#include "bench/shell_window.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;

// A window whose one compare tab shows the big comparison.
struct BigView : bench_support::ShellWindow {
  BigView() {
    const auto& d = view::testing::data();
    auto session = std::make_shared<core::model::Session>(d.session);
    session->roll = d.roll;
    auto statuses = std::make_shared<const core::align::SessionStatuses>(d.statuses);
    SessionSnapshot snapshot;
    snapshot.load = LoadProgress{LoadProgress::Ready{session, statuses}};
    snapshot.generation = 1;
    snapshot.scan_done = true;
    auto shared = core::coordinator::handle::SessionShared::fresh();
    shared.snapshot->store(std::move(snapshot));
    auto [tx, rx] = core::coordinator::handle::command_queue();
    sink.emplace(std::move(rx));
    CompareTabState state;
    state.handle = std::shared_ptr(
        core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    state.stage.aligned.matching_mode = 0;  // every row shown
    *state.body_probe = aligned_view::ProbeBounds{{{0, 40}, {1400, 900}}, 3};
    r().compare_tabs.emplace(tab, std::move(state));
    ready = *r().ready_compare(tab);
    r().prepare_aligned_frame(tab, ready, r().window(), 900);
  }
  ~BigView() { close(); }

  std::optional<base::Receiver<core::coordinator::handle::SessionCmd>> sink;
  app::TabId tab{4242};
  ReadyCompare ready;
};

void BM_PrepareUnchangedFrame(benchmark::State& state) {
  BigView v;
  const uint64_t before = v.r().compare_tabs.at(v.tab).stage.aligned.projections;
  for (auto _ : state) benchmark::DoNotOptimize(v.r().prepare_aligned_frame(v.tab, v.ready, v.r().window(), 900));
  state.counters["rows"] = v.r().compare_tabs.at(v.tab).stage.aligned.projected_roll().summary().rows;
  state.counters["projections"] = double(v.r().compare_tabs.at(v.tab).stage.aligned.projections - before);
}
BENCHMARK(BM_PrepareUnchangedFrame)->Unit(benchmark::kMicrosecond);

// One wheel step of a row, then the frame that shows it.
void BM_ScrollOneRowAndPrepare(benchmark::State& state) {
  BigView v;
  const float row = v.r().content_row_height();
  toolkit::ScrollWheelEvent e;
  e.delta.unit = toolkit::ScrollDelta::Unit::Pixels;
  e.delta.delta = {0, -row};
  WHEEL_EASES = false;
  double down = -row;
  for (auto _ : state) {
    CompareTabState& s = v.r().compare_tabs.at(v.tab);
    if (s.stage.aligned.scroll_rows > 900'000) down = row;
    if (s.stage.aligned.scroll_rows < 100) down = -row;
    v.r().aligned_scrolled(v.tab, e, float(down));
    benchmark::DoNotOptimize(v.r().prepare_aligned_frame(v.tab, v.ready, v.r().window(), 900));
  }
}
BENCHMARK(BM_ScrollOneRowAndPrepare)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
