// Find in view: one frame's sync on a 200 MiB mapped side under the compare
// view's 2 MiB budget, and the slot look-ups of one 60-row frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/vfs/content.h"
#include "view/search.h"

namespace {

using namespace quibra::view::search;
using quibra::core::content::FileContentReadonly;
using quibra::core::rich::FileContentAlignRich;

const std::array<FileContentRevision, 2> kRevs{FileContentRevision{1}, FileContentRevision{1}};

SearchSpec literal(std::string text) {
  SearchSpec s;
  s.query.text = std::move(text);
  return s;
}

// 200 MiB of 100-byte lines with "needle" on every 1,000th, written once to
// a file and mapped, as a provider opens a large file.
const ContentSnapshot& big_side() {
  static const ContentSnapshot snap = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quibra-search-bench-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    {
      std::ofstream out(tmpl, std::ios::binary);
      std::string line(99, 'x');
      line += '\n';
      std::string needle = "needle" + line.substr(6);
      // 2,097,152 lines of 100 bytes: 200 MiB exactly.
      for (uint32_t i = 0; i < (uint32_t{200} << 20) / 100; ++i) out << (i % 1000 == 0 ? needle : line);
    }
    auto content = FileContentReadonly::open(tmpl);
    std::filesystem::remove(tmpl);  // the map keeps the bytes
    if (!content) std::abort();
    return ContentSnapshot::of_loaded(*content);
  }();
  return snap;
}

void BM_SyncFrameOn200MiBMapped(benchmark::State& state) {
  const std::array snaps{ContentSnapshot::empty(), big_side()};
  const FileContentAlignRich align;
  PairSearchState search;
  search.set_spec(literal("needle"));
  int syncs = 0, whole_side = 0;
  for (auto _ : state) {
    uint64_t budget = kCompareViewBudget;
    ++syncs;
    if (!search.sync_pair(FileAlignId(1), snaps, kRevs, align, budget)) {
      state.PauseTiming();
      whole_side = syncs;
      syncs = 0;
      search.set_spec(literal("other"));
      search.set_spec(literal("needle"));
      state.ResumeTiming();
    }
  }
  state.counters["syncs_whole_side"] = whole_side;
  state.SetBytesProcessed(state.iterations() * int64_t(kCompareViewBudget));
}
BENCHMARK(BM_SyncFrameOn200MiBMapped)->Unit(benchmark::kMillisecond)->Iterations(300);

// Eight open pairs of 3.5 MiB sides in memory sharing one frame's 2 MiB
// budget, as the compare view syncs them; each iteration is one frame. A
// frame that keeps to its budget costs about what one frame of the mapped
// side above costs, and one scan of all sixteen sides (56 MiB) takes 28.
void BM_SyncFrameOnSmallSides(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (uint64_t{7} << 19); ++i) text += (i % 1000 == 0 ? "needle " : "hay    ") + std::string(56, '.') + "\n";
  const auto snap = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(
      quibra::core::content::ContentBytes::buffer(std::move(text)), std::nullopt));
  const std::array snaps{snap, snap};
  const FileContentAlignRich align;
  PairSearchState search;
  search.set_spec(literal("needle"));
  int frames_a_scan = 0, since = 0;
  double slowest = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t budget = kCompareViewBudget;
    bool more = false;
    for (uint32_t pair = 1; pair <= 8; ++pair) more |= search.sync_pair(FileAlignId(pair), snaps, kRevs, align, budget);
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++since;
    if (!more) {
      state.PauseTiming();
      frames_a_scan = since;
      since = 0;
      search.set_spec(literal("other"));
      search.set_spec(literal("needle"));
      state.ResumeTiming();
    }
  }
  state.counters["frames_a_scan"] = frames_a_scan;
  state.counters["slowest_frame_ms"] = slowest;
}
BENCHMARK(BM_SyncFrameOnSmallSides)->Unit(benchmark::kMillisecond)->Iterations(290);

// 5,000 stored hits (the cap), two per line; the frame is 60 rows in the
// middle, each asked for one 80-byte slot.
void BM_SlotHitsFrame(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "a needle and another needle " + std::string(60, '.') + "\n";
  const auto snap = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(
      quibra::core::content::ContentBytes::buffer(std::move(text)), std::nullopt));
  PairSearchState search;
  search.set_spec(literal("needle"));
  uint64_t budget = kCompareViewBudget;
  search.sync_pair(FileAlignId(1), {snap, snap}, kRevs, FileContentAlignRich{}, budget);
  if (!search.capped()) std::abort();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (uint32_t line = 1200; line < 1260; ++line) found += search.slot_hits(FileAlignId(1), 0, line, {0, 80}).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["stored"] = double(search.iter_hits().size());
  state.counters["slices"] = double(found);
}
BENCHMARK(BM_SlotHitsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
