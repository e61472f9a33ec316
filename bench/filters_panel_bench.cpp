// A whole window frame while the filters popover is open in edit mode over
// 200 user presets: the preset list, the form and the rest of the window,
// in a headless shell on an explorer tab.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "fmt/format.h"

namespace quibra::ui {
namespace {

std::string presets_json(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i)
    list += fmt::format(R"({}{{"id": {}, "name": "preset number {}", "config": {{"exclude": ["*.log", "build/"]}}}})",
                        i ? ", " : "", 100 + i, i);
  return fmt::format(R"({{"filter_presets": [{}], "next_filter_preset_id": {}}})", list, 100 + count);
}

void BM_FiltersPanelFrame(benchmark::State& state) {
  const std::string settings = presets_json(200);
  bench_support::ShellWindow w(settings.c_str());
  UiRoot& r = w.r();
  app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId tab = r.state.add_tab(blank, app::SessionContext::from_uri(blank));
  r.explorer_tabs[tab];
  r.state.activate_tab(tab);
  r.filters_open();
  r.filters_toggle_editing();
  w.platform.run_until_idle();
  bench_support::timed(state, [&] {
    r.refresh();
    w.platform.run_until_idle();
  });
  state.counters["presets"] = double(r.settings.snapshot().filter_presets.size());
}
BENCHMARK(BM_FiltersPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
