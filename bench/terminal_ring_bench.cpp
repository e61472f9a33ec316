// The terminal host's output ring: pushing shell output through a full ring
// (the bytes that leave it are parsed for modes) and building a replay.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/host/ring.h"

namespace {

using quibra::terminal::host::Ring;

constexpr std::size_t kRingBytes = 40u << 20;
constexpr std::size_t kChunk = 64u << 10;

// Output as a busy shell makes it: lines of 80 bytes with some colour.
std::string shell_output(std::size_t n) {
  std::string s;
  s.reserve(n);
  const std::string line = "\x1b[32mok\x1b[0m " + std::string(68, 'x') + "\r\n";
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

void BM_RingPush(benchmark::State& state) {
  const std::size_t total = 256u << 20;
  const std::string chunk = shell_output(kChunk);
  for (auto _ : state) {
    Ring ring(kRingBytes);
    for (std::size_t done = 0; done < total; done += chunk.size()) ring.push(chunk);
    benchmark::DoNotOptimize(ring.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_RingPush)->Unit(benchmark::kMillisecond);

void BM_RingReplay(benchmark::State& state) {
  Ring ring(kRingBytes);
  const std::string chunk = shell_output(kChunk);
  for (std::size_t done = 0; done < kRingBytes + kChunk * 7; done += chunk.size()) ring.push(chunk);
  for (auto _ : state) benchmark::DoNotOptimize(ring.replay());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ring.size()));
}
BENCHMARK(BM_RingReplay)->Unit(benchmark::kMillisecond);

// What an attach costs the host: the replay written behind its frame header
// into a new client's empty queue, as the server does.
void BM_RingReplayIntoQueue(benchmark::State& state) {
  Ring ring(kRingBytes);
  const std::string chunk = shell_output(kChunk);
  for (std::size_t done = 0; done < kRingBytes + kChunk * 7; done += chunk.size()) ring.push(chunk);
  for (auto _ : state) {
    std::string queue(5, '\0');
    ring.append_replay(queue);
    benchmark::DoNotOptimize(queue.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ring.size()));
}
BENCHMARK(BM_RingReplayIntoQueue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
