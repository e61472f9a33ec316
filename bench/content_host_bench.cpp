// Typing into a large file through the content host: 1,000 one-character
// inserts at random places into 4 MiB of promoted text, each edit timed
// whole (validation, rope, undo step and the tree's adjustment), with and
// without a syntax state, and the re-parse the next highlight job does; and
// the memory that 10,000 undo steps hold on to.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/sample_code.h"
#include "core/compare/content_host.h"
#include "core/text/highlight_tree.h"
#include "core/vfs/rope.h"
#include "core/vfs/local_fs.h"

namespace {

namespace content = quibra::core::content;
namespace highlight = quibra::core::highlight;
using quibra::core::content_host::ContentHost;
using quibra::core::content_host::TextEdit;
using quibra::core::model::FileId;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 4 << 20;
constexpr FileId kFile{1};

// A clock that a step of its own moves, so every edit can open an undo step.
class SteppedClock final : public content::Clock {
 public:
  content::Instant now() const override { return now_; }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  content::Instant now_{};
};

// 4 MiB of Rust as one flat list: a single array expression of 15,000
// items, the worst shape for re-parsing (one node with 15,000 children).
std::string flat_rust_list() {
  constexpr int kItems = 15'000;
  const size_t per_item = kFileBytes / kItems;
  std::string out = "pub const ITEMS: &[Item] = &[\n";
  for (int i = 0; i < kItems; ++i) {
    std::string item = "    Item { id: " + std::to_string(i) + ", name: \"entry " + std::to_string(i) +
                       "\", weight: " + std::to_string(i % 97) + ", live: true, note: \"";
    const size_t tail = std::string_view("\" },\n").size();
    item.append(per_item > item.size() + tail ? per_item - item.size() - tail : 1, 'n');
    out += item + "\" },\n";
  }
  return out + "];\n";
}

struct Subject {
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::unique_ptr<ContentHost> host;
  highlight::Language language;

  Subject(std::string text, highlight::Language lang) : language(lang) {
    host = std::make_unique<ContentHost>(std::make_shared<const quibra::core::vfs::LocalFs>(), clock, false);
    host->mark_open(kFile);
    host->adopt(kFile, "/bench", content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(std::move(text)),
                                                                         std::nullopt));
    host->edit(kFile, *host->revision(kFile), {});  // promotes
    install();
  }
  const content::FileContentEditable& editable() const {
    return *host->hosted(kFile)->content->as_editable();
  }
  // A full parse, as a highlight job would hand back after the state was lost.
  void install() {
    auto tree = highlight::parse_rope(language, editable().rope, nullptr, std::chrono::seconds(120), nullptr);
    if (!tree || !host->install_syntax(kFile, std::move(*tree), language, *host->revision(kFile))) std::abort();
  }
  bool has_state() const { return editable().syntax.has_value(); }
  // One character at a random place; on a line's indentation so the code
  // stays valid (and so does not push the parser into error recovery).
  TextEdit keystroke(std::mt19937_64& rng) const {
    const auto& rope = editable().rope;
    const uint32_t line = static_cast<uint32_t>(rng() % (rope.line_count() - 1));
    const uint64_t at = rope.point_to_offset({line, 0});
    static const auto space = std::make_shared<const std::string>(" ");
    return TextEdit{at, at, space};
  }
};

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// `state.range(0)` inserts (1,000), each timed whole. With a state, the edit
// only adjusts the tree; the highlight job's incremental re-parse that
// follows (off the typing thread) is timed apart and its tree installed, as
// if the highlighter had caught up before the next key.
void typing(benchmark::State& state, highlight::Language language, bool with_state) {
  const std::string text = language == highlight::Language::Rust
                               ? flat_rust_list()
                               : quibra::bench::generate(quibra::bench::sample(language), kFileBytes);
  for (auto _ : state) {
    state.PauseTiming();
    Subject s(text, language);
    if (!with_state) s.host->drop_syntax(kFile);
    std::mt19937_64 rng(7);
    const int edits = static_cast<int>(state.range(0));
    std::vector<double> ms, job_ms;
    ms.reserve(edits);
    int lost = 0;
    state.ResumeTiming();
    for (int i = 0; i < edits; ++i) {
      TextEdit e = s.keystroke(rng);
      s.clock->advance(std::chrono::milliseconds(100));
      auto t0 = Clock::now();
      auto applied = s.host->edit(kFile, *s.host->revision(kFile), std::span(&e, 1));
      auto t1 = Clock::now();
      if (!applied) std::abort();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      if (with_state) {
        state.PauseTiming();
        if (!s.has_state()) ++lost;
        const auto& kept = *s.editable().syntax;
        const std::string after = s.editable().rope.to_string();
        auto u0 = Clock::now();
        auto fresh = highlight::SyntaxState::reparsed(
            highlight::SyntaxState{highlight::copy_tree(kept.tree), language, kept.needs_reparse}, after,
            std::chrono::seconds(60), nullptr);
        job_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - u0).count());
        if (!fresh || !s.host->install_syntax(kFile, std::move(fresh->tree), language, *s.host->revision(kFile)))
          std::abort();
        state.ResumeTiming();
      }
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["lost"] = lost;
    if (!job_ms.empty()) {
      state.counters["job_reparse_p50_ms"] = percentile(job_ms, 0.50);
      state.counters["job_reparse_p99_ms"] = percentile(job_ms, 0.99);
    }
  }
}

long resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Text bytes of all the ropes together, each shared chunk counted once.
size_t distinct_chunk_bytes(const content::FileContentEditable& e) {
  std::unordered_set<const char*> seen;
  size_t total = 0;
  auto add = [&](const content::Rope& rope) {
    for (const auto& chunk : rope.chunks())
      if (seen.insert(chunk.text().data()).second) total += chunk.size();
  };
  add(e.rope);
  for (const auto& step : e.undo) add(step.rope);
  return total;
}

// 10,000 edits a second apart, each opening an undo step that keeps its rope.
// Run alone: the resident figure counts what the allocator holds.
void undo_memory(benchmark::State& state) {
  const std::string text = flat_rust_list();
  for (auto _ : state) {
    Subject s(text, highlight::Language::Rust);
    s.host->drop_syntax(kFile);
    std::mt19937_64 rng(11);
    const long before = resident_bytes();
    for (int i = 0; i < 10'000; ++i) {
      TextEdit e = s.keystroke(rng);
      s.clock->advance(std::chrono::seconds(1));
      if (!s.host->edit(kFile, *s.host->revision(kFile), std::span(&e, 1))) std::abort();
    }
    const long after = resident_bytes();
    state.counters["steps"] = static_cast<double>(s.editable().undo.size());
    state.counters["resident_MiB"] = static_cast<double>(after - before) / (1 << 20);
    state.counters["chunk_text_MiB"] = static_cast<double>(distinct_chunk_bytes(s.editable())) / (1 << 20);
  }
}

const bool registered = [] {
  for (auto [name, language] : {std::pair{"c", highlight::Language::C}, std::pair{"rust_flat_list", highlight::Language::Rust}}) {
    benchmark::RegisterBenchmark((std::string("typing/") + name + "/with_state").c_str(), typing, language, true)
        ->Arg(1000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("typing/") + name + "/no_state").c_str(), typing, language, false)
        ->Arg(1000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("undo_steps/rust_flat_list", undo_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
