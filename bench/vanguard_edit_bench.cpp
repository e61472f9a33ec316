// The first-difference pass that a key starts on a large text pair, as the
// coordinator runs it after an edit: the left side loaded, the right side a
// rope with one character typed, both chunk lists known (the edited side's
// chunked again around its edit). One pass per iteration, manual time.
//   vanguard_edit_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

#include "base/pool.h"
#include "core/compare/rechunk.h"
#include "core/compare/vanguard.h"
#include "core/vfs/content.h"

namespace {

using namespace quibra::core;

// Text like bench/text_edits.py's: 100 MB of lines of three to nine words
// from 3,000, indented 0 to 3 levels, some blank or braces; the right side
// with 1,000 lines changed.
struct Pair {
  std::string left, right;
};

std::string line(std::mt19937_64& rng) {
  static const char* common[] = {"", "}", "    }", "    return 0;", "{"};
  if (rng() % 100 < 12) return common[rng() % 5];
  std::string out(4 * (rng() % 4), ' ');
  const int words = 3 + static_cast<int>(rng() % 7);
  for (int i = 0; i < words; ++i) out += (i ? " w" : "w") + std::to_string(rng() % 3000);
  return out;
}

const Pair& text_pair() {
  constexpr uint64_t kMegabytes = 100;
  constexpr int kRuns = 1000;
  static const Pair pair = [] {
    std::mt19937_64 rng(5);
    std::vector<std::string> lines;
    uint64_t size = 0;
    while (size < kMegabytes * 1000 * 1000) {
      lines.push_back(line(rng));
      size += lines.back().size() + 1;
    }
    std::vector<std::string> changed = lines;
    for (int r = 0; r < kRuns; ++r) {
      const size_t at = rng() % (changed.size() - 4);
      changed[at] = line(rng) + " changed";
    }
    Pair p;
    for (const auto& l : lines) p.left += l + "\n";
    for (const auto& l : changed) p.right += l + "\n";
    return p;
  }();
  return pair;
}

// Arg: 1 with both chunk lists known (after a key), 0 with the edited side's
// chunked in the pass.
void BM_PassAfterAKey(benchmark::State& state) {
  const Pair& pair = text_pair();
  const size_t at = pair.right.find('\n', 10'000) + 1;
  const std::string typed = pair.right.substr(0, at) + "x" + pair.right.substr(at);
  vanguard::VanguardInput in;
  in.sides[0].content = content::ContentSnapshot::of_loaded(content::FileContentReadonly::of_bytes(
      content::ContentBytes::buffer(std::string(pair.left)), std::nullopt));
  in.sides[1].content =
      content::ContentSnapshot{rope::Rope::from(typed), rope::FileContentRevision{2}, true, false};
  in.sides[0].file_name = in.sides[1].file_name = "new.txt";
  in.sides[1].revision = rope::FileContentRevision{2};
  in.deadline = std::chrono::minutes(1);
  in.sides[0].chunks = std::make_shared<const std::vector<ChunkSpan>>(rechunk::cdc_chunks(pair.left, in.chunk_params));
  if (state.range(0) == 1)
    in.sides[1].chunks = std::make_shared<const std::vector<ChunkSpan>>(rechunk::cdc_chunks(typed, in.chunk_params));
  size_t windows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    quibra::base::CancellationToken token;
    auto patch = vanguard::compute_vanguard(in, token);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!patch) state.SkipWithError("the pass was cancelled");
    windows = patch ? patch->aligns.size() : 0;
    benchmark::DoNotOptimize(patch);
  }
  state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(BM_PassAfterAKey)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
