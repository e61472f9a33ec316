// The compare view's preparation on a real root view over the recording
// platform, for a comparison of a million file pairs (the shared big
// comparison) with every folder open: a frame in which nothing changed,
// and a frame after a scroll of one row. Then the header rows' halves: a
// screen of them built, laid out and painted, and their marks over the big
// comparison with many unsaved files and a large transfer.
// Whole frames while scrolling opened pairs: the million-line text pair of
// bench/first_screen.sh, soft wrap off and on, and two sparse 1 GiB files
// shown as hex. Last, the half descriptions of one screen of changed line
// pairs, with a cold and a warm inline cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <random>
#include <cstring>
#include <thread>
#include <time.h>

#include "base/cancel.h"
#include "core/vfs/test_vfs.h"
#include "bench/big_compare.h"
#include "bench/desktop_heap_main.h"
#include "core/compare/vanguard.h"
#include "core/vfs/content.h"
#include "ui/compare_view/aligned_half.h"
#include "core/session/handle.h"
#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
#include "bench/opened_pair.h"
#include "bench/shell_window.h"
#include "toolkit/headless.h"
#include "ui/compare_tabs/compare_tab_marks.h"
#include "ui/shell/assets.h"
// The benchmark reaches into every module the root view's operations use.
#include "ui/commands/registry.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/absolute_map.h"
#include "ui/compare_view/aligned_pair_rows.h"
#include "ui/compare_view/aligned_rows.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/row_buckets.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/editing/editor_state.h"
#include "ui/editing/editor_text_input.h"
#include "ui/editing/find_bar.h"
#include "ui/editing/find_replace.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/editing/multi_search.h"
#include "ui/editing/selection_actions.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/editing/selection_input.h"
#include "ui/frame/frame_upkeep.h"
#include "ui/frame/notice.h"
#include "ui/frame/pending_records.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/session_news.h"
#include "ui/frame/view_transitions.h"
#include "ui/places/path_runs.h"
#include "ui/shell/instance_request.h"
#include "ui/shell/keyboard_owner.h"
#include "ui/shell/root_marks.h"
#include "ui/shell/typography.h"
#include "ui/shell/window_geometry.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;

// A window whose one compare tab shows the big comparison.
struct BigView : bench_support::ShellWindow {
  explicit BigView(const std::function<void(SessionSnapshot&)>& edit = {}) {
    const auto& d = view::testing::data();
    auto session = std::make_shared<core::model::Session>(d.session);
    session->roll = d.roll;
    auto statuses = std::make_shared<const core::align::SessionStatuses>(d.statuses);
    SessionSnapshot snapshot;
    snapshot.load = LoadProgress{LoadProgress::Ready{session, statuses}};
    snapshot.generation = 1;
    snapshot.scan_done = true;
    if (edit) edit(snapshot);
    auto shared = core::coordinator::handle::SessionShared::fresh();
    shared.snapshot->store(std::move(snapshot));
    slot = shared.snapshot;
    auto [tx, rx] = core::coordinator::handle::command_queue();
    sink.emplace(std::move(rx));
    CompareTabState state;
    state.handle = std::shared_ptr(
        core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    state.stage.aligned.matching_mode = 0;  // every row shown
    *state.body_probe = aligned_view::ProbeBounds{{{0, 40}, {1400, 900}}, 3};
    r().compare_tabs.emplace(tab, std::move(state));
    ready = *r().ready_compare(tab);
    r().prepare_aligned_frame(tab, ready, r().window(), 900);
  }
  ~BigView() { close(); }

  std::optional<base::Receiver<core::coordinator::handle::SessionCmd>> sink;
  std::shared_ptr<base::AtomicSlot<SessionSnapshot>> slot;
  app::TabId tab{4242};
  ReadyCompare ready;
};

void BM_PrepareUnchangedFrame(benchmark::State& state) {
  BigView v;
  const uint64_t before = v.r().compare_tabs.at(v.tab).stage.aligned.projections;
  for (auto _ : state) benchmark::DoNotOptimize(v.r().prepare_aligned_frame(v.tab, v.ready, v.r().window(), 900));
  state.counters["rows"] = v.r().compare_tabs.at(v.tab).stage.aligned.projected_roll().summary().rows;
  state.counters["projections"] = double(v.r().compare_tabs.at(v.tab).stage.aligned.projections - before);
}
BENCHMARK(BM_PrepareUnchangedFrame)->Unit(benchmark::kMicrosecond);

// One wheel step of a row, then the frame that shows it.
void BM_ScrollOneRowAndPrepare(benchmark::State& state) {
  BigView v;
  const float row = v.r().content_row_height();
  toolkit::ScrollWheelEvent e;
  e.delta.unit = toolkit::ScrollDelta::Unit::Pixels;
  e.delta.delta = {0, -row};
  WHEEL_EASES = false;
  double down = -row;
  for (auto _ : state) {
    CompareTabState& s = v.r().compare_tabs.at(v.tab);
    if (s.stage.aligned.scroll_rows > 900'000) down = row;
    if (s.stage.aligned.scroll_rows < 100) down = -row;
    v.r().aligned_scrolled(v.tab, e, float(down));
    benchmark::DoNotOptimize(v.r().prepare_aligned_frame(v.tab, v.ready, v.r().window(), 900));
  }
}
BENCHMARK(BM_ScrollOneRowAndPrepare)->Unit(benchmark::kMicrosecond);

// ---- Scrolling a million rows, whole frames

// The thread's CPU time, so that other engineers' builds on the machine do
// not count.
double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct ThreadUsage {
  long faults = 0, switches = 0;
};
ThreadUsage thread_usage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {u.ru_minflt + u.ru_majflt, u.ru_nivcsw};
}

// Frames of a tab's compare view on a 1920 × 1080 headless window: each
// does one wheel line, one page or one jump to a random place (in turn,
// from a fixed seed), then builds, lays out and paints the view. `before`
// runs at the start of every frame, inside its time; each frame reads the
// session's latest snapshot, as the window's frame does. A second argument
// of 1, 2 or 3 makes every frame a wheel line, a page or a jump, to see one
// kind on its own. Reports the per-frame CPU time's median, 99th percentile
// and maximum, the slowest frame's kind, page faults and forced switches,
// and the rows scrolled.
void view_frames(benchmark::State& state, UiRoot& r, app::TabId tab, ReadyCompare& ready,
                 const std::function<void()>& before = {}, float width = 1920) {
  WHEEL_EASES = false;
  toolkit::HeadlessWindow window(
      [&](toolkit::Window& w) {
        if (auto latest = r.ready_compare(tab)) ready = std::move(*latest);
        return toolkit::into_any(toolkit::div().w(toolkit::px(width)).h(toolkit::px(1080)).flex_col().child(
            r.aligned_compare_view(tab, ready, w, 1080)));
      },
      {width, 1080});
  window.app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
  window.settle();
  // The first frame measures the body; the second lays the rows out in it.
  window.window().refresh();
  window.settle();
  const float row = r.content_row_height();
  toolkit::ScrollWheelEvent line;
  line.delta.unit = toolkit::ScrollDelta::Unit::Lines;
  line.delta.delta = {0, -1};
  std::mt19937 rng(7);
  std::vector<double> frames;
  uint64_t projections = 0;
  // The slowest frame: its kind, and the page faults and forced switches
  // the thread took in it, which say whether the machine set its time.
  struct {
    double us = 0;
    int64_t kind = 0;
    long faults = 0, switches = 0;
  } slowest;
  for (auto _ : state) {
    frames.clear();
    CompareTabState& s = r.compare_tabs.at(tab);
    const uint64_t before_projections = s.stage.aligned.projections;
    for (int64_t i = 0; i < state.range(0); ++i) {
      const ThreadUsage usage = thread_usage();
      const double start = thread_cpu_us();
      if (before) before();
      const double total = s.stage.aligned.projected_roll().summary().rows * double(row);
      const int64_t kind = state.range(1) > 0 ? state.range(1) - 1 : i % 3;
      switch (kind) {
        case 0: r.aligned_scrolled(tab, line, -row); break;
        case 1: r.aligned_scrolled(tab, line, -float(s.viewport_height)); break;
        // Sideways by a few columns, back and forth.
        case 3: s.stage.aligned.scroll_x = float(i % 8) * 3 * row; break;
        default: r.aligned_set_scroll_px(tab, std::uniform_real_distribution<double>(0, 1)(rng) * total); break;
      }
      window.window().refresh();
      window.settle();
      frames.push_back(thread_cpu_us() - start);
      const ThreadUsage after = thread_usage();
      if (frames.back() > slowest.us)
        slowest = {frames.back(), kind, after.faults - usage.faults, after.switches - usage.switches};
    }
    projections += s.stage.aligned.projections - before_projections;
  }
  std::ranges::sort(frames);
  state.counters["p50_us"] = frames[frames.size() / 2];
  state.counters["p99_us"] = frames[frames.size() * 99 / 100];
  state.counters["max_us"] = frames.back();
  state.counters["max_kind"] = double(slowest.kind);
  state.counters["max_faults"] = double(slowest.faults);
  state.counters["max_switches"] = double(slowest.switches);
  state.counters["projections"] = double(projections) / double(state.iterations());
  state.counters["rows"] = double(r.compare_tabs.at(tab).stage.aligned.projected_roll().summary().rows);
  state.counters["items"] = double(window.scene().items().size());
}

// The big comparison; with `publish`, the session also publishes a new
// snapshot with the same rows before every frame.
void scroll_frames(benchmark::State& state, bool publish) {
  BigView v;
  if (!publish) return view_frames(state, v.r(), v.tab, v.ready);
  view_frames(state, v.r(), v.tab, v.ready, [&] {
    SessionSnapshot next = *v.slot->load();
    ++next.generation;
    v.slot->store(std::move(next));
  });
}
void BM_ScrollMillionRowFrames(benchmark::State& state) { scroll_frames(state, false); }
void BM_ScrollMillionRowFramesPublishing(benchmark::State& state) { scroll_frames(state, true); }
// The arguments are the number of frames and their kind (0: in turn).
BENCHMARK(BM_ScrollMillionRowFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 0});
BENCHMARK(BM_ScrollMillionRowFramesPublishing)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 0});
BENCHMARK(BM_ScrollMillionRowFrames)->Name("BM_ScrollMillionRowPages")->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 2});
BENCHMARK(BM_ScrollMillionRowFrames)->Name("BM_ScrollMillionRowJumps")->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 3});

// ---- Scrolling opened pairs, whole frames

// A text pair of about a million lines a side, every line shown: the pair
// that bench/first_screen.sh writes (QUIBRA_BENCH_TEXT_PAIR names the
// folder holding old.txt and new.txt), opened by the real coordinator.
void text_pair_frames(benchmark::State& state, bool wrap) {
  const char* dir = std::getenv("QUIBRA_BENCH_TEXT_PAIR");
  if (!dir) {
    state.SkipWithError("QUIBRA_BENCH_TEXT_PAIR names no pair (bench/first_screen.sh text sets it)");
    return;
  }
  bench_support::OpenedPair p(fs::path(dir) / "old.txt", fs::path(dir) / "new.txt");
  if (!p.ok) {
    state.SkipWithError("the pair did not open");
    return;
  }
  p.state().stage.soft_wrap = wrap;
  p.state().stage.aligned.fold_mode = view::fold_map::ElisionMode::Show;
  ReadyCompare ready = p.ready();
  // Sideways frames in a window narrow enough for the lines to overflow.
  view_frames(state, p.r(), p.tab, ready, {}, state.range(1) == 4 ? 800 : 1920);
  if (const auto* v = p.state().stage.aligned.pair_view(p.pair)) state.counters["pair_rows"] = double(v->row_count());
}
void BM_ScrollTextPair(benchmark::State& state) { text_pair_frames(state, false); }
void BM_ScrollTextPairWrapped(benchmark::State& state) { text_pair_frames(state, true); }
BENCHMARK(BM_ScrollTextPair)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 0});
BENCHMARK(BM_ScrollTextPairWrapped)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 0});
BENCHMARK(BM_ScrollTextPair)->Name("BM_ScrollTextPairJumps")->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 3});
BENCHMARK(BM_ScrollTextPair)->Name("BM_ScrollTextPairSideways")->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 4});

// Two sparse files of 1 GiB in a fresh folder under /tmp, the right one
// with 1,000 bytes changed at random offsets; removed at the end.
struct SparsePair {
  static constexpr off_t kSize = off_t{1} << 30;
  fs::path dir;
  bool ok = true;
  SparsePair() {
    char tmpl[] = "/tmp/quibra-hex-pair-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::mt19937_64 rng(11);
    for (const char* name : {"left.bin", "right.bin"}) {
      const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ok = ok && fd >= 0 && ::ftruncate(fd, kSize) == 0;
      if (ok && name[0] == 'r')
        for (int i = 0; i < 1000; ++i) {
          const char byte = char(1 + rng() % 255);
          ok = ok && ::pwrite(fd, &byte, 1, off_t(rng() % uint64_t(kSize))) == 1;
        }
      if (fd >= 0) ::close(fd);
    }
  }
  ~SparsePair() { fs::remove_all(dir); }
};

void BM_ScrollHexPair(benchmark::State& state) {
  SparsePair files;
  if (!files.ok) {
    state.SkipWithError("the sparse files could not be written");
    return;
  }
  bench_support::OpenedPair p(files.dir / "left.bin", files.dir / "right.bin");
  if (!p.ok) {
    state.SkipWithError("the pair did not open");
    return;
  }
  ReadyCompare ready = p.ready();
  view_frames(state, p.r(), p.tab, ready);
  if (const auto* v = p.state().stage.aligned.hex_view(p.pair)) state.counters["hex_rows"] = double(v->rows);
}
BENCHMARK(BM_ScrollHexPair)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 0});

// ---- Header row halves

// 60 rows of two halves; every third name wraps onto three lines; unsaved
// marks and hit badges on every row.
void BM_HeaderHalvesScreen(benchmark::State& state) {
  bench_support::ShellWindow shell;
  UiRoot& r = shell.r();
  toolkit::TextSystem text;
  const float size = 15.2f, line = 20;
  auto measure = std::make_shared<const NameMeasure>(
      NameMeasure::create("Inter", false, text, size, std::make_shared<ShapedLineCache>()));
  HeaderLayoutMetrics layout;
  layout.family = "Inter";
  layout.measure = measure;
  layout.side_width = 0;  // the narrowest wrap
  std::string wrapped = "a name long enough";
  while (compare_tab::wrap_segments(wrapped, &layout, 0).size() < 3) wrapped += " and longer";
  while (compare_tab::wrap_segments(wrapped + " x", &layout, 0).size() == 3) wrapped += " x";
  std::vector<aligned_view::HeaderFacts> rows(60);
  for (size_t i = 0; i < rows.size(); ++i) {
    aligned_view::HeaderFacts& f = rows[i];
    f.tab = app::TabId{1};
    f.pairing = core::model::AlignId::file(core::model::FileAlignId(uint32_t(i)));
    f.row_number = aligned_view::header_row_number(f.pairing, std::nullopt);
    const bool wraps = i % 3 == 0;
    const std::string name = wraps ? wrapped : fmt::format("file-{}.txt", i);
    f.names = {name, name + (i % 2 ? "x" : "")};
    f.status_colour = i % 2 ? 4 : 0;
    f.line_height = line;
    f.name_size = size;
    f.measure = measure;
    f.wrap = wraps ? &layout : nullptr;
    f.name_lines = wraps ? 3 : 1;
    f.unsaved = {compare_tab::UnsavedMark::Own, compare_tab::UnsavedMark::Own};
    f.hits = {view::stage::FileHitCount{7}, view::stage::FileHitCount{3}};
    f.colours = aligned_view::HeaderColours::of(toolkit::Theme::from_config(toolkit::Theme::default_config(toolkit::ThemeMode::Dark)),
                                                toolkit::Theme::default_config(toolkit::ThemeMode::Dark));
  }
  toolkit::HeadlessWindow window(
      [&](toolkit::Window& w) {
        toolkit::Div list = toolkit::div().flex_col().w(toolkit::px(1400)).text_size(toolkit::px(size));
        for (const auto& f : rows)
          list.child(toolkit::div()
                         .flex_row()
                         .h(toolkit::px(line * float(f.name_lines)))
                         .child(r.header_half(f, core::model::SideId(0), w))
                         .child(toolkit::div().w(toolkit::px(3)))
                         .child(r.header_half(f, core::model::SideId(1), w)));
        return toolkit::into_any(std::move(list));
      },
      {1400, 1400});
  window.app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
  for (auto _ : state) {
    window.window().refresh();
    window.settle();
  }
  state.counters["items"] = double(window.scene().items().size());
}
BENCHMARK(BM_HeaderHalvesScreen)->Unit(benchmark::kMicrosecond);

// The big comparison with 10,000 unsaved files on the left and a copy of
// 100,000 left files onto the right that is running.
struct MarkedBig {
  MarkedBig() {
    const auto& d = view::testing::data();
    session = &d.session;
    const auto& left = d.session.side(core::model::SideId(0));
    for (uint32_t f = 0; f < left.files.size() && unsaved.size() < 10'000; f += 97)
      unsaved.push_back({core::model::SideId(0), core::model::FileId(f)});
    roots = {core::vfs::VfsPath::local("/left"), core::vfs::VfsPath::local("/right")};
    std::vector<core::vfs::VfsPath> sources;
    for (uint32_t i = 0; i < d.session.file_aligns.size() && sources.size() < 100'000; i += 7) {
      const auto item = core::model::AlignId::file(core::model::FileAlignId(i));
      if (auto rel = compare_tab::item_relative_path(d.session, item, core::model::SideId(0)))
        sources.push_back(roots[0].join(*rel));
    }
    transfers.push_back(compare_tab::FollowedTransfer::make(app::TabId{1}, core::model::SideId(0),
                                                            core::model::SideId(1), false, true, sources[500],
                                                            sources, {}));
    tables = compare_tab::UnsavedTables::build(d.session, unsaved, 1);
  }
  const core::model::Session* session = nullptr;
  std::vector<core::coordinator::snapshot::ContentKey> unsaved;
  std::array<core::vfs::VfsPath, 2> roots;
  std::vector<compare_tab::FollowedTransfer> transfers;
  compare_tab::UnsavedTables tables;
};

// Both sides of 60 rows, folders and files, deep in the tree.
void BM_HeaderMarksOf60Rows(benchmark::State& state) {
  MarkedBig big;
  compare_tab::MarkSources sources;
  sources.tab = app::TabId{1};
  sources.session = big.session;
  sources.unsaved = &big.tables;
  sources.roots = big.roots;
  sources.transfers = big.transfers;
  std::vector<core::model::AlignId> rows;
  for (uint32_t i = 0; i < 50; ++i) rows.push_back(core::model::AlignId::file(core::model::FileAlignId(400'000 + i * 7)));
  for (uint32_t i = 0; i < 10; ++i) rows.push_back(core::model::AlignId::folder(core::model::FolderAlignId(5'000 + i)));
  size_t marked = 0;
  for (auto _ : state) {
    for (const auto& item : rows)
      for (uint32_t s = 0; s < 2; ++s) {
        auto m = compare_tab::header_marks(sources, item, core::model::SideId(s));
        marked += m.row_mark.has_value() + m.unsaved.has_value();
        benchmark::DoNotOptimize(m);
      }
  }
  state.counters["marked"] = double(marked) / double(state.iterations());
}
BENCHMARK(BM_HeaderMarksOf60Rows)->Unit(benchmark::kMicrosecond);

// What a new publication costs the header rows: the unsaved tables.
void BM_UnsavedTablesRebuild(benchmark::State& state) {
  MarkedBig big;
  for (auto _ : state) benchmark::DoNotOptimize(compare_tab::UnsavedTables::build(*big.session, big.unsaved, 2));
}
BENCHMARK(BM_UnsavedTablesRebuild)->Unit(benchmark::kMillisecond);

// 60 rows of 200-character lines changed in a few words on each side,
// compared by the first pass, shown unwrapped.
struct ChangedScreen {
  static constexpr uint32_t kRows = 60;
  aligned_view::PairRenderContext context;
  view::pair_view::PairView view;
  view::measure::MonospaceMeasure measure{8.0f, 4};
  std::vector<view::pair_view::PairRow> rows;

  ChangedScreen() {
    std::array<std::string, 2> text;
    for (uint32_t i = 0; i < kRows; ++i) {
      std::string line;
      for (uint32_t w = 0; line.size() < 200; ++w) line += "word" + std::to_string((i * 31 + w) % 97) + " ";
      line.resize(200);
      text[0] += line + "\n";
      for (size_t at : {20u, 90u, 160u}) line.replace(at, 4, "EDIT");
      text[1] += line + "\n";
    }
    core::vanguard::VanguardInput in;
    for (int s = 0; s < 2; ++s) {
      context.contents[s] = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
          core::content::ContentBytes::buffer(text[s]), std::nullopt));
      context.files[s] = core::model::FileId{uint32_t(s + 1)};
      in.sides[s].content = context.contents[s];
      in.sides[s].file_name = "screen.txt";
    }
    in.deadline = std::chrono::minutes(1);
    base::CancellationToken token;
    auto patch = core::vanguard::compute_vanguard(in, token);
    context.rich = std::make_shared<const core::rich::FileContentAlignRich>(
        patch ? patch->rich : core::rich::FileContentAlignRich{});
    view::pair_view::PairViewInputs inputs;
    view = view::pair_view::PairView::build_with_scopes(*context.rich, {context.contents[0], context.contents[1]},
                                                        inputs, measure, nullptr, {});
    rows = view.rows({context.contents[0], context.contents[1]}, 0, kRows);
  }

  // One frame's descriptions: the row's inline changes, then both halves.
  size_t describe(aligned_view::InlineRangeCache& cache) const {
    aligned_view::PairHalfInputs in;
    in.pair = core::model::FileAlignId{1};
    in.context = &context;
    in.view = &view;
    in.background = toolkit::Rgba{0.96f, 0.96f, 0.96f, 1};
    in.dim_scope = app::settings::DimScope::Lines;
    size_t ranges = 0;
    for (uint32_t r = 0; r < rows.size(); ++r) {
      const aligned_view::HalfRows h{r > 0 ? &rows[r - 1] : nullptr, &rows[r],
                                     r + 1 < rows.size() ? &rows[r + 1] : nullptr};
      const auto inline_row = cache.ranges_for(context, in.pair, rows[r], app::settings::InlineDiffSetting::Words);
      for (uint8_t side = 0; side < 2; ++side) {
        const aligned_view::HalfFacts f = aligned_view::half_facts(in, h, side, inline_row.get());
        ranges += f.inline_ranges.size();
      }
    }
    return ranges;
  }
};

void BM_HalfDescriptionsColdCache(benchmark::State& state) {
  const ChangedScreen screen;
  for (auto _ : state) {
    aligned_view::InlineRangeCache cache;
    benchmark::DoNotOptimize(screen.describe(cache));
  }
  aligned_view::InlineRangeCache cache;
  state.counters["ranges"] = double(screen.describe(cache));
  state.counters["diffs"] = double(cache.computed());
}
BENCHMARK(BM_HalfDescriptionsColdCache)->Unit(benchmark::kMicrosecond);

void BM_HalfDescriptionsWarmCache(benchmark::State& state) {
  const ChangedScreen screen;
  aligned_view::InlineRangeCache cache;
  screen.describe(cache);
  const uint64_t before = cache.computed();
  for (auto _ : state) benchmark::DoNotOptimize(screen.describe(cache));
  state.counters["diffs"] = double(cache.computed() - before);
}
BENCHMARK(BM_HalfDescriptionsWarmCache)->Unit(benchmark::kMicrosecond);

// ---- Selection keys, drags and clicks over the million rows

// The big comparison in a tab of the window's own tab list, active, so that
// the keys reach it; a row in the middle focused.
struct ActiveBigView : BigView {
  ActiveBigView() {
    app::QuibraURI blank{app::QuibraURI::Start{}};
    active = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
    r().state.activate_tab(active);
    r().compare_tabs.emplace(active, std::move(r().compare_tabs.at(tab)));
    r().compare_tabs.erase(tab);
    ready = *r().ready_compare(active);
    r().prepare_aligned_frame(active, ready, r().window(), 900);
  }
  view::stage::AlignedStage& stage() { return r().compare_tabs.at(active).stage.aligned; }
  core::model::AlignId row(uint32_t index) {
    return view::aligned::entry_at_index(stage().projected_roll(), index)->align_id();
  }
  void focus(uint32_t index) { stage().select_row({row(index), core::model::SideId{0}}); }
  app::TabId active;
};

void percentiles(benchmark::State& state, std::vector<double>& us) {
  std::ranges::sort(us);
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

// A key on the row focus, its reveal included; the focus goes back to the
// middle before it could reach the end.
void selection_key(benchmark::State& state, const char* name) {
  ActiveBigView v;
  const toolkit::Keystroke key = *toolkit::Keystroke::parse(name);
  const uint32_t rows = uint32_t(v.stage().projected_roll().summary().rows);
  v.focus(rows / 2);
  std::vector<double> us;
  for (auto _ : state) {
    const std::optional<size_t> at = v.stage().focus_index;
    if (at && *at > rows - 2000) v.focus(rows / 2);
    const double start = thread_cpu_us();
    benchmark::DoNotOptimize(v.r().handle_selection_keystroke(key));
    us.push_back(thread_cpu_us() - start);
  }
  percentiles(state, us);
  state.counters["rows"] = rows;
}
void BM_SelectionDownKey(benchmark::State& state) { selection_key(state, "down"); }
void BM_SelectionPageDownKey(benchmark::State& state) { selection_key(state, "pagedown"); }
BENCHMARK(BM_SelectionDownKey)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(BM_SelectionPageDownKey)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// One step of a row drag to a random place of the body, from a row in it:
// the view scrolled to the 500,000th entry (entries and rows differ).
void BM_SelectionDragStep(benchmark::State& state) {
  ActiveBigView v;
  v.stage().set_scroll_rows(*view::aligned::top_of_index(v.stage().projected_roll(), 500'000));
  v.r().prepare_aligned_frame(v.active, v.ready, v.r().window(), 900);
  v.focus(500'010);
  v.r().aligned_drag = aligned_view::AlignedDrag{v.active, {300, 400}, std::nullopt, AlignedDragKind::Rows, {}};
  std::mt19937 rng(5);
  std::vector<double> us;
  for (auto _ : state) {
    const toolkit::Point at{300, std::uniform_real_distribution<float>(40, 940)(rng)};
    const double start = thread_cpu_us();
    v.r().aligned_drag_to(v.active, at);
    us.push_back(thread_cpu_us() - start);
  }
  percentiles(state, us);
}
BENCHMARK(BM_SelectionDragStep)->Unit(benchmark::kMicrosecond)->Iterations(5000);

// A Shift-click 100,000 rows below the anchor.
void BM_SelectionShiftClick100k(benchmark::State& state) {
  ActiveBigView v;
  std::vector<double> us;
  uint32_t from = 10'000;
  size_t selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    v.focus(from);
    state.ResumeTiming();
    v.r().aligned_row_clicked(v.active, v.row(from + 100'000), core::model::SideId{0}, toolkit::Modifiers{.shift = true});
    state.PauseTiming();
    selected = v.stage().row_selection.items.size();
    from = (from + 7919) % 500'000;
    state.ResumeTiming();
  }
  state.counters["selected"] = double(selected);
}
BENCHMARK(BM_SelectionShiftClick100k)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Search in all files over the million pairs

// Every file of the big comparison, read from memory: a few short lines,
// and in one file of a hundred on the left (about 10,000 files) a line
// holding the needle.
class SyntheticFs final : public core::testing::FaultyFs {
 public:
  static bool has_needle(const fs::path& p) { return std::hash<std::string>{}(p.string()) % 100 == 0; }
  // What the file at `p` (under /big/left or /big/right) holds.
  static std::string text_of(const fs::path& p) {
    std::string text = "the first line of a report\nsome more text here\n";
    if (p.string().starts_with("/big/left/") && has_needle(p)) text += "a needle in the hay\n";
    text += "the last line\n";
    return text;
  }
  base::IoResult<core::vfs::VfsMetadata> metadata(const core::vfs::Path&) const override {
    return base::io_error(base::IoErrorKind::NotFound, "in memory");
  }
  base::IoResult<core::vfs::ByteStreamBox> open_read(const core::vfs::Path& p) const override {
    return core::vfs::ByteStreamBox(std::make_unique<Stream>(text_of(p)));
  }

 private:
  struct Stream final : core::vfs::ByteStream {
    explicit Stream(std::string t) : text(std::move(t)) {}
    base::IoResult<size_t> read(std::span<std::byte> buf) override {
      const size_t n = std::min(buf.size(), text.size() - at);
      std::memcpy(buf.data(), text.data() + at, n);
      at += n;
      return n;
    }
    std::string text;
    size_t at = 0;
  };
};

// The big comparison with its files in memory, the bar open with the
// needle, drawn in a 1920 × 1080 headless window.
struct SearchedBig {
  using Places = std::function<void(SessionSnapshot&)>;
  static void in_memory(SessionSnapshot& s) {
    auto synthetic = std::make_shared<SyntheticFs>();
    s.places[0] = {"/big/left", synthetic};
    s.places[1] = {"/big/right", synthetic};
  }
  // `root`: the view rooted at that folder pair, which the count then
  // covers alone.
  explicit SearchedBig(bool matches_only, const Places& places = in_memory,
                       std::optional<core::model::FolderAlignId> root = std::nullopt)
      : v(places),
        window(
            [this](toolkit::Window& w) {
              return toolkit::into_any(toolkit::div().w(toolkit::px(1920)).h(toolkit::px(1080)).flex_col().child(
                  v.r().aligned_compare_view(v.tab, v.ready, w, 1080)));
            },
            {1920, 1080}) {
    window.app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    CompareTabState& s = v.r().compare_tabs.at(v.tab);
    if (root) s.stage.aligned.set_root(root, std::nullopt);
    s.find_bar_open = true;
    view::search::SearchSpec spec;
    spec.query.text = "needle";
    spec.matches_only = matches_only;
    s.stage.aligned.search.set_spec(spec);
    v.r().find_input.set_text("needle");
    frame();
    frame();
  }
  CompareTabState& state() { return v.r().compare_tabs.at(v.tab); }
  void frame() {
    window.window().refresh();
    window.settle();
  }
  BigView v;
  toolkit::HeadlessWindow window;
};

std::vector<double> sorted(std::vector<double> v) {
  std::ranges::sort(v);
  return v;
}
void percentiles(benchmark::State& state, const std::string& name, const std::vector<double>& raw) {
  if (raw.empty()) return;
  const std::vector<double> v = sorted(raw);
  state.counters[name + "_p50_us"] = v[v.size() / 2];
  state.counters[name + "_p99_us"] = v[v.size() * 99 / 100];
  state.counters[name + "_max_us"] = v.back();
}

// Frames while the scan runs, each after 16 ms of the window's clock: the
// interface thread's CPU time per frame, and the scan's wall time.
void BM_FindScanFrames(benchmark::State& state) {
  SearchedBig b(state.range(0) != 0);
  std::vector<double> frames, counts;
  double wall_ms = 0;
  const uint64_t projections = b.state().stage.aligned.projections, spliced = b.state().stage.aligned.spliced;
  const int drawn = b.window.window().frames_drawn();
  for (auto _ : state) {
    b.v.platform.pass_time(std::chrono::milliseconds(300));  // past the settle time
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100'000; ++i) {
      // The count's own share, taken just before the frame (whose own call
      // then finds nothing new): the results read by cursor and the stage's
      // hit map replaced.
      double count = 0;
      if (b.state().multi_search) {
        const auto snapshot = b.v.slot->load();
        const double at = thread_cpu_us();
        b.v.r().pump_multi_search(b.v.tab, *snapshot, b.v.ready);
        count = thread_cpu_us() - at;
        counts.push_back(count);
      }
      const double at = thread_cpu_us();
      b.frame();
      frames.push_back(count + thread_cpu_us() - at);
      const auto& m = b.state().multi_search;
      if (m && m->scan.progress().state != 0) break;
      b.v.platform.pass_time(std::chrono::milliseconds(16));
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    b.frame();  // the last results
  }
  percentiles(state, "frame", frames);
  percentiles(state, "count", counts);
  state.counters["frames"] = double(frames.size());
  state.counters["drawn"] = double(b.window.window().frames_drawn() - drawn);
  state.counters["items"] = double(b.window.scene().items().size());
  state.counters["projections"] = double(b.state().stage.aligned.projections - projections);
  state.counters["spliced"] = double(b.state().stage.aligned.spliced - spliced);
  state.counters["scan_wall_ms"] = wall_ms;
  const auto& m = b.state().multi_search;
  state.counters["files_with_hits"] = m ? double(m->hits->size()) : 0;
  state.counters["files_searched"] = m ? double(m->scan.progress().files_done) : 0;
  state.counters["scan_elapsed_ms"] =
      m ? std::chrono::duration<double, std::milli>(m->scan.progress().elapsed).count() : 0;
}
// The argument: "Matches only" off (0) and on (1).
BENCHMARK(BM_FindScanFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);

// One top folder of the big comparison (about 9,900 pairs) written to a
// temporary folder, each file as the in-memory run reads it.
struct DiskProject {
  DiskProject() {
    char tmpl[] = "/tmp/quibra-find-tree-XXXXXX";
    dir = ::mkdtemp(tmpl);
    const core::model::Session& s = view::testing::data().session;
    project = s.root_align().folders.front();
    std::vector<core::model::FolderAlignId> stack{project};
    while (!stack.empty()) {
      const core::model::FolderAlign& folder = s.folder_align(stack.back());
      stack.pop_back();
      for (core::model::FolderAlignId f : folder.folders) stack.push_back(f);
      for (core::model::FileAlignId id : folder.files) {
        const core::model::FileAlign& pair = s.file_align(id);
        if (pair.ghost) continue;
        for (uint32_t side = 0; side < 2; ++side) {
          if (!pair.sides[side]) continue;
          const core::model::SideId sid{side};
          const core::model::FileStat& file = s.side(sid).file(*pair.sides[side]);
          const fs::path rel = s.folder_relative_path(sid, *file.parent) / file.name;
          const char* name = side == 0 ? "left" : "right";
          fs::create_directories(dir / name / rel.parent_path());
          std::ofstream(dir / name / rel) << SyntheticFs::text_of(fs::path("/big") / name / rel);
          ++files;
        }
      }
    }
  }
  ~DiskProject() { fs::remove_all(dir); }
  fs::path dir;
  core::model::FolderAlignId project;
  uint64_t files = 0;
};

double wall_ms_of(const std::string& command) {
  const auto at = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
}

// The count over one top folder written to disk, the view rooted there,
// then `rg -c` with the same needle over the same two trees, in the same
// run: the scan's own elapsed time against rg's wall time (with all its
// threads, and with four like the scan).
void BM_FindScanOnDisk(benchmark::State& state) {
  DiskProject disk;
  const auto places = [&](SessionSnapshot& s) {
    s.places[0] = {disk.dir / "left", core::vfs::LocalFs::arc()};
    s.places[1] = {disk.dir / "right", core::vfs::LocalFs::arc()};
  };
  for (auto _ : state) {
    SearchedBig b(false, places, disk.project);
    b.v.platform.pass_time(std::chrono::milliseconds(300));
    for (int i = 0; i < 100'000; ++i) {
      b.frame();
      const auto& m = b.state().multi_search;
      if (m && m->scan.progress().state != 0) break;
      b.v.platform.pass_time(std::chrono::milliseconds(16));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    b.frame();
    const auto& m = b.state().multi_search;
    if (!m) continue;
    const core::search_scan::ScanProgress p = m->scan.progress();
    state.counters["scan_ms"] = std::chrono::duration<double, std::milli>(p.elapsed).count();
    state.counters["files_searched"] = double(p.files_done);
    state.counters["files_with_hits"] = double(m->hits->size());
    state.counters["failures"] = double(p.failure_count);
  }
  const std::string trees = "'" + (disk.dir / "left").string() + "' '" + (disk.dir / "right").string() + "'";
  state.counters["rg_ms"] = wall_ms_of("rg -c needle " + trees + " > /dev/null");
  state.counters["rg_j4_ms"] = wall_ms_of("rg -j4 -c needle " + trees + " > /dev/null");
  state.counters["rg_files_with_hits"] = [&] {
    FILE* out = ::popen(("rg -l needle " + trees + " | wc -l").c_str(), "r");
    if (!out) return -1.0;
    double n = -1;
    if (std::fscanf(out, "%lf", &n) != 1) n = -1;
    ::pclose(out);
    return n;
  }();
  state.counters["files_on_disk"] = double(disk.files);
}
BENCHMARK(BM_FindScanOnDisk)->Unit(benchmark::kMillisecond)->Iterations(1);

// Once the count is in: a step to the next found file (the jump, the open
// and the pending reveal), back and forth and then forward through files not
// open yet, then next and previous among the loaded hits, each timed on the
// interface thread.
void BM_FindSteps(benchmark::State& state) {
  SearchedBig b(false);
  b.v.platform.pass_time(std::chrono::milliseconds(300));
  for (int i = 0; i < 100'000; ++i) {
    b.frame();
    const auto& m = b.state().multi_search;
    if (m && m->scan.progress().state != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  b.frame();
  std::vector<double> across;
  const auto& stage = b.state().stage.aligned;
  const uint64_t projections = stage.projections, spliced = stage.spliced;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // As from a file whose hits are not known: each step goes to a file.
      b.state().stage.aligned.search.set_current(std::nullopt);
      const double at = thread_cpu_us();
      b.v.r().find_navigate(b.v.tab, i % 2 ? -1 : 1);
      across.push_back(thread_cpu_us() - at);
      b.frame();
    }
  }
  percentiles(state, "file_step", across);
  // Then 200 steps forward from the file stepped to: each opens a pair not
  // open yet.
  std::vector<double> opening;
  const uint64_t open_before = stage.expanded().size();
  for (int i = 0; i < 200; ++i) {
    const double at = thread_cpu_us();
    b.v.r().find_navigate(b.v.tab, 1);
    opening.push_back(thread_cpu_us() - at);
    b.frame();
  }
  percentiles(state, "open_step", opening);
  state.counters["opened"] = double(stage.expanded().size() - open_before);
  // Of the projections the steps and their frames made, those spliced.
  state.counters["projections"] = double(stage.projections - projections);
  state.counters["spliced"] = double(stage.spliced - spliced);
  state.counters["found_files"] = double(b.state().found_order.order.files.size());
  state.counters["order_builds"] = double(b.state().found_order.builds);
  // Among loaded hits: the stepping rule over the hits a search keeps at
  // most (5,000) and the found files in display order.
  std::vector<core::model::FileAlignId> matches;
  const auto& files = b.state().found_order.order.files;
  for (size_t i = 0; i < 5000 && !files.empty(); ++i) matches.push_back(files[(i / 50) % files.size()]);
  std::vector<double> within;
  for (size_t i = 0; i < 2000 && !matches.empty(); ++i) {
    const double at = thread_cpu_us();
    benchmark::DoNotOptimize(multi_search::step_through_files<core::model::FileAlignId>(
        matches, (i * 37) % matches.size(), std::nullopt, i % 2 ? -1 : 1, b.state().found_order.order));
    within.push_back(thread_cpu_us() - at);
  }
  percentiles(state, "hit_step", within);
}
BENCHMARK(BM_FindSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The find bar

// Two folders of ten text pairs of 2,000 lines, all ten open, the bar open
// with a needle found on every hundredth line: an idle frame's share of the
// bar (its upkeep, status and element), and one character typed into the
// needle (the new search set and the status read).
void BM_FindBarIdleAndTyping(benchmark::State& state) {
  char tmpl[] = "/tmp/quibra-find-bar-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  for (const char* side : {"left", "right"}) {
    fs::create_directories(dir / side);
    for (int f = 0; f < 10; ++f) {
      std::ofstream out(dir / side / ("file" + std::to_string(f) + ".txt"));
      for (int i = 0; i < 2000; ++i)
        out << (i % 100 == 0 ? "a needle here " : "plain text ") << i << (side[0] == 'r' && i % 7 == 0 ? " x" : "")
            << "\n";
    }
  }
  {
    bench_support::OpenedPair p(dir / "left", dir / "right");
    if (!p.ok) {
      state.SkipWithError("the pairs did not open");
      fs::remove_all(dir);
      return;
    }
    ReadyCompare ready = p.ready();
    for (uint32_t i = 0; i < ready.session->file_aligns.size(); ++i)
      if (!p.state().stage.aligned.is_expanded(core::model::FileAlignId{i}))
        p.r().aligned_toggle_pair(p.tab, core::model::FileAlignId{i});
    p.until([&] {
      p.r().outbox->flush();
      auto r = p.r().ready_compare(p.tab);
      if (!r) return false;
      for (uint32_t i = 0; i < r->session->file_aligns.size(); ++i)
        if (!aligned_view::pair_render_context(*r, core::model::FileAlignId{i})) return false;
      return true;
    });
    ready = p.ready();
    p.state().find_bar_open = true;
    p.r().find_input.set_text("needle");
    toolkit::HeadlessWindow window(
        [&](toolkit::Window& w) {
          return toolkit::into_any(toolkit::div().w(toolkit::px(1920)).h(toolkit::px(1080)).flex_col().child(
              p.r().aligned_compare_view(p.tab, ready, w, 1080)));
        },
        {1920, 1080});
    window.app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    for (int i = 0; i < 20; ++i) {
      window.window().refresh();
      window.settle();
    }
    view::search::PairSearchState& search = p.state().stage.aligned.search;
    std::vector<double> idle, typed;
    for (auto _ : state) {
      for (int i = 0; i < 2000; ++i) {
        const double at = thread_cpu_us();
        benchmark::DoNotOptimize(p.r().aligned_find_bar(p.tab, window.window()));
        idle.push_back(thread_cpu_us() - at);
      }
      for (int i = 0; i < 2000; ++i) {
        view::search::SearchSpec spec = search.spec();
        spec.query.text = i % 2 ? "needle" : "needl";
        const double at = thread_cpu_us();
        search.set_spec(std::move(spec));
        benchmark::DoNotOptimize(find_bar::find_status(search));
        typed.push_back(thread_cpu_us() - at);
      }
    }
    // Next and previous among the open pairs' counted hits, each with its
    // reveal (folders, folds, the jump to the middle, the columns).
    {
      view::search::SearchSpec spec = search.spec();
      spec.query.text = "needle";
      search.set_spec(std::move(spec));
    }
    for (int i = 0; i < 20; ++i) {
      window.window().refresh();
      window.settle();
    }
    std::vector<double> steps;
    for (int i = 0; i < 2000; ++i) {
      const double at = thread_cpu_us();
      p.r().find_navigate(p.tab, i < 1000 ? 1 : -1);
      steps.push_back(thread_cpu_us() - at);
      if (i % 50 == 0) {
        window.window().refresh();
        window.settle();
      }
    }
    percentiles(state, "idle_bar", idle);
    percentiles(state, "typed", typed);
    percentiles(state, "loaded_step", steps);
    state.counters["loaded_hits"] = double(search.total_hits());
    state.counters["open_pairs"] = double(p.state().stage.aligned.expanded().size());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FindBarIdleAndTyping)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quibra::ui

int main(int argc, char** argv) { return quibra::bench::run_with_desktop_heap(argc, argv); }
