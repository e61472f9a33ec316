// A frame of the window with the clean-up dialog open over a large
// repository: 60,000 rows with every remote open, the list scrolled to the
// middle, then moved a row at a time so that new rows come into view.
#include <benchmark/benchmark.h>

#include "bench/cleanup_model.h"
#include "bench/shell_window.h"
#include "bench/timed.h"
#include "toolkit/test_platform.h"

namespace quibra::ui {
namespace {

namespace cleanup = ::quibra::bench_support::cleanup;

struct OpenCleanup {
  bench_support::ShellWindow w;
  RepoDeleteDialog* d = nullptr;
  float middle = 0;

  OpenCleanup() {
    UiRoot& r = w.r();
    static_cast<toolkit::TestWindow&>(r.window().platform_window()).simulate_resize({1400, 900}, 1);
    d = &r.repository_delete_dialog.emplace();
    d->generation = ++r.repository_delete_generation;
    d->dialog = cleanup::with_remotes_open("");
    r.dialogs.repository_cleanup = true;
    frames();
    middle = -26 * r.effective_zoom() * static_cast<float>(d->dialog->rows().size() / 2);
    d->list_scroll.set_offset({0, middle});
    frames();
  }
  void frames() {
    for (int i = 0; i < 6; ++i) {
      w.r().refresh();
      w.platform.run_until_idle();
    }
  }
};

void BM_CleanupFrameAtRest(benchmark::State& state) {
  OpenCleanup o;
  bench_support::timed(state, [&] {
    o.w.r().refresh();
    o.w.platform.run_until_idle();
  });
  state.counters["rows"] = double(o.d->dialog->rows().size());
}

void BM_CleanupFrameScrolled(benchmark::State& state) {
  OpenCleanup o;
  int step = 0;
  bench_support::timed(state, [&] {
    step = (step + 1) % 40;
    o.d->list_scroll.set_offset({0, o.middle - 26 * static_cast<float>(step)});
    o.w.r().refresh();
    o.w.platform.run_until_idle();
  });
}

BENCHMARK(BM_CleanupFrameAtRest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanupFrameScrolled)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
