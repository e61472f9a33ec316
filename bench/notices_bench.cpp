// The open-source notices dialog in a headless window: its first opening
// (loading and splitting some 19,000 lines) and a frame scrolled within it.
#include <benchmark/benchmark.h>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ui/dialogs/licenses_dialog.h"

namespace quibra::ui {
namespace {

void BM_NoticeLinesLoad(benchmark::State& state) {
  size_t lines = 0;
  bench_support::timed(state, [&] {
    auto loaded = licenses_dialog::load_notice_lines();
    // Overwritten on each pass, so the counter reports the line count of the last load.
    lines = loaded.size();
    benchmark::DoNotOptimize(loaded);
  });
  state.counters["lines"] = double(lines);
}

void BM_NoticesFirstOpening(benchmark::State& state) {
  bench_support::ShellWindow w;
  UiRoot& r = w.r();
  bench_support::timed(state, [&] {
    // Drops the lines held from the pass before, so that every timed opening starts without them;
    // otherwise only the first pass could count as a first opening.
    r.notice_lines.reset();
    r.open_licenses_dialog(r.window());
    w.platform.run_until_idle();
  });
}

void BM_NoticesScrolledFrame(benchmark::State& state) {
  bench_support::ShellWindow w;
  UiRoot& r = w.r();
  r.open_licenses_dialog(r.window());
  // Lets the opening finish before timing starts, so its cost stays out of the frame times.
  w.platform.run_until_idle();
  toolkit::ScrollHandle handle = r.scroll_handle(ScrollAreaId{"licenses"});
  float y = 0;
  bench_support::timed(state, [&] {
    y += 180;
    // At 180 a frame, 1,666 frames reach 299,880; the next would be 300,060 and goes back to the
    // top instead.
    if (y > 300'000) y = 0;
    handle.set_offset({0, -y});
    r.refresh();
    // Runs the refreshed frame inside the timed body.
    w.platform.run_until_idle();
  });
}

BENCHMARK(BM_NoticeLinesLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticesFirstOpening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticesScrolledFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
