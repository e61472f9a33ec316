// One adaptive-zoom measurement and one frame's upkeep of an idle window, on
// a real root view over the toolkit's test platform and the real text
// system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/shell.h"
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;

// A shell with one window in a fresh profile folder.
struct OneWindow {
  OneWindow() {
    char tmpl[] = "/tmp/quibra-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "settings.json") << "{}";
    application.emplace(platform);
    shell = AppShell::install(*application, app::settings_store::SettingsStore::load_with_path(dir / "settings.json"));
    root = *app_shell::open_workbench(*application, *shell, {});
    platform.run_until_idle();
  }
  ~OneWindow() {
    root.reset();
    shell.reset();
    application.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  toolkit::TestPlatform platform{{toolkit::DisplayInfo{.id = {1},
                                                       .uuid = "bench",
                                                       .bounds = {{0, 0}, {1920, 1080}},
                                                       .visible_bounds = {{0, 0}, {1920, 1040}},
                                                       .scale_factor = 1}}};
  std::optional<toolkit::Application> application;
  std::optional<toolkit::Entity<AppShell>> shell;
  std::optional<toolkit::Entity<UiRoot>> root;
};

void BM_MeasureAdaptiveZoom(benchmark::State& state) {
  OneWindow w;
  for (auto _ : state) w.root->get().measure_adaptive_zoom();
}
BENCHMARK(BM_MeasureAdaptiveZoom)->Unit(benchmark::kMicrosecond);

void BM_FrameUpkeepIdle(benchmark::State& state) {
  OneWindow w;
  for (auto _ : state) w.root->get().frame_upkeep();
}
BENCHMARK(BM_FrameUpkeepIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
