// The stage inside open pairs: syncing inline views, fold commands, content
// selection, content scroll anchors and the order of find hits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/diff.h"
#include "core/compare/test_session.h"
#include "view/stage.h"
#include "view/test_roll.h"

namespace quibra::view::stage {
namespace {

using core::content::ContentBytes;
using core::content::FileContentReadonly;
using core::model::RegionAlignKind;
using core::rich::EditOp;
using core::rich::RollupRows;
using core::testing::SessionBuilder;
using fold_map::LineSpan;
using testing::file_at;
using wrap_map::WrapWidth;

ContentSnapshot snapshot(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

std::vector<std::string> lines(uint32_t n, const std::string& prefix = "line ") {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::string join(const std::vector<std::string>& ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\n";
  return out;
}

// a.txt opened inline as a text pair of the given lines (one region), then
// b.txt and c.bin, closed. Rows: a.txt's header at 0, its content from 1.
struct TextPair {
  Session s;
  SessionStatuses st;
  StageInputs in;
  AlignedStage stage;
  FileAlignId pair, other, binary;
  PairSyncInputs sync_in;

  TextPair(const std::vector<std::string>& left, const std::vector<std::string>& right,
           ElisionMode mode = ElisionMode::Show, uint8_t count = 0) {
    SessionBuilder b;
    for (const char* name : {"a.txt", "b.txt", "c.bin"}) {
      b.file(0, name, 1);
      b.file(1, name, 2);
    }
    s = b.build();
    pair = file_at(s, "a.txt");
    other = file_at(s, "b.txt");
    binary = file_at(s, "c.bin");
    core::testing::add_region(s, pair, RegionAlignKind::Changed, 1, 1);
    st = core::align::compute_statuses_with_overrides(s, {});
    const std::string l = join(left), r = join(right);
    auto align = std::make_shared<FileContentAlignRich>();
    align->ops = base::diff::diff_lines(l, r).ops;
    align->region_rows = {RollupRows::of(align->ops)};
    sync_in.alignment = align;
    sync_in.contents = {snapshot(l), snapshot(r)};
    sync_in.measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
    sync_in.alignment_id = 1;
    sync_in.revisions = {1, 1};
    in.roll = testing::build_roll(s, st, {{pair, align->region_rows}});
    in.session = &s;
    in.statuses = &st;
    in.snapshot_revision = 1;
    stage.matching_mode = 0;
    stage.fold_mode = mode;
    stage.fold_count = count;
    stage.toggle_expanded(pair);
    sync();
  }
  void sync() {
    stage.prune_pair_views();
    if (stage.is_expanded(pair)) stage.sync_pair_view(pair, sync_in);
    stage.sync_roll(in);
  }
  const PairView& view() const { return stage.pair_views.at(pair); }
  static constexpr double kTop = 1;  // the content top
  // The left line shown on the top row of the view.
  std::optional<uint32_t> top_line() const {
    return view().row_line(0, uint32_t(stage.scroll_rows - kTop));
  }
  // The right side at a new revision `id`, with its alignment; not synced.
  void edit_right(const std::vector<std::string>& left, const std::vector<std::string>& right, uint64_t id) {
    auto align = std::make_shared<FileContentAlignRich>();
    align->ops = base::diff::diff_lines(join(left), join(right)).ops;
    align->region_rows = {RollupRows::of(align->ops)};
    sync_in.alignment = align;
    sync_in.alignment_id = id;
    sync_in.revisions[1] = FileContentRevision{id};
    sync_in.contents[1] = snapshot(join(right));
  }
  void give_scopes(std::vector<fold_map::Scope> scopes) {
    auto h = std::make_shared<FileHighlights>();
    h->scopes = std::move(scopes);
    sync_in.scopes = {h, h};
  }
};

// 200 lines with line 100 changed.
std::array<std::vector<std::string>, 2> one_change(uint32_t n = 200, uint32_t at = 100) {
  std::vector<std::string> l = lines(n), r = l;
  r[at] = "changed";
  return {l, r};
}

// ---- Syncing views

TEST(StageViews, EqualInputsKeepTheViewAndAdvanceNothing) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  const uint64_t views = p.stage.views_generation, projections = p.stage.projections;
  const uint64_t built = p.view().fold_transforms_built;
  p.sync();
  p.sync();
  EXPECT_EQ(p.stage.views_generation, views);
  EXPECT_EQ(p.stage.projections, projections);
  EXPECT_EQ(p.view().fold_transforms_built, built);
  // Two unbounded widths are equal whatever width they carry.
  p.sync_in.widths[0].width = 55;
  p.sync();
  EXPECT_EQ(p.stage.views_generation, views);
  // The content heights are the view's.
  EXPECT_EQ(p.stage.projected_roll().summary().rows, 3 + p.view().row_count());
}

TEST(StageViews, RewrapOrRebuildAndWhatTheIntentKeeps) {
  const auto [l, r] = one_change();
  TextPair p(l, r, ElisionMode::Preview, 3);
  p.give_scopes({{110, 130, 0}});
  p.sync();
  // A reveal, a scope fold and dismissed lines.
  const auto decorate = [&] {
    ASSERT_TRUE(p.stage.extend_fold(p.pair, 1, 0, p.sync_in));
    ASSERT_TRUE(p.stage.fold_scope(p.pair, 0, 115, p.sync_in));
    ASSERT_TRUE(p.stage.dismiss_lines(p.pair, 0, 98, 99, p.sync_in));
    p.sync();
  };
  decorate();
  const FoldIntent intent = p.view().fold_intent;
  ASSERT_EQ(intent.ranges[1].revealed_top, 10u);
  ASSERT_EQ(intent.scopes.size(), 1u);
  ASSERT_FALSE(intent.dismissed[0].empty());

  struct Case {
    const char* what;
    std::function<void(TextPair&)> change;
    bool keeps_intent;
  };
  const Case cases[] = {
      {"a side's width", [](TextPair& t) { t.sync_in.widths[1] = WrapWidth::wrap(3); }, true},
      {"the measure", [](TextPair& t) { t.sync_in.measure = std::make_shared<measure::MonospaceMeasure>(2.0f, 4); },
       true},
      {"scope folding", [](TextPair& t) { t.sync_in.scope_folding = !t.sync_in.scope_folding; }, true},
      {"the revisions", [](TextPair& t) { t.sync_in.revisions[0] = FileContentRevision{2}; }, true},
      {"the fold count", [](TextPair& t) { t.stage.fold_count = 5; }, false},
      {"the fold mode", [](TextPair& t) { t.stage.fold_mode = ElisionMode::Collapse; }, false},
      {"the fold mode back", [](TextPair& t) { t.stage.fold_mode = ElisionMode::Preview; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (p.view().fold_intent.scopes.empty()) decorate();
    const uint64_t views = p.stage.views_generation;
    c.change(p);
    p.sync();
    EXPECT_EQ(p.stage.views_generation, views + 1);
    if (c.keeps_intent) {
      EXPECT_EQ(p.view().fold_intent.ranges[1].revealed_top, intent.ranges[1].revealed_top);
      EXPECT_EQ(p.view().fold_intent.scopes.size(), 1u);
      EXPECT_EQ(p.view().fold_intent.dismissed, intent.dismissed);
    } else {  // a fresh intent
      EXPECT_EQ(p.view().fold_intent.ranges[1].revealed_top, 0u);
      EXPECT_TRUE(p.view().fold_intent.scopes.empty());
      EXPECT_TRUE(p.view().fold_intent.dismissed[0].empty());
    }
  }
  // The fold count means nothing outside preview: the same settings.
  p.stage.fold_mode = ElisionMode::Collapse;
  p.sync();
  ASSERT_TRUE(p.stage.fold_scope(p.pair, 0, 115, p.sync_in));
  const uint64_t views = p.stage.views_generation;
  p.stage.fold_count = 9;
  p.sync();
  EXPECT_EQ(p.stage.views_generation, views);
  EXPECT_EQ(p.view().fold_intent.scopes.size(), 1u);
}

TEST(StageViews, HeldAlignmentAndEditFocus) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  auto held = std::make_shared<FileContentAlignRich>(*p.sync_in.alignment);
  held->hold = true;
  p.sync_in.alignment = held;
  p.sync_in.alignment_id = 2;
  const uint64_t views = p.stage.views_generation;
  p.sync();
  EXPECT_EQ(p.stage.views_generation, views);
  EXPECT_EQ(p.view().inputs.alignment_id, 1u);
  held->hold = false;
  p.sync();
  EXPECT_EQ(p.view().inputs.alignment_id, 2u);
  // The caret's side shows its end-of-file row; moving it away hides it.
  p.stage.edit_focus = std::pair{p.pair, uint8_t{1}};
  const uint64_t before = p.stage.views_generation;
  const uint32_t rows = p.view().row_count();
  p.sync();
  EXPECT_EQ(p.view().tail, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(p.view().row_count(), rows + 1);
  EXPECT_EQ(p.stage.views_generation, before + 1);
  p.sync();
  EXPECT_EQ(p.stage.views_generation, before + 1);
  p.stage.edit_focus = std::pair{p.other, uint8_t{1}};
  p.sync();
  EXPECT_EQ(p.view().tail, (std::array<bool, 2>{false, false}));
}

// Following an edit of one side wraps that side again; the other keeps its
// layers while its folds, width and measure stay.
TEST(StageViews, AFollowKeepsTheLayersOfTheSideItDidNotChange) {
  auto [l, r] = one_change();
  TextPair p(l, r, ElisionMode::Preview, 3);
  p.sync_in.widths = {WrapWidth::wrap(5), WrapWidth::wrap(5)};
  p.sync();
  const pair_view::SideView left = p.view().sides[0], right = p.view().sides[1];
  const auto edit = [&](uint64_t id, std::string line) {
    r[100] = std::move(line);
    p.edit_right(l, r, id);
    p.sync();
  };
  edit(2, "changed again, and wrapped");
  EXPECT_TRUE(p.view().sides[0].fold.shares_with(left.fold));
  EXPECT_TRUE(p.view().sides[0].wrap.shares_with(left.wrap));
  EXPECT_FALSE(p.view().sides[1].wrap.shares_with(right.wrap));
  TextPair fresh(l, r, ElisionMode::Preview, 3);
  fresh.sync_in.widths = p.sync_in.widths;
  fresh.sync();
  const pair_view::PairContents contents(p.sync_in.contents[0], p.sync_in.contents[1]);
  EXPECT_EQ(p.view().rows(contents, 0, p.view().row_count()), fresh.view().rows(contents, 0, fresh.view().row_count()));
  // Folds that moved on the kept side build it again.
  const pair_view::SideView kept = p.view().sides[0];
  edit(3, "line 100");
  EXPECT_FALSE(p.view().sides[0].fold.shares_with(kept.fold));
  EXPECT_EQ(p.view().row_count(), p.view().sides[0].block->output_rows());
}

// New rows equal to those shown (a full comparison landing on a key's
// provisional rows) keep the projection; anything the projection reads of a
// view projects again. Either way what is kept by the views' generation is
// made again.
TEST(StageViews, AFollowOntoTheRowsShownKeepsTheProjection) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
    core::rich::EditedLines lines;  // the edit's record in the rows
    bool deadline;
    bool projected;
  };
  const Case cases[] = {
      {"the changed line changed again", [](auto& r) { r[100] = "changed again"; }, {100, 101, 101}, false, false},
      {"an equal line changed", [](auto& r) { r[150] = "changed too"; }, {150, 151, 151}, false, true},
      {"a line more", [](auto& r) { r.insert(r.begin() + 100, "inserted"); }, {100, 100, 101}, false, true},
      {"the same rows from a comparison out of time", [](auto& r) { r[100] = "changed again"; }, {100, 101, 101},
       true, true},
  };
  for (const Case& c : cases) {
    auto [l, r] = one_change();
    TextPair p(l, r);
    const uint64_t views = p.stage.views_generation, projections = p.stage.projections;
    c.edit(r);
    p.edit_right(l, r, 2);
    auto& rows = *std::const_pointer_cast<FileContentAlignRich>(p.sync_in.alignment);
    rows.deadline_hit = c.deadline;
    rows.follows = {core::rich::FollowedEdit{{FileContentRevision{1}, FileContentRevision{1}}, 1, {c.lines}}};
    p.sync();
    EXPECT_GT(p.stage.views_generation, views) << c.name;
    EXPECT_EQ(p.stage.projections > projections, c.projected) << c.name;
    EXPECT_EQ(p.stage.projected_roll().summary().rows, 3 + p.view().row_count()) << c.name;
    // The next change to the rows projects again.
    r.push_back("appended");
    p.edit_right(l, r, 3);
    const uint64_t before = p.stage.projections;
    p.sync();
    EXPECT_GT(p.stage.projections, before) << c.name;
    EXPECT_EQ(p.stage.projected_roll().summary().rows, 3 + p.view().row_count()) << c.name;
  }
}

// A follow detached, run on another thread and handed back is what the
// next sync for its inputs shows, unless the view or the inputs moved on
// meanwhile: then the sync follows by itself.
TEST(StageViews, DetachedFollowsAreTakenOnlyForTheViewTheyStartedFrom) {
  const auto edit = [](TextPair& p, std::vector<std::string> r, uint64_t id) {
    r[100] = "changed " + std::to_string(id) + std::string(20, 'y');
    p.edit_right(lines(200), r, id);
  };
  struct Case {
    const char* name;
    std::function<void(TextPair&)> meanwhile;
    bool taken;
  };
  const Case cases[] = {
      {"nothing", [](TextPair&) {}, true},
      {"lines dismissed", [](TextPair& p) { ASSERT_TRUE(p.stage.dismiss_lines(p.pair, 0, 10, 20, p.sync_in)); }, false},
      {"a newer edit", [&](TextPair& p) { edit(p, one_change()[1], 3); }, false},
      {"a new width", [](TextPair& p) { p.sync_in.widths = {WrapWidth::wrap(7), WrapWidth::wrap(7)}; }, false},
  };
  for (const Case& c : cases) {
    const auto [l, r] = one_change();
    TextPair p(l, r);
    p.sync_in.widths = {WrapWidth::wrap(5), WrapWidth::wrap(5)};
    p.sync();
    const auto measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
    EXPECT_FALSE(p.stage.detach_follow(p.pair, p.sync_in, measure)) << c.name << ": nothing to follow";
    edit(p, r, 2);
    std::optional<DetachedFollow> job = p.stage.detach_follow(p.pair, p.sync_in, measure);
    ASSERT_TRUE(job) << c.name;
    PairView followed;
    std::thread([&] { followed = job->run(); }).join();
    const auto result = followed.sides[1].wrap;
    c.meanwhile(p);
    p.stage.hand_back_follow(p.pair, *job, std::move(followed));
    if (c.taken) EXPECT_FALSE(p.stage.detach_follow(p.pair, p.sync_in, measure)) << c.name << ": waits to be taken";
    p.sync();
    EXPECT_EQ(p.view().sides[1].wrap.shares_with(result), c.taken) << c.name;
    // Either way the rows are those of a view built for the inputs now.
    TextPair fresh(l, r);
    fresh.sync_in = p.sync_in;
    fresh.stage.fold_intents.emplace(fresh.pair, p.view().fold_intent);
    fresh.stage.pair_views.clear();
    fresh.sync();
    const pair_view::PairContents contents(p.sync_in.contents[0], p.sync_in.contents[1]);
    EXPECT_EQ(p.view().rows(contents, 0, p.view().row_count()),
              fresh.view().rows(contents, 0, fresh.view().row_count()))
        << c.name;
    EXPECT_EQ(p.view().inputs.revisions, p.sync_in.revisions) << c.name;
  }
}

// Two follows detached from one view and handed back before any sync took
// the first: the later is what the sync shows.
TEST(StageViews, ALaterHandedBackFollowReplacesOneNotYetTaken) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  p.sync_in.widths = {WrapWidth::wrap(5), WrapWidth::wrap(5)};
  p.sync();
  std::vector<std::string> edited = r;
  edited[100] = "changed" + std::string(20, 'y');
  p.edit_right(lines(200), edited, 2);
  const auto measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
  std::optional<DetachedFollow> first = p.stage.detach_follow(p.pair, p.sync_in, measure);
  std::optional<DetachedFollow> second = p.stage.detach_follow(p.pair, p.sync_in, measure);
  ASSERT_TRUE(first && second);
  PairView a, b;
  std::thread([&] {
    a = first->run();
    b = second->run();
  }).join();
  const auto early = a.sides[1].wrap, late = b.sides[1].wrap;
  ASSERT_FALSE(early.shares_with(late));
  p.stage.hand_back_follow(p.pair, *first, std::move(a));
  p.stage.hand_back_follow(p.pair, *second, std::move(b));
  p.sync();
  EXPECT_TRUE(p.view().sides[1].wrap.shares_with(late));
  EXPECT_FALSE(p.view().sides[1].wrap.shares_with(early));
  EXPECT_EQ(p.view().inputs.revisions, p.sync_in.revisions);
}

TEST(StageViews, TwoChangingSyncsCaptureTheAnchorOnce) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  p.stage.set_scroll_rows(TextPair::kTop + 150.25);
  const auto first = p.stage.capture_content_scroll_anchor(p.pair);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->point, (Point{150, 0}));
  EXPECT_FLOAT_EQ(first->fraction, 0.25f);
  // Unfolding the top stretch would move the text under the top edge.
  p.stage.fold_mode = ElisionMode::Collapse;
  p.stage.sync_pair_view(p.pair, p.sync_in);
  ASSERT_EQ(p.stage.pending_content_anchor, first);
  p.sync_in.widths = {WrapWidth::wrap(4), WrapWidth::wrap(4)};
  p.stage.sync_pair_view(p.pair, p.sync_in);
  EXPECT_EQ(p.stage.pending_content_anchor, first);  // not captured again from the changed view
  p.stage.sync_roll(p.in);
  EXPECT_EQ(p.stage.pending_content_anchor, std::nullopt);
  // Line 150 is hidden now: the top is the row where it would be shown.
  const auto again = p.stage.capture_content_scroll_anchor(p.pair);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(p.stage.scroll_rows, TextPair::kTop + p.view().buffer_to_display(size_t{0}, 150, 0, layer::Bias::Left).row + 0.25);
}

TEST(StageViews, PruneDropsClosedPairsViewsAndHits) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  search::SearchSpec spec;
  spec.query.text = "line 1";
  p.stage.search.set_spec(spec);
  uint64_t budget = 1 << 20;
  p.stage.search.sync_pair(p.pair, p.sync_in.contents, p.sync_in.revisions, *p.sync_in.alignment, budget);
  ASSERT_FALSE(p.stage.search.owners().empty());
  p.stage.image_zooms.emplace(p.pair, ImageZoom{0.5f, 0.5f, 2});
  p.stage.fold_intents.emplace(p.other, FoldIntent{});
  const uint64_t views = p.stage.views_generation, revision = p.stage.search.revision();
  p.stage.prune_pair_views();  // all open
  EXPECT_EQ(p.stage.views_generation, views);
  EXPECT_EQ(p.stage.search.revision(), revision);
  p.stage.toggle_expanded(p.pair);
  p.stage.prune_pair_views();
  EXPECT_TRUE(p.stage.pair_views.empty());
  EXPECT_TRUE(p.stage.pair_alignments.empty());
  EXPECT_EQ(p.stage.views_generation, views + 1);
  EXPECT_TRUE(p.stage.search.owners().empty());
  EXPECT_EQ(p.stage.search.revision(), revision + 1);
  EXPECT_EQ(p.stage.image_zooms.size(), 1u);  // neither zooms nor carried intents are pruned
  EXPECT_EQ(p.stage.fold_intents.size(), 1u);
}

TEST(StageViews, Freshness) {
  using R = FileContentRevision;
  const auto [l, r] = one_change();
  TextPair p(l, r);
  struct Case {
    std::optional<FileContentRevision> left, right;
    std::pair<size_t, size_t> want;
  };
  const Case cases[] = {
      {R{1}, R{1}, {1, 0}},
      {std::nullopt, std::nullopt, {1, 0}},  // nothing open: not stale
      {R{1}, R{2}, {0, 1}},
      {R{3}, std::nullopt, {0, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.stage.pair_view_freshness([&](FileAlignId, uint8_t side) { return side == 0 ? c.left : c.right; }),
              c.want);
}

// ---- Hex and image views

// 48 bytes: 32 equal, then 16 replaced; at 16 bytes per row 2 + 1 rows.
FileContentAlignRich hex_alignment() {
  FileContentAlignRich a;
  a.mode = core::rich::Mode::Hex;
  a.ops = {EditOp::equal(0, 0, 32), EditOp::replace(32, 16, 32, 16)};
  a.region_rows = {RollupRows{2, 0, 0, 0}, RollupRows{1, 1, 0, 0}};
  return a;
}

TEST(StageHexViews, BytesPerRowInWholeGroupsOfEight) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  const FileContentAlignRich a = hex_alignment();
  struct Case {
    uint32_t asked, built;
  };
  const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {13, 8}, {16, 16}, {23, 16}, {24, 24}};
  for (const Case& c : cases) {
    p.stage.sync_hex_view(p.binary, a, {1, 1}, c.asked, false);
    ASSERT_NE(p.stage.hex_view(p.binary), nullptr);
    EXPECT_EQ(p.stage.hex_view(p.binary)->bytes_per_row, c.built) << c.asked;
  }
}

TEST(StageHexViews, KeepsRebuildsAndDropsContentRows) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  const FileContentAlignRich a = hex_alignment();
  p.stage.sync_hex_view(p.binary, a, {1, 1}, 16, false);
  const uint64_t views = p.stage.views_generation;
  p.stage.sync_hex_view(p.binary, a, {1, 1}, 16, false);
  EXPECT_EQ(p.stage.views_generation, views);
  // Content rows of the hex pair go with a width change; the text pair's stay.
  p.stage.toggle_content_row({p.pair, SideId(0), {3, 3}});
  p.stage.toggle_content_row({p.binary, SideId(0), {1, 1}});
  p.stage.sync_hex_view(p.binary, a, {1, 1}, 8, false);
  EXPECT_EQ(p.stage.views_generation, views + 1);
  EXPECT_EQ(p.stage.content_selection.items, (std::unordered_set<RowItem>{{p.pair, SideId(0), {3, 3}}}));
  EXPECT_EQ(p.stage.content_selection.focus, std::nullopt);
  // Another revision or flag rebuilds without touching the selection.
  p.stage.sync_hex_view(p.binary, a, {1, 2}, 8, false);
  p.stage.sync_hex_view(p.binary, a, {1, 2}, 8, true);
  EXPECT_EQ(p.stage.views_generation, views + 3);
  EXPECT_TRUE(p.stage.hex_view(p.binary)->flag);
  EXPECT_EQ(p.stage.content_selection.items.size(), 1u);
  // A build that fails keeps the old view.
  FileContentAlignRich broken = a;
  broken.region_rows = {RollupRows{7, 0, 0, 0}};
  p.stage.sync_hex_view(p.binary, broken, {5, 5}, 8, true);
  EXPECT_EQ(p.stage.views_generation, views + 3);
  EXPECT_EQ(p.stage.hex_view(p.binary)->revisions, (std::array<FileContentRevision, 2>{1, 2}));
}

TEST(StageHexViews, OneOfHexAndImageViewPerPair) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  const FileContentAlignRich a = hex_alignment();
  const image_view::ImageViewInputs image{image_view::PixelSize{10, 10}, image_view::PixelSize{10, 12}, a, 1, 1,
                                          100, 100, 20};
  p.stage.sync_image_view(p.binary, image);
  ASSERT_NE(p.stage.image_view(p.binary), nullptr);
  uint64_t views = p.stage.views_generation;
  // Other amounts alone keep the view.
  FileContentAlignRich other_amounts = a;
  other_amounts.totals.changed = 99;
  p.stage.sync_image_view(p.binary, {image.left_size, image.right_size, other_amounts, 1, 1, 100, 100, 20});
  EXPECT_EQ(p.stage.views_generation, views);
  p.stage.sync_image_view(p.binary, {image.left_size, image.right_size, a, 1, 1, 100, 90, 20});
  EXPECT_EQ(p.stage.views_generation, ++views);
  // Hex replaces the image view; a failed build still counts its removal.
  FileContentAlignRich broken = a;
  broken.region_rows.clear();
  broken.region_rows.push_back(RollupRows{7, 0, 0, 0});
  p.stage.sync_hex_view(p.binary, broken, {1, 1}, 16, true);
  EXPECT_EQ(p.stage.image_view(p.binary), nullptr);
  EXPECT_EQ(p.stage.hex_view(p.binary), nullptr);
  EXPECT_EQ(p.stage.views_generation, ++views);
  p.stage.sync_hex_view(p.binary, a, {1, 1}, 16, true);
  p.stage.sync_image_view(p.binary, image);
  EXPECT_EQ(p.stage.hex_view(p.binary), nullptr);
  EXPECT_NE(p.stage.image_view(p.binary), nullptr);
  EXPECT_EQ(p.stage.views_generation, views + 2);
}

TEST(StageImageViews, ZoomIsClampedOrRemoved) {
  AlignedStage stage;
  const FileAlignId pair(3);
  EXPECT_EQ(stage.image_zoom(pair), (ImageZoom{0.5f, 0.5f, 1}));
  struct Case {
    ImageZoom given;
    std::optional<ImageZoom> stored;
  };
  const Case cases[] = {
      {{0, 1, 4}, ImageZoom{0.125f, 0.875f, 4}},
      {{0.3f, 0.6f, 2}, ImageZoom{0.3f, 0.6f, 2}},
      {{0.5f, 0.5f, 64}, ImageZoom{0.5f, 0.5f, 32}},
      {{0.2f, NAN, 2}, ImageZoom{0.25f, 0.5f, 2}},
      {{0.2f, 0.2f, 1}, std::nullopt},
      {{0.2f, 0.2f, 0.5f}, std::nullopt},
      {{0.2f, 0.2f, NAN}, std::nullopt},
  };
  for (const Case& c : cases) {
    stage.set_image_zoom(pair, ImageZoom{0.4f, 0.4f, 3});
    stage.set_image_zoom(pair, c.given);
    EXPECT_EQ(stage.image_zooms.contains(pair), c.stored.has_value()) << c.given.zoom;
    EXPECT_EQ(stage.image_zoom(pair), c.stored.value_or(ImageZoom{})) << c.given.zoom;
  }
}

// ---- Fold commands

TEST(StageFolds, ExtendAndRetractKeepThePlaceholderInPlace) {
  // Changes at 20, 140 and from 250 on; preview with 3 lines of context
  // folds the middle stretch [24, 137).
  std::vector<std::string> l = lines(300), r = l;
  r[20] = "x";
  r[140] = "y";
  for (uint32_t i = 250; i < 300; ++i) r[i] = "z";
  TextPair p(l, r, ElisionMode::Preview, 3);
  const auto& ranges = [&]() -> const std::vector<fold_map::FoldRange>& { return p.view().fold_intent.ranges; };
  ASSERT_EQ(ranges()[1].lines[0], (LineSpan{24, 137}));
  p.stage.set_scroll_rows(TextPair::kTop + p.view().buffer_to_display(size_t{0}, 260, 0, layer::Bias::Left).row);
  const double scroll = p.stage.scroll_rows;
  const uint32_t row = placeholder_row(p.view(), 1);
  ASSERT_TRUE(p.stage.extend_fold(p.pair, 1, 0, p.sync_in));  // 10 lines above it
  EXPECT_EQ(placeholder_row(p.view(), 1), row + 10);
  EXPECT_EQ(p.stage.scroll_rows, scroll + 10);
  ASSERT_TRUE(p.stage.extend_fold(p.pair, 1, 1, p.sync_in));  // and below: the placeholder stays
  EXPECT_EQ(p.stage.scroll_rows, scroll + 10);
  EXPECT_EQ(p.stage.pending_content_anchor, std::nullopt);
  p.sync();
  EXPECT_EQ(p.stage.scroll_rows, scroll + 10);
  // Retracting: edge 2 takes the top first.
  ASSERT_TRUE(p.stage.retract_fold(p.pair, 1, 2, p.sync_in));
  EXPECT_EQ(ranges()[1].revealed_top, 0u);
  EXPECT_EQ(ranges()[1].revealed_bottom, 10u);
  EXPECT_EQ(p.stage.scroll_rows, scroll);
  ASSERT_TRUE(p.stage.retract_fold(p.pair, 1, 2, p.sync_in));
  EXPECT_EQ(ranges()[1].lines[0], (LineSpan{24, 137}));
  EXPECT_EQ(p.stage.scroll_rows, scroll);
  EXPECT_FALSE(p.stage.retract_fold(p.pair, 1, 2, p.sync_in));  // both counts below 10
  EXPECT_FALSE(p.stage.retract_fold(p.pair, 1, 0, p.sync_in));
  EXPECT_FALSE(p.stage.retract_fold(p.pair, 7, 0, p.sync_in));
  EXPECT_FALSE(p.stage.extend_fold(p.pair, 0, 0, p.sync_in));  // nothing changed above the first stretch
  EXPECT_FALSE(p.stage.extend_fold(p.other, 1, 0, p.sync_in));  // no view
}

TEST(StageFolds, ExtendingAShortStretchShowsItWhole) {
  std::vector<std::string> l = lines(60), r = l;
  r[20] = "x";
  r[28] = "y";  // [21, 28): 7 lines, less than a step
  TextPair p(l, r, ElisionMode::Collapse);
  ASSERT_EQ(p.view().fold_intent.ranges[1].lines[0], (LineSpan{21, 28}));
  const uint32_t rows = p.view().row_count();
  const uint64_t views = p.stage.views_generation;
  ASSERT_TRUE(p.stage.extend_fold(p.pair, 1, 0, p.sync_in));
  EXPECT_FALSE(p.view().fold_intent.ranges[1].active);
  EXPECT_EQ(p.view().row_count(), rows + 6);
  EXPECT_EQ(p.stage.views_generation, views + 1);
}

TEST(StageFolds, ScopeFolds) {
  const auto [l, r] = one_change();
  TextPair p(l, r);
  EXPECT_FALSE(p.stage.fold_scope(p.pair, 0, 30, p.sync_in));  // highlighting not ready
  EXPECT_FALSE(p.stage.fold_all_scopes(p.pair, p.sync_in));
  p.give_scopes({{10, 50, 0}, {20, 30, 1}, {22, 25, 2}, {120, 150, 0}});
  p.sync();
  const uint32_t rows = p.view().row_count();
  ASSERT_TRUE(p.stage.fold_scope(p.pair, 1, 23, p.sync_in));  // the innermost: 22..25, its body one row
  EXPECT_EQ(p.view().row_count(), rows - 1);
  ASSERT_TRUE(p.stage.unfold_scope(p.pair, 1, 23, p.sync_in));  // the fold hiding line 23
  EXPECT_EQ(p.view().row_count(), rows);
  EXPECT_FALSE(p.stage.unfold_scope(p.pair, 1, 23, p.sync_in));  // none left
  // Depths 0 and 1, once: the equal lines' scopes of both sides are one fold each.
  ASSERT_TRUE(p.stage.fold_all_scopes(p.pair, p.sync_in));
  EXPECT_EQ(p.view().fold_intent.scopes.size(), 3u);
  EXPECT_FALSE(p.stage.fold_all_scopes(p.pair, p.sync_in));
  const uint64_t views = p.stage.views_generation;
  ASSERT_TRUE(p.stage.unfold_all_scopes(p.pair, p.sync_in));
  EXPECT_EQ(p.stage.views_generation, views + 1);
  EXPECT_EQ(p.view().row_count(), rows);
  EXPECT_FALSE(p.stage.unfold_all_scopes(p.pair, p.sync_in));
}

TEST(StageFolds, DismissAndRestoreLines) {
  // Right has three inserted lines after line 9.
  std::vector<std::string> l = lines(20), r = l;
  r.insert(r.begin() + 10, {"i0", "i1", "i2"});
  TextPair p(l, r);
  EXPECT_EQ(p.stage.restore_pair_lines(p.pair, p.sync_in), 0u);
  EXPECT_FALSE(p.stage.dismiss_lines(p.pair, 1, 5, 5, p.sync_in));  // empty span
  const uint32_t rows = p.view().row_count();
  p.stage.select_content_row({p.pair, SideId(1), {10, 10}});
  const uint64_t views = p.stage.views_generation;
  // The inserted lines stand opposite fillers: only the right side loses lines.
  ASSERT_TRUE(p.stage.dismiss_lines(p.pair, 1, 10, 13, p.sync_in));
  EXPECT_EQ(p.view().fold_intent.dismissed[0], std::vector<LineSpan>{});
  EXPECT_EQ(p.view().fold_intent.dismissed[1], (std::vector<LineSpan>{{10, 13}}));
  EXPECT_EQ(p.view().row_count(), rows - 3);
  EXPECT_EQ(p.stage.views_generation, views + 1);
  EXPECT_TRUE(p.stage.content_selection.empty());
  EXPECT_EQ(p.stage.content_selection.anchor, std::nullopt);
  // Lines of both sides: their counterparts go too.
  ASSERT_TRUE(p.stage.dismiss_lines(p.pair, 0, 0, 2, p.sync_in));
  EXPECT_EQ(p.view().fold_intent.dismissed[1], (std::vector<LineSpan>{{0, 2}, {10, 13}}));
  EXPECT_EQ(p.stage.restore_pair_lines(p.pair, p.sync_in), 7u);
  EXPECT_EQ(p.view().row_count(), rows);
  EXPECT_EQ(p.stage.restore_pair_lines(p.other, p.sync_in), 0u);  // no view
}

TEST(StageFolds, RevealPiecesAndWindows) {
  std::vector<std::string> l = lines(200), r = l;
  r[20] = "x";
  r[140] = "y";
  TextPair p(l, r, ElisionMode::Collapse);
  const uint32_t rows = p.view().row_count();
  const uint64_t transforms = p.view().block_transforms_built;
  EXPECT_FALSE(p.stage.reveal_fold_piece(p.pair, 0, 22, p.sync_in));  // no piece starts there
  // The whole middle stretch, spliced in place (no rebuild of every block).
  ASSERT_TRUE(p.stage.reveal_fold_piece(p.pair, 0, 21, p.sync_in));
  EXPECT_EQ(p.view().row_count(), rows + 118);
  EXPECT_LT(p.view().block_transforms_built - transforms, 10u);
  // A hidden line of the last stretch shown with context.
  EXPECT_FALSE(p.stage.reveal_fold_window(p.pair, 0, 100, p.sync_in));  // not hidden
  ASSERT_TRUE(p.stage.reveal_fold_window(p.pair, 0, 180, p.sync_in));
  EXPECT_FALSE(p.view().fold_index_hiding(0, 180).has_value());
  EXPECT_TRUE(p.view().fold_index_hiding(0, 199).has_value());
  // A scope body hides the line: the scope fold goes.
  p.give_scopes({{60, 90, 0}});
  p.sync();
  ASSERT_TRUE(p.stage.fold_scope(p.pair, 0, 70, p.sync_in));
  ASSERT_TRUE(p.stage.reveal_fold_window(p.pair, 0, 75, p.sync_in));
  EXPECT_TRUE(p.view().fold_intent.scopes.empty());
  ASSERT_TRUE(p.stage.fold_scope(p.pair, 0, 70, p.sync_in));
  ASSERT_TRUE(p.stage.reveal_fold_piece(p.pair, 0, 61, p.sync_in));  // the scope body's piece
  EXPECT_TRUE(p.view().fold_intent.scopes.empty());
}

TEST(StageFoldsDeathTest, SideOutOfRange) {
  const auto [l, r] = one_change(20, 10);
  TextPair p(l, r);
  EXPECT_DEATH(p.stage.fold_scope(p.pair, 2, 0, p.sync_in), "side must be 0 or 1");
}

// ---- Text stays put while rows change above the top

TEST(StageAnchors, TheTextAtTheTopStaysPut) {
  // Changes at 10, 67 and 140; preview with 3 lines of context: the
  // stretch [14, 64) hides 50 lines above the top.
  std::vector<std::string> l = lines(200), r = l;
  for (uint32_t at : {10u, 67u, 140u}) r[at] = "changed";
  for (uint32_t at = 180; at < 200; ++at) r[at] = "changed";  // rows below for the scroll to move into
  TextPair p(l, r, ElisionMode::Preview, 3);
  p.give_scopes({{30, 40, 0}});
  p.sync();
  const auto& view = [&]() -> const PairView& { return p.view(); };
  const auto scroll_to_line = [&](uint32_t line) {
    p.stage.set_scroll_rows(TextPair::kTop + view().buffer_to_display(size_t{0}, line, 0, layer::Bias::Left).row + 0.5);
  };
  const auto elision_at = [&](uint32_t first) {
    const auto& ranges = view().fold_intent.ranges;
    for (size_t k = 0; k < ranges.size(); ++k)
      if (ranges[k].active && ranges[k].lines[0].start == first) return k;
    ADD_FAILURE() << "no elision at " << first;
    return size_t{0};
  };
  struct Step {
    const char* what;
    std::function<bool()> command;
  };
  const Step steps[] = {
      {"unfold the 50 lines above", [&] { return p.stage.reveal_fold_piece(p.pair, 0, 14, p.sync_in); }},
      {"fold a scope above", [&] { return p.stage.fold_scope(p.pair, 0, 35, p.sync_in); }},
      {"dismiss lines above", [&] { return p.stage.dismiss_lines(p.pair, 0, 50, 55, p.sync_in); }},
      {"restore the lines", [&] { return p.stage.restore_pair_lines(p.pair, p.sync_in) > 0; }},
      {"unfold all scopes", [&] { return p.stage.unfold_all_scopes(p.pair, p.sync_in); }},
  };
  scroll_to_line(69);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const auto before = p.stage.capture_content_scroll_anchor(p.pair);
    ASSERT_TRUE(before.has_value());
    const uint32_t row = view().buffer_to_display(size_t{0}, 69, 0, layer::Bias::Left).row;
    ASSERT_TRUE(s.command());
    p.sync();
    EXPECT_EQ(p.stage.capture_content_scroll_anchor(p.pair), before);
    EXPECT_EQ(p.top_line(), 69u);
    EXPECT_NE(view().buffer_to_display(size_t{0}, 69, 0, layer::Bias::Left).row, row);
  }
  // Extending and retracting an edge: the scroll row moves with the placeholder.
  const size_t k = elision_at(71);
  scroll_to_line(141);
  const double scroll = p.stage.scroll_rows;
  const uint32_t place = placeholder_row(view(), k);
  ASSERT_TRUE(p.stage.extend_fold(p.pair, k, 0, p.sync_in));
  p.sync();
  EXPECT_EQ(p.stage.scroll_rows, scroll + (placeholder_row(view(), k) - place));
  EXPECT_EQ(p.top_line(), 141u);
  ASSERT_TRUE(p.stage.retract_fold(p.pair, k, 0, p.sync_in));
  p.sync();
  EXPECT_EQ(p.stage.scroll_rows, scroll);
  EXPECT_EQ(p.top_line(), 141u);
}

TEST(StageAnchors, CaptureAtTheEdgesAndRestore) {
  const auto [l, r] = one_change(50, 25);
  TextPair p(l, r);
  const double bottom = TextPair::kTop + p.view().row_count();
  struct Case {
    double scroll;
    std::optional<Point> point;
    uint32_t rows_below;
    float fraction;
  };
  const Case cases[] = {
      {0.5, std::nullopt, 0, 0},             // on the header
      {TextPair::kTop, Point{0, 0}, 0, 0},  // the content top
      {TextPair::kTop + 7.75, Point{7, 0}, 0, 0.75f},
      {bottom, std::nullopt, 0, 0},  // the next header
  };
  for (const Case& c : cases) {
    p.stage.set_scroll_rows(c.scroll);
    const auto a = p.stage.capture_content_scroll_anchor(p.pair);
    ASSERT_EQ(a.has_value(), c.point.has_value()) << c.scroll;
    if (!a) continue;
    EXPECT_EQ(a->point, *c.point);
    EXPECT_EQ(a->side, 0);
    EXPECT_EQ(a->rows_below, c.rows_below);
    EXPECT_FLOAT_EQ(a->fraction, c.fraction);
  }
  EXPECT_EQ(p.stage.capture_content_scroll_anchor(p.other), std::nullopt);  // no view
  // Wrapped lines: the top row lies below the row its line starts on.
  p.sync_in.widths = {WrapWidth::wrap(4), WrapWidth::wrap(4)};
  p.sync();
  const uint32_t second = p.view().buffer_to_display(size_t{0}, 10, 0, layer::Bias::Left).row + 1;
  p.stage.set_scroll_rows(TextPair::kTop + second);
  const auto a = p.stage.capture_content_scroll_anchor(p.pair);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->point.row, 10u);
  EXPECT_GT(a->point.column, 0u);
  EXPECT_EQ(p.view().buffer_to_display(size_t{0}, a->point.row, a->point.column, layer::Bias::Left).row + a->rows_below,
            second);
  // Restoring: the anchored text at the top again; a closed pair changes nothing.
  p.stage.set_scroll_rows(3);
  p.stage.restore_content_scroll_anchor(*a);
  EXPECT_EQ(p.stage.capture_content_scroll_anchor(p.pair), a);
  ContentScrollAnchor far = *a;
  far.rows_below = UINT32_MAX;
  p.stage.restore_content_scroll_anchor(far);
  EXPECT_EQ(p.stage.scroll_rows, p.stage.projected_roll().summary().rows);  // capped
  p.stage.toggle_expanded(p.pair);
  p.sync();
  p.stage.set_scroll_rows(2);
  p.stage.restore_content_scroll_anchor(*a);
  EXPECT_EQ(p.stage.scroll_rows, 2);
}

TEST(StageAnchors, APairComparedAgainKeepsItsTextOnTopBeforeAndAfterItsViewFollows) {
  // An edit's comparison lands under a new region id; the view may follow it
  // only a frame later (a held alignment, a follow on the pool).
  auto [l, r] = one_change(300, 150);
  TextPair p(l, r);
  p.stage.set_scroll_rows(TextPair::kTop + p.view().buffer_to_display(size_t{0}, 191, 0, layer::Bias::Left).row + 0.25);
  const double shown = p.stage.scroll_rows;
  ASSERT_EQ(p.top_line(), 191u);
  p.s.file_aligns.mut(p.pair.index()).regions.clear();
  core::testing::add_region(p.s, p.pair, RegionAlignKind::Changed, 1, 1);
  p.st = core::align::compute_statuses_with_overrides(p.s, {});
  r[250] = "changed too";
  p.edit_right(l, r, 2);
  p.in.roll = testing::build_roll(p.s, p.st, {{p.pair, p.sync_in.alignment->region_rows}});
  p.in.snapshot_revision = 2;
  p.stage.sync_roll(p.in);
  EXPECT_DOUBLE_EQ(p.stage.scroll_rows, shown) << "the old view still shows the same text";
  EXPECT_EQ(p.top_line(), 191u);
  p.sync();
  EXPECT_DOUBLE_EQ(p.stage.scroll_rows, shown) << "and so does the view that followed";
  EXPECT_EQ(p.top_line(), 191u);
  // Closed, the pair's text holds nothing: the next pair's header is on top.
  p.stage.toggle_expanded(p.pair);
  p.sync();
  EXPECT_DOUBLE_EQ(p.stage.scroll_rows, 1.0);
}

// ---- Content selection

TEST(StageContent, SelectToggleAndClear) {
  const auto [l, r] = one_change(50, 25);
  TextPair p(l, r);
  p.sync();
  const RowItem a{p.pair, SideId(0), {3, 3}};
  p.stage.select_row({AlignId::file(p.other), SideId(0)});
  p.stage.focus_index = 4;
  p.stage.select_content_row(a);
  EXPECT_TRUE(p.stage.row_selection.items.empty());
  EXPECT_EQ(p.stage.row_selection.focus, std::nullopt);
  EXPECT_EQ(p.stage.focus_index, std::nullopt);
  EXPECT_TRUE(p.stage.is_content_selected(p.pair, SideId(0), {3, 3}));
  EXPECT_FALSE(p.stage.is_content_selected(p.pair, SideId(1), {3, 3}));
  // The only row toggled off: empty, but focus and anchor still name it.
  p.stage.toggle_content_row(a);
  EXPECT_TRUE(p.stage.content_selection.empty());
  EXPECT_EQ(p.stage.content_selection.focus, a);
  EXPECT_EQ(p.stage.content_selection.anchor, a);
  p.stage.toggle_content_row(a);
  p.stage.select_row({AlignId::file(p.other), SideId(0)});  // a row empties the content selection
  EXPECT_TRUE(p.stage.content_selection.empty());
  p.stage.select_content_row(a);
  p.stage.clear_content_selection();
  EXPECT_TRUE(p.stage.content_selection.empty());
  EXPECT_EQ(p.stage.content_selection.anchor, std::nullopt);
  // Closing the pair drops its rows and a focus on it.
  p.stage.select_content_row(a);
  p.stage.toggle_expanded(p.pair);
  EXPECT_TRUE(p.stage.content_selection.empty());
  EXPECT_EQ(p.stage.content_selection.focus, std::nullopt);
}

TEST(StageContent, ExtendFromTheAnchor) {
  // Changes at 5 and 40: collapse folds [6, 40).
  std::vector<std::string> l = lines(60), r = l;
  r[5] = "x";
  r[40] = "y";
  TextPair p(l, r, ElisionMode::Collapse);
  const auto items = [&]() {
    std::vector<std::array<uint32_t, 2>> out;
    for (const RowItem& i : p.stage.content_selection.items) out.push_back(i.positions);
    std::sort(out.begin(), out.end());
    return out;
  };
  using Positions = std::vector<std::array<uint32_t, 2>>;
  const Positions across{{5, 5}, {6, 6}, {40, 40}, {41, 41}};  // the fold row once, at its first line
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards);
    const RowItem top{p.pair, SideId(0), {5, 5}}, below{p.pair, SideId(0), {41, 41}};
    p.stage.select_content_row(backwards ? below : top);
    p.stage.extend_content_selection_to(backwards ? top : below);
    EXPECT_EQ(items(), across);
    EXPECT_EQ(p.stage.content_selection.anchor, backwards ? below : top);
    EXPECT_EQ(p.stage.content_selection.focus, backwards ? top : below);
  }
  // Onto another side or pair: the target alone, and the new anchor.
  for (const RowItem target : {RowItem{p.pair, SideId(1), {41, 41}}, RowItem{p.other, SideId(0), {41, 41}}}) {
    p.stage.select_content_row({p.pair, SideId(0), {5, 5}});
    p.stage.extend_content_selection_to(target);
    EXPECT_EQ(p.stage.content_selection.items, std::unordered_set<RowItem>{target});
    EXPECT_EQ(p.stage.content_selection.anchor, target);
  }
  // Hex rows stop at the last row (3 rows at 16 bytes).
  p.stage.sync_hex_view(p.binary, hex_alignment(), {1, 1}, 16, false);
  p.stage.select_content_row({p.binary, SideId(1), {1, 1}});
  p.stage.extend_content_selection_to({p.binary, SideId(1), {9, 9}});
  EXPECT_EQ(items(), (Positions{{1, 1}, {2, 2}, {9, 9}}));
}

// ---- Find hits in display order

TEST(StageSearch, OrderedHitsAndTheCurrentHit) {
  const auto [l, r] = one_change(50, 25);
  TextPair p(l, r);
  p.sync_in.widths = {WrapWidth::wrap(4), WrapWidth::no_wrap()};  // left rows are not left lines
  p.sync();
  search::SearchSpec spec;
  spec.query.text = "line 4";
  p.stage.search.set_spec(spec);
  uint64_t budget = 1 << 20;
  p.stage.search.sync_pair(p.pair, p.sync_in.contents, p.sync_in.revisions, *p.sync_in.alignment, budget);
  // b.txt: the same lines, no view. c.bin: bytes, no hex view.
  p.stage.search.sync_pair(p.other, p.sync_in.contents, p.sync_in.revisions, *p.sync_in.alignment, budget);
  FileContentAlignRich bytes;
  bytes.mode = core::rich::Mode::Hex;
  bytes.ops = {EditOp::equal(0, 0, p.sync_in.contents[0].len_bytes())};
  p.stage.search.sync_pair(p.binary, p.sync_in.contents, p.sync_in.revisions, bytes, budget);

  int asked = 0;
  std::unordered_map<FileAlignId, double> places{{p.pair, 2.0}, {p.other, -0.0}, {p.binary, 0.0}};
  const AlignedStage::PairPosition position = [&](FileAlignId pair) -> std::optional<double> {
    ++asked;
    const auto it = places.find(pair);
    return it == places.end() ? std::nullopt : std::optional(it->second);
  };
  const auto& ordered = p.stage.search_ordered(1, position);
  ASSERT_FALSE(ordered.empty());
  // -0.0 sorts before +0.0; within a pair by row, then side.
  std::vector<FileAlignId> owners;
  for (const auto& h : ordered)
    if (owners.empty() || owners.back() != h.owner) owners.push_back(h.owner);
  EXPECT_EQ(owners, (std::vector<FileAlignId>{p.other, p.binary, p.pair}));
  for (size_t i = 1; i < ordered.size(); ++i) {
    const auto& a = ordered[i - 1];
    const auto& b = ordered[i];
    if (a.owner != p.pair || b.owner != p.pair) continue;
    const PairView& v = p.view();
    const auto row = [&](const HitRef<FileAlignId>& h) {
      const auto& t = std::get<core::search_query::LineMatch>(h.hit);
      return v.buffer_to_display(size_t{h.side}, t.line, t.start, layer::Bias::Right).row;
    };
    EXPECT_LE(std::pair(row(a), a.side), std::pair(row(b), b.side));
  }
  // b.txt without a view: by line, the left hit before the right one of each line.
  std::vector<std::pair<uint32_t, uint8_t>> other;
  for (const auto& h : ordered)
    if (h.owner == p.other) other.emplace_back(std::get<core::search_query::LineMatch>(h.hit).line, h.side);
  EXPECT_TRUE(std::is_sorted(other.begin(), other.end()));
  EXPECT_EQ(other.front(), (std::pair<uint32_t, uint8_t>{4, 0}));
  EXPECT_EQ(p.stage.search.current(), std::nullopt);

  // From the cache: the position function is not asked.
  const int calls = asked;
  p.stage.search_ordered(1, position);
  EXPECT_EQ(asked, calls);
  p.stage.search_ordered(2, position);  // a new layout key
  EXPECT_GT(asked, calls);

  // A vanished current hit moves to the nearest of its pair and side, then
  // to the first hit.
  const HitRef<FileAlignId> gone{p.other, 1, core::search_query::LineMatch{43, 1, 7}};
  p.stage.search.set_current(gone);
  p.stage.search_ordered(3, position);
  EXPECT_EQ(p.stage.search.current(), (HitRef<FileAlignId>{p.other, 1, core::search_query::LineMatch{43, 0, 6}}));
  p.stage.search.set_current(HitRef<FileAlignId>{p.other, 1, search::ByteHit{0, 1}});  // another kind: far
  p.stage.search_ordered(4, position);
  ASSERT_TRUE(p.stage.search.current());
  EXPECT_EQ(p.stage.search.current()->owner, p.other);
  EXPECT_EQ(p.stage.search.current()->side, 1);
  places.erase(p.other);
  p.stage.search.set_current(gone);
  p.stage.search_ordered(5, position);
  EXPECT_EQ(p.stage.search.current(), p.stage.search.ordered().front());
  EXPECT_NE(p.stage.search.ordered().front().owner, p.other);
  // No hits: no current hit.
  places.clear();
  p.stage.search_ordered(6, position);
  EXPECT_TRUE(p.stage.search.ordered().empty());
  EXPECT_EQ(p.stage.search.current(), std::nullopt);
}

TEST(StageSearch, HexHitsWithoutARowComeLastInTheirPair) {
  const auto [l, r] = one_change(50, 25);
  TextPair p(l, r);
  search::SearchSpec spec;
  spec.query.text = "line 1";
  p.stage.search.set_spec(spec);
  uint64_t budget = 1 << 20;
  FileContentAlignRich bytes;
  bytes.mode = core::rich::Mode::Hex;
  bytes.ops = {EditOp::equal(0, 0, p.sync_in.contents[0].len_bytes())};
  p.stage.search.sync_pair(p.binary, p.sync_in.contents, p.sync_in.revisions, bytes, budget);
  // A hex view covering only the first 48 bytes: later hits have no row.
  p.stage.sync_hex_view(p.binary, hex_alignment(), {1, 1}, 16, false);
  const auto& ordered = p.stage.search_ordered(1, [](FileAlignId) { return 0.0; });
  ASSERT_GT(ordered.size(), 2u);
  const HexView* v = p.stage.hex_view(p.binary);
  bool rowless = false;
  for (const auto& h : ordered) {
    const bool has_row = v->byte_row(h.side, std::get<search::ByteHit>(h.hit).start).has_value();
    EXPECT_FALSE(rowless && has_row) << "a hit with a row after one without";
    rowless |= !has_row;
  }
  EXPECT_TRUE(rowless);
}

}  // namespace
}  // namespace quibra::view::stage
