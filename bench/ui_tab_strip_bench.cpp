// A window's frame with 200 comparison tabs against the same window with one,
// with the tabs along the top and in the side list: the difference is what
// the tab model and the strip's layout cost a frame. Real root view on the
// toolkit's test platform; the tabs are added to the window's tab list and
// only the active one starts its session and draws its view: the first, or,
// for the side list scrolled to its middle, the hundredth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/shell_window.h"
#include "bench/timed.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTop = "{}";
constexpr const char* kSide = R"({"workbench": {"vertical_tabs": true}})";

struct TabbedWindow : bench_support::ShellWindow {
  TabbedWindow(const char* settings, int tabs, size_t active = 0) : ShellWindow(settings) {
    UiRoot& root = r();
    // The first comparison takes the blank tab's place.
    for (int i = 1; i == 1 || root.state.tabs().tabs().size() < static_cast<size_t>(tabs); ++i) {
      fs::path l = dir / ("l" + std::to_string(i)), rr = dir / ("r" + std::to_string(i));
      fs::create_directories(l);
      fs::create_directories(rr);
      app::QuibraURI link{app::QuibraURI::Compare{l, rr}};
      app::TabId id = root.state.add_tab(link, app::SessionContext::from_uri(link));
      // A tenth pinned: both lists have rows.
      if (i % 10 == 0) root.state.set_tab_pinned(id, true);
    }
    const std::vector<app::Tab>& all = root.state.tabs().tabs();
    root.state.activate_tab(all.at(std::min(active, all.size() - 1)).id);
    frame();
    frame();
  }
  void frame() {
    r().refresh();
    platform.run_until_idle();
  }
};

using bench_support::timed;

void BM_WindowFrame(benchmark::State& state, const char* settings) {
  TabbedWindow w(settings, static_cast<int>(state.range(0)));
  if (w.r().state.tabs().tabs().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("tabs not added");
  timed(state, [&] { w.frame(); });
}
BENCHMARK_CAPTURE(BM_WindowFrame, tabs_on_top, kTop)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WindowFrame, side_list, kSide)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// The side list scrolled to its middle: the active tab, the hundredth, in view.
void BM_SideListMiddle(benchmark::State& state) {
  TabbedWindow w(kSide, 200, 100);
  // Held back by the last layout's shorter list, the first frame's reveal
  // does not reach it: scrolled there as a wheel would.
  w.r().side_list_scroll.set_offset({0, -3400});
  w.frame();
  if (w.r().side_list_scroll.offset().y > -3000) state.SkipWithError("not scrolled to the middle");
  timed(state, [&] { w.frame(); });
}
BENCHMARK(BM_SideListMiddle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
