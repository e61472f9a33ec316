// Keystrokes end to end in the real root view on the test platform: each
// key goes through the window's key dispatch into the editor, the real
// coordinator applies and publishes the edit, and the window's own frames
// draw the compare tab. A key counts as shown (key_*) at the end of the
// window's turn that drew the first frame whose painted text for the
// caret's row holds it; a turn may draw more frames after that one, and
// key_at_frame_* ends at that frame itself. What the frame painted is read,
// not the pair view's revision: a frame that drew none of the pair's rows
// shows no key.
//
// Two files: a 100 MB pair (the right side the left with 1,000 scattered
// edits) and a 4 MiB C pair with syntax highlighting. 1,000 keys at 30 a
// second, then a burst of 100 at 1 ms intervals, typed at the start of the
// right side's middle line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bench/desktop_heap_main.h"
#include "bench/opened_pair.h"
#include "bench/sample_code.h"
#include "bench/text_files.h"
#include "core/session/stats.h"
#include "core/text/highlight_job.h"
#include "core/text/highlight_splice.h"
#include "toolkit/scene.h"
#include "toolkit/test_platform.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/editing/editor_state.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Letters no line of either pair starts with, so that the caret line's
// leading run of them is what was typed.
constexpr std::string_view kTyped = "QXZJK";
constexpr size_t kSteady = 1000, kBurst = 100, kKeysTyped = kSteady + kBurst;

// A C file and the same with every 500th function's weight changed on the
// right.
struct CFiles {
  fs::path dir;
  // Both sides stay within the highlighter's parse limit through every key
  // typed (`room`): one byte over it and a side is never parsed, which
  // leaves nothing to highlight.
  CFiles(size_t limit, size_t room) {
    char tmpl[] = "/tmp/quibra-keystroke-c-XXXXXX";
    dir = ::mkdtemp(tmpl);
    const size_t target = limit - room - 4096;
    std::string left = bench::generate(bench::sample(bench::L::C), target);
    left.resize(left.rfind("\n\n", target - 2) + 2);
    std::string right = left;
    size_t n = 0;
    for (size_t at = right.find("s += "); at != std::string::npos; at = right.find("s += ", at + 9))
      if (++n % 500 == 0) right.insert(at + 5, "1 + ");
    fits = right.size() + room <= limit;
    std::ofstream(dir / "left.c", std::ios::binary) << left;
    std::ofstream(dir / "right.c", std::ios::binary) << right;
  }
  ~CFiles() { fs::remove_all(dir); }
  bool fits = false;
};

struct Timing {
  Clock::time_point injected;
  double dispatch_us = 0;  // the key's dispatch and edit on the interface thread
  std::optional<Clock::time_point> published, shown;
  // The end of the first frame that showed it; `shown` is the end of that
  // frame's turn, which may draw more frames after it.
  std::optional<Clock::time_point> frame_shown;
  // Seen after a frame: the key left the queue of keys waiting for an
  // edit's publication; the coordinator counted it applied.
  std::optional<Clock::time_point> sent, applied;
  // Seen after a frame: the pair drawn holds the highlights of a revision
  // with the key, not colours carried over from an older one.
  std::optional<Clock::time_point> coloured;
};

class Keystrokes {
 public:
  Keystrokes(const fs::path& left, const fs::path& right, const char* settings, bool coloured = false)
      : p(left, right, settings) {
    if (!p.ok) return;
    p.r().state.activate_tab(p.tab);
    p.state().stage.soft_wrap = false;
    for (int i = 0; i < 5; ++i) frame();
    // A coloured pair is typed into once its edited side is coloured.
    if (coloured) wait_for_spans();
    spans_at_start = spans();
    focus = EditorFocus{p.tab, 1, *p.ready().session->file_align(p.pair).sides[1]};
    const core::content::ContentSnapshot c = *p.r().focused_content(focus);
    line = c.line_count() / 2;
    p.r().editor = EditorState{};
    p.r().editor.text_focus = focus;
    p.r().editor.selections = view::text_cursor::selections::Selections::caret({line, 0});
    // The middle line lies in a folded run of equal lines, and a key typed
    // into a fold only opens it: open it first, or the first key types
    // nothing.
    p.r().reveal_folds_at_carets(focus);
    p.r().reveal_caret(focus, {line, 0});
    for (int i = 0; i < 5; ++i) frame();
    // A coloured pair: one key first, three lines further down, then a
    // pause until its revision is coloured. The side is then editable and
    // holds a parse tree, as after any pause in typing.
    if (coloured) {
      using view::text_cursor::selections::Selections;
      p.r().editor.selections = Selections::caret({line + 3, 0});
      p.r().reveal_folds_at_carets(focus);
      p.r().reveal_caret(focus, {line + 3, 0});
      for (int i = 0; i < 5; ++i) frame();
      window().simulate_keystroke("shift-q");
      p.r().outbox->flush();
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (Clock::now() < until && !(own_colours() && typed_in(own_colours()->contents[1], line + 3) > 0)) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      p.r().editor.selections = Selections::caret({line, 0});
      p.r().reveal_folds_at_carets(focus);
      p.r().reveal_caret(focus, {line, 0});
      for (int i = 0; i < 5; ++i) frame();
    }
    bytes = double(c.len_bytes());
    base_applied = p.state().handle->stats()->edits_applied.load();
    lines = double(c.line_count());
    window().on_frame([this](toolkit::Scene& scene) {
      p.r().window().draw(scene);
      if (!timing) return;
      painted = painted_keys(scene);
      note_shown(&Timing::frame_shown);
    });
  }
  ~Keystrokes() {
    if (p.ok) window().on_frame([&w = p.r().window()](toolkit::Scene& scene) { w.draw(scene); });
  }
  toolkit::TestWindow& window() { return static_cast<toolkit::TestWindow&>(p.r().window().platform_window()); }
  void frame() {
    const int before = window().frame_count();
    const auto start = Clock::now();
    p.r().refresh();
    p.r().outbox->flush();
    p.platform.run_until_idle();
    if (timing && window().frame_count() != before) {
      draws.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      drawn += window().frame_count() - before;
    }
  }
  // How many typed keys the text starts with.
  static size_t typed_in(std::string_view l) {
    size_t n = 0;
    while (n < l.size() && kTyped.find(l[n]) != std::string_view::npos) ++n;
    return n;
  }
  static size_t typed_in(const core::content::ContentSnapshot& c, uint32_t row) {
    if (row >= c.line_count()) return 0;
    const core::CowBytes b = c.line_bytes(row);
    return typed_in(b.view());
  }
  // How many typed keys the frame painted on the caret's row: the text
  // painted in the band of the caret this frame placed, starting left of
  // it. No other text there starts with a typed key: the left side is never
  // typed into, and the gutters hold numbers. Once the row scrolls sideways
  // the gutter starts nearer the caret than the text does. No caret placed,
  // no row painted.
  size_t painted_keys(const toolkit::Scene& scene) {
    const std::optional<toolkit::Bounds>& caret = *p.r().input_caret_bounds;
    if (!caret) return 0;
    size_t most = 0;
    for (const toolkit::DrawItem& item : scene.items()) {
      const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive);
      if (t && t->origin.y >= caret->top() && t->origin.y <= caret->bottom() && t->origin.x <= caret->left() + 1)
        most = std::max(most, typed_in(t->line->text));
    }
    return most;
  }
  // One key as the platform gives it: the key event, whose text the
  // platform commits through the editor's input when nothing else took the
  // key (so no second commit here: that typed every key twice).
  void inject(size_t i) {
    const std::string c(1, char(std::tolower(kTyped[i % kTyped.size()])));
    Timing& t = timings.emplace_back();
    t.injected = Clock::now();
    window().simulate_keystroke("shift-" + c);
    p.r().outbox->flush();
    t.dispatch_us = std::chrono::duration<double, std::micro>(Clock::now() - t.injected).count();
  }
  // Notes what the session published and what the last frame drew.
  void observe() {
    const auto snapshot = p.state().handle->snapshot();
    const auto now = Clock::now();
    {
      const uint64_t n = p.state().handle->stats()->edits_applied.load();
      for (size_t i = 0; i < std::min<size_t>(n - base_applied, timings.size()); ++i)
        if (!timings[i].applied) timings[i].applied = now;
      const uint64_t m = timings.size() - p.r().editor.queued_keys.size();
      for (size_t i = 0; i < std::min<size_t>(m, timings.size()); ++i)
        if (!timings[i].sent) timings[i].sent = now;
    }
    if (auto c = snapshot->content(core::model::SideId{1}, focus.file)) {
      const size_t published = std::min(typed_in(*c, line), timings.size());
      for (size_t i = 0; i < published; ++i)
        if (!timings[i].published) timings[i].published = now;
    }
    note_shown(&Timing::shown);
    if (const auto drawn = own_colours()) {
      const size_t coloured = std::min(typed_in(drawn->contents[1], line), timings.size());
      for (size_t i = 0; i < coloured; ++i)
        if (!timings[i].coloured) timings[i].coloured = now;
    }
  }
  // Notes the keys the last frame painted.
  void note_shown(std::optional<Clock::time_point> Timing::*field) {
    const auto now = Clock::now();
    for (size_t i = 0; i < std::min(painted, timings.size()); ++i)
      if (!(timings[i].*field)) timings[i].*field = now;
  }
  // Frames until every key so far is shown (on a coloured pair, and drawn
  // with its own colours), or `until`.
  void drain(Clock::time_point until) {
    while (Clock::now() < until) {
      frame();
      observe();
      if (!timings.empty() && timings.back().shown && (spans_at_start == 0 || timings.back().coloured)) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // The pair drawn, when its edited side has parsed colours of its own
  // revision (not carried from an older one, nor an empty or cut-short
  // result).
  std::optional<aligned_view::PairRenderContext> own_colours() {
    auto drawn = aligned_view::pair_render_context(p.ready(), p.pair);
    const auto& h = drawn ? drawn->highlights[1] : nullptr;
    if (!h || h->spans.empty() || h->incomplete) return std::nullopt;
    return drawn;
  }

  // Frames until every key so far is drawn with its own revision's colours,
  // or `until`.
  void drain_colours(Clock::time_point until) {
    while (Clock::now() < until && !timings.empty() && !timings.back().coloured) {
      frame();
      observe();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // The edited side's coloured spans as the window would draw them now.
  double spans() {
    const auto drawn = aligned_view::pair_render_context(p.ready(), p.pair);
    return drawn && drawn->highlights[1] ? double(drawn->highlights[1]->spans.size()) : 0;
  }
  // Frames until the edited side has spans, for half a minute at most.
  void wait_for_spans() {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (spans() == 0 && Clock::now() < until) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bench_support::OpenedPair p;
  double spans_at_start = 0;
  EditorFocus focus;
  uint32_t line = 0;
  double bytes = 0, lines = 0;
  std::vector<Timing> timings;
  uint64_t base_applied = 0;
  // The interface thread's time in the turns that drew, once keys run.
  bool timing = false;
  // The typed keys the last frame painted on the caret's row.
  size_t painted = 0;
  std::vector<double> draws;
  int drawn = 0;
};

void percentiles(benchmark::State& state, const std::string& name, std::vector<double> v) {
  if (v.empty()) return;
  std::ranges::sort(v);
  state.counters[name + "_p50_ms"] = v[v.size() / 2];
  state.counters[name + "_p99_ms"] = v[v.size() * 99 / 100];
  state.counters[name + "_max_ms"] = v.back();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void run(benchmark::State& state, Keystrokes& k, size_t steady_keys = kSteady,
         std::chrono::microseconds gap = std::chrono::microseconds(33'333)) {
  if (!k.p.ok) return state.SkipWithError("the pair did not open");
  for (auto _ : state) {
    k.timing = true;
    const uint64_t projections = k.p.state().stage.aligned.projections;
    const uint64_t spliced = k.p.state().stage.aligned.spliced;
    const double cpu_start = thread_cpu_ms();
    // 30 a second unless told: each key gets its 33 ms, drawn as soon as it
    // can be.
    auto next = Clock::now();
    for (size_t i = 0; i < steady_keys; ++i) {
      next += gap;
      k.inject(i);
      k.drain(next);
      std::this_thread::sleep_until(next);
    }
    k.drain(Clock::now() + std::chrono::seconds(60));
    const size_t steady = k.timings.size();
    const core::coordinator::stats::CoordinatorStats& coordinator = *k.p.state().handle->stats();
    const auto read = [](const core::coordinator::stats::Counter& c) { return double(c.load()); };
    const double started = read(coordinator.vanguard_jobs_started), landed = read(coordinator.structure_cache_inserts),
                 turns = read(coordinator.loop_turns), publishes = read(coordinator.publishes);
    // The burst: a key every millisecond, the window running in between.
    for (size_t i = steady_keys; i < steady_keys + kBurst; ++i) {
      const auto until = Clock::now() + std::chrono::milliseconds(1);
      k.inject(i);
      while (Clock::now() < until) {
        k.frame();
        k.observe();
      }
    }
    k.drain(Clock::now() + std::chrono::seconds(60));
    // Keys never coloured while keys came get their colours once typing ends.
    if (k.spans_at_start > 0) k.drain_colours(Clock::now() + std::chrono::seconds(30));
    // What the coordinator did from the burst's first key until every key
    // was shown: comparisons started and landed, turns, publications.
    state.counters["burst_comparisons_started"] = read(coordinator.vanguard_jobs_started) - started;
    state.counters["burst_comparisons_landed"] = read(coordinator.structure_cache_inserts) - landed;
    state.counters["burst_loop_turns"] = read(coordinator.loop_turns) - turns;
    state.counters["burst_publishes"] = read(coordinator.publishes) - publishes;

    std::vector<double> total, dispatch, publish, draw, burst, at_frame;
    size_t unshown = 0;
    for (size_t i = 0; i < k.timings.size(); ++i) {
      const Timing& t = k.timings[i];
      if (!t.shown) {
        ++unshown;
        continue;
      }
      (i < steady ? total : burst).push_back(ms(*t.shown - t.injected));
      if (i >= steady) continue;
      if (t.frame_shown) at_frame.push_back(ms(*t.frame_shown - t.injected));
      dispatch.push_back(t.dispatch_us / 1000);
      if (t.published) {
        publish.push_back(std::max(0.0, ms(*t.published - t.injected) - t.dispatch_us / 1000));
        draw.push_back(std::max(0.0, ms(*t.shown - *t.published)));
      }
    }
    percentiles(state, "key", total);
    percentiles(state, "key_at_frame", at_frame);
    // From the key to the frame turn after which the pair drawn holds the
    // highlights of a revision with it (the steady keys).
    std::vector<double> coloured;
    size_t uncoloured = 0;
    for (size_t i = 0; i < steady && i < k.timings.size(); ++i) {
      if (k.timings[i].coloured) coloured.push_back(ms(*k.timings[i].coloured - k.timings[i].injected));
      else ++uncoloured;
    }
    if (k.spans_at_start > 0) {
      percentiles(state, "key_coloured", coloured);
      state.counters["uncoloured"] = double(uncoloured);
    }
    percentiles(state, "dispatch", dispatch);
    percentiles(state, "publish", publish);
    percentiles(state, "frame", draw);
    // The publish time split, as the frames between them saw it: the key
    // queued behind an edit not yet published, then sent and applied by
    // the coordinator, then published.
    std::vector<double> queued, to_apply, apply_to_publish;
    for (size_t i = 0; i < steady && i < k.timings.size(); ++i) {
      const Timing& t = k.timings[i];
      if (!t.sent || !t.applied || !t.published) continue;
      queued.push_back(ms(*t.sent - t.injected));
      to_apply.push_back(std::max(0.0, ms(*t.applied - *t.sent)));
      apply_to_publish.push_back(std::max(0.0, ms(*t.published - *t.applied)));
    }
    percentiles(state, "queued", queued);
    percentiles(state, "sent_to_applied", to_apply);
    percentiles(state, "applied_to_published", apply_to_publish);
    // The same split for the burst's keys, and from publication to the
    // frame that painted them.
    std::vector<double> burst_queued, burst_to_apply, burst_to_publish, burst_to_frame;
    for (size_t i = steady; i < k.timings.size(); ++i) {
      const Timing& t = k.timings[i];
      if (!t.sent || !t.applied || !t.published || !t.frame_shown) continue;
      burst_queued.push_back(ms(*t.sent - t.injected));
      burst_to_apply.push_back(std::max(0.0, ms(*t.applied - *t.sent)));
      burst_to_publish.push_back(std::max(0.0, ms(*t.published - *t.applied)));
      burst_to_frame.push_back(std::max(0.0, ms(*t.frame_shown - *t.published)));
    }
    percentiles(state, "burst_queued", burst_queued);
    percentiles(state, "burst_sent_to_applied", burst_to_apply);
    percentiles(state, "burst_applied_to_published", burst_to_publish);
    percentiles(state, "burst_published_to_frame", burst_to_frame);
    percentiles(state, "burst_key", burst);
    percentiles(state, "draw_turn", k.draws);
    state.counters["frames_per_key"] = double(k.drawn) / double(k.timings.size());
    // The stage's rows projected again, against frames: a follow onto the
    // rows shown keeps them.
    state.counters["projections_per_key"] =
        double(k.p.state().stage.aligned.projections - projections) / double(k.timings.size());
    // Of those, the ones that replaced the rows whole rather than splicing some.
    state.counters["whole_projections_per_key"] = double(k.p.state().stage.aligned.projections - projections -
                                             (k.p.state().stage.aligned.spliced - spliced)) /
                                      double(k.timings.size());
    // The interface thread's processor time per key, which the load moves
    // less than the times.
    state.counters["ui_cpu_per_key_ms"] = (thread_cpu_ms() - cpu_start) / double(k.timings.size());
    state.counters["unshown"] = double(unshown);
    // None lost or reordered: the line starts with every key in order.
    std::string want;
    for (size_t i = 0; i < k.timings.size(); ++i) want += kTyped[i % kTyped.size()];
    const core::content::ContentSnapshot c = *k.p.r().focused_content(k.focus);
    const core::CowBytes b = c.line_bytes(k.line);
    state.counters["in_order"] = b.view().starts_with(want) ? 1 : 0;
    state.counters["typed_at_end"] = double(Keystrokes::typed_in(c, k.line));
    // The first key out of place, if any.
    size_t same = 0;
    while (same < want.size() && same < b.view().size() && b.view()[same] == want[same]) ++same;
    state.counters["first_out_of_order"] = double(same);
    state.counters["bytes"] = k.bytes;
    state.counters["lines"] = k.lines;
    // The edited side's coloured spans before the first key and after the
    // last: none means the keys went into a side the highlighter never
    // coloured.
    state.counters["spans_at_start"] = k.spans_at_start;
    if (k.spans_at_start > 0) k.wait_for_spans();
    state.counters["spans_at_end"] = k.spans();
  }
}

void BM_KeystrokesInAHundredMegabytePair(benchmark::State& state) {
  bench_support::TextFiles files(SIZE_MAX, 100'000'000);
  Keystrokes k(files.dir / "left.txt", files.dir / "right.txt", "{}");
  run(state, k);
}
BENCHMARK(BM_KeystrokesInAHundredMegabytePair)->Unit(benchmark::kSecond)->Iterations(1);

void BM_KeystrokesInAHighlightedCPair(benchmark::State& state) {
  CFiles files(core::highlight::kMaxParseBytes, kKeysTyped);
  if (!files.fits) return state.SkipWithError("the C pair does not fit the parse limit");
  Keystrokes k(files.dir / "left.c", files.dir / "right.c", "{}", true);
  run(state, k);
}
BENCHMARK(BM_KeystrokesInAHighlightedCPair)->Unit(benchmark::kSecond)->Iterations(1);

// Half the size: parsed within the highlighter's budget on a slow or busy
// host, where the 4 MiB pair may never be coloured at all. `splice` 0 makes
// every extraction after a key take the whole file, as before extractions
// were spliced; 1 is the program as it is.
void two_mib_c_pair(benchmark::State& state, size_t keys, std::chrono::microseconds gap) {
  core::highlight::force_whole_extraction_for_testing(state.range(0) == 0);
  CFiles files(2u << 20, kKeysTyped);
  if (!files.fits) return state.SkipWithError("the C pair does not fit");
  Keystrokes k(files.dir / "left.c", files.dir / "right.c", "{}", true);
  run(state, k, keys, gap);
  core::highlight::force_whole_extraction_for_testing(false);
}
void BM_KeystrokesInAHighlightedTwoMiBCPair(benchmark::State& state) {
  two_mib_c_pair(state, kSteady, std::chrono::microseconds(33'333));
}
BENCHMARK(BM_KeystrokesInAHighlightedTwoMiBCPair)->ArgName("splice")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
// Ten keys a second, the real-window benchmark's pace: 300 keys 100 ms apart.
void BM_KeystrokesInAHighlightedTwoMiBCPairTenASecond(benchmark::State& state) {
  two_mib_c_pair(state, 300, std::chrono::microseconds(100'000));
}
BENCHMARK(BM_KeystrokesInAHighlightedTwoMiBCPairTenASecond)
    ->ArgName("splice")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace quibra::ui

int main(int argc, char** argv) { return quibra::bench::run_with_desktop_heap(argc, argv); }
