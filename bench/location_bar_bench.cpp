// The location bar of a compare tab, built as each frame builds it: showing
// both roots as tinted runs, and with the left side edited and 22 rows in
// its dropdown (8 typed-folder rows, 6 recent folders, the other side and 7
// volumes). Beside the bar alone, the whole window's frame in each state.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/explorer_roots.h"
#include "app/uri.h"
#include "bench/shell_window.h"
#include "bench/timed.h"
#include "toolkit/window.h"
#include "ui/places/location_suggest.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;

struct BarWindow {
  explicit BarWindow(bool editing) {
    UiRoot& r = w.r();
    const fs::path left = w.dir / "projects/alpha/src", right = w.dir / "projects/beta/src";
    fs::create_directories(left);
    fs::create_directories(right);
    const app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    tab = r.state.add_tab(link, app::SessionContext::from_uri(link));
    r.state.activate_tab(tab);
    for (int i = 0; i < 100; ++i) w.platform.run_until_idle();
    if (!editing) return;
    LocationEdit edit{.side = 0, .tab = tab, .focus_pending = false};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back(fmt::format("folder-{:03}", i));
    for (const std::string& n : names) edit.listing_keys.push_back(location_suggest::folded(n));
    edit.listing.emplace(w.dir / "projects", std::move(names));
    LocationPlaces places;
    for (int i = 0; i < 10; ++i) places.recent.push_back({fmt::format("r{}", i), w.dir / fmt::format("projects/recent-{}", i)});
    for (const app::RootEntry& e : places.recent) places.recent_folded.push_back(location_suggest::folded(e.path.string()));
    places.volumes = {{"Home", "/home/ann"}, {"/", "/"}};
    for (int i = 0; i < 8; ++i) places.volumes.push_back({fmt::format("disk{}", i), fmt::format("/media/disk{}", i)});
    edit.places = std::move(places);
    edit.places_mark = std::make_shared<const bool>(true);
    r.location_edit = std::move(edit);
    const std::string typed = (w.dir / "projects/").string();
    r.location_inputs[0].set_text(typed);
    r.location_edit->typed = typed;
    w.platform.run_until_idle();
  }
  bench_support::ShellWindow w;
  app::TabId tab;
};

// arg 0: showing; arg 1: the left side edited.
void BM_LocationBarBuild(benchmark::State& state) {
  BarWindow b(state.range(0) == 1);
  UiRoot& r = b.w.r();
  toolkit::Window& window = r.window();
  bench_support::timed(state, [&] {
    auto bar = r.render_location_bar(window);
    benchmark::DoNotOptimize(bar);
  });
  state.counters["rows"] = r.location_edit ? double(r.location_edit->suggestions.size()) : 0;
}
BENCHMARK(BM_LocationBarBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole window's frame: build, layout and paint.
void BM_LocationBarWindowFrame(benchmark::State& state) {
  BarWindow b(state.range(0) == 1);
  UiRoot& r = b.w.r();
  bench_support::timed(state, [&] {
    r.refresh();
    b.w.platform.run_until_idle();
  });
  state.counters["rows"] = r.location_edit ? double(r.location_edit->suggestions.size()) : 0;
}
BENCHMARK(BM_LocationBarWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
