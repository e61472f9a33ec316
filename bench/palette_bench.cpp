// The palette's command model as each frame rebuilds it while the palette
// shows commands: the window's real registry and when-tests in a headless
// shell, a 100-entry command history, four queries.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ui/commands/command_history.h"
#include "ui/commands/palette.h"

namespace quibra::ui {
namespace {

void BM_BuildPaletteModel(benchmark::State& state, std::string query) {
  bench_support::ShellWindow w;
  UiRoot& r = w.r();
  const CommandRegistry& registry = r.dispatcher->registry();
  // Every other command, most recent first.
  std::vector<CommandHistoryEntry> history;
  const auto ordered = registry.ordered();
  for (size_t i = 0; i < ordered.size() && history.size() < 100; i += 2)
    history.push_back({.command = std::string(ordered[i]->id), .last_used_unix_ms = 1000 - i, .use_count = 1});
  const ActionContext context{r, r.settings, ActionTriggerSource::Palette};
  size_t items = 0;
  bench_support::timed(state, [&] {
    auto model = build_palette_model(registry, context, r.key_bindings.get(), history, query);
    items = model.size();
    benchmark::DoNotOptimize(model);
  });
  state.counters["commands"] = double(registry.size());
  state.counters["history"] = double(history.size());
  state.counters["items"] = double(items);
}
BENCHMARK_CAPTURE(BM_BuildPaletteModel, empty, std::string(""))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPaletteModel, t, std::string("t"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPaletteModel, tab, std::string("tab"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPaletteModel, zzz, std::string("zzz"))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
