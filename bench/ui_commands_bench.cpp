// Keystroke resolution over a registry of 235 commands with the usual three
// default bindings each, 50 of them overridden. The chord matches nothing, so
// all four passes walk every command: the worst case of an unconsumed key.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/timed.h"
#include "ui/commands/registry.h"

namespace quibra::ui {
namespace {

ActionResult nothing(ActionContext&) { return {}; }

struct Commands {
  std::vector<std::string> ids;
  CommandRegistry registry;
  KeyBindingOverrides overrides;

  explicit Commands(int count, int overridden) {
    static const char* const kAreas[] = {"tab", "editor", "session", "view", "find", "selection", "app", "terminal"};
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
      ids.push_back(std::string(kAreas[i % 8]) + ".command_" + std::to_string(i));
    for (int i = 0; i < count; ++i) {
      // Letters and digits under ctrl, ctrl+shift and ctrl+alt, as the tables do.
      const char key = static_cast<char>(i % 36 < 26 ? 'a' + i % 36 : '0' + i % 36 - 26);
      const char* mods[] = {"", "shift+", "alt+", "shift+alt+"};
      const std::string rest = std::string(mods[(i / 36) % 4]) + key;
      (void)registry.register_command({.id = ids[i], .bindings = ctrl_or_cmd(rest), .action = nothing});
    }
    for (int i = 0; i < overridden; ++i)
      overrides[ids[i * count / overridden]] = {chord("ctrl+alt+f" + std::to_string(1 + i % 12), BindingOs::Linux)};
  }
};

void BM_ResolveUnboundChord(benchmark::State& state) {
  Commands c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const toolkit::Keystroke k = *toolkit::Keystroke::parse("ctrl-alt-shift-f12");
  if (resolve_command_for_keystroke(c.registry, &c.overrides, kRunningOs, k)) state.SkipWithError("it matched");
  bench_support::timed(state, [&] {
    benchmark::DoNotOptimize(resolve_command_for_keystroke(c.registry, &c.overrides, kRunningOs, k));
  });
}
BENCHMARK(BM_ResolveUnboundChord)->Args({235, 50})->Args({235, 0})->Unit(benchmark::kMicrosecond);

// The default chord of the 144th command, held by no other: found in the
// third pass after the overrides' two.
void BM_ResolveDefaultMidway(benchmark::State& state) {
  Commands c(235, 50);
  const toolkit::Keystroke k = *toolkit::Keystroke::parse("ctrl-alt-shift-9");
  if (!resolve_command_for_keystroke(c.registry, &c.overrides, kRunningOs, k)) state.SkipWithError("no match");
  bench_support::timed(state, [&] {
    benchmark::DoNotOptimize(resolve_command_for_keystroke(c.registry, &c.overrides, kRunningOs, k));
  });
}
BENCHMARK(BM_ResolveDefaultMidway)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
