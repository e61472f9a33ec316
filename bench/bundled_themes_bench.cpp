// The themes folder at start-up: what an up-to-date folder costs (every copy
// read and hashed, nothing written), reading its themes, and the first start
// that writes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ui/shell/bundled_themes.h"

namespace {

namespace fs = std::filesystem;
using namespace quibra::ui;

fs::path fresh_folder() {
  char tmpl[] = "/tmp/quibra-themes-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  return fs::path(tmpl) / "themes";
}

void BM_UpToDateThemesFolder(benchmark::State& state) {
  fs::path folder = fresh_folder();
  if (!bundled_themes::sync_into(folder)) std::abort();
  for (auto _ : state) {
    auto report = bundled_themes::sync_into(folder);
    if (!report || report->written || report->updated) std::abort();
    benchmark::DoNotOptimize(report);
  }
  fs::remove_all(folder.parent_path());
}
BENCHMARK(BM_UpToDateThemesFolder)->Unit(benchmark::kMillisecond);

// What window creation and the registry each read of that folder.
void BM_ThemesOnDisk(benchmark::State& state) {
  fs::path folder = fresh_folder();
  if (!bundled_themes::sync_into(folder)) std::abort();
  for (auto _ : state) {
    auto themes = bundled_themes::themes_on_disk(folder);
    if (themes.size() != 36) std::abort();
    benchmark::DoNotOptimize(themes);
  }
  fs::remove_all(folder.parent_path());
}
BENCHMARK(BM_ThemesOnDisk)->Unit(benchmark::kMillisecond);

void BM_FirstMirror(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path folder = fresh_folder();
    state.ResumeTiming();
    auto report = bundled_themes::sync_into(folder);
    if (!report || report->written != 23) std::abort();
    state.PauseTiming();
    fs::remove_all(folder.parent_path());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstMirror)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
