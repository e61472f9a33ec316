// The interface's text measures with the installed faces: a name's width
// with its advances already cached, an x position on a line the window has
// already shaped, and the shaping of a code line seen for the first time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "toolkit/text.h"
#include "ui/compare_view/text_measure.h"

namespace {

using quibra::ui::NameMeasure;
using quibra::ui::ShapedLineCache;
using quibra::ui::TextShaper;

quibra::toolkit::TextSystem& text_system() {
  static quibra::toolkit::TextSystem text;
  return text;
}

// 40 characters, as a long file name.
const std::string kName = "quarterly-report_final (revised) v2.xlsx";

void BM_NameWidthWarm(benchmark::State& state) {
  NameMeasure m = NameMeasure::for_layout("Inter", state.range(0) != 0, text_system(), 15.2f);
  benchmark::DoNotOptimize(m.line_width(kName));  // fills the advances
  for (auto _ : state) benchmark::DoNotOptimize(m.line_width(kName));
  state.SetLabel(state.range(0) ? "marks shown" : "marks hidden");
}
BENCHMARK(BM_NameWidthWarm)->Arg(0)->Arg(1);

// A 200-character line of code with a tab, like the rows of an opened pair.
std::string code_line(int n) {
  std::string line = "\tif (auto it = index_.find(key); it != index_.end()) { order_.splice(order_.begin(), order_, it->second); ";
  line += "return it->second->second; } // line " + std::to_string(n);
  while (line.size() < 200) line += ' ';
  return line.substr(0, 200);
}

void BM_XForIndexCachedLine(benchmark::State& state) {
  TextShaper shaper(text_system(), std::make_shared<ShapedLineCache>(), "JetBrains Mono", 13, 4);
  const std::string line = code_line(1);
  benchmark::DoNotOptimize(shaper.x_for_index(line, 0));  // shaped once
  size_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaper.x_for_index(line, offset));
    offset = (offset + 37) % line.size();
  }
}
BENCHMARK(BM_XForIndexCachedLine);

// Every iteration a line no cache holds: the cost of shaping it.
void BM_ShapeUncachedCodeLine(benchmark::State& state) {
  auto cache = std::make_shared<ShapedLineCache>();
  TextShaper shaper(text_system(), cache, state.range(0) ? "Inter" : "JetBrains Mono", 13, 4);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string line = code_line(n++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(shaper.layout(line));
  }
  state.SetLabel(state.range(0) ? "Inter" : "JetBrains Mono");
}
BENCHMARK(BM_ShapeUncachedCodeLine)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
