// One frame of the compare view's colour look-ups: 60 slots, each asked
// afresh as the view does (nothing is cached between calls).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "view/highlight.h"

namespace {

using namespace quibra::view::highlight;
using quibra::core::content::ContentBytes;
using quibra::core::content::ContentSnapshot;
using quibra::core::content::FileContentReadonly;
using K = HighlightKind;

constexpr uint32_t kFrame = 60;

ContentSnapshot loaded(std::string text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(text)), std::nullopt));
}

// 4 MiB of 63-byte lines and 200,000 spans spread over it; the frame is 60
// lines in the middle, one slot a line.
void syntax_slots(benchmark::State& state) {
  std::string text;
  const size_t size = 4u << 20;
  while (text.size() + 64 <= size) text += std::string(63, 'x') + "\n";
  std::vector<HighlightSpan> spans;
  const uint32_t step = uint32_t(text.size() / 200'000);
  for (uint32_t s = 0; spans.size() < 200'000; s += step) spans.push_back({s, s + step / 2, K::Keyword});
  const ContentSnapshot snap = loaded(text);
  const uint32_t first = snap.line_count() / 2;
  for (auto _ : state)
    for (uint32_t l = first; l < first + kFrame; ++l) benchmark::DoNotOptimize(slot_highlights(spans, snap, l, {0, 63}));
  state.counters["spans"] = double(spans.size());
}
BENCHMARK(syntax_slots)->Name("frame/syntax_slots_4mib_200k_spans")->Unit(benchmark::kMicrosecond);

// A comma file of 4 KiB lines (about 200 fields each); every slot scans
// the 8 lines above its line for quotes.
void comma_slots(benchmark::State& state) {
  std::string line;
  for (int f = 0; line.size() < 4096 - 24; ++f) line += (f % 7 == 3 ? "\"q, " : "field") + std::to_string(f) + (f % 7 == 3 ? "\"," : ",");
  line.resize(4095);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += line + "\n";
  const ContentSnapshot snap = loaded(text);
  for (auto _ : state)
    for (uint32_t l = 500; l < 500 + kFrame; ++l)
      benchmark::DoNotOptimize(line_slot_highlights(LineFormat::Comma, snap, l, {0, 200}));
}
BENCHMARK(comma_slots)->Name("frame/comma_slots_4kib_lines")->Unit(benchmark::kMicrosecond);

// A log record followed by 1,000 continuation lines of 200 bytes; each line
// of the frame walks the full 256 lines above it without finding the head.
ContentSnapshot stack_trace_log() {
  std::string text = "2024-05-06 12:34:56.789 WARN com.example.Service - request failed\n";
  // A stack-trace frame padded to 200 bytes with the jar it came from.
  std::string more = "    at com.example.service.internal.RequestHandler.handleRequest(RequestHandler.java:142) "
                     "~[service-core-2.4.1.jar:2.4.1] in worker pool-3-thread-7 batch 1234 retry 2 of 5";
  more.resize(199, ' ');
  more += "\n";
  for (int i = 0; i < 1000; ++i) text += more;
  return loaded(text);
}

void log_severities(benchmark::State& state) {
  const ContentSnapshot snap = stack_trace_log();
  for (auto _ : state)
    for (uint32_t l = 600; l < 600 + kFrame; ++l)
      benchmark::DoNotOptimize(line_section_severity(LineFormat::Log, snap, l));
}
BENCHMARK(log_severities)->Name("frame/log_severity_256_lines_up")->Unit(benchmark::kMicrosecond);

// The same frame asked in one call: one walk up, then the 60 lines.
void log_severities_frame(benchmark::State& state) {
  const ContentSnapshot snap = stack_trace_log();
  for (auto _ : state) benchmark::DoNotOptimize(line_section_severities(LineFormat::Log, snap, 600, kFrame));
}
BENCHMARK(log_severities_frame)->Name("frame/log_severities_one_call")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
