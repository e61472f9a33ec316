// The compare stage over a million file pairs with 100 pairs open: a frame
// in which nothing changed, collapsing a folder with 1,000 rows selected,
// and the matching-folder upkeep with 10,000 tracked folders. Then inside
// open text pairs: syncing views that did not change, fold commands on a
// pair of a million lines, the content scroll anchor and the find hits in
// display order.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/diff.h"
#include "bench/big_compare.h"
#include "core/compare/test_session.h"
#include "view/measure.h"
#include "view/stage.h"
#include "view/sticky.h"

namespace {

using namespace quibra;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::PairStatus;
using core::model::SideId;
using view::stage::AlignedStage;
using view::stage::FileHitCount;
using view::stage::FileHits;
using view::stage::SideHits;
using view::stage::Stage;
using view::stage::StageInputs;
using view::testing::data;

StageInputs inputs() {
  StageInputs in;
  in.roll = data().roll;
  in.session = &data().session;
  in.statuses = &data().statuses;
  in.snapshot_revision = 1;
  view::roll::NaturalRowMetrics m;
  m.width = 600;
  m.measure = std::make_shared<view::measure::MonospaceMeasure>(8.0f, 4);
  m.measure_budget = 256 * 1024;
  m.line_height = 20;
  m.left_inset = 24;
  m.indent = 16;
  m.right_inset = 120;
  m.char_width = 8;
  in.metrics = m;
  return in;
}

// A synced stage with 100 pairs open and hits in 1,000 files.
struct Synced {
  StageInputs in = inputs();
  AlignedStage stage;
  std::shared_ptr<const FileHits> hits;
  Synced() {
    std::mt19937 rng(41);
    const auto pairs = uint32_t(data().session.file_aligns.size());
    for (int i = 0; i < 100; ++i) stage.toggle_expanded(FileAlignId(rng() % pairs));
    auto h = std::make_shared<FileHits>();
    for (int i = 0; i < 1000; ++i) h->emplace(FileAlignId(rng() % pairs), SideHits{FileHitCount{3}, std::nullopt});
    hits = h;
    stage.narrow_to_hits = false;
    stage.set_file_hits(hits, data().session);
    stage.sync_roll(in);
  }
};

void BM_SyncRollUnchanged(benchmark::State& state) {
  Synced s;
  for (auto _ : state) s.stage.sync_roll(s.in);
  state.counters["projections"] = double(s.stage.projections);
}
BENCHMARK(BM_SyncRollUnchanged);

// The stage's calls of one frame in their order, nothing changed.
void BM_UnchangedFrame(benchmark::State& state) {
  Synced s;
  const double total = s.stage.projected_roll().summary().rows;
  const double y = total / 3;
  const view::aligned::RegionChangeSource source = [&](core::model::RegionAlignId r, double from, double to) {
    return s.stage.placed_changes(r, from, to);
  };
  for (auto _ : state) {
    s.stage.set_narrowing(false, data().session);
    s.stage.set_file_hits(s.hits, data().session);
    s.stage.set_scroll_rows(y);
    s.stage.sync_roll(s.in);
    auto rows = view::aligned::entries_in_range(s.stage.projected_roll(), y, y + 60);
    auto buckets = view::aligned::placed_buckets(s.stage.projected_roll(), 1000, source, total);
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(buckets.data());
  }
  state.counters["projections"] = double(s.stage.projections);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// Collapsing and opening a folder in turn, each projecting at once, with
// 1,000 rows selected and the view scrolled to the folder.
void BM_ToggleFolderCollapse(benchmark::State& state) {
  Synced s;
  const auto& roll = s.stage.projected_roll();
  std::mt19937 rng(42);
  const auto rows = uint32_t(roll.size());
  for (int i = 0; i < 1000; ++i) {
    const auto row = view::aligned::entry_at_index(roll, rng() % rows);
    if (row && !view::aligned::is_content(*row)) s.stage.toggle_row({row->align_id(), SideId(i % 2)});
  }
  const FolderAlignId folder(5'000);
  s.stage.set_scroll_rows(view::aligned::locate(roll, AlignId::folder(folder)).value_or(0));
  const uint64_t walked = s.stage.projections - s.stage.spliced;
  for (auto _ : state) s.stage.toggle_folder_collapse(folder, s.in);
  // Collapses and openings that walked the whole comparison rather than splicing.
  state.counters["walks"] = benchmark::Counter(double(s.stage.projections - s.stage.spliced - walked),
                                               benchmark::Counter::kAvgIterations);
  state.counters["selected"] = double(s.stage.row_selection.items.size());
  state.counters["rows"] = double(s.stage.projected_roll().size());
}
BENCHMARK(BM_ToggleFolderCollapse)->Unit(benchmark::kMillisecond);

// Every folder pair matching; a stage tracking the 10,000 it collapsed.
struct Tracking {
  core::align::SessionStatuses statuses = data().statuses;
  Stage stage;
  Tracking() {
    statuses.folders.assign(data().session.folder_aligns.size(), PairStatus::Identical);
    stage.seed_matching_folder_collapse(data().session, statuses);
    stage.reconcile_matching_folder_collapse(data().session, statuses, 1);
  }
};

void BM_MatchingUpkeepUnchanged(benchmark::State& state) {
  Tracking t;
  for (auto _ : state)
    benchmark::DoNotOptimize(t.stage.reconcile_matching_folder_collapse(data().session, t.statuses, 1));
  state.counters["tracked"] = double(t.stage.matching_collapsed.size());
}
BENCHMARK(BM_MatchingUpkeepUnchanged);

// A new snapshot each time in which one tracked folder stopped matching.
void BM_MatchingUpkeepAfterAStatusChange(benchmark::State& state) {
  Tracking t;
  uint64_t revision = 1;
  const auto folders = uint32_t(data().session.folder_aligns.size());
  uint32_t next = 0;
  for (auto _ : state) {
    next = 1 + next % (folders - 1);
    t.statuses.folders.mut(next) = PairStatus::Different;
    benchmark::DoNotOptimize(t.stage.reconcile_matching_folder_collapse(data().session, t.statuses, ++revision));
  }
  state.counters["tracked"] = double(t.stage.matching_collapsed.size());
}
BENCHMARK(BM_MatchingUpkeepAfterAStatusChange)->Unit(benchmark::kMillisecond);

// ---- Inside open text pairs

using core::rich::EditOp;
using core::rich::FileContentAlignRich;
using core::rich::RollupRows;
using view::stage::PairSyncInputs;

core::content::ContentSnapshot snapshot(const std::string& text) {
  return core::content::ContentSnapshot::of_loaded(
      core::content::FileContentReadonly::of_bytes(core::content::ContentBytes::buffer(text), std::nullopt));
}

// `n` lines, every `every`-th of the right side changed, "needle" on every
// `needle`-th line of both.
PairSyncInputs text_pair(uint32_t n, uint32_t every, uint32_t needle) {
  std::string l, r;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string line = (i % needle == 0 ? "needle " : "line ") + std::to_string(i) + "\n";
    l += line;
    r += i % every == every / 2 ? "changed " + line : line;
  }
  PairSyncInputs in;
  auto align = std::make_shared<FileContentAlignRich>();
  align->ops = base::diff::diff_lines(l, r).ops;
  align->region_rows = {RollupRows::of(align->ops)};
  in.alignment = align;
  in.contents = {snapshot(l), snapshot(r)};
  in.measure = std::make_shared<view::measure::MonospaceMeasure>(8.0f, 4);
  in.alignment_id = 1;
  in.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{1}};
  return in;
}

// The million pairs with 20 small text pairs and one of a million lines
// opened inline, each with one region in the published roll.
struct OpenPairs {
  core::model::Session session = data().session;
  StageInputs in = inputs();
  AlignedStage stage;
  std::vector<FileAlignId> small;
  FileAlignId big{0};
  std::vector<PairSyncInputs> small_inputs;
  PairSyncInputs big_inputs = text_pair(1'000'000, 5'000, 1'000'000);

  OpenPairs() {
    std::mt19937 rng(43);
    const auto pairs = uint32_t(session.file_aligns.size());
    std::unordered_map<FileAlignId, std::vector<RollupRows>> open;
    const auto add = [&](FileAlignId pair, const PairSyncInputs& p) {
      core::testing::add_region(session, pair, core::model::RegionAlignKind::Changed, 1, 1);
      open[pair] = p.alignment->region_rows;
      stage.toggle_expanded(pair);
    };
    for (int i = 0; i < 20; ++i) {
      const FileAlignId pair(rng() % pairs);
      if (open.contains(pair)) continue;
      small.push_back(pair);
      small_inputs.push_back(text_pair(2'000, 100, 8));
      add(pair, small_inputs.back());
    }
    do big = FileAlignId(rng() % pairs);
    while (open.contains(big));
    add(big, big_inputs);
    in.roll = view::testing::build_roll(session, data().statuses, open);
    in.session = &session;
    stage.matching_mode = 0;  // every pair shown: none hides in a matching run
    stage.fold_mode = view::fold_map::ElisionMode::Preview;
    stage.fold_count = 3;
    sync();
  }
  void sync() {
    stage.prune_pair_views();
    for (size_t i = 0; i < small.size(); ++i) stage.sync_pair_view(small[i], small_inputs[i]);
    stage.sync_pair_view(big, big_inputs);
    stage.sync_roll(in);
  }
  const view::pair_view::PairView& big_view() const { return stage.pair_views.at(big); }
  // The content top of the big pair.
  double big_top() const {
    const auto span = view::aligned::locate_span(stage.projected_roll(), stage.roll_index(), AlignId::file(big));
    return span ? span->second : -1;
  }
};

OpenPairs& open_pairs() {
  static OpenPairs p;
  return p;
}

void BM_SyncTwentyUnchangedPairViews(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  const uint64_t views = p.stage.views_generation;
  for (auto _ : state) {
    p.stage.prune_pair_views();
    for (size_t i = 0; i < p.small.size(); ++i) p.stage.sync_pair_view(p.small[i], p.small_inputs[i]);
  }
  state.counters["views"] = double(p.small.size());
  state.counters["rebuilt"] = double(p.stage.views_generation - views);
}
BENCHMARK(BM_SyncTwentyUnchangedPairViews)->Unit(benchmark::kMicrosecond);

// Extending an elision edge and retracting it again (two commands), each a
// rebuild of the million-line view with the placeholder kept in place.
void BM_ExtendFoldMillionLines(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  const size_t range = p.big_view().fold_intent.ranges.size() / 2;
  for (auto _ : state) {
    if (!p.stage.extend_fold(p.big, range, 0, p.big_inputs)) state.SkipWithError("nothing to extend");
    p.stage.retract_fold(p.big, range, 0, p.big_inputs);
  }
  state.counters["rows"] = double(p.big_view().row_count());
}
BENCHMARK(BM_ExtendFoldMillionLines)->Unit(benchmark::kMillisecond);

// A whole elision of the million-line view revealed by splicing; folding it
// again is not timed.
void BM_RevealFoldPieceFastPath(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  const size_t range = p.big_view().fold_intent.ranges.size() / 3;
  const uint32_t line = p.big_view().fold_intent.ranges[range].lines[0].start;
  for (auto _ : state) {
    if (!p.stage.reveal_fold_piece(p.big, 0, line, p.big_inputs)) state.SkipWithError("no piece there");
    state.PauseTiming();
    auto& view = p.stage.pair_views.at(p.big);
    view.set_folded(range, true, *p.big_inputs.alignment, {p.big_inputs.contents[0], p.big_inputs.contents[1]},
                    *p.big_inputs.measure, {});
    p.stage.pending_content_anchor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RevealFoldPieceFastPath)->Unit(benchmark::kMicrosecond);

void BM_CaptureContentScrollAnchor(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  p.sync();
  p.stage.set_scroll_rows(p.big_top() + p.big_view().row_count() / 2 + 0.5);
  if (!p.stage.capture_content_scroll_anchor(p.big)) state.SkipWithError("not inside the pair");
  for (auto _ : state) benchmark::DoNotOptimize(p.stage.capture_content_scroll_anchor(p.big));
}
BENCHMARK(BM_CaptureContentScrollAnchor);

// 5,000 hits over the 20 small pairs, placed by their rows.
struct Hits {
  OpenPairs& p = open_pairs();
  AlignedStage::PairPosition position;
  Hits() {
    view::search::SearchSpec spec;
    spec.query.text = "needle";
    p.stage.search.set_spec(spec);
    uint64_t budget = UINT64_MAX;
    for (size_t i = 0; i < p.small.size(); ++i) {
      const auto& in = p.small_inputs[i];
      while (p.stage.search.sync_pair(p.small[i], in.contents, in.revisions, *in.alignment, budget)) {
      }
    }
    const auto& roll = p.stage.projected_roll();
    const auto& index = p.stage.roll_index();
    position = [&roll, &index](FileAlignId pair) { return view::aligned::locate(roll, index, AlignId::file(pair)); };
  }
};

void BM_SearchOrderedRebuilt(benchmark::State& state) {
  Hits h;
  uint64_t key = 0;
  size_t n = 0;
  for (auto _ : state) n = h.p.stage.search_ordered(++key, h.position).size();
  state.counters["hits"] = double(n);
}
BENCHMARK(BM_SearchOrderedRebuilt)->Unit(benchmark::kMillisecond);

void BM_SearchOrderedCached(benchmark::State& state) {
  Hits h;
  h.p.stage.search_ordered(1, h.position);
  for (auto _ : state) benchmark::DoNotOptimize(h.p.stage.search_ordered(1, h.position).data());
}
BENCHMARK(BM_SearchOrderedCached);

// The pinned lines of a frame scrolled into the million-line pair, with
// six nested scopes around the row under the headers; limit 8.
void BM_StickyStack(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  p.sync();
  // A changed row in the middle: the scopes start on the context lines
  // above it and end in the elision below.
  const uint32_t middle = p.big_view().next_difference_row(p.big_view().row_count() / 2, true).value_or(0);
  const uint32_t line = *p.big_view().row_line(0, middle);
  view::sticky::FileHighlights highlights;
  for (uint32_t d = 0; d < 6; ++d) highlights.scopes.push_back({line - 6 + d, line + 200 - d, d});
  struct Tables final : view::sticky::ScopeTables {
    const view::sticky::FileHighlights* h;
    std::optional<view::sticky::PairTables> pair_tables(FileAlignId) const override {
      return view::sticky::PairTables{{h, h}};
    }
  } tables;
  tables.h = &highlights;
  view::sticky::StickyContext c;
  c.session = &p.session;
  c.line_limit = 8;
  c.scopes = &tables;
  c.pair_lookup = [&](FileAlignId pair) { return p.stage.pair_view(pair); };
  const double scroll = p.big_top() + middle - 3 + 0.5;  // three header lines above the changed row
  size_t lines = 0;
  for (auto _ : state) {
    const auto stack = view::sticky::sticky_stack(p.stage.projected_roll(), c, scroll);
    lines = stack.headers.size() + stack.scopes.size();
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_StickyStack)->Unit(benchmark::kMicrosecond);

// ---- Focus and navigation over the shown million pairs

// The span of a focused header whose cached index went stale: checked,
// then found through the id index.
void BM_FocusedSpanAfterAMiss(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  p.sync();
  p.stage.select_row({AlignId::file(p.small.front()), SideId(0)});
  for (auto _ : state) {
    p.stage.focus_index = 0;
    benchmark::DoNotOptimize(p.stage.focused_span());
  }
}
BENCHMARK(BM_FocusedSpanAfterAMiss);

// Down and up in turn between two closed headers.
void BM_StepFocus(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  p.sync();
  const auto& roll = p.stage.projected_roll();
  const auto at = view::aligned::entry_at_row(roll, roll.summary().rows / 3);
  p.stage.select_row({view::aligned::entry_at_index(roll, at->first)->align_id(), SideId(0)});
  int64_t delta = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.stage.step_focus(view::stage::FocusMove::step(delta), false));
    delta = -delta;
  }
}
BENCHMARK(BM_StepFocus);

// Bringing a row a third of the way down into view below sticky headers
// (limit 8), from the top each time.
void BM_RevealRows(benchmark::State& state) {
  OpenPairs& p = open_pairs();
  p.sync();
  view::sticky::StickyContext c;
  c.session = &p.session;
  c.line_limit = 8;
  const double target = p.stage.projected_roll().summary().rows / 3;
  for (auto _ : state) {
    p.stage.set_scroll_rows(0);
    benchmark::DoNotOptimize(p.stage.reveal_rows(c, target, target + 1, 40));
  }
}
BENCHMARK(BM_RevealRows)->Unit(benchmark::kMicrosecond);

// Every pair identical but the first and the last: the next difference
// from the first crosses the million identical rows, and back.
struct AllSame {
  core::align::SessionStatuses statuses = data().statuses;
  StageInputs in = inputs();
  AlignedStage stage;
  FileAlignId first{0}, last{0};
  AllSame() {
    const auto pairs = uint32_t(data().session.file_aligns.size());
    for (uint32_t i = 0; i < pairs; ++i) statuses.files.mut(i) = PairStatus::Identical;
    statuses.folders.assign(data().session.folder_aligns.size(), PairStatus::Identical);
    in.roll = view::testing::build_roll(data().session, statuses);
    in.statuses = &statuses;
    stage.matching_mode = 0;
    stage.sync_roll(in);
    const auto& roll = stage.projected_roll();
    // The first and last file headers of the shown rows.
    for (uint32_t i = 0; i < roll.size(); ++i)
      if (const auto e = view::aligned::entry_at_index(roll, i); e && e->kind == core::model::AlignKind::File) {
        first = FileAlignId(e->id);
        break;
      }
    for (uint32_t i = uint32_t(roll.size()); i-- > 0;)
      if (const auto e = view::aligned::entry_at_index(roll, i); e && e->kind == core::model::AlignKind::File) {
        last = FileAlignId(e->id);
        break;
      }
    statuses.files.mut(first.index()) = PairStatus::Different;
    statuses.files.mut(last.index()) = PairStatus::Different;
    in.roll = view::testing::build_roll(data().session, statuses);
    in.snapshot_revision = 2;
    stage.sync_roll(in);
  }
};

void BM_NextDifferenceAcrossIdenticalRows(benchmark::State& state) {
  static AllSame s;
  bool forward = true;
  for (auto _ : state) {
    s.stage.select_row({AlignId::file(forward ? s.first : s.last), SideId(0)});
    const auto t = s.stage.next_difference(forward, s.statuses);
    if (!t.row()) state.SkipWithError("no difference found");
    forward = !forward;
  }
  state.counters["rows"] = double(s.stage.projected_roll().size());
}
BENCHMARK(BM_NextDifferenceAcrossIdenticalRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
