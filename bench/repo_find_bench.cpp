// Find in the history of a Repository tab over 200,000 commit rows (subjects
// of a few words, two of five authors, a branch chip on every 50th row): a
// plain query and a regular expression, each searched in one go and in the
// tab's 8 ms slices, with the longest slice reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "view/repo_panel.h"

namespace {

namespace cr = quibra::core::repo;
using quibra::view::repo::Chip;
using quibra::view::repo::FindQuery;
using quibra::view::repo::FindState;
using quibra::view::repo::HistoryRow;
using quibra::view::repo::HistoryRows;

constexpr int kRows = 200'000;

const HistoryRows& history() {
  // Built on the first call and shared by all four benchmarks. The library may enter a benchmark
  // function several times, and both fetch the rows before their timed loop, so building them is
  // never measured.
  static const HistoryRows rows = [] {
    const char* words[] = {"fix", "add", "parser", "render", "cache", "tests", "docs", "bump", "refactor", "window",
                           "crash", "memory", "leak", "layout", "theme", "keys", "menu", "tab", "scroll", "font"};
    const char* authors[] = {"Ann Lee", "Bo Chen", "Cy Díaz", "Dee Park", "Eli Roy"};
    // The fixed seed gives the same rows on every run. Each draw below advances the same sequence,
    // so adding, removing or reordering one changes all later rows and the hit counts.
    std::mt19937 rng(11);
    HistoryRows out;
    for (int i = 0; i < kRows; ++i) {
      cr::CommitInfo c;
      for (size_t b = 0; b < c.id.size(); ++b) c.id[b] = static_cast<uint8_t>(rng());
      for (int w = 0; w < 6; ++w) c.summary += fmt::format("{}{}", w ? " " : "", words[rng() % 20]);
      c.summary += fmt::format(" #{}", rng() % 10'000);
      c.author = authors[rng() % 5];
      c.email = fmt::format("dev{}@example.com", rng() % 5);
      HistoryRow row{{}, {}, {c}};
      if (i % 50 == 0) row.chips.push_back({Chip::Branch{fmt::format("topic/{}", i), {}, false, false, 0}});
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

void whole(benchmark::State& state, FindQuery query) {
  const auto& rows = history();
  size_t hits = 0;
  for (auto _ : state) {
    // A new state each iteration, so no scan starts from the results of the one before.
    FindState f;
    f.set_query(query);
    // An hour's budget stands in for no limit, so that one call covers all rows.
    f.scan(rows, true, false, std::chrono::hours(1));
    hits = f.hit_count();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void sliced(benchmark::State& state, FindQuery query) {
  const auto& rows = history();
  double longest = 0;
  double slices = 0;
  for (auto _ : state) {
    FindState f;
    f.set_query(query);
    int n = 0;
    do {
      const auto start = std::chrono::steady_clock::now();
      f.scan(rows, true, false);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      // The maximum over all iterations, while the slice count below is overwritten and reports
      // the last iteration alone.
      longest = std::max(longest, took.count());
      ++n;
    } while (f.more);
    slices = n;
  }
  state.counters["longest_slice_ms"] = longest;
  state.counters["slices"] = slices;
}

// The two words must be neighbours among the six of a subject: 5 places at 1 in 400 each, so
// roughly 2,500 of the 200,000 rows match.
BENCHMARK_CAPTURE(whole, plain, FindQuery{"memory leak", false, false})->Unit(benchmark::kMillisecond);
// The second alternative needs "leak" as the last word and a three-digit number: "leak #957"
// matches, "leak #9571" fails at the word boundary.
BENCHMARK_CAPTURE(whole, regex, FindQuery{"fix .*crash|leak #9\\d\\d\\b", false, true})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sliced, plain, FindQuery{"memory leak", false, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sliced, regex, FindQuery{"fix .*crash|leak #9\\d\\d\\b", false, true})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
