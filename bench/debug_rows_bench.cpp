// The Debug view's visible rows over three sessions of 50,000 lines each and
// a full application log, with a filter that matches nothing: the first
// computation, and a frame in which nothing changed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "core/session/handle.h"
#include "fmt/format.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {
namespace {

using debug_view::TabScrollback;

// Fixture that fills a window's Debug view before timing starts: three compare tabs with full
// scrollbacks, a full application log, and a filter. Each benchmark builds its own, so no computed
// rows carry over between them.
struct DebugRowsWindow : bench_support::ShellWindow {
  DebugRowsWindow() {
    UiRoot& root = r();
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < 3; ++n) {
      const std::string left = fmt::format("{}/l{}", dir.string(), n), right = fmt::format("{}/r{}", dir.string(), n);
      std::filesystem::create_directories(left);
      std::filesystem::create_directories(right);
      app::QuibraURI link{app::QuibraURI::Compare{left, right}};
      const app::TabId tab = root.state.add_tab(link, app::SessionContext::from_uri(link));
      auto [tx, rx] = core::coordinator::handle::command_queue();
      // The handle gets only the sending end. Storing the receiver keeps the other end of the
      // command queue alive after this loop turn.
      sinks.push_back(std::move(rx));
      auto handle = std::shared_ptr(core::coordinator::handle::SessionHandle::over_channel(
          std::move(tx), {}, core::coordinator::handle::SessionShared::fresh()));
      CompareTabState s;
      s.handle = handle;
      root.compare_tabs.insert_or_assign(tab, std::move(s));
      TabScrollback& sb = root.debug_ui.scrollbacks[tab];
      // Times are i * 3 + n microseconds, so session 0 has 0, 3, 6, session 1 has 1, 4, 7 and
      // session 2 has 2, 5, 8. No two lines share a time, and in time order the sessions alternate
      // line by line.
      for (uint64_t i = 0; i < TabScrollback::kMaxLines; ++i)
        sb.lines.push_back({t0 + std::chrono::microseconds(i * 3 + n),
                            std::make_shared<const std::string>(fmt::format("job done: phalanx window {} of pair {}", i, n)),
                            debug_view::LineKind::Event, debug_view::DebugCategory::Job});
      // The lines were pushed straight into the container, so the sequence counter is set by hand
      // to the number pushed.
      sb.next_seq = TabScrollback::kMaxLines;
    }
    for (size_t i = 0; i < AppLog::kMaxEntries; ++i)
      shell->get().log.record(NoticeLevel::Info, fmt::format("Saved file number {} in the left folder", i));
    root.debug_ui.filter.set_text("no line holds this");
  }
  std::vector<base::Receiver<core::coordinator::handle::SessionCmd>> sinks;
};

void BM_VisibleRowsFirst(benchmark::State& state) {
  DebugRowsWindow w;
  UiRoot& r = w.r();
  bench_support::timed(state, [&] {
    // Dropping the key makes every timed call compute the rows again instead of reusing the
    // previous result.
    r.debug_ui.rows_key.reset();
    benchmark::DoNotOptimize(r.visible_log_rows());
  });
}
BENCHMARK(BM_VisibleRowsFirst)->Unit(benchmark::kMillisecond);

void BM_VisibleRowsUnchanged(benchmark::State& state) {
  DebugRowsWindow w;
  UiRoot& r = w.r();
  (void)r.visible_log_rows();
  // The untimed call above has already done the first computation, so the loop times only repeated
  // calls with unchanged input.
  bench_support::timed(state, [&] { benchmark::DoNotOptimize(r.visible_log_rows()); });
  state.counters["computed"] = double(r.debug_ui.rows_computed);
}
BENCHMARK(BM_VisibleRowsUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
