// The compare editor on large pairs opened by the real coordinator in the
// real root view: the pointer's hit test and a page of caret motion on a
// pair of a million lines a side, and one typed character in a 100 MB file
// (the edit computed and handed to the window's outbox; its publication is
// the coordinator's and is not timed).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/opened_pair.h"
#include "bench/text_files.h"
#include "ui/editing/editor_state.h"
#include "view/text_cursor/command.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace cmd = view::text_cursor::command::cmd;
namespace motion = view::text_cursor::command::motion;
using view::text_cursor::Point;

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The pair open with edit mode on its right side, every line shown; the
// body measured at `width` × 1000 px (halves around a 3 px divider) and the
// rows projected.
struct EditedPair {
  bench_support::TextFiles files;
  bench_support::OpenedPair p;
  EditorFocus focus;
  explicit EditedPair(size_t lines, size_t bytes, float width, bool wrap)
      : files(lines, bytes), p(files.dir / "left.txt", files.dir / "right.txt") {
    if (!p.ok) return;
    p.state().stage.soft_wrap = wrap;
    p.state().stage.aligned.fold_mode = view::fold_map::ElisionMode::Show;
    *p.state().body_probe = aligned_view::ProbeBounds{{{0, 40}, {width, 1000}}, 3};
    // The first pass builds the pair view, the second projects its rows.
    for (int i = 0; i < 2; ++i) p.r().prepare_aligned_frame(p.tab, p.ready(), p.r().window(), 1000);
    focus = EditorFocus{p.tab, 1, *p.ready().session->file_align(p.pair).sides[1]};
    p.r().editor = EditorState{};
    p.r().editor.text_focus = focus;
    p.r().editor.selections = view::text_cursor::selections::Selections::caret({0, 0});
  }
  UiRoot& r() { return p.r(); }
  core::content::ContentSnapshot content() { return *r().focused_content(focus); }
};

// A random point over the right half of the body at a random scroll place.
void BM_EditorHitAt(benchmark::State& state) {
  EditedPair e(1'000'000, SIZE_MAX, 1920, true);
  if (!e.p.ok) return state.SkipWithError("the pair did not open");
  view::stage::AlignedStage& stage = e.p.state().stage.aligned;
  const double rows = stage.projected_roll().summary().rows;
  std::mt19937 rng(3);
  size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stage.scroll_rows = std::uniform_real_distribution<double>(0, std::max(rows - 60, 0.0))(rng);
    const toolkit::Point at{std::uniform_real_distribution<float>(965, 1915)(rng),
                            std::uniform_real_distribution<float>(45, 1035)(rng)};
    state.ResumeTiming();
    hits += e.r().editor_hit_at(at).has_value();
  }
  state.counters["hit_share"] = double(hits) / double(state.iterations());
  state.counters["rows"] = rows;
  if (const auto* v = stage.pair_view(e.p.pair)) state.counters["pair_rows"] = double(v->row_count());
}
BENCHMARK(BM_EditorHitAt)->Unit(benchmark::kMicrosecond);

// Page down by 50 rows from a caret on a random line: the editor's motion
// through the pair view's rows (`PaneRows`), soft wrap on, with halves
// narrow enough that about half the lines wrap.
void BM_EditorPageDownWrapped(benchmark::State& state) {
  EditedPair e(1'000'000, SIZE_MAX, 803, true);
  if (!e.p.ok) return state.SkipWithError("the pair did not open");
  const core::content::ContentSnapshot content = e.content();
  const cmd::Move page{false, motion::Rows{50}};
  std::mt19937 rng(5);
  uint64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint32_t line = uint32_t(rng() % (content.line_count() - 100));
    e.r().editor.selections = view::text_cursor::selections::Selections::caret({line, 0});
    state.ResumeTiming();
    const auto out = e.r().editor_move(e.focus, content, page);
    moved += out.selections.primary_selection().head.row - line;
  }
  state.counters["lines_per_page"] = double(moved) / double(state.iterations());
  if (const auto* v = e.p.state().stage.aligned.pair_view(e.p.pair)) state.counters["pair_rows"] = double(v->row_count());
  state.counters["lines"] = double(content.line_count());
}
BENCHMARK(BM_EditorPageDownWrapped)->Unit(benchmark::kMicrosecond);

// One typed character at a random place of a 100 MB file: `editor_edit`
// computes the edit, records the caret and hands the command to the
// window's outbox, which holds it (the session is kept waiting, so that
// nothing is published while timing). Wall and thread CPU time, one by
// one; the medians and 99th percentiles.
void BM_EditorTypeCharacter(benchmark::State& state) {
  EditedPair e(SIZE_MAX, 100'000'000, 1920, true);
  if (!e.p.ok) return state.SkipWithError("the pair did not open");
  const core::content::ContentSnapshot content = e.content();
  e.r().outbox->held.emplace_front(e.p.state().handle,
                                   core::coordinator::handle::SessionCmd{
                                       core::coordinator::handle::SessionCmd::OutriderStop{}});
  std::mt19937 rng(9);
  std::vector<Point> carets;
  for (int i = 0; i < 512; ++i) {
    const uint32_t line = uint32_t(rng() % content.line_count());
    const uint32_t len = uint32_t(content.line_bytes(line).size());
    carets.push_back({line, len ? uint32_t(rng() % len) : 0});
  }
  std::vector<double> wall, cpu;
  size_t i = 0;
  for (auto _ : state) {
    e.r().editor.selections = view::text_cursor::selections::Selections::caret(carets[i++ % carets.size()]);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_us();
    benchmark::DoNotOptimize(e.r().editor_edit(e.focus, content, cmd::Insert{"x"}));
    cpu.push_back(thread_cpu_us() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(wall);
  std::ranges::sort(cpu);
  state.counters["wall_p50_us"] = wall[wall.size() / 2];
  state.counters["wall_p99_us"] = wall[wall.size() * 99 / 100];
  state.counters["cpu_p50_us"] = cpu[cpu.size() / 2];
  state.counters["cpu_p99_us"] = cpu[cpu.size() * 99 / 100];
  state.counters["held"] = double(e.r().outbox->held.size());
  state.counters["bytes"] = double(content.len_bytes());
  e.r().outbox->held.clear();
}
BENCHMARK(BM_EditorTypeCharacter)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
