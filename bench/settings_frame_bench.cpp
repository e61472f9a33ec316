// A whole window frame on the settings tab: every page built and the shown
// page laid out, with an empty search and with the search "a" (nearly every
// row matches it), in a headless shell.
#include <benchmark/benchmark.h>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ui/settings_view/settings_tab.h"

namespace quibra::ui {
namespace {

void settings_frame(benchmark::State& state, const char* query) {
  bench_support::ShellWindow w;
  UiRoot& r = w.r();
  r.shells_source = [] { return std::vector<app::ShellEntry>{}; };
  const app::TabId tab = r.open_settings_tab(SettingsPage{SettingsPage::Appearance});
  w.platform.run_until_idle();
  r.settings_tabs.at(tab).controls->view->search().set_text(query);
  bench_support::timed(state, [&] {
    r.refresh();
    w.platform.run_until_idle();
  });
}

void BM_SettingsFrameEmptySearch(benchmark::State& state) { settings_frame(state, ""); }
void BM_SettingsFrameSearchA(benchmark::State& state) { settings_frame(state, "a"); }
BENCHMARK(BM_SettingsFrameEmptySearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsFrameSearchA)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
