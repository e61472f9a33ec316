// One frame's row window of an explorer panel: a 1,000 px viewport over a
// panel of 100,000 files with two files of 1,000,000 lines open inline,
// scrolled to 50 places spread over its whole height. Reports the median
// and the largest call over every place of every round, the largest in
// processor time, and the same for the windows of entry rows alone.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/shell_window.h"
#include "core/session/explorer.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row_window.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 100'000;
constexpr int kLines = 1'000'000;
// At least 2, because the scroll step divides by kPlaces - 1.
constexpr int kPlaces = 50;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void write_lines(const fs::path& p) {
  std::ofstream out(p);
  std::string chunk;
  for (int i = 0; i < kLines; ++i) chunk += "line " + std::to_string(i) + " of a long file\n";
  out << chunk;
}

// Setup runs in a fixed order: the files exist before the tab is added, the listing is merged
// before entries are looked up by name, and each file's content has arrived before its view is
// synced.
struct Panel : bench_support::ShellWindow {
  Panel() {
    folder = dir / "panel";
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) std::ofstream(folder / ("file-" + std::to_string(i) + ".txt")) << "x";
    write_lines(folder / "file-30000.log");
    write_lines(folder / "file-70000.log");
    const app::QuibraURI link{app::QuibraURI::Explore{folder, std::nullopt}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    // The panel may not exist in the first rounds, so it is looked up again each time. The folder
    // holds 100,002 files with the two logs, hence the test for at least kFiles; the empty merges
    // are what show that the listing is complete.
    until([&] {
      auto it = r().explorer_tabs.find(tab);
      if (it == r().explorer_tabs.end() || !it->second.panels[0]) return false;
      const auto& m = *it->second.panels[0]->panel;
      return m.list_states[m.cwd.index()].kind == view::explorer::ListState::Kind::Listed &&
             (!it->second.panels[0]->listings || it->second.panels[0]->listings->merges.empty()) &&
             m.folder(m.cwd).files.size() >= size_t(kFiles);
    });
    ExplorerPanel& p = *r().explorer_tabs.at(tab).panels[0];
    // Set by hand; the height of 1000 matches the viewport height that window() passes.
    p.body_bounds = toolkit::Bounds{{0, 0}, {900, 1000}};
    auto& model = *p.panel;
    auto& ex = r().explorer_tabs.at(tab);
    const auto measure = r().content_metrics(r().window()).measure;
    for (const char* name : {"file-30000.log", "file-70000.log"}) {
      const auto e = model.entry_at_rel_path(name);
      const auto f = std::get<core::model::FileId>(e->value);
      // Opens the row in the model; the command below then asks the coordinator for the content.
      // The wait is needed because the sync reads that content out of the snapshot.
      model.toggle_content(f);
      (void)ex.coordinator->send(
          core::coordinator::explorer::ExplorerCmd::OpenFile{0, f, model.file_paths[f.index()]});
      until([&] { return ex.coordinator->snapshot()->panels[0].contents.contains(f); });
      model.sync_content_view(f, ex.coordinator->snapshot()->panels[0].contents.at(f), view::wrap_map::WrapWidth{},
                              *measure, r().content_row_height());
    }
    // Measured once and reused by every window() call, so this cost stays out of the timings.
    names = r().header_name_measure(r().window());
    chrome = r().entry_row_chrome(*names, tab);
    // One untimed call, so that work done only the first time does not count in the results.
    window();
  }
  // Gives up after five minutes without reporting it, so a return does not prove that done() held.
  void until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!done() && Clock::now() < deadline) {
      r().refresh();
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  explorer_view::PanelWindow window() { return r().explorer_panel_window(tab, 0, names, chrome, 1000); }
  view::explorer::ExplorerPanel& model() { return *r().explorer_tabs.at(tab).panels[0]->panel; }

  fs::path folder;
  app::TabId tab{0};
  std::shared_ptr<const NameMeasure> names;
  EntryRowChrome chrome;
};

// The calling thread's processor time: what a call worked, without the
// time the machine gave to others.
Clock::duration thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The two vectors are parallel only until report() sorts each by itself; after that, equal indices
// no longer mean the same call.
struct Times {
  std::vector<double> wall, cpu;
  void add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
  void report(benchmark::State& state, const std::string& prefix) {
    if (wall.empty()) return;
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // With an even count this is the upper of the two middle values: index 500 of 1,000.
    state.counters[prefix + "median_ms"] = wall[wall.size() / 2];
    state.counters[prefix + "max_ms"] = wall.back();
    state.counters[prefix + "cpu_max_ms"] = cpu.back();
    state.counters[prefix + "windows"] = double(wall.size());
  }
};

void BM_ExplorerPanelWindow(benchmark::State& state) {
  Panel panel;
  const double total = panel.model().rows->total();
  if (total < double(kLines)) state.SkipWithError("the inline files are not in the rows");
  // Every window, and apart those that show only entry rows.
  Times all, entries;
  size_t rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPlaces; ++i) {
      // Runs from 0 at the first place to the full height at the last; place 7 of 0 to 49 is a
      // seventh of the way down. Scrolling happens before the clocks start.
      panel.r().explorer_set_scroll(panel.tab, 0, total * double(i) / double(kPlaces - 1));
      const Clock::duration c = thread_cpu();
      const Clock::time_point s = Clock::now();
      explorer_view::PanelWindow w = panel.window();
      // The processor clock is read first and last, so its span encloses the wall span.
      const double wall = ms(Clock::now() - s), cpu = ms(thread_cpu() - c);
      all.add(wall, cpu);
      // Also true for a window with no rows, which then counts among the entry windows.
      if (std::none_of(w.rows.begin(), w.rows.end(), [](const explorer_view::RowFacts& f) { return f.content; }))
        entries.add(wall, cpu);
      rows += w.rows.size();
      benchmark::DoNotOptimize(w);
    }
  }
  // An error raised before the loop makes it run zero times, leaving no samples to divide by or
  // report.
  if (all.wall.empty()) return;
  state.counters["rows_per_window"] = double(rows) / double(all.wall.size());
  state.counters["total_height_px"] = total;
  all.report(state, "");
  entries.report(state, "entries_");
}
// 20 rounds of 50 places give 1,000 windows. The library's own time per iteration covers a whole
// round, scrolling included; the counters hold the figures per call.
BENCHMARK(BM_ExplorerPanelWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
