// Parse throughput per language: one full parse of about 1 MiB of generated
// source, made by repeating a small sample of typical code.
#include <benchmark/benchmark.h>

#include <string>

#include <tree_sitter/api.h>

#include "core/text/highlight.h"
#include "core/text/highlight_dockerfile.h"
#include "core/text/highlight_tree.h"
#include "bench/sample_code.h"

namespace {

using namespace quibra::core::highlight;
using namespace quibra::bench;
using L = Language;

void parse(benchmark::State& state, const Sample* sample) {
  const std::string text = generate(*sample, size_t(state.range(0)));
  for (auto _ : state) {
    auto tree = parse_contiguous(*make_parser(sample->language), text, std::chrono::seconds(60), nullptr);
    if (!tree) state.SkipWithError("parse failed");
    // Error recovery is far slower than parsing; a sample must be clean.
    else if (ts_node_has_error(ts_tree_root_node(tree->get()))) state.SkipWithError("sample has syntax errors");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Dockerfiles have no grammar here; their scanner is timed instead.
void dockerfile(benchmark::State& state) {
  std::string text;
  for (size_t n = 0; text.size() < (1 << 20); ++n)
    text += "# step " + std::to_string(n) + "\nRUN apt-get install -y --no-install-recommends pkg" + std::to_string(n) +
            " && \\\n    echo \"${HOME}\" > /tmp/x\nENV PATH=/opt/bin:$PATH\n";
  for (auto _ : state) benchmark::DoNotOptimize(dockerfile_highlights(text, nullptr));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(dockerfile)->Name("scan/dockerfile")->Unit(benchmark::kMillisecond);

const bool registered = [] {
  for (const auto& s : samples)
    benchmark::RegisterBenchmark(("parse/" + std::string(s.language.id())).c_str(), parse, &s)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
