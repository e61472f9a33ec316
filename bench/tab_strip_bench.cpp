// One frame of a window's tab strip without drawing: the caption refresh
// over the cached inputs (every caption made anew, so tabs stay distinct),
// the folder initials, the overflow split and each shown tab's budget and
// fitted lines, for 100 and 300 comparison tabs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_labels.h"
#include "ui/tab_strip/tab_strip.h"

namespace quibra::ui {
namespace {

std::vector<app::Tab> tabs_of(size_t n) {
  std::vector<app::Tab> tabs;
  for (size_t i = 0; i < n; ++i) {
    app::Tab t;
    t.id = app::TabId{i + 1};
    // Every tenth pair shares its names with others, so the captions get marks.
    const std::string group = "/home/me/projects/group-" + std::to_string(i % 10);
    const std::string name = i % 10 == 0 ? "docs" : "quarterly-figures-" + std::to_string(i);
    t.context.value = app::CompareSessionContext{group + "/a/" + name, group + "/b/" + name};
    tabs.push_back(std::move(t));
  }
  return tabs;
}

void BM_TabStripFrame(benchmark::State& state) {
  const std::vector<app::Tab> tabs = tabs_of(size_t(state.range(0)));
  TabLabels labels;
  (void)labels.refresh(tabs, {});
  const float available = 1400 - tab_strip::kBarChrome;
  size_t shown_chars = 0;
  for (auto _ : state) {
    auto captioned = labels.refresh(tabs, {});
    std::vector<LabelLines> captions;
    captions.reserve(captioned.size());
    for (const auto& c : captioned) captions.push_back(c.second.caption);
    const tab_labels::Initials initials = tab_labels::folder_initials(captions);
    const tab_bar::OverflowSplit split = tab_bar::overflow_split(captioned.size(), captioned.size() - 1, available);
    std::vector<std::string> overflow;
    for (size_t i : split.overflow) overflow.push_back(tab_bar::caption_text(captioned[i].second.caption));
    const tab_strip::TabSizing sizing = tab_strip::tab_sizing(available, split.shown.size(), !split.overflow.empty());
    const TabFit fit = tab_bar::fit_for(sizing.width);
    for (size_t i : split.shown) {
      const size_t budget = tab_bar::char_budget(sizing.width, fit, i + 1 == captioned.size());
      LabelLines lines = tab_labels::fit(captioned[i].second.caption, fit, budget, initials);
      shown_chars += lines.size();
    }
    benchmark::DoNotOptimize(overflow);
  }
  benchmark::DoNotOptimize(shown_chars);
  state.SetLabel(std::to_string(state.range(0)) + " tabs");
}
BENCHMARK(BM_TabStripFrame)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
