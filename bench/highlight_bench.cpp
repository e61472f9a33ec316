// Parse throughput per language: one full parse of about 1 MiB of generated
// source, made by repeating a small sample of typical code.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include <tree_sitter/api.h>
#include <unistd.h>

#include "core/text/highlight.h"
#include "core/text/highlight_dockerfile.h"
#include "core/text/highlight_job.h"
#include "core/text/highlight_splice.h"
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

using quibra::core::content::ContentBytes;
using quibra::core::content::ContentSnapshot;
using quibra::core::content::FileContentReadonly;
namespace rope = quibra::core::rope;

ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

// The C sample repeated to just under the 4 MiB job limit.
const std::string& c_4mib() {
  static const std::string text = [] {
    std::string t = generate(samples[7], kMaxParseBytes);
    t.resize(t.rfind("\n\n", kMaxParseBytes - 2) + 2);
    return t;
  }();
  return text;
}

bool complete(benchmark::State& state, const FileHighlights& h) {
  if (h.incomplete) state.SkipWithError("result incomplete");
  return !h.incomplete;
}

// 4 MiB of C holds more tokens than the span cap, so the result is cut off
// there by design; only a result without spans (the parse ran out of time)
// is a failure. The counters say where the cut fell.
bool coloured(benchmark::State& state, const FileHighlights& h) {
  if (h.spans.empty()) state.SkipWithError("no spans: the parse ran out of time");
  state.counters["spans"] = double(h.spans.size());
  state.counters["scopes"] = double(h.scopes.size());
  state.counters["cut_at_line"] = double(h.unscanned_from.value_or(0));
  return !h.spans.empty();
}

// A whole Parse job: parse, spans and scopes.
void job_parse_c(benchmark::State& state) {
  const ContentSnapshot snap = loaded(c_4mib());
  for (auto _ : state) {
    auto r = compute_highlight_job({HighlightJob::Parse{snap, false, L::C}}, nullptr);
    if (!coloured(state, r.highlights)) break;
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_4mib().size()));
}
BENCHMARK(job_parse_c)->Name("job/parse_c_4mib")->Unit(benchmark::kMillisecond);

// An Extract job on a kept tree, as after an incremental re-parse. The tree
// is parsed without the job's budget, so a loaded machine still times the
// extraction instead of failing in the set-up.
void extract_job(benchmark::State& state, L language, const std::string& text,
                 bool (*check)(benchmark::State&, const FileHighlights&)) {
  const ContentSnapshot snap = loaded(text);
  auto tree = parse_contiguous(*make_parser(language), text, std::chrono::seconds(60), nullptr);
  if (!tree) return state.SkipWithError("parse failed");
  for (auto _ : state) {
    SyntaxState copy{copy_tree(*tree), language};
    auto r = compute_highlight_job({HighlightJob::Extract{snap, std::move(copy)}}, nullptr);
    if (!check(state, r.highlights)) break;
    benchmark::DoNotOptimize(r);
  }
}

void job_extract_c(benchmark::State& state) { extract_job(state, L::C, c_4mib(), coloured); }
BENCHMARK(job_extract_c)->Name("job/extract_c_4mib")->Unit(benchmark::kMillisecond);

// One key typed at the start of the middle line with the tree and its
// highlights kept: the Extract job's re-parse and its spans, spliced
// (splice:1) or extracted whole (splice:0). The setup of each key (the edited
// rope and the tree's edit) is outside the timing.
void job_key_c(benchmark::State& state) {
  force_whole_extraction_for_testing(state.range(0) == 0);
  const std::string& text = c_4mib();
  auto parsed = compute_highlight_job({HighlightJob::Parse{loaded(text), true, L::C}}, nullptr);
  if (!parsed.state || !coloured(state, parsed.highlights)) return;
  parsed.state->extracted = std::make_shared<const FileHighlights>(std::move(parsed.highlights));
  const rope::Rope before = rope::Rope::from(text);
  const size_t at = text.find('\n', text.size() / 2) + 1;
  const rope::Edit key{at, at, "Q"};
  std::string typed = text;
  typed.insert(at, "Q");
  const ContentSnapshot snap{rope::Rope::from(typed), {2}, true, false, L::C};
  bool whole = false;
  for (auto _ : state) {
    auto edited = SyntaxState::edited(parsed.state->copy(), before, std::span(&key, 1));
    const auto start = std::chrono::steady_clock::now();
    auto r = compute_highlight_job({HighlightJob::Extract{snap, std::move(*edited)}}, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    whole |= r.highlights.spans.empty();
    benchmark::DoNotOptimize(r);
  }
  if (whole) state.SkipWithError("a key's result had no spans");
  force_whole_extraction_for_testing(false);
}
BENCHMARK(job_key_c)
    ->Name("job/key_c_4mib")
    ->ArgName("splice")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The peer on the same file: a lexer that colours C without a parse tree.
void peer_pygmentize_c(benchmark::State& state) {
  char path[] = "/tmp/quibra-hl-XXXXXX.c";
  int fd = mkstemps(path, 2);
  if (fd < 0) return state.SkipWithError("no temporary file");
  close(fd);
  std::ofstream(path, std::ios::binary) << c_4mib();
  const std::string command = std::string("pygmentize -l c -f null ") + path + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pygmentize failed");
      break;
    }
  std::remove(path);
}
BENCHMARK(peer_pygmentize_c)->Name("peer/pygmentize_c_4mib")->Unit(benchmark::kMillisecond)->UseRealTime();

// Prose with fenced blocks in six languages: `blocks` of them, or as many as
// fit under `limit` bytes when `blocks` is 0.
std::string markdown_fenced(size_t code_bytes, int blocks, size_t limit) {
  const Sample* langs[] = {&samples[0], &samples[3], &samples[2], &samples[10], &samples[18], &samples[17]};
  const char* names[] = {"rust", "python", "js", "go", "yaml", "bash"};
  std::string md;
  for (int b = 0; blocks == 0 || b < blocks; ++b) {
    std::string block = "## Section " + std::to_string(b) +
                        "\n\nSome *prose* with `code`, a [link](http://example.com/" + std::to_string(b) +
                        ") and **strong** words that run on for a while to fill the line.\n\n";
    block += "```" + std::string(names[b % 6]) + "\n" + generate(*langs[b % 6], code_bytes) + "```\n\n";
    if (blocks == 0 && md.size() + block.size() > limit) break;
    md += block;
  }
  return md;
}

void markdown_job(benchmark::State& state, const std::string& md) {
  const ContentSnapshot snap = loaded(md);
  for (auto _ : state) {
    auto r = compute_highlight_job({HighlightJob::Parse{snap, false, L::Markdown}}, nullptr);
    if (!complete(state, r.highlights)) break;
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = double(md.size());
}

// 1 MiB of prose with 300 fenced blocks in six languages.
void job_markdown_fenced(benchmark::State& state) {
  markdown_job(state, markdown_fenced((1 << 20) / 300 - 600, 300, 0));
}
BENCHMARK(job_markdown_fenced)->Name("job/markdown_1mib_300_fences")->Unit(benchmark::kMillisecond);

// The same blocks up to the 4 MiB job limit (about 1,300 of them).
void job_markdown_4mib(benchmark::State& state) {
  const std::string md = markdown_fenced((1 << 20) / 300 - 600, 0, kMaxParseBytes);
  size_t fences = 0;
  for (size_t at = md.find("## Section "); at != std::string::npos; at = md.find("## Section ", at + 1)) ++fences;
  state.counters["fences"] = double(fences);
  markdown_job(state, md);
}
BENCHMARK(job_markdown_4mib)->Name("job/markdown_4mib_fences")->Unit(benchmark::kMillisecond);

// An Extract job on the kept tree of the same file: the embedded blocks and
// inline text, without the block grammar's parse.
void job_extract_markdown_4mib(benchmark::State& state) {
  extract_job(state, L::Markdown, markdown_fenced((1 << 20) / 300 - 600, 0, kMaxParseBytes), complete);
}
BENCHMARK(job_extract_markdown_4mib)->Name("job/extract_markdown_4mib")->Unit(benchmark::kMillisecond);

// A Sections job over 100 MB of log with warnings, errors and stack traces.
void job_sections_log(benchmark::State& state) {
  std::string log;
  log.reserve(100'000'000 + 200);
  for (size_t i = 0; log.size() < 100'000'000; ++i) {
    std::string n = std::to_string(i);
    const char* level = i % 50 == 0 ? "ERROR" : i % 20 == 0 ? "WARN" : i % 3 ? "INFO" : "DEBUG";
    log += "2024-05-06 12:34:56.789 [worker-" + std::to_string(i % 8) + "] " + level +
           " com.example.Service - handled request " + n + " in 12 ms\n";
    if (i % 50 == 0) log += "java.lang.IllegalStateException: bad state\n    at com.example.Service.run(Service.java:42)\n";
  }
  const ContentSnapshot snap = loaded(log);
  for (auto _ : state) {
    auto r = compute_highlight_job({HighlightJob::Sections{snap, quibra::core::line_format::LineFormat::Log}}, nullptr);
    if (!complete(state, r.highlights)) break;
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
}
BENCHMARK(job_sections_log)->Name("job/sections_log_100mb")->Unit(benchmark::kMillisecond)->Iterations(1);

const bool registered = [] {
  for (const auto& s : samples)
    benchmark::RegisterBenchmark(("parse/" + std::string(s.language.id())).c_str(), parse, &s)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
