// The clean-up's widest name over a large repository: the first
// measurement of 60,000 rows' name lines, their texts measured by the
// toolkit in the interface's face as the rows lay them out.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/text.h"
#include "ui/repository/repository_delete_names.h"
#include "ui/repository/state.h"

namespace {

namespace rd = quibra::view::repository_delete;
namespace dn = quibra::ui::repository_delete_names;
using quibra::toolkit::LineWrapper;

// 10,000 local branches three folders deep at most, 49,700 remote branches,
// 200 stashes and 100 worktrees, half of them on a branch.
std::vector<rd::DeleteRow> many_rows() {
  std::vector<rd::DeleteRow> rows;
  // The four loops add 10,000 + 49,700 + 200 + 100 rows, exactly this reserve, so the vector never
  // regrows; change it together with the loop bounds.
  rows.reserve(60000);
  for (int i = 0; i < 10000; ++i) {
    rd::DeleteRow::Branch b;
    // Depth cycles through 0 to 3 and the tail length through 0 to 36; as 4 and 37 share no
    // factor, every depth meets every length.
    b.depth = static_cast<std::uint32_t>(i % 4);
    b.leaf = fmt::format("topic-{}-{}", i, std::string(static_cast<std::size_t>(i % 37), 'x'));
    b.name = fmt::format("team{}/area{}/{}", i % 7, i % 11, b.leaf);
    b.ticked = i % 3 == 0;
    rows.push_back({b});
  }
  for (int i = 0; i < 49700; ++i) {
    rd::DeleteRow::RemoteBranch r;
    r.remote = i % 3 == 0 ? "origin" : "upstream";
    // Shares its modulus with the remote's choice: i = 0 gives origin at depth 1, i = 1 and 2 give
    // upstream at depths 2 and 3.
    r.depth = 1 + static_cast<std::uint32_t>(i % 3);
    r.leaf = fmt::format("feature-{}-{}", i, std::string(static_cast<std::size_t>(i % 41), 'y'));
    r.name = fmt::format("feature/{}", r.leaf);
    r.full = r.remote + "/" + r.name;
    rows.push_back({r});
  }
  for (int i = 0; i < 200; ++i) {
    rd::DeleteRow::Stash s;
    // Doubled braces print as literal ones, so i = 5 gives stash@{5}.
    s.label = fmt::format("stash@{{{}}}", i);
    s.message = fmt::format("WIP on topic-{}: {} a message of some length", i, i * 7);
    rows.push_back({s});
  }
  for (int i = 0; i < 100; ++i) {
    rd::DeleteRow::Worktree w;
    w.name = fmt::format("wt-{}", i);
    w.path = fmt::format("/srv/trees/wt-{}", i);
    if (i % 2 == 0) w.branch = fmt::format("topic-{}", i);
    // Multiples of 10 are even, so a row with terminals also has a branch.
    if (i % 10 == 0) w.terminals = {"zsh", "zsh 2"};
    rows.push_back({w});
  }
  return rows;
}

struct Faces {
  quibra::toolkit::TextSystem text;
  quibra::toolkit::FontId font{};
  std::map<float, std::unique_ptr<LineWrapper>> wrappers;
  std::uint64_t measured = 0;
  Faces() { font = *text.font_id(quibra::toolkit::Font{}); }
  dn::TextWidth width() {
    // The returned function holds a pointer to this object, which must therefore outlive it and
    // stay in place.
    return [this](std::string_view t, float size) {
      // Counted before the empty check, so empty texts are part of the total too.
      ++measured;
      auto& w = wrappers[size];
      // One wrapper per exact float size, made on first use and so inside the timed part.
      if (!w) w = text.line_wrapper(font, size);
      return t.empty() ? 0.0f : w->width_of(t);
    };
  }
};

void BM_WidestFirstMeasurement(benchmark::State& state) {
  // Static, so the rows are built once, before timing starts, even if the library calls this
  // function again.
  static const std::vector<rd::DeleteRow> rows = many_rows();
  Faces faces;
  const dn::LineSizes sizes = dn::LineSizes::at(1, 13);
  for (auto _ : state) {
    // A fresh window's faces: nothing measured before.
    state.PauseTiming();
    // Done while paused, so freeing the old wrappers is not timed.
    faces.wrappers.clear();
    quibra::ui::Measures m;
    state.ResumeTiming();
    dn::measure_all(rows, sizes, 1, faces.width(), m);
    benchmark::DoNotOptimize(m.widest);
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  // The count runs on over all iterations without a reset, hence the division.
  state.counters["texts_per_measurement"] =
      static_cast<double>(faces.measured) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_WidestFirstMeasurement)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
