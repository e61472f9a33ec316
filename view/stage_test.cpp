#include "view/stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/compare/test_session.h"
#include "view/test_roll.h"

namespace quibra::view::stage {
namespace {

using core::model::Align;
using core::model::AlignKind;
using core::model::PairStatus;
using core::model::RegionAlign;
using core::model::RegionAlignKind;
using core::rich::RegionRows;
using core::testing::SessionBuilder;
using fold_map::LineSpan;
using testing::file_at;
using testing::folder_at;
using testing::make_move;
using testing::pair_at;

SessionStatuses statuses_of(const Session& s) { return core::align::compute_statuses_with_overrides(s, {}); }

// a/ holds x (same) and y (different), b/ holds z (left only), c/ is right
// only with w, and top.txt is the same on both sides.
Session basic() {
  SessionBuilder b;
  b.file(0, "a/x", 1);
  b.file(1, "a/x", 1);
  b.file(0, "a/y", 1);
  b.file(1, "a/y", 2);
  b.file(0, "b/z", 1);
  b.folder(1, "b/");
  b.file(1, "c/w", 1);
  b.file(0, "top.txt", 3);
  b.file(1, "top.txt", 3);
  return b.build();
}

// A session, its statuses and its published roll, with the stage's inputs.
struct Fixture {
  Session s;
  SessionStatuses st;
  std::unordered_map<FileAlignId, std::vector<RegionRows>> open;
  StageInputs in;
  AlignedStage stage;

  explicit Fixture(Session session, std::unordered_map<FileAlignId, std::vector<RegionRows>> o = {})
      : s(std::move(session)), st(statuses_of(s)), open(std::move(o)) {
    republish(1);
  }
  void republish(uint64_t revision) {
    in.roll = testing::build_roll(s, st, open);
    in.session = &s;
    in.statuses = &st;
    in.snapshot_revision = revision;
  }
  void sync() { stage.sync_roll(in); }
  // One word per row: "a/" folder, "x" file, "#2" content row of region 2,
  // "[x+3]" a run of three from x.
  std::string rows() const {
    std::string out;
    for (const Align& row : stage.projected_roll()) {
      const AlignId id = row.align_id();
      std::string word = row.kind == AlignKind::Content ? "#" + std::to_string(row.id)
                                                        : std::string(sort::align_name(s, id)) +
                                                              (row.kind == AlignKind::Folder ? "/" : "");
      if (auto it = stage.runs.find(id); it != stage.runs.end())
        word = "[" + word + "+" + std::to_string(it->second.members.size()) + "]";
      out += (out.empty() ? "" : " ") + word;
    }
    return out;
  }
  AlignId at(std::string_view path) const { return pair_at(s, path); }
  SelectionItem item(std::string_view path, uint32_t side) const { return {at(path), SideId(side)}; }
};

TEST(StageCycle, ProjectsOnlyWhenTheKeyChanges) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  f.sync();
  EXPECT_EQ(f.stage.projections, 1u);
  EXPECT_EQ(f.rows(), "a/ x y b/ z c/ w top.txt");
  f.stage.header_scale = 1.0f;  // the same value
  f.sync();
  EXPECT_EQ(f.stage.projections, 1u);
  f.stage.header_scale = NAN;  // never equal to itself
  f.sync();
  f.sync();
  EXPECT_EQ(f.stage.projections, 3u);
  f.stage.header_scale = 1.0f;
  f.sync();
  EXPECT_EQ(f.stage.projections, 4u);
  // Each input the key holds.
  f.republish(2);
  f.sync();
  EXPECT_EQ(f.stage.projections, 5u);
  f.stage.set_root(folder_at(f.s, "a/"), std::nullopt);
  f.sync();
  EXPECT_EQ(f.rows(), "x y");
  f.stage.set_root(folder_at(f.s, "a/"), std::nullopt);  // the same root
  f.sync();
  EXPECT_EQ(f.stage.projections, 6u);
  // Matching context counts only in preview mode.
  f.stage.matching_mode = 2;
  f.sync();
  f.stage.matching_context = 7;
  f.sync();
  EXPECT_EQ(f.stage.projections, 7u);
}

TEST(StageCycle, OpeningAndClosingPairsAndTheSort) {
  const Session base = basic();
  Fixture f(base);
  const FileAlignId x = file_at(f.s, "a/x"), y = file_at(f.s, "a/y");
  f.stage.toggle_expanded(x);
  f.stage.toggle_expanded(y);
  EXPECT_EQ(f.stage.expanded(), (std::vector<FileAlignId>{y, x}));
  f.sync();
  const uint64_t p = f.stage.projections;
  f.stage.toggle_expanded(x);  // closes
  EXPECT_FALSE(f.stage.is_expanded(x));
  f.stage.toggle_expanded(x);  // opens at the front
  EXPECT_EQ(f.stage.expanded(), (std::vector<FileAlignId>{x, y}));
  f.sync();
  EXPECT_EQ(f.stage.projections, p);  // the key holds a sorted copy
  // Closing a pair drops its content selection.
  f.stage.content_selection.select_only({x, SideId(0), {1, 1}});
  f.stage.toggle_expanded(x);
  EXPECT_TRUE(f.stage.content_selection.empty());
  EXPECT_EQ(f.stage.content_selection.focus, std::nullopt);

  // A sort change empties the revealed runs before projecting.
  f.stage.reveal_run(f.at("a/x"));
  f.stage.reveal_run(f.at("a/x"));
  const uint64_t runs = f.stage.runs_generation;
  f.sync();
  f.in.sort.ascending = false;
  f.sync();
  EXPECT_TRUE(f.stage.revealed_runs.empty());
  EXPECT_EQ(f.stage.runs_generation, runs + 1);
  EXPECT_EQ(f.rows(), "c/ w b/ z a/ y x top.txt");  // folders still first
}

TEST(StageCycle, ScrollRowsAndMatchingItems) {
  Fixture f(basic());
  f.stage.set_scroll_rows(3);  // no roll yet
  EXPECT_EQ(f.stage.scroll_rows, 0);
  EXPECT_EQ(f.stage.scroll_anchor, std::nullopt);
  f.stage.matching_mode = 0;
  f.sync();
  f.stage.set_scroll_rows(NAN);
  EXPECT_EQ(f.stage.scroll_rows, 0);
  f.stage.set_scroll_rows(1e9);
  EXPECT_EQ(f.stage.scroll_rows, 8);
  f.stage.set_scroll_rows(2.5);
  EXPECT_EQ(f.stage.scroll_anchor, (RowAnchor{f.at("a/y"), 0.5}));

  f.stage.set_matching_items(2, 0);
  f.stage.reveal_run(f.at("a/x"));
  const uint64_t g = f.stage.runs_generation;
  f.stage.set_matching_items(2, 5);  // same mode, not preview: nothing
  EXPECT_EQ(f.stage.runs_generation, g);
  EXPECT_EQ(f.stage.revealed_runs.size(), 1u);
  f.stage.set_matching_items(1, 5);
  f.stage.reveal_run(f.at("a/x"));
  f.stage.set_matching_items(1, 6);  // same preview mode, other context
  EXPECT_TRUE(f.stage.revealed_runs.empty());
  EXPECT_EQ(f.stage.runs_generation, g + 3);
  EXPECT_EQ(f.stage.matching_context, 6);
}

TEST(StageCycle, ScrollAnchorSurvivesAProjection) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  f.stage.set_scroll_rows(6.25);  // inside c/w
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("a/")});
  f.sync();
  EXPECT_EQ(f.rows(), "b/ z c/ w top.txt");
  EXPECT_EQ(f.stage.scroll_rows, 3.25);
  // The anchor's row gone: the nearest survivor.
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("c/")});
  f.sync();
  EXPECT_EQ(f.rows(), "b/ z top.txt");
  EXPECT_EQ(f.stage.scroll_rows, 2);
}

TEST(StageCycle, CaptionsInTreeAndListLayout) {
  SessionBuilder b;
  b.file(0, "d/e/x", 1);
  b.file(1, "d/e/x", 1);
  b.file(0, "old/m", 4);
  b.folder(1, "old/");
  b.file(1, "new/m", 4);
  b.folder(0, "new/");
  Session s = b.build();
  make_move(s, "old/m", "new/m");
  Fixture f(std::move(s));
  f.stage.matching_mode = 0;
  f.sync();
  const AlignId x = f.at("d/e/x"), m = f.at("new/m");
  const AlignId ghost = *f.s.ghost_counterpart(m);
  // Tree layout: only the moved captions, the ghost's on the right.
  EXPECT_EQ(f.stage.header_captions(f.s, x), (std::array<Caption, 2>{}));
  auto c = f.stage.header_captions(f.s, m);
  ASSERT_TRUE(c[0]);
  EXPECT_EQ(*c[0], "old/");
  EXPECT_FALSE(c[1]);
  c = f.stage.header_captions(f.s, ghost);
  EXPECT_FALSE(c[0]);
  ASSERT_TRUE(c[1]);
  EXPECT_EQ(*c[1], "new/");
  // List layout: the folder path, the right one the same as the left.
  f.stage.list_layout = true;
  f.sync();
  c = f.stage.header_captions(f.s, x);
  ASSERT_TRUE(c[0] && c[1]);
  EXPECT_EQ(*c[0], "d/e/");
  EXPECT_EQ(c[1], c[0]);
}

// x of a/ has two regions, y one.
Session with_regions() {
  Session s = basic();
  const FileAlignId x = file_at(s, "a/x"), y = file_at(s, "a/y");
  const auto add = [&](FileAlignId f, RegionAlignKind kind) {
    const RegionAlignId r(uint32_t(s.region_aligns.size()));
    s.region_aligns.push_back(RegionAlign{{}, kind, f});
    s.file_align(f).regions.push_back(r);
  };
  add(x, RegionAlignKind::Same);
  add(y, RegionAlignKind::Changed);
  add(x, RegionAlignKind::Changed);
  return s;
}

// A built pair view whose alignment has `regions` regions of 2 rows each.
PairView view_with_regions(size_t regions) {
  std::string text;
  core::rich::FileContentAlignRich align;
  for (size_t i = 0; i < regions; ++i) {
    text += "a\nb\n";
    align.ops.push_back(core::rich::EditOp::replace(i * 2, 2, i * 2, 2));
    align.region_rows.push_back(RegionRows{2, 2, 0, 0});
  }
  const auto snap = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer(text), std::nullopt));
  const measure::MonospaceMeasure m(1, 4);
  return PairView::build_with_scopes(align, {snap, snap}, {}, m, nullptr, {});
}

TEST(StageCycle, RegionHeightsComeFromViewsWhoseRegionsMatch) {
  const Session s = with_regions();
  const FileAlignId x = file_at(s, "a/x"), y = file_at(s, "a/y");
  Fixture f(s, {{x, {RegionRows{3}, RegionRows{5}}}, {y, {RegionRows{4}}}});
  f.stage.matching_mode = 0;
  f.stage.toggle_expanded(x);
  f.stage.toggle_expanded(y);
  f.stage.pair_views.emplace(x, view_with_regions(2));  // matches x's two regions
  f.stage.pair_views.emplace(y, view_with_regions(3));  // y has one: not used
  f.sync();
  EXPECT_EQ(f.rows(), "a/ x #0 #2 y #1 b/ z c/ w top.txt");
  const auto heights = [&](uint32_t index) { return aligned::entry_at_index(f.stage.projected_roll(), index)->heights(); };
  EXPECT_EQ(heights(2).rows, 2);  // from the view
  EXPECT_EQ(heights(3).rows, 2);
  EXPECT_EQ(heights(5).rows, 4);  // from the published roll
  // Region places and the changes placed in them.
  ASSERT_TRUE(f.stage.region_places.contains(RegionAlignId(2)));
  EXPECT_EQ(f.stage.region_places.at(RegionAlignId(2)), (std::pair{x, 2.0}));
  EXPECT_FALSE(f.stage.region_places.contains(RegionAlignId(1)));
  EXPECT_EQ(f.stage.placed_changes(RegionAlignId(2), 0, 1), (RollHeights{1, 1, 0, 0, 0}));
  EXPECT_EQ(f.stage.placed_changes(RegionAlignId(1), 0, 1), std::nullopt);
}

// A hex view over two regions: 32 equal bytes, then 16 replaced ones.
hex_view::HexView hex_of_two_regions(uint32_t bytes_per_row, bool flag) {
  core::rich::FileContentAlignRich align;
  align.mode = core::rich::Mode::Hex;
  align.ops = {core::rich::EditOp::equal(0, 0, 32), core::rich::EditOp::replace(32, 16, 32, 16)};
  align.region_rows = {RegionRows{2, 0, 0, 0}, RegionRows{1, 1, 0, 0}};
  auto v = hex_view::HexView::build(align, {}, bytes_per_row, flag);
  EXPECT_TRUE(v.has_value());
  return *v;
}

TEST(StageCycle, RegionHeightsFromImageAndHexViews) {
  const Session s = with_regions();
  const FileAlignId x = file_at(s, "a/x"), y = file_at(s, "a/y");
  Fixture f(s, {{x, {RegionRows{3}, RegionRows{5}}}, {y, {RegionRows{4}}}});
  f.stage.matching_mode = 0;
  f.stage.toggle_expanded(x);
  f.stage.toggle_expanded(y);
  image_view::ImageView image;
  image.amounts = RollHeights{7, 7, 0, 0, 1};
  f.stage.image_views.emplace(y, image);  // y has one region: used
  f.stage.image_views.emplace(x, image);  // x has two: not used
  const auto heights = [&](uint32_t index) { return aligned::entry_at_index(f.stage.projected_roll(), index)->heights(); };
  struct Case {
    uint32_t bytes_per_row;
    bool flag;
    double first, second;  // x's two region rows
  };
  const Case cases[] = {
      {16, false, 3, 5},  // the published rows are the view's: not taken
      {16, true, 2, 1},   // an image shown in hex
      {8, false, 4, 2},
  };
  for (const Case& c : cases) {
    f.stage.hex_views.insert_or_assign(x, hex_of_two_regions(c.bytes_per_row, c.flag));
    ++f.stage.views_generation;
    f.sync();
    ASSERT_EQ(f.rows(), "a/ x #0 #2 y #1 b/ z c/ w top.txt");
    EXPECT_EQ(heights(2).rows, c.first) << c.bytes_per_row << c.flag;
    EXPECT_EQ(heights(3).rows, c.second) << c.bytes_per_row << c.flag;
    EXPECT_EQ(heights(5).rows, 7);  // the image view's
    // Hex views place their regions (whatever their width), image views none.
    EXPECT_EQ(f.stage.region_places.at(RegionAlignId(2)), (std::pair{x, c.bytes_per_row == 8 ? 4.0 : 2.0}));
    EXPECT_FALSE(f.stage.region_places.contains(RegionAlignId(1)));
  }
  // The changes of a hex pair's region, counted from the region's first row.
  EXPECT_EQ(f.stage.placed_changes(RegionAlignId(2), 0, 2), (RollHeights{2, 2, 0, 0, 0}));
  EXPECT_EQ(f.stage.placed_changes(RegionAlignId(0), 0, 4), (RollHeights{4, 0, 0, 0, 0}));
  // A pair view wins over a hex view for the places.
  f.stage.pair_views.emplace(x, view_with_regions(2));
  ++f.stage.views_generation;
  f.sync();
  EXPECT_EQ(f.stage.region_places.at(RegionAlignId(2)), (std::pair{x, 2.0}));
}

TEST(StageCycle, SwapTurnsViewsIntoCarriedIntentsWithSidesExchanged) {
  Fixture f(basic());
  const FileAlignId x = file_at(f.s, "a/x");
  PairView v = view_with_regions(1);
  fold_map::FoldRange r;
  r.lines = {{LineSpan{1, 5}, LineSpan{11, 15}}};
  v.fold_intent.ranges = {r};
  v.fold_intent.dismissed = {std::vector<LineSpan>{{0, 1}}, std::vector<LineSpan>{{7, 9}, {20, 21}}};
  v.fold_intent.scopes = {fold_map::ScopeFold{{3u, std::nullopt}, {LineSpan{4, 6}, LineSpan{}}, 2}};
  f.stage.pair_views.emplace(x, std::move(v));
  f.sync();
  const uint64_t views = f.stage.views_generation;
  f.stage.swap_sides();
  EXPECT_TRUE(f.stage.pair_views.empty());
  EXPECT_FALSE(f.stage.built.has_value());
  EXPECT_EQ(f.stage.views_generation, views + 1);
  ASSERT_TRUE(f.stage.fold_intents.contains(x));
  const FoldIntent& in = f.stage.fold_intents.at(x);
  EXPECT_EQ(in.ranges[0].lines, (fold_map::SpanPair{LineSpan{11, 15}, LineSpan{1, 5}}));
  EXPECT_EQ(in.dismissed[0], (std::vector<LineSpan>{{7, 9}, {20, 21}}));
  EXPECT_EQ(in.dismissed[1], (std::vector<LineSpan>{{0, 1}}));
  EXPECT_EQ(in.scopes[0], (fold_map::ScopeFold{{std::nullopt, 3u}, {LineSpan{}, LineSpan{4, 6}}, 2}));
}

TEST(StageCycle, SwapDropsHexAndImageViewsHitsAndTheMap) {
  Fixture f(basic());
  Stage stage;
  const FileAlignId x = file_at(f.s, "a/x");
  stage.aligned.hex_views.emplace(x, hex_of_two_regions(16, false));
  stage.aligned.image_views.emplace(file_at(f.s, "a/y"), image_view::ImageView{});
  stage.aligned.image_zooms.emplace(x, image_view::ImageZoom{0.5f, 0.5f, 2});
  // Hits of x, found on the sides as they were.
  search::SearchSpec spec;
  spec.query.text = "b";
  stage.aligned.search.set_spec(spec);
  const auto snap = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer("a\nb\n"), std::nullopt));
  core::rich::FileContentAlignRich align;
  align.ops = {core::rich::EditOp::equal(0, 0, 2)};
  uint64_t budget = 1 << 20;
  stage.aligned.search.sync_pair(x, {snap, snap}, {}, align, budget);
  ASSERT_EQ(stage.aligned.search.iter_hits().size(), 2u);
  const uint64_t revision = stage.aligned.search.revision();
  // The map built once.
  f.sync();
  ASSERT_NE(stage.map.sync(f.s, f.st, 1, 100, stage.sort, {}, {}), nullptr);
  ASSERT_EQ(stage.map.builds, 1u);

  stage.swap_sides();
  EXPECT_TRUE(stage.aligned.hex_views.empty());
  EXPECT_TRUE(stage.aligned.image_views.empty());
  EXPECT_EQ(stage.aligned.image_zooms.size(), 1u);  // a zoom is not a view
  EXPECT_TRUE(stage.aligned.search.iter_hits().empty());
  EXPECT_TRUE(stage.aligned.search.owners().empty());
  EXPECT_GT(stage.aligned.search.revision(), revision);
  EXPECT_EQ(stage.map.full, nullptr);
  EXPECT_EQ(stage.map.sized, nullptr);
  EXPECT_EQ(stage.map.root, std::nullopt);  // the next sync builds anew
}

TEST(StageCycle, DetailsToggleAndProject) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  EXPECT_EQ(f.stage.detail_blocks(f.s, f.st, f.at("a/y")), std::nullopt);
  f.stage.toggle_details(f.at("a/y"));
  f.sync();
  EXPECT_EQ(f.stage.projections, 2u);
  const auto blocks = f.stage.detail_blocks(f.s, f.st, f.at("a/y"));
  ASSERT_TRUE(blocks && (*blocks)[0] && (*blocks)[1]);
  f.stage.set_details_all(true);
  EXPECT_TRUE(f.stage.detail_blocks(f.s, f.st, f.at("top.txt")).has_value());
  f.sync();
  EXPECT_EQ(f.stage.projections, 3u);
}

TEST(StageCycle, NewStage) {
  const Stage s;
  EXPECT_EQ(s.sort.bytes(), (std::array<uint8_t, 5>{1, 1, 1, 0, 0}));
  EXPECT_TRUE(s.soft_wrap);
  EXPECT_EQ(s.seen_folders, 0u);
  const AlignedStage& a = s.aligned;
  EXPECT_EQ(a.header_scale, 1.0f);
  EXPECT_EQ(a.matching_mode, 1);
  EXPECT_EQ(a.matching_context, 1);
  EXPECT_TRUE(a.narrow_to_hits);
  EXPECT_FALSE(a.list_layout);
  EXPECT_EQ(a.fold_mode, ElisionMode::Show);
  EXPECT_FALSE(a.roll || a.built || a.root || a.lone || a.scroll_anchor || a.focus_index || a.edit_focus);
  EXPECT_EQ(a.projections + a.collapse_generation + a.views_generation + a.details.generation, 0u);
}

TEST(StageDeathTest, ReadingTheRollBeforeTheFirstSync) {
  const AlignedStage stage;
  EXPECT_DEATH(stage.projected_roll(), "sync_roll must run before reading the projected roll");
}

// ---- Folder collapse, narrowing and re-pairing

TEST(StageUpkeep, ToggleFolderCollapseProjectsAtOnce) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  f.stage.set_scroll_rows(4.5);  // inside z
  f.stage.reveal_run(f.at("a/x"));
  f.stage.reveal_run(f.at("b/z"));
  f.stage.toggle_folder_collapse(folder_at(f.s, "a/"), f.in);
  EXPECT_EQ(f.rows(), "a/ b/ z c/ w top.txt");
  EXPECT_EQ(f.stage.scroll_rows, 2.5);  // z stays at the top
  EXPECT_EQ(f.stage.revealed_runs, (std::unordered_set<AlignId>{f.at("b/z")}));
  const uint64_t p = f.stage.projections;
  f.sync();  // the key was recorded
  EXPECT_EQ(f.stage.projections, p);
  f.stage.toggle_folder_collapse(folder_at(f.s, "a/"), f.in);
  EXPECT_EQ(f.rows(), "a/ x y b/ z c/ w top.txt");
  EXPECT_EQ(f.stage.scroll_rows, 4.5);
}

TEST(StageUpkeep, ExpandAncestors) {
  SessionBuilder b;
  b.file(0, "p/q/r/x", 1);
  b.file(1, "p/q/r/x", 2);
  b.file(0, "top", 1);
  Fixture f(b.build());
  const FolderAlignId p = folder_at(f.s, "p/"), q = folder_at(f.s, "p/q/"), r = folder_at(f.s, "p/q/r/");
  f.stage.collapsed = {p, q, r};
  f.stage.set_root(p, std::nullopt);
  const uint64_t g = f.stage.collapse_generation;
  EXPECT_TRUE(f.stage.expand_ancestors_of(f.s, f.at("p/q/r/x")));
  EXPECT_EQ(f.stage.collapsed, (std::unordered_set<FolderAlignId>{p}));  // not the root, not above it
  EXPECT_EQ(f.stage.collapse_generation, g + 1);
  EXPECT_FALSE(f.stage.expand_ancestors_of(f.s, f.at("p/q/r/x")));
  EXPECT_FALSE(f.stage.expand_ancestors_of(f.s, f.at("top")));  // a top-level item
  EXPECT_EQ(f.stage.collapse_generation, g + 1);
}

TEST(StageUpkeep, MatchingFoldersFollowTheStatuses) {
  SessionBuilder b;
  for (const char* path : {"m/x", "m/y", "n/x", "o/x"}) {
    b.file(0, path, 1);
    b.file(1, path, 1);
  }
  b.folder(0, "empty/");
  b.folder(1, "empty/");
  Session session = b.build();
  Fixture f(std::move(session));
  Stage stage;
  const FolderAlignId m = folder_at(f.s, "m/"), n = folder_at(f.s, "n/"), o = folder_at(f.s, "o/");
  stage.seed_matching_folder_collapse(f.s, f.st);
  EXPECT_EQ(stage.aligned.collapsed, (std::unordered_set<FolderAlignId>{m, n, o}));  // not the empty one
  EXPECT_EQ(stage.matching_collapsed, stage.aligned.collapsed);
  EXPECT_FALSE(stage.reconcile_matching_folder_collapse(f.s, f.st, 1));
  // m stops matching: it opens by itself.
  f.st.folders.mut(m.index()) = PairStatus::Different;
  EXPECT_TRUE(stage.reconcile_matching_folder_collapse(f.s, f.st, 2));
  EXPECT_EQ(stage.aligned.collapsed, (std::unordered_set<FolderAlignId>{n, o}));
  // The user opens n: forgotten, even while it matches.
  stage.aligned.collapsed.erase(n);
  ++stage.aligned.collapse_generation;
  EXPECT_FALSE(stage.reconcile_matching_folder_collapse(f.s, f.st, 2));
  EXPECT_EQ(stage.matching_collapsed, (std::unordered_set<FolderAlignId>{o}));
  // The user collapses m again, which matches again: tracked from now on.
  f.st.folders.mut(m.index()) = PairStatus::Identical;
  stage.aligned.collapsed.insert(m);
  ++stage.aligned.collapse_generation;
  EXPECT_FALSE(stage.reconcile_matching_folder_collapse(f.s, f.st, 3));
  EXPECT_EQ(stage.matching_collapsed, (std::unordered_set<FolderAlignId>{m, o}));
  f.st.folders.mut(m.index()) = PairStatus::Different;
  EXPECT_FALSE(stage.reconcile_matching_folder_collapse(f.s, f.st, 3));  // same snapshot: no work
  EXPECT_TRUE(stage.reconcile_matching_folder_collapse(f.s, f.st, 4));
  EXPECT_EQ(stage.aligned.collapsed, (std::unordered_set<FolderAlignId>{o}));
  // New folder pairs are examined once.
  EXPECT_FALSE(stage.seed_new_matching_folders(f.s, f.st));
}

TEST(StageUpkeep, NarrowingOpensFoldersOnlyOnTheirFirstEntry) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  const FolderAlignId a = folder_at(f.s, "a/"), b = folder_at(f.s, "b/");
  f.stage.collapsed = {a, b};
  auto hits = std::make_shared<FileHits>(FileHits{{file_at(f.s, "a/y"), SideHits{FileHitCount{2}, std::nullopt}}});
  f.stage.set_file_hits(hits, f.s);
  EXPECT_EQ(f.stage.collapsed, (std::unordered_set<FolderAlignId>{b}));
  EXPECT_EQ(f.stage.hits_generation, 1u);
  f.sync();
  EXPECT_EQ(f.rows(), "a/ y");
  // The user collapses a/ again; the same hits, then more hits under a/.
  f.stage.collapsed.insert(a);
  f.stage.set_file_hits(std::make_shared<FileHits>(*hits), f.s);  // an equal copy
  EXPECT_EQ(f.stage.hits_generation, 1u);
  auto more = std::make_shared<FileHits>(*hits);
  more->emplace(file_at(f.s, "a/x"), SideHits{std::nullopt, FileHitCount{1, true, false}});
  more->emplace(file_at(f.s, "b/z"), SideHits{FileHitCount{1}, std::nullopt});
  f.stage.set_file_hits(more, f.s);
  EXPECT_EQ(f.stage.collapsed, (std::unordered_set<FolderAlignId>{a}));  // b/ is new to the narrowing
  EXPECT_EQ(f.stage.file_hits(file_at(f.s, "a/x")), (SideHits{std::nullopt, FileHitCount{1, true, false}}));
  EXPECT_EQ(f.stage.file_hits(file_at(f.s, "top.txt")), std::nullopt);
  EXPECT_EQ(f.stage.found_files().size(), 3u);
  // Narrowing off and on again.
  const uint64_t g = f.stage.narrowing_generation;
  f.stage.set_narrowing(false, f.s);
  EXPECT_FALSE(f.stage.narrowing.has_value());
  f.stage.set_narrowing(false, f.s);
  EXPECT_EQ(f.stage.narrowing_generation, g + 1);
  f.stage.set_file_hits(nullptr, f.s);
  EXPECT_EQ(f.stage.found_files().size(), 0u);
}

// The search in all files grows one shared map in place and tells the
// stage what entered it: the stage must end up exactly where a fresh copy
// of the whole map would have put it, through collapses, opened pairs and
// the narrowing switched off and on between batches.
TEST(StageUpkeep, AMapGrownInPlaceNarrowsAsAFreshCopyWould) {
  SessionBuilder b;
  for (int d = 0; d < 4; ++d)
    for (int e = 0; e < 3; ++e)
      for (int k = 0; k < 5; ++k)
        for (int side = 0; side < 2; ++side)
          b.file(side, "d" + std::to_string(d) + "/e" + std::to_string(e) + "/f" + std::to_string(k), 1);
  const Session session = b.build();
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    Fixture grown(session), copied(session);
    for (Fixture* f : {&grown, &copied}) f->stage.matching_mode = 0;
    auto shared = std::make_shared<FileHits>();
    grown.stage.set_file_hits(shared, grown.s);
    copied.stage.set_file_hits(std::make_shared<const FileHits>(), copied.s);
    std::vector<FileAlignId> order;
    uint32_t counted = 0;
    for (int step = 0; step < 30; ++step) {
      const uint32_t roll = rng() % 10;
      const FileAlignId file(uint32_t(rng() % session.file_aligns.size()));
      const FolderAlignId folder(uint32_t(rng() % session.folder_aligns.size()));
      if (roll < 5) {
        // A batch: new pairs and new counts of known ones (each count new,
        // so that every batch changes the map).
        std::vector<FileAlignId> entered;
        for (uint32_t n = 1 + rng() % 3; n > 0; --n) {
          const FileAlignId f(uint32_t(rng() % session.file_aligns.size()));
          auto [it, fresh] = shared->try_emplace(f);
          if (fresh) entered.push_back(f);
          it->second[rng() % 2] = FileHitCount{++counted};
        }
        order.insert(order.end(), entered.begin(), entered.end());
        grown.stage.file_hits_grew(entered, grown.s);
        copied.stage.set_file_hits(std::make_shared<const FileHits>(*shared), copied.s);
      } else {
        for (Fixture* f : {&grown, &copied}) {
          if (roll < 7) {
            f->stage.toggle_expanded(file);
          } else if (roll < 9) {
            if (!f->stage.collapsed.erase(folder)) f->stage.collapsed.insert(folder);
            ++f->stage.collapse_generation;
          } else {
            f->stage.set_narrowing(!f->stage.narrow_to_hits, f->s);
          }
        }
      }
      const std::string at = std::to_string(round) + "/" + std::to_string(step);
      ASSERT_EQ(grown.stage.narrowing.has_value(), copied.stage.narrowing.has_value()) << at;
      if (grown.stage.narrowing) {
        EXPECT_EQ(grown.stage.narrowing->files, copied.stage.narrowing->files) << at;
        EXPECT_EQ(grown.stage.narrowing->folders, copied.stage.narrowing->folders) << at;
      }
      EXPECT_EQ(grown.stage.collapsed, copied.stage.collapsed) << at;
      EXPECT_EQ(grown.stage.narrowing_generation, copied.stage.narrowing_generation) << at;
      EXPECT_EQ(grown.stage.collapse_generation, copied.stage.collapse_generation) << at;
      EXPECT_EQ(grown.stage.found_files(), order) << "in the order the pairs entered";
      for (Fixture* f : {&grown, &copied}) f->sync();
      EXPECT_EQ(grown.rows(), copied.rows()) << at;
    }
  }
}

TEST(StageUpkeep, LoneFilePair) {
  SessionBuilder b;
  b.file(0, "d/x", 1);
  b.file(1, "d/x", 1);
  b.file(0, "d/e/y", 1);
  Fixture f(b.build());
  EXPECT_EQ(f.stage.lone_file_pair(f.s), std::nullopt);  // two file pairs
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("d/x")});
  EXPECT_EQ(f.stage.lone_file_pair(f.s), file_at(f.s, "d/e/y"));
  f.stage.restore_dismissed();
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("d/e/")});
  EXPECT_EQ(f.stage.lone_file_pair(f.s), file_at(f.s, "d/x"));
  f.stage.lone = f.at("d/e/");  // a dismissed start folder
  EXPECT_EQ(f.stage.lone_file_pair(f.s), std::nullopt);
  f.stage.lone = f.at("d/x");
  EXPECT_EQ(f.stage.lone_file_pair(f.s), file_at(f.s, "d/x"));
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("d/x")});
  EXPECT_EQ(f.stage.lone_file_pair(f.s), std::nullopt);
}

TEST(StageUpkeep, MigrationToSuccessors) {
  SessionBuilder b;
  for (const char* path : {"d/p", "d/q", "d/r"}) {
    b.file(0, path, 1);
    b.file(1, path, 2);
  }
  Fixture f(b.build());
  const FileAlignId p = file_at(f.s, "d/p"), q = file_at(f.s, "d/q"), r = file_at(f.s, "d/r");
  const FolderAlignId d = folder_at(f.s, "d/");
  // The coordinator re-paired p and q: new pairings replace them in d/,
  // and r's pairing went without a successor.
  const auto repair = [&](FileAlignId old) {
    core::model::FileAlign fresh = f.s.file_align(old);
    fresh.id = FileAlignId(uint32_t(f.s.file_aligns.size()));
    f.s.file_aligns.push_back(fresh);
    auto& files = f.s.folder_align(d).files;
    *std::find(files.begin(), files.end(), old) = fresh.id;
    return fresh.id;
  };
  const FileAlignId p2 = repair(p), q2 = repair(q);
  std::erase(f.s.folder_align(d).files, r);
  f.stage.toggle_expanded(q2);  // already open
  f.stage.toggle_expanded(r);
  f.stage.toggle_expanded(q);
  f.stage.toggle_expanded(p);
  f.stage.dismiss_rows(std::vector<AlignId>{AlignId::file(p), AlignId::file(r)});
  const uint64_t g = f.stage.dismissed_generation;
  const auto moved = f.stage.migrate_retired_pairs(f.s);
  EXPECT_EQ(moved, (std::vector<std::pair<FileAlignId, std::optional<FileAlignId>>>{
                       {p, p2}, {q, q2}, {r, std::nullopt}}));
  EXPECT_EQ(f.stage.expanded(), (std::vector<FileAlignId>{p2, q2}));
  EXPECT_TRUE(f.stage.is_expanded(p2));
  EXPECT_FALSE(f.stage.is_expanded(q));
  EXPECT_EQ(f.stage.dismissed, (std::unordered_set<AlignId>{AlignId::file(p2)}));
  EXPECT_EQ(f.stage.dismissed_generation, g + 1);
  EXPECT_TRUE(f.stage.migrate_retired_pairs(f.s).empty());
  EXPECT_EQ(f.stage.dismissed_generation, g + 1);
  // The successor functions on their own.
  EXPECT_EQ(successor_of(f.s, FileAlignId(999)), std::nullopt);
  EXPECT_TRUE(is_retired(f.s, FileAlignId(999)));
  EXPECT_FALSE(is_retired(f.s, p2));
}

// ---- Row selection and dismissal

TEST(StageSelection, RangesFromTheAnchor) {
  const Session s = with_regions();
  Fixture f(s, {{file_at(s, "a/x"), {RegionRows{3}, RegionRows{5}}}});
  f.stage.matching_mode = 0;
  f.stage.toggle_expanded(file_at(s, "a/x"));
  f.sync();
  EXPECT_EQ(f.rows(), "a/ x #0 #2 y b/ z c/ w top.txt");
  const auto selected = [&] {
    std::vector<std::string> out;
    for (const char* p : {"a/", "a/x", "a/y", "b/", "b/z", "c/", "c/w", "top.txt"})
      for (uint32_t side : {0u, 1u})
        if (f.stage.is_selected(f.at(p), SideId(side))) out.push_back(std::string(p) + (side ? "R" : "L"));
    return out;
  };
  f.stage.select_row(f.item("a/x", 0));
  f.stage.extend_selection_to(f.item("b/", 1));  // forward, over content rows, to the right half
  EXPECT_EQ(selected(), (std::vector<std::string>{"a/xL", "a/yL", "b/L"}));
  EXPECT_EQ(f.stage.row_selection.focus, f.item("b/", 0));
  EXPECT_EQ(f.stage.row_selection.anchor, f.item("a/x", 0));
  f.stage.extend_selection_to(f.item("a/", 0));  // backward from the same anchor
  EXPECT_EQ(selected(), (std::vector<std::string>{"a/L", "a/xL"}));
  // The anchor's row collapsed away: the target alone.
  f.stage.toggle_folder_collapse(folder_at(f.s, "a/"), f.in);
  f.stage.row_selection.anchor = f.item("a/x", 0);
  f.stage.content_selection.select_only({file_at(s, "a/x"), SideId(0), {0, 0}});
  f.stage.extend_selection_to(f.item("c/w", 1));
  EXPECT_EQ(selected(), (std::vector<std::string>{"c/wR"}));
  EXPECT_EQ(f.stage.row_selection.anchor, f.item("c/w", 1));
  EXPECT_TRUE(f.stage.content_selection.empty());
}

TEST(StageSelection, ToggleMirrorDismissRestore) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  f.stage.toggle_row(f.item("a/x", 0));
  f.stage.toggle_row(f.item("a/x", 0));  // the only item off again
  EXPECT_TRUE(f.stage.row_selection.empty());
  EXPECT_EQ(f.stage.row_selection.focus, f.item("a/x", 0));
  EXPECT_EQ(f.stage.row_selection.anchor, f.item("a/x", 0));

  f.stage.select_row(f.item("a/y", 0));
  f.stage.toggle_row(f.item("b/z", 1));
  f.stage.toggle_row(f.item("a/y", 1));
  f.stage.mirror_selection();
  EXPECT_EQ(f.stage.row_selection.items.size(), 4u);  // a/y both halves once, b/z both
  EXPECT_EQ(f.stage.row_selection.focus, f.item("a/y", 1));

  // Both halves of a/y: the row goes once; the focus moves to the next row.
  f.stage.select_row(f.item("a/y", 1));
  f.stage.toggle_row(f.item("a/y", 0));
  const uint64_t g = f.stage.dismissed_generation;
  EXPECT_EQ(f.stage.dismiss_selection(), f.item("b/", 0));
  EXPECT_EQ(f.stage.dismissed, (std::unordered_set<AlignId>{f.at("a/y")}));
  EXPECT_EQ(f.stage.dismissed_generation, g + 1);
  EXPECT_EQ(f.stage.row_selection.items, (std::unordered_set<SelectionItem>{f.item("b/", 0)}));
  // Dismissing again what is already gone changes nothing.
  f.stage.dismiss_rows(std::vector<AlignId>{f.at("a/y")});
  EXPECT_EQ(f.stage.dismissed_generation, g + 1);
  EXPECT_EQ(f.stage.row_selection.items.size(), 1u);
  // Every row at once: nothing to focus.
  f.sync();
  for (const char* p : {"a/", "a/x", "b/", "b/z", "c/", "c/w", "top.txt"}) f.stage.toggle_row(f.item(p, 1));
  EXPECT_EQ(f.stage.dismiss_selection(), std::nullopt);
  EXPECT_TRUE(f.stage.row_selection.empty());
  EXPECT_EQ(f.stage.row_selection.focus, std::nullopt);
  EXPECT_EQ(f.stage.dismiss_selection(), std::nullopt);  // an empty selection
  EXPECT_EQ(f.stage.restore_dismissed(), 8u);  // a/y and the seven others
  const uint64_t after = f.stage.dismissed_generation;
  EXPECT_EQ(f.stage.restore_dismissed(), 0u);
  EXPECT_EQ(f.stage.dismissed_generation, after);
}

TEST(StageSelection, ProjectionKeepsOnlyLiveRowsAndMovesTheFocus) {
  Fixture f(basic());
  f.stage.matching_mode = 0;
  f.sync();
  f.stage.select_row(f.item("a/x", 1));
  f.stage.toggle_row(f.item("b/z", 0));
  f.stage.toggle_row(f.item("c/w", 1));
  f.stage.toggle_row(f.item("a/x", 1));  // focus back on a/x, then deselected... and collapsed away:
  f.stage.row_selection.items.insert(f.item("a/x", 1));
  f.stage.toggle_folder_collapse(folder_at(f.s, "a/"), f.in);
  EXPECT_EQ(f.stage.row_selection.items,
            (std::unordered_set<SelectionItem>{f.item("b/z", 0), f.item("c/w", 1)}));
  EXPECT_EQ(f.stage.row_selection.focus, f.item("c/w", 1));  // one on the old focus's side
}


// ---- Random operations against a projection from scratch

namespace replay {

// A small random tree: up to three levels of folders, files one-sided,
// equal or different.
Session random_session(std::mt19937& rng) {
  SessionBuilder b;
  const char* folders[] = {"", "a/", "a/b/", "c/", "c/d/", "e/"};
  for (int i = 0; i < 14; ++i) {
    const std::string path = std::string(folders[rng() % 6]) + "f" + std::to_string(i);
    const uint32_t kind = rng() % 4;
    if (kind != 2) b.file(0, path, 1);
    if (kind != 3) b.file(1, path, kind == 1 ? 2 : 1);
  }
  return b.build();
}

std::vector<AlignId> ids_of(const AlignedRoll& roll) {
  std::vector<AlignId> out;
  for (const Align& row : roll) out.push_back(row.align_id());
  return out;
}

// The top of the first row with that id, walking from the top.
std::optional<double> top_of(const AlignedRoll& roll, AlignId id) {
  double y = 0;
  for (const Align& row : roll) {
    if (row.align_id() == id) return y;
    y += row.heights().rows;
  }
  return std::nullopt;
}

}  // namespace replay

TEST(StageProperty, RandomOperationsKeepTheTopRowAndLiveSelections) {
  std::mt19937 rng(1217);
  for (int round = 0; round < 40; ++round) {
    Fixture f(replay::random_session(rng));
    f.stage.matching_mode = uint8_t(rng() % 4);
    f.sync();
    std::vector<AlignId> all;
    for (size_t i = 1; i < f.s.folder_aligns.size(); ++i) all.push_back(AlignId::folder(FolderAlignId(uint32_t(i))));
    for (size_t i = 0; i < f.s.file_aligns.size(); ++i) all.push_back(AlignId::file(FileAlignId(uint32_t(i))));
    uint64_t revision = 1;
    for (int step = 0; step < 25; ++step) {
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      const AlignedRoll old = f.stage.projected_roll();
      f.stage.set_scroll_rows(double(rng() % 200) / 10);
      const std::optional<RowAnchor> anchor = f.stage.scroll_anchor;
      const std::vector<AlignId> shown = replay::ids_of(old);  // clicks land on shown rows
      for (int k = 0; k < 3 && !shown.empty(); ++k) f.stage.toggle_row({shown[rng() % shown.size()], SideId(rng() % 2)});
      const AlignId pick = all[rng() % all.size()];
      bool projected = false;
      switch (rng() % 7) {
        case 0:
          if (const auto* file = std::get_if<FileAlignId>(&pick.value)) f.stage.toggle_expanded(*file);
          break;
        case 1:
          if (const auto* folder = std::get_if<FolderAlignId>(&pick.value)) {
            f.stage.toggle_folder_collapse(*folder, f.in);
            projected = true;
          }
          break;
        case 2:
          f.stage.dismiss_rows(std::vector<AlignId>{pick});
          break;
        case 3:
          f.stage.restore_dismissed();
          break;
        case 4: {
          auto hits = std::make_shared<FileHits>();
          for (size_t i = 0; i < f.s.file_aligns.size(); ++i)
            if (rng() % 3 == 0) hits->emplace(FileAlignId(uint32_t(i)), SideHits{FileHitCount{1}, std::nullopt});
          f.stage.set_file_hits(rng() % 4 ? hits : nullptr, f.s);
          f.stage.set_narrowing(rng() % 2, f.s);
          break;
        }
        case 5: {  // re-pair one file: a new pairing takes its place
          const auto* file = std::get_if<FileAlignId>(&pick.value);
          if (!file || is_retired(f.s, *file) || !f.s.file_align(*file).parent) break;
          core::model::FileAlign fresh = f.s.file_align(*file);
          fresh.id = FileAlignId(uint32_t(f.s.file_aligns.size()));
          f.s.file_aligns.push_back(fresh);
          auto& siblings = f.s.folder_align(*fresh.parent).files;
          *std::find(siblings.begin(), siblings.end(), *file) = fresh.id;
          for (size_t side = 0; side < 2; ++side)
            if (fresh.sides[side]) f.s.file_align_of[side].mut(fresh.sides[side]->index()) = fresh.id;
          f.st = statuses_of(f.s);
          f.republish(++revision);
          all.push_back(AlignId::file(fresh.id));
          f.stage.migrate_retired_pairs(f.s);
          break;
        }
        default:
          f.stage.swap_sides();
          break;
      }
      if (!projected) f.sync();
      const AlignedRoll& now = f.stage.projected_roll();

      // The rows are those a stage with the same options projects anew.
      AlignedStage fresh;
      for (auto it = f.stage.expanded().rbegin(); it != f.stage.expanded().rend(); ++it) fresh.toggle_expanded(*it);
      fresh.collapsed = f.stage.collapsed;
      fresh.dismissed = f.stage.dismissed;
      fresh.revealed_runs = f.stage.revealed_runs;
      fresh.narrowing = f.stage.narrowing;
      fresh.matching_mode = f.stage.matching_mode;
      fresh.sync_roll(f.in);
      ASSERT_EQ(replay::ids_of(now), replay::ids_of(fresh.projected_roll()));

      // Only rows of the new roll stay selected.
      for (const SelectionItem& item : f.stage.row_selection.items) ASSERT_TRUE(replay::top_of(now, item.align));

      // The top row is the anchor's when it survived, else the nearest one.
      const double total = now.summary().rows;
      ASSERT_GE(f.stage.scroll_rows, 0);
      ASSERT_LE(f.stage.scroll_rows, total);
      if (!anchor) continue;
      if (const auto top = replay::top_of(now, anchor->id)) {
        ASSERT_DOUBLE_EQ(f.stage.scroll_rows, std::clamp(*top + anchor->offset, 0.0, total));
      } else if (const auto near = aligned::restore_anchor_nearest(now, &old, f.s, *anchor)) {
        ASSERT_DOUBLE_EQ(f.stage.scroll_rows, *near);
      }
    }
  }
}
}  // namespace
}  // namespace quibra::view::stage
