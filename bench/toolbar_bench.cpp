// The toolbar's per-frame decision for a compare tab: its groups built from
// the registry and the tab's state, and the layout over a command history
// of 100 entries, at every width from 400 to 2000 px in steps of 50.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ui/chrome/toolbar.h"
#include "ui/commands/command_history.h"

namespace quibra::ui {
namespace {

void BM_ToolbarGroupsAndLayout(benchmark::State& state) {
  bench_support::ShellWindow w;
  UiRoot& r = w.r();
  auto history = std::make_shared<CommandHistoryStore>();
  for (int i = 0; i < 96; ++i) history->record_success("bench.command." + std::to_string(i));
  for (const char* used : {"view.text.menu", "editor.gutter.toggle", "view.sort.menu", "view.layout.tree"})
    history->record_success(used);
  r.command_history = history;
  const std::filesystem::path left = w.dir / "left", right = w.dir / "right";
  std::filesystem::create_directories(left);
  std::filesystem::create_directories(right);
  const app::QuibraURI link{app::QuibraURI::Compare{left, right}};
  r.state.activate_tab(r.state.add_tab(link, app::SessionContext::from_uri(link)));
  w.platform.run_until_idle();
  size_t folded = 0;
  bench_support::timed(state, [&] {
    for (float width = 400; width <= 2000; width += 50) {
      std::vector<ToolbarGroup> groups = r.toolbar_groups(800);
      size_t more = 0;
      const auto slots = toolbar::slots(groups, r.command_history.get(), more);
      const auto plan = toolbar_layout::layout(slots, more, {}, toolbar::jump_widths(r.toolbar_jumps()), width);
      folded += plan.folded.size();
      benchmark::DoNotOptimize(plan);
    }
  });
  state.counters["widths"] = 33;
  state.counters["folded_per_sweep"] = double(folded) / double(state.iterations());
}
BENCHMARK(BM_ToolbarGroupsAndLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
