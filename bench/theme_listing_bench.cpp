// The theme picker's list, computed on every frame and key press while the
// picker is open: over 500 themes of one mode, made afresh from the
// registry and taken from the application's cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "toolkit/entity.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/settings_view/theme_picker.h"
#include "ui/shell/bundled_themes.h"

namespace {

using namespace quibra;
using ui::theme_picker::ThemeSort;
using toolkit::ThemeMode;

// Measures how long the picker takes to list 500 dark themes, once straight from a registry and
// once through an App that holds the same kind of registry as a global. Both benchmarks build
// their themes here before timing starts, run once per sort value from 0 to 4, and abort unless
// 500 entries come back.
std::shared_ptr<toolkit::ThemeRegistry> registry_of_500() {
  auto registry = std::make_shared<toolkit::ThemeRegistry>();
  for (int i = 0; i < 500; ++i) {
    auto t = std::make_shared<toolkit::ThemeConfig>();
    char name[32], background[8], foreground[8];
    // 7919 and 500 share no factor, so the 500 names are distinct and arrive out of order: i = 0,
    // 1, 2 give 000, 419, 338. The sort therefore has real work to do.
    std::snprintf(name, sizeof name, "Theme %03d", (i * 7919) % 500);
    // Each channel stays within 0 to 255, so the text is seven characters and just fits the buffer
    // with its terminator; i = 1 gives #255b0d.
    std::snprintf(background, sizeof background, "#%02x%02x%02x", (i * 37) % 256, (i * 91) % 256, (i * 13) % 256);
    std::snprintf(foreground, sizeof foreground, "#%02x%02x%02x", 255 - (i * 37) % 256, 200, (i * 53) % 256);
    t->name = name;
    t->mode = ThemeMode::Dark;
    t->colors = {{"background", background}, {"foreground", foreground}, {"border", "#808080"}};
    registry->insert(t);
  }
  return registry;
}

void BM_ThemeListingUncached(benchmark::State& state) {
  auto registry = registry_of_500();
  const auto sort = static_cast<ThemeSort>(state.range(0));
  for (auto _ : state) {
    auto list = ui::theme_picker::listed_theme_choices(ThemeMode::Dark, sort, registry.get());
    if (list.size() != 500) std::abort();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ThemeListingUncached)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_ThemeListingCached(benchmark::State& state) {
  toolkit::App app;
  app.set_global(ui::ThemeRegistryGlobal{registry_of_500()});
  const auto sort = static_cast<ThemeSort>(state.range(0));
  (void)ui::theme_picker::listed_theme_choices(ThemeMode::Dark, sort, app);
  for (auto _ : state) {
    auto list = ui::theme_picker::listed_theme_choices(ThemeMode::Dark, sort, app);
    if (list.size() != 500) std::abort();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ThemeListingCached)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
