// Throughput of the base building blocks everything else leans on: BLAKE3
// over memory and files, the element hash over short lines, strict JSON and
// channel hand-offs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "base/blake3_tree.h"
#include "base/channel.h"
#include "base/hash.h"
#include "base/json.h"

namespace {

using namespace quibra::base;

// Xorshift generator with a fixed seed, so each run hashes the same bytes. The state must start
// non-zero, because shifts and xors of zero stay zero. It takes one step per byte and keeps only
// the low eight bits.
std::string random_bytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

// The buffer is filled before the loop, so generating it is not timed. The range is the input size
// in bytes.
void BM_Blake3Memory(benchmark::State& state) {
  std::string data = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(blake3(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Memory)->Arg(4096)->Arg(1 << 20);

// 256 MiB in memory: the serial hasher (0) against subtrees on the pool (1).
void BM_Blake3Tree(benchmark::State& state) {
  std::string data = random_bytes(std::size_t{256} << 20);
  auto bytes = std::as_bytes(std::span(data.data(), data.size()));
  for (auto _ : state) {
    // A new hasher per iteration makes each digest cover the buffer exactly once.
    Blake3TreeHasher h;
    if (state.range(0) == 0)
      h.update(bytes);
    else
      h.update_parallel(bytes);
    benchmark::DoNotOptimize(h.finalize());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
// Wall time is needed because the pool's threads do part of the work, and the benchmark's default
// CPU clock covers only the calling thread.
BENCHMARK(BM_Blake3Tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 64 MiB file from the page cache, read in the library's 128 KiB steps.
void BM_Blake3File(benchmark::State& state) {
  const char* env = std::getenv("QUIBRA_BENCH_FILE");
  std::filesystem::path path = env ? env : std::filesystem::temp_directory_path() / "quibra-bench-64m";
  std::size_t size = 64u << 20;
  if (!env) {
    std::string data = random_bytes(size);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop opens it.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
  } else {
    // A file named by the environment can have any size, so the throughput is computed from its
    // real length.
    size = std::filesystem::file_size(path);
  }
  for (auto _ : state) {
    auto d = blake3_file(path);
    if (!d) state.SkipWithError(d.error().message.c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  // Only the generated file is deleted; one named by the environment stays.
  if (!env) std::filesystem::remove(path);
}
BENCHMARK(BM_Blake3File)->Unit(benchmark::kMillisecond);

// Cuts 1 MiB into pieces of the given length and drops a shorter tail: length 40 gives 26,214
// pieces and leaves 16 bytes out. Xoring the hashes into one value keeps every call's result in
// use.
void BM_ElementHashLines(benchmark::State& state) {
  std::string data = random_bytes(1 << 20);
  const std::size_t line = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::uint64_t acc = 0;
    for (std::size_t at = 0; at + line <= data.size(); at += line)
      acc ^= element_hash(std::string_view(data).substr(at, line));
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ElementHashLines)->Arg(40)->Arg(512)->Arg(8192);

// The same pieces hashed in one call, side by side where the processor allows.
void BM_ElementHashesSideBySide(benchmark::State& state) {
  std::string data = random_bytes(1 << 20);
  const std::size_t line = static_cast<std::size_t>(state.range(0));
  // The views point into `data`, which must stay alive and unchanged while they are used. Cutting
  // happens here, outside the timing, and `out` gets one slot per piece.
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at + line <= data.size(); at += line) pieces.push_back(std::string_view(data).substr(at, line));
  std::vector<std::uint64_t> out(pieces.size());
  for (auto _ : state) {
    element_hashes(pieces, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ElementHashesSideBySide)->Arg(40)->Arg(128)->Arg(512)->Arg(8192);

// A history-sized state file: 100 entries with a few fields each.
std::string history_document() {
  // Works through references into the tree, so order matters: `entries` is taken after the last
  // add to the root, and `stages` and `s` are finished before `opens` is added to `e`.
  json::Value root = json::Value::object();
  root.add("version", 1u);
  json::Value& entries = root.add("entries", json::Value::array());
  for (int i = 0; i < 100; ++i) {
    json::Value& e = entries.push(json::Value::object());
    e.add("uri", "quibc://compare?left=%2Fhome%2Fuser%2Fproject-" + std::to_string(i) + "&right=%2Ftmp%2Fother");
    // The sum is done in 64 bits, as the base does not fit in 32; entry 99 gets 1765000000099.
    e.add("last_opened_unix_ms", std::uint64_t{1765000000000} + static_cast<std::uint64_t>(i));
    json::Value& stages = e.add("stages", json::Value::array());
    json::Value& s = stages.push(json::Value::object());
    s.add("scroll", json::Value::from_f32(12.5f * static_cast<float>(i)));
    s.add("expanded", json::Value::array()).push("src/main.rs");
    e.add("opens", i);
  }
  return json::write(root);
}

void BM_JsonParse(benchmark::State& state) {
  std::string doc = history_document();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_JsonParse);

void BM_JsonWrite(benchmark::State& state) {
  auto doc = json::parse(history_document());
  // The same document is written each time, so the last output's size stands for every iteration.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::write(*doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite);

// One producer thread, one consumer: the cost of a hand-off through a
// bounded queue of the command channel's size.
void BM_ChannelHandOff(benchmark::State& state) {
  constexpr int kBatch = 10000;
  for (auto _ : state) {
    auto [tx, rx] = bounded<int>(256);
    // The sender moves into the thread's closure and goes away with it, which lets the receive
    // loop below end. A sender kept in this scope would outlive that loop.
    std::thread producer([tx = std::move(tx)]() mutable {
      for (int i = 0; i < kBatch; ++i) (void)tx.send(i);
    });
    int n = 0;
    while (rx.recv()) ++n;
    // Joining before the scope ends keeps the receiver alive for as long as the producer may send.
    producer.join();
    benchmark::DoNotOptimize(n);
  }
  // The rate is per hand-off; creating the channel and thread is timed too, spread over 10,000
  // items.
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ChannelHandOff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
