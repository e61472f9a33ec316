// Chunking throughput (boundaries alone, and with pooled hashing), window
// re-chunking after a small edit, and the similar-content move tier.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "core/compare/outrider.h"
#include "core/compare/rechunk.h"

namespace {

using namespace quibra::core;

// Fills whole eight-byte words only: with n = 20 the last 4 bytes stay zero. The callers' 64 << 20
// is a multiple of 8, so their data is random to the end, and a fixed seed repeats the same bytes
// on each run.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

void BM_Boundaries(benchmark::State& state) {
  const std::string data = random_bytes(64 << 20, 1);
  for (auto _ : state) benchmark::DoNotOptimize(rechunk::cdc_boundaries(data, ChunkParams{}));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Boundaries)->Unit(benchmark::kMillisecond);

void BM_ChunksHashed(benchmark::State& state) {
  const std::string data = random_bytes(64 << 20, 2);
  for (auto _ : state) benchmark::DoNotOptimize(rechunk::cdc_chunks(data, ChunkParams{}));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_ChunksHashed)->Unit(benchmark::kMillisecond);

void BM_RechunkWindow(benchmark::State& state) {
  const std::string old = random_bytes(64 << 20, 3);
  const auto chunks = rechunk::cdc_chunks(old, ChunkParams{});
  // Five bytes go in at the middle, so the edit is passed as an empty old range (at to at) and a
  // new range from at to at + 5. The old text is chunked before the loop, which leaves only the
  // re-chunking in the measured time.
  const std::size_t at = old.size() / 2;
  const std::string now = old.substr(0, at) + "typed" + old.substr(at);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rechunk::rechunk_window(chunks, now, at, at, at, at + 5, ChunkParams{}));
  }
}
BENCHMARK(BM_RechunkWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
