// Log scanning throughput over a generated log of typical lines, and the
// sniff of one file head.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"
#include "core/text/line_format_log.h"

namespace {

using namespace quibra::core::line_format::log;

// Typical lines: timestamps, levels, tags, dotted names, addresses,
// key=value pairs, quoted requests and stack traces.
std::string generate_log(size_t bytes) {
  static const char* levels[] = {"INFO", "DEBUG", "WARN", "ERROR", "TRACE"};
  // A fixed seed gives the same log on every run, so that results can be compared.
  std::mt19937 rng(7);
  std::string out;
  // The loop stops at the first line that reaches the size, so the text runs over by less than one
  // line. The extra 256 bytes hold that line without a reallocation.
  out.reserve(bytes + 256);
  for (size_t n = 0; out.size() < bytes; ++n) {
    unsigned r = rng();
    // The offsets keep each field at a fixed width: minutes and seconds stay within 10 to 59,
    // milliseconds within 100 to 999. With n and r both 0 the result is "2024-03-17 09:10:10,100".
    std::string t = "2024-03-17 09:" + std::to_string(10 + n % 50) + ":" + std::to_string(10 + r % 50) + "," +
                    std::to_string(100 + r % 900);
    // The kinds take turns, so each makes up an eighth of the lines whatever the random draws are.
    switch (n % 8) {
      case 0:
        out += t + " " + levels[r % 5] + " [worker-" + std::to_string(r % 16) +
               "] com.acme.billing.Invoices - retry " + std::to_string(r % 9) + " of 5 after " +
               std::to_string(r % 900) + "ms\n";
        break;
      case 1:
        out += "10.0." + std::to_string(r % 255) + "." + std::to_string(n % 255) +
               " - - [10/Oct/2023:13:55:36 -0700] \"GET /api/v1/items/" + std::to_string(n) +
               " HTTP/1.1\" " + (r % 7 ? "200" : "404") + " " + std::to_string(r % 40000) + "\n";
        break;
      case 2:
        out += t + " level=" + (r % 3 ? "info" : "warn") + " msg=\"request done\" id=" +
               "123e4567-e89b-12d3-a456-426614174000 dur=" + std::to_string(r % 300) + "ms size=16KB\n";
        break;
      case 3:
        out += "Mar 17 09:15:02 host sshd[" + std::to_string(r % 30000) + "]: Accepted publickey for user from " +
               "fe80::1%eth0 port " + std::to_string(r % 65535) + "\n";
        break;
      case 4:
        out += "\tat com.acme.billing.Invoices.total(Invoices.java:" + std::to_string(r % 900) + ")\n";
        break;
      case 5:
        out += "\tat org.app.server.Handler$Inner.run(Handler.java:" + std::to_string(r % 900) + ")\n";
        break;
      case 6:
        out += t + " " + levels[r % 5] + " cache hit ratio 0.93 over 75% of " + std::to_string(r) +
               " keys, peer 192.168.1.10:443\n";
        break;
      default:
        out += "[" + t + "] " + levels[r % 5] + ": job " + std::to_string(n) + " finished in 3.14s\n";
        break;
    }
  }
  return out;
}

const std::string& log_text() {
  // 100 MiB, built on the first call and kept until the process ends. Both log benchmarks share
  // it, and the library may enter a benchmark function several times without paying for it again.
  static const std::string text = generate_log(100u << 20);
  return text;
}

void BM_ScanLog(benchmark::State& state) {
  const std::string& text = log_text();
  std::vector<std::string_view> lines;
  for (size_t p = 0; p < text.size();) {
    size_t lf = text.find('\n', p);
    // Every generated line ends in a line feed, so the search always finds one. If it missed, lf +
    // 1 would wrap to 0 and the loop would start over without end; a change to the generator must
    // keep the final line feed.
    lines.push_back(std::string_view(text).substr(p, lf - p));
    p = lf + 1;
  }
  size_t spans = 0;
  for (auto _ : state) {
    for (auto l : lines) {
      Scanner s(l);
      s.run();
      spans += s.spans.size();
    }
  }
  benchmark::DoNotOptimize(spans);
  // Counts the whole text, line feeds included, although the scanned lines leave them out.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScanLog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SniffHead(benchmark::State& state) {
  // A view of the first 8192 bytes, which may end in the middle of a line.
  std::string_view head = std::string_view(log_text()).substr(0, 8192);
  for (auto _ : state) benchmark::DoNotOptimize(sniff(head));
}
BENCHMARK(BM_SniffHead)->Unit(benchmark::kMicrosecond);

// About 20 MB of one format's typical lines, made by repeating a sample.
std::string generate(std::string_view sample, size_t bytes) {
  std::string out;
  out.reserve(bytes + sample.size() + 16);
  for (size_t n = 0; out.size() < bytes; ++n) {
    for (char c : sample) {
      // Each copy of the sample puts its own number in place of the mark, so copies differ: "port
      // = 80@" becomes "port = 800" in copy 0 and "port = 8012" in copy 12.
      if (c == '@') out += std::to_string(n);
      else out += c;
    }
  }
  return out;
}

struct FormatSample {
  quibra::core::line_format::LineFormat format;
  const char* text;
};

using LF = quibra::core::line_format::LineFormat;
// BM_LineSpans picks an entry by its index. The second comma row has a line feed inside a quoted
// cell, which makes the state carried between lines matter.
const FormatSample kFormatSamples[] = {
    {LF::Comma, "@,\"Smith, John\",42,2024-03-17,\"say \"\"hi\"\"\",3.5,ok,,last\n"
                "@,plain,7,2024-03-18,\"multi\nline\",0.25,no,x,end\n"},
    {LF::KeyValue, "[section_@]\nname = \"entry @\" # the name\nenabled = true\nport = 80@\n"
                   "; a comment\nexport PATH=/usr/bin:/bin\nratio: 75%\n"},
    {LF::Patch, "diff --git a/src/f@.c b/src/f@.c\nindex 1a2b3c4..5d6e7f8 100644\n--- a/src/f@.c\n+++ b/src/f@.c\n"
                "@@ -1@,7 +1@,8 @@ int main(void)\n context line @\n-removed line @\n+added line @\n"},
    {LF::Lexical, "{ \"id\": @, \"name\": \"entry @\", \"tags\": [\"a\", \"b\"], \"ratio\": 0.5e-3 }\n"
                  "call(@, 'x', [1, 2, 3]); // note\n"},
};

void BM_LineSpans(benchmark::State& state) {
  const auto& sample = kFormatSamples[state.range(0)];
  const std::string text = generate(sample.text, 20u << 20);
  std::vector<std::string_view> lines;
  for (size_t p = 0; p < text.size();) {
    size_t lf = text.find('\n', p);
    // Takes the rest of the text as the last line when no line feed follows, which also ends the
    // loop.
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(std::string_view(text).substr(p, lf - p));
    p = lf + 1;
  }
  size_t spans = 0;
  for (auto _ : state) {
    // The scan state starts afresh for each pass and is then handed from line to line. Without it,
    // the piece `line",0.25,no,x,end` would be read as a new row, though it begins inside a quote
    // opened on the line before.
    uint32_t column = 0;
    bool quote = false;
    for (auto l : lines) {
      auto s = quibra::core::line_format::line_spans(sample.format, l, column, quote);
      column = s.next_column;
      quote = s.continues_quote;
      spans += s.spans.size();
    }
  }
  benchmark::DoNotOptimize(spans);
  state.SetLabel(std::string(sample.format.display_name()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// The range holds the indexes of kFormatSamples, so a new sample needs a higher upper bound here
// to be run.
BENCHMARK(BM_LineSpans)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
