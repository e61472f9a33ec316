// Opening or closing a pair, a narrowing that only grew and a snapshot or
// view that changed only content rows are spliced into the stage's rows;
// every case here checks the spliced rows, their id index and the scroll
// position against a walk of the same inputs.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/compare/test_session.h"
#include "view/stage.h"
#include "view/test_roll.h"
#include "view/test_stage.h"

namespace quibra::view::stage {
namespace {
// Its own namespace: the test program compiles its sources in batches.
namespace splice {

using core::model::Align;
using core::rich::RegionRows;
using core::testing::SessionBuilder;
using testing::file_at;
using testing::folder_at;
using testing::pair_at;

SessionStatuses statuses_of(const Session& s) { return core::align::compute_statuses_with_overrides(s, {}); }

// The stage's rows, their index, widest header and scroll position are those
// a walk of the same inputs gives.
void expect_as_walked(const AlignedStage& stage, const StageInputs& in, const Session& s, const std::string& what) {
  AlignedStage walked = stage;
  walked.built.reset();
  walked.sync_roll(in);
  ASSERT_TRUE(stage.roll.has_value()) << what;
  std::vector<Align> got, want;
  for (const Align& row : *stage.roll) got.push_back(row);
  for (const Align& row : *walked.roll) want.push_back(row);
  ASSERT_EQ(got, want) << what;
  const auto index_agrees = [&](AlignId id) {
    EXPECT_EQ(stage.roll_index().find(id), walked.roll_index().find(id)) << what << " " << id.debug();
  };
  for (uint32_t i = 0; i < s.folder_aligns.size(); ++i) index_agrees(AlignId::folder(FolderAlignId(i)));
  for (uint32_t i = 0; i < s.file_aligns.size(); ++i) index_agrees(AlignId::file(FileAlignId(i)));
  for (uint32_t i = 0; i < s.region_aligns.size(); ++i) index_agrees(AlignId::region(core::model::RegionAlignId(i)));
  EXPECT_EQ(stage.widest, walked.widest) << what;
  EXPECT_EQ(stage.runs, walked.runs) << what;
  EXPECT_EQ(stage.hidden_counts, walked.hidden_counts) << what;
  EXPECT_EQ(stage.scroll_rows, walked.scroll_rows) << what;
  std::vector<AlignId> captions, walked_captions;
  for (const auto& [id, _] : stage.moved_captions) captions.push_back(id);
  for (const auto& [id, _] : walked.moved_captions) walked_captions.push_back(id);
  std::ranges::sort(captions);
  std::ranges::sort(walked_captions);
  EXPECT_EQ(captions, walked_captions) << what;
}

// When the stage's last projection was a splice, its changes replayed on
// the rows before it give its rows, each change's top and removed rows
// read where it applies; after a walk there is nothing to replay.
void expect_splices_replay(const std::optional<AlignedRoll>& before, uint64_t projections_before,
                           const AlignedStage& stage, const std::string& what) {
  if (stage.projections == projections_before) return;
  if (stage.splices_into() != stage.projections || stage.projections != projections_before + 1 || !before) {
    EXPECT_NE(stage.splices_into(), stage.projections) << what << ": a walk leaves no changes";
    return;
  }
  AlignedRoll rows = *before;
  for (const RowSplice& c : stage.last_splices()) {
    auto at = rows.cursor();
    at.seek_index(c.at);
    EXPECT_EQ(at.start().rows, c.top) << what;
    double removed = 0;
    for (uint64_t k = 0; k < c.removed; ++k, at.next()) {
      ASSERT_FALSE(at.at_end()) << what;
      removed += at.item()->rows;
    }
    EXPECT_EQ(removed, c.removed_rows) << what;
    rows = rows.splice(c.at, c.at + c.removed, AlignedRoll::from_items(c.inserted));
  }
  std::vector<Align> got, want;
  for (const Align& row : rows) got.push_back(row);
  for (const Align& row : *stage.roll) want.push_back(row);
  EXPECT_EQ(got, want) << what;
}

struct Fixture {
  Session s;
  SessionStatuses st;
  StageInputs in;
  AlignedStage stage;

  Fixture(Session session, const std::unordered_map<FileAlignId, std::vector<RegionRows>>& open)
      : s(std::move(session)), st(statuses_of(s)) {
    in.roll = testing::build_roll(s, st, open);
    in.session = &s;
    in.statuses = &st;
    in.snapshot_revision = 1;
    stage.matching_mode = 0;
  }
  FileAlignId file(std::string_view path) const { return file_at(s, path); }
  FolderAlignId folder(std::string_view path) const { return folder_at(s, path); }
};

// ---- Opening and closing pairs

// a/ holds b/c/deep, x (same) and y; b/ holds z (left only), c/ holds w
// (right only); top and zlast at the top. Every pair but z and w has content
// rows in the published roll. a/b/ and a/ also hold identical files, which
// form runs of matching items.
Session pairs_session() {
  SessionBuilder b;
  for (const char* path : {"a/b/s1", "a/b/s2", "a/b/s3", "a/s4", "a/s5"})
    for (int side = 0; side < 2; ++side) b.file(side, path, 1);
  for (const char* path : {"a/b/c/deep", "a/x", "a/y", "top", "zlast"}) {
    b.file(0, path, 1);
    b.file(1, path, std::string_view(path) == "a/x" ? 1 : 2);
  }
  b.file(0, "b/z", 1);
  b.file(1, "c/w", 1);
  Session s = b.build();
  for (const char* path : {"a/b/c/deep", "a/x", "a/y", "top", "zlast"}) {
    const FileAlignId f = file_at(s, path);
    core::testing::add_region(s, f, core::model::RegionAlignKind::Same, 3, 3);
    core::testing::add_region(s, f, core::model::RegionAlignKind::Changed, 2, 4);
  }
  return s;
}

std::unordered_map<FileAlignId, std::vector<RegionRows>> pairs_content(const Session& s) {
  std::unordered_map<FileAlignId, std::vector<RegionRows>> open;
  uint32_t n = 1;
  for (const char* path : {"a/b/c/deep", "a/x", "a/y", "top", "zlast"})
    open[file_at(s, path)] = {RegionRows{n++, 0, 0, 0}, RegionRows{4, 4, 2, 4}};
  return open;
}

TEST(StageSplice, OpeningAndClosingPairsGivesTheRowsOfAWalk) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;  // before the rows are first walked
    std::vector<const char*> toggles;     // then these pairs open or close
    bool spliced = true;
    bool new_header = false;  // a pair comes out of a run with its own header
  };
  const std::vector<Case> cases = {
      {"a pair in the middle opens", {}, {"a/y"}},
      {"an open pair closes", [](Fixture& f) { f.stage.toggle_expanded(f.file("a/y")); }, {"a/y"}},
      {"the first pair", {}, {"a/b/c/deep"}},
      {"the last pair", {}, {"zlast"}},
      {"the last pair closes", [](Fixture& f) { f.stage.toggle_expanded(f.file("zlast")); }, {"zlast"}},
      {"one opens while another closes",
       [](Fixture& f) { f.stage.toggle_expanded(f.file("top")); },
       {"top", "a/y", "a/b/c/deep"}},
      {"a pair with no content published yet", {}, {"b/z"}},
      {"inside a collapsed folder", [](Fixture& f) { f.stage.collapsed.insert(f.folder("a/b/")); }, {"a/b/c/deep"}},
      {"a dismissed pair", [](Fixture& f) { f.stage.dismissed.insert(AlignId::file(f.file("a/y"))); }, {"a/y"}},
      // An open pair keeps its row: it leaves the run, and only a walk knows
      // where the run now falls.
      {"absorbed into a run of matching items", [](Fixture& f) { f.stage.matching_mode = 2; }, {"a/x"}, false, true},
      {"matching items collapsed, a different pair", [](Fixture& f) { f.stage.matching_mode = 2; }, {"a/y"}},
      {"list layout", [](Fixture& f) { f.stage.list_layout = true; }, {"a/b/c/deep", "zlast"}},
      {"sorted descending, files first",
       [](Fixture& f) { f.in.sort = {false, true, true, sort::SortGrouping::FilesFirst, sort::SortKey::Name}; },
       {"a/y", "top"}},
      {"rooted below the top: a pair outside the root",
       [](Fixture& f) { f.stage.set_root(f.folder("a/"), std::nullopt); },
       {"a/y", "zlast"}},
      {"narrowed to found files",
       [](Fixture& f) {
         auto hits = std::make_shared<FileHits>();
         (*hits)[f.file("a/y")][0] = FileHitCount{2};
         f.stage.set_file_hits(hits, f.s);
       },
       {"a/y", "top"}},
      {"scaled headers", [](Fixture& f) { f.stage.header_scale = 1.5f; }, {"a/y"}},
      {"opened and closed again before the next frame", {}, {"a/y", "a/y"}, false},
  };
  for (const Case& c : cases) {
    const Session session = pairs_session();
    Fixture f(session, pairs_content(session));
    if (c.setup) c.setup(f);
    f.stage.sync_roll(f.in);
    // The view's top on the last pair's header, which every case keeps.
    const AlignId last = AlignId::file(f.file("zlast"));
    if (const auto top = aligned::locate(f.stage.projected_roll(), f.stage.roll_index(), last))
      f.stage.set_scroll_rows(*top);
    const uint64_t projections = f.stage.projections, spliced = f.stage.spliced;
    const uint64_t order = f.stage.order_generation;
    for (const char* path : c.toggles) f.stage.toggle_expanded(f.file(path));
    f.stage.sync_roll(f.in);
    EXPECT_EQ(f.stage.spliced, spliced + (c.spliced ? 1 : 0)) << c.name;
    if (!c.new_header) EXPECT_EQ(f.stage.order_generation, order) << c.name << ": the headers keep their order";
    EXPECT_EQ(f.stage.projections, projections + (c.spliced || c.new_header ? 1 : 0)) << c.name;
    expect_as_walked(f.stage, f.in, f.s, c.name);
    if (const auto top = aligned::locate(f.stage.projected_roll(), f.stage.roll_index(), last))
      EXPECT_EQ(f.stage.scroll_rows, *top) << c.name << ": the view stays on the same row";
    if (c.new_header)
      EXPECT_TRUE(aligned::locate(f.stage.projected_roll(), f.stage.roll_index(), AlignId::file(f.file(c.toggles[0]))))
          << c.name << ": the open pair has its row";
  }
}

// Random stages with text pairs (some wrapped, so their views' heights
// replace the published ones), hex pairs, runs of matching items and scaled
// headers: pairs toggled a few at a time, folders collapsed and opened,
// each frame's rows against a walk.
TEST(StageSplice, RandomTogglesKeepTheRowsOfAWalk) {
  std::mt19937 rng(11);
  int rounds_spliced = 0;
  for (int round = 0; round < 30; ++round) {
    auto r = testing::random_stage(rng, 60, 8);
    std::vector<FileAlignId> pairs;
    for (uint32_t i = 0; i < r->s.file_aligns.size(); ++i) pairs.push_back(FileAlignId(i));
    uint64_t spliced = r->stage.spliced;
    for (int step = 0; step < 12; ++step) {
      // Folder toggles project at once: their changes are replayed there.
      std::optional<AlignedRoll> before = r->stage.roll;
      uint64_t projections = r->stage.projections;
      const uint32_t action = rng() % 6;
      if (action < 3) {
        for (uint32_t n = 1 + rng() % 3; n > 0; --n) {
          // Mostly pairs with content, so that rows come and go.
          const FileAlignId p =
              rng() % 2 && !r->open.empty() ? r->open[rng() % r->open.size()] : pairs[rng() % pairs.size()];
          r->stage.toggle_expanded(p);
        }
      } else if (action < 5) {
        // A folder collapsed or opened at once.
        r->stage.toggle_folder_collapse(FolderAlignId(uint32_t(1 + rng() % (r->s.folder_aligns.size() - 1))), r->in);
        expect_splices_replay(before, projections, r->stage, "toggle " + std::to_string(round));
        before = r->stage.roll;
        projections = r->stage.projections;
      } else {
        r->stage.expand_ancestors_of(r->s, AlignId::file(pairs[rng() % pairs.size()]));
      }
      if (rng() % 4 == 0) r->stage.set_scroll_rows(double(rng() % 40));
      r->stage.sync_roll(r->in);
      const std::string what = std::to_string(round) + "/" + std::to_string(step);
      expect_splices_replay(before, projections, r->stage, what);
      expect_as_walked(r->stage, r->in, r->s, what);
      if (HasFatalFailure()) return;
    }
    rounds_spliced += r->stage.spliced > spliced;
  }
  // Toggling an identical pair among matching runs walks (its runs move);
  // every other toggle splices.
  EXPECT_GE(rounds_spliced, 20) << "of 30 rounds";
}

// Opening collapsed folders splices their subtrees in: one at a time, or
// every collapsed folder above an item at once.
TEST(StageSplice, OpeningFoldersGivesTheRowsOfAWalk) {
  struct Case {
    const char* name;
    uint8_t matching_mode = 0;
    std::vector<const char*> collapsed;
    std::function<void(Fixture&)> open;
  };
  const auto toggle = [](const char* path) {
    return [path](Fixture& f) { f.stage.toggle_folder_collapse(f.folder(path), f.in); };
  };
  const auto uncover = [](const char* path) {
    return [path](Fixture& f) {
      f.stage.expand_ancestors_of(f.s, AlignId::file(f.file(path)));
      f.stage.sync_roll(f.in);
    };
  };
  const std::vector<Case> cases = {
      {"a top folder", 0, {"a/"}, toggle("a/")},
      {"a nested folder", 0, {"a/b/"}, toggle("a/b/")},
      {"a folder with an open pair inside", 0, {"a/"}, toggle("a/")},
      {"three folders above a pair at once", 0, {"a/", "a/b/", "a/b/c/"}, uncover("a/b/c/deep")},
      {"the outer of two", 0, {"a/", "a/b/"}, uncover("a/x")},
      {"with matching items collapsed into runs", 2, {"a/"}, toggle("a/")},
      {"with matching items previewed", 1, {"a/", "a/b/"}, uncover("a/b/c/deep")},
      {"with differences only", 3, {"a/"}, toggle("a/")},
  };
  for (const Case& c : cases) {
    const Session session = pairs_session();
    Fixture f(session, pairs_content(session));
    f.stage.matching_mode = c.matching_mode;
    f.stage.toggle_expanded(f.file("a/y"));
    for (const char* path : c.collapsed) f.stage.collapsed.insert(f.folder(path));
    f.stage.sync_roll(f.in);
    const uint64_t spliced = f.stage.spliced, order = f.stage.order_generation;
    c.open(f);
    EXPECT_EQ(f.stage.spliced, spliced + 1) << c.name;
    EXPECT_EQ(f.stage.order_generation, order + 1) << c.name << ": new headers";
    expect_as_walked(f.stage, f.in, f.s, c.name);
  }
}

// A folder of more files than a splice's record holds is still spliced, but
// leaves no record: those who follow the rows by it walk them instead.
TEST(StageSplice, OpeningAHugeFolderKeepsNoRecordOfItsRows) {
  SessionBuilder b;
  for (int i = 0; i < 70000; ++i) {
    const std::string path = "big/f" + std::to_string(i);
    b.file(0, path, 1);
    b.file(1, path, 2);
  }
  for (const char* path : {"small/a", "small/b"}) {
    b.file(0, path, 1);
    b.file(1, path, 2);
  }
  Fixture f(b.build(), {});
  f.stage.collapsed.insert(f.folder("big/"));
  f.stage.collapsed.insert(f.folder("small/"));
  f.stage.sync_roll(f.in);
  const uint64_t spliced = f.stage.spliced;
  f.stage.toggle_folder_collapse(f.folder("big/"), f.in);
  EXPECT_EQ(f.stage.spliced, spliced + 1);
  EXPECT_TRUE(f.stage.last_splices().empty());
  EXPECT_NE(f.stage.splices_into(), f.stage.projections);
  expect_as_walked(f.stage, f.in, f.s, "a huge folder");
  // A small folder opened next keeps its record.
  f.stage.toggle_folder_collapse(f.folder("small/"), f.in);
  EXPECT_EQ(f.stage.spliced, spliced + 2);
  EXPECT_EQ(f.stage.splices_into(), f.stage.projections);
  EXPECT_EQ(f.stage.last_splices().size(), 1u);
  expect_as_walked(f.stage, f.in, f.s, "a small folder");
}

// The pair leaves its folder's files: gone from the rows.
void drop_pair(Session& s, FileAlignId pair) { std::erase(s.folder_align(*s.file_align(pair).parent).files, pair); }

// A change of the options, or a new snapshot that changed a header, walks the
// rows, even with a pair opened in the same frame.
TEST(StageSplice, AnyOtherChangeWalks) {
  const Session session = pairs_session();
  Fixture f(session, pairs_content(session));
  f.stage.sync_roll(f.in);
  const uint64_t spliced = f.stage.spliced;
  f.stage.toggle_expanded(f.file("a/y"));
  f.stage.collapsed.insert(f.folder("a/b/"));
  ++f.stage.collapse_generation;
  f.stage.sync_roll(f.in);
  f.stage.toggle_expanded(f.file("top"));
  Session next = f.s;
  drop_pair(next, f.file("b/z"));
  f.in.session = &next;
  f.in.snapshot_revision = 2;
  f.in.roll = testing::build_roll(next, f.st, {});  // the coordinator closed every pair
  f.stage.sync_roll(f.in);
  EXPECT_EQ(f.stage.spliced, spliced);
  expect_as_walked(f.stage, f.in, next, "after a new snapshot");
}

// ---- A snapshot that changed open pairs' content rows

// The pair's k-th window under a new region pairing of the same kind, as a
// comparison that lands again numbers it.
void renumber(Session& s, FileAlignId pair, size_t k) {
  auto& regions = s.file_align(pair).regions;
  core::model::RegionAlign fresh = s.region_aligns[regions.at(k).index()];
  regions[k] = core::model::RegionAlignId(uint32_t(s.region_aligns.size()));
  s.region_aligns.push_back(fresh);
}

TEST(StageSplice, ASnapshotThatChangedOnlyContentRowsSplicesThem) {
  using Content = std::unordered_map<FileAlignId, std::vector<RegionRows>>;
  struct Case {
    const char* name;
    std::function<void(Fixture&, Session&, Content&)> change;
    bool spliced = true;  // else walked
  };
  const auto at = [](const Session& s, const char* path) { return file_at(s, path); };
  const std::vector<Case> cases = {
      {"a window compared again", [&](Fixture&, Session& s, Content&) { renumber(s, at(s, "a/y"), 1); }},
      {"the pair's first row", [&](Fixture&, Session& s, Content&) { renumber(s, at(s, "a/y"), 0); }},
      {"the last row of all", [&](Fixture&, Session& s, Content&) { renumber(s, at(s, "zlast"), 1); }},
      {"a window grew", [&](Fixture&, Session& s, Content& c) { c[at(s, "a/y")][1] = RegionRows{9, 9, 2, 9}; }},
      {"a pair gained a window",
       [&](Fixture&, Session& s, Content& c) {
         core::testing::add_region(s, at(s, "top"), core::model::RegionAlignKind::Changed, 1, 1);
         c[at(s, "top")].push_back(RegionRows{2, 2, 0, 2});
       }},
      {"a pair's content withdrawn", [&](Fixture&, Session& s, Content& c) { c.erase(at(s, "a/y")); }},
      {"two pairs at once",
       [&](Fixture&, Session& s, Content& c) {
         renumber(s, at(s, "a/y"), 1);
         c[at(s, "top")][0] = RegionRows{7, 0, 0, 0};
       }},
      {"a pair opened in the same frame",
       [&](Fixture& f, Session& s, Content&) {
         renumber(s, at(s, "a/y"), 1);
         f.stage.toggle_expanded(f.file("a/b/c/deep"));
       }},
      {"a closed pair's window", [&](Fixture&, Session& s, Content&) { renumber(s, at(s, "a/x"), 1); }, false},
      {"nothing the rows show", [](Fixture&, Session&, Content&) {}, false},
      {"a pair removed", [&](Fixture&, Session& s, Content&) { drop_pair(s, at(s, "a/x")); }, false},
      {"a pair removed as another's window landed",
       [&](Fixture&, Session& s, Content&) {
         drop_pair(s, at(s, "a/s4"));
         renumber(s, at(s, "a/y"), 1);
       },
       false},
  };
  for (const Case& c : cases) {
    const Session session = pairs_session();
    Content content = pairs_content(session);
    Fixture f(session, content);
    for (const char* path : {"a/y", "top", "zlast"}) f.stage.toggle_expanded(f.file(path));
    f.stage.sync_roll(f.in);
    const AlignId last = AlignId::file(f.file("zlast"));
    if (const auto top = aligned::locate(f.stage.projected_roll(), f.stage.roll_index(), last))
      f.stage.set_scroll_rows(*top);
    const std::optional<AlignedRoll> before = f.stage.roll;
    const uint64_t projections = f.stage.projections, spliced = f.stage.spliced, order = f.stage.order_generation;

    Session next = f.s;
    c.change(f, next, content);
    const SessionStatuses st = statuses_of(next);
    f.in.session = &next;
    f.in.statuses = &st;
    f.in.roll = testing::build_roll(next, st, content);
    f.in.snapshot_revision = 2;
    f.stage.sync_roll(f.in);

    EXPECT_EQ(f.stage.spliced, spliced + (c.spliced ? 1 : 0)) << c.name;
    EXPECT_EQ(f.stage.projections, projections + 1) << c.name;
    EXPECT_EQ(f.stage.order_generation, order + (c.spliced ? 0 : 1)) << c.name;
    expect_splices_replay(before, projections, f.stage, c.name);
    expect_as_walked(f.stage, f.in, next, c.name);
    if (const auto top = aligned::locate(f.stage.projected_roll(), f.stage.roll_index(), last))
      EXPECT_EQ(f.stage.scroll_rows, *top) << c.name << ": the view stays on the same row";
    // Later splices go on from the new rows: a pair opened next.
    f.stage.toggle_expanded(f.file("a/x"));
    f.stage.sync_roll(f.in);
    EXPECT_EQ(f.stage.spliced, spliced + (c.spliced ? 2 : 1)) << c.name;
    expect_as_walked(f.stage, f.in, next, std::string(c.name) + ", then a pair opened");
  }
}

// A text pair's rows changed by its view (lines dismissed and restored,
// rewrapped) are spliced into the rows around it.
TEST(StageSplice, AViewsNewRowsAreSpliced) {
  using core::content::ContentBytes;
  using core::content::ContentSnapshot;
  using core::content::FileContentReadonly;
  SessionBuilder b;
  for (const char* path : {"a/before", "a/text", "z/after"}) {
    b.file(0, path, 1);
    b.file(1, path, 2);
  }
  Session session = b.build();
  const FileAlignId text = file_at(session, "a/text"), after = file_at(session, "z/after");
  core::testing::add_region(session, text, core::model::RegionAlignKind::Changed, 1, 1);
  core::testing::add_region(session, after, core::model::RegionAlignKind::Changed, 1, 1);
  std::string left, right;
  for (int k = 0; k < 60; ++k) {
    const std::string line = "line " + std::to_string(k) + "\n";
    left += line;
    right += k % 7 == 3 ? "other " + std::to_string(k) + "\n" : line;
  }
  PairSyncInputs sync;
  auto alignment = std::make_shared<core::rich::FileContentAlignRich>();
  alignment->ops = base::diff::diff_lines(left, right).ops;
  alignment->region_rows = {RegionRows::of(alignment->ops)};
  sync.alignment = alignment;
  sync.alignment_id = 1;
  sync.contents = {
      ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(left), std::nullopt)),
      ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(right), std::nullopt))};
  sync.measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
  Fixture f(session, {{text, alignment->region_rows}, {after, {RegionRows{3, 3, 0, 0}}}});
  f.stage.toggle_expanded(text);
  f.stage.toggle_expanded(after);
  f.stage.sync_pair_view(text, sync);
  f.stage.sync_roll(f.in);

  struct Step {
    const char* name;
    std::function<bool()> change;  // whether the view's rows changed
  };
  const std::vector<Step> steps = {
      {"lines dismissed", [&] { return f.stage.dismiss_lines(text, 0, 10, 30, sync); }},
      {"lines restored", [&] { return f.stage.restore_pair_lines(text, sync) > 0; }},
      {"rewrapped",
       [&] {
         sync.widths = {wrap_map::WrapWidth::wrap(5), wrap_map::WrapWidth::wrap(6)};
         f.stage.sync_pair_view(text, sync);
         return true;
       }},
  };
  for (const Step& step : steps) {
    const std::optional<AlignedRoll> before = f.stage.roll;
    const uint64_t projections = f.stage.projections, spliced = f.stage.spliced, order = f.stage.order_generation;
    ASSERT_TRUE(step.change()) << step.name;
    f.stage.sync_roll(f.in);
    EXPECT_EQ(f.stage.spliced, spliced + 1) << step.name;
    EXPECT_EQ(f.stage.projections, projections + 1) << step.name;
    EXPECT_EQ(f.stage.order_generation, order) << step.name;
    expect_splices_replay(before, projections, f.stage, step.name);
    expect_as_walked(f.stage, f.in, f.s, step.name);
  }
}

// ---- A narrowing that grows

// d0/ to d2/, each with e0/ to e2/ of five files; some files only on one
// side; two moved files, so that headers carry captions.
Session found_session() {
  SessionBuilder b;
  for (int d = 0; d < 3; ++d)
    for (int e = 0; e < 3; ++e)
      for (int k = 0; k < 5; ++k) {
        const std::string path = "d" + std::to_string(d) + "/e" + std::to_string(e) + "/f" + std::to_string(k);
        if (k != 3) b.file(0, path, 1);
        if (k != 4) b.file(1, path, k == 1 ? 2 : 1);
      }
  b.file(0, "top", 1);
  b.file(1, "top", 2);
  b.file(0, "d0/gone", 5);
  b.file(1, "d2/e2/came", 5);
  Session s = b.build();
  testing::make_move(s, "d0/gone", "d2/e2/came");
  return s;
}

struct GrowCase {
  const char* name;
  std::function<void(Fixture&)> setup;
  std::vector<std::vector<const char*>> first;  // batches before the first walk
  std::vector<std::vector<const char*>> then;   // batches spliced in, one sync after all
  bool spliced = true;
};

void run_growth(const GrowCase& c, const std::optional<NaturalRowMetrics>& metrics) {
  const Session session = found_session();
  Fixture f(session, {});
  f.in.metrics = metrics;
  auto hits = std::make_shared<FileHits>();
  f.stage.set_file_hits(hits, f.s);
  if (c.setup) c.setup(f);
  uint32_t counted = 0;
  const auto grow = [&](const std::vector<const char*>& batch) {
    std::vector<FileAlignId> entered;
    for (const char* path : batch) {
      const FileAlignId p = f.file(path);
      auto [it, fresh] = hits->try_emplace(p);
      if (fresh) entered.push_back(p);
      it->second[0] = FileHitCount{++counted};
    }
    f.stage.file_hits_grew(entered, f.s);
  };
  for (const auto& batch : c.first) grow(batch);
  f.stage.sync_roll(f.in);
  const uint64_t spliced = f.stage.spliced;
  for (const auto& batch : c.then) grow(batch);
  const std::optional<AlignedRoll> before = f.stage.roll;
  const uint64_t projections = f.stage.projections;
  f.stage.sync_roll(f.in);
  const std::string what = std::string(c.name) + (metrics ? " (measured)" : "");
  expect_splices_replay(before, projections, f.stage, what);
  EXPECT_EQ(f.stage.spliced, spliced + (c.spliced ? 1 : 0)) << what;
  expect_as_walked(f.stage, f.in, f.s, what);
}

TEST(StageSplice, AGrowingNarrowingGivesTheRowsOfAWalk) {
  const std::vector<GrowCase> cases = {
      {"a file beside one shown", {}, {{"d0/e0/f1"}}, {{"d0/e0/f2"}}},
      {"a file before every one shown", {}, {{"d2/e2/f4", "d1/e1/f1"}}, {{"d0/e0/f0"}}},
      {"a file after every one shown", {}, {{"d0/e0/f0"}}, {{"top"}}},
      {"new folders on the way down", {}, {{"d0/e0/f0"}}, {{"d2/e1/f2"}}},
      {"one batch under one new folder", {}, {{"d0/e0/f0"}}, {{"d1/e2/f0", "d1/e0/f4", "d1/e2/f2", "d1/e0/f0"}}},
      {"several batches before one frame", {}, {{"top"}}, {{"d1/e1/f1"}, {"d1/e1/f0", "d1/e2/f0"}, {"d0/e0/f0"}}},
      {"the first batch of all", {}, {}, {{"d1/e1/f1", "top"}}},
      {"a pair known already gets new counts", {}, {{"d0/e0/f0"}}, {{"d0/e0/f0"}}, false},
      {"moved pairs and their ghosts", {}, {{"top"}}, {{"d2/e2/gone", "d0/e1/f1"}}},
      {"a dismissed pair",
       [](Fixture& f) {
         f.stage.dismissed.insert(AlignId::file(f.file("d1/e0/f0")));
         ++f.stage.dismissed_generation;
       },
       {{"top"}},
       {{"d1/e0/f0", "d1/e0/f1"}}},
      {"rooted below the top: pairs inside and outside",
       [](Fixture& f) { f.stage.set_root(f.folder("d1/"), std::nullopt); },
       {{"d1/e0/f2"}},
       {{"d0/e0/f0", "d1/e2/f1", "d1/e0/f0", "top"}}},
      {"one child of the root alone",
       [](Fixture& f) { f.stage.set_root(std::nullopt, AlignId::folder(f.folder("d1/"))); },
       {{"d1/e0/f2"}},
       {{"d0/e0/f0", "d1/e1/f1"}}},
      {"sorted descending, files first",
       [](Fixture& f) { f.in.sort = {false, true, true, sort::SortGrouping::FilesFirst, sort::SortKey::Name}; },
       {{"d1/e1/f2"}},
       {{"d1/e1/f0", "d1/e1/f4", "top", "d2/e0/f0", "d0/e2/f2"}}},
      {"sorted by size, folders and files together",
       [](Fixture& f) { f.in.sort = {true, true, true, sort::SortGrouping::Interleaved, sort::SortKey::Size}; },
       {{"d1/e1/f2"}},
       {{"d1/e1/f0", "top", "d0/e2/f2", "d2/e2/gone"}}},
      {"an open pair among them",
       [](Fixture& f) { f.stage.toggle_expanded(f.file("d1/e1/f1")); },
       {{"d0/e0/f0"}},
       {{"d1/e1/f2", "d1/e2/f2"}}},
      {"scaled headers", [](Fixture& f) { f.stage.header_scale = 1.25f; }, {{"d0/e0/f0"}}, {{"d2/e1/f2", "top"}}},
  };
  NaturalRowMetrics metrics;
  metrics.width = 60;  // the deeper names wrap
  metrics.indent = 8;
  metrics.measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
  metrics.measure_budget = 1 << 20;
  metrics.char_width = 1;
  metrics.line_height = 1;
  for (const GrowCase& c : cases) {
    run_growth(c, std::nullopt);
    run_growth(c, metrics);
  }
}

// The user collapsing a folder shown in the narrowing hides what grows under
// it; new folders on the way to a hit are opened.
TEST(StageSplice, GrowthUnderACollapsedFolderStaysHidden) {
  const Session session = found_session();
  Fixture f(session, {});
  auto hits = std::make_shared<FileHits>();
  f.stage.set_file_hits(hits, f.s);
  const auto grow = [&](std::vector<const char*> paths) {
    std::vector<FileAlignId> entered;
    for (const char* path : paths) {
      hits->try_emplace(f.file(path));
      entered.push_back(f.file(path));
    }
    f.stage.file_hits_grew(entered, f.s);
  };
  grow({"d0/e0/f0"});
  f.stage.collapsed.insert(f.folder("d1/e2/"));  // not shown yet: opened when a hit comes
  f.stage.sync_roll(f.in);
  f.stage.collapsed.insert(f.folder("d0/"));
  ++f.stage.collapse_generation;
  f.stage.sync_roll(f.in);
  const uint64_t spliced = f.stage.spliced;
  grow({"d0/e1/f1", "d1/e2/f2"});
  f.stage.sync_roll(f.in);
  EXPECT_EQ(f.stage.spliced, spliced + 1);
  EXPECT_FALSE(f.stage.roll_index().find(AlignId::file(f.file("d0/e1/f1"))).has_value());
  EXPECT_TRUE(f.stage.roll_index().find(AlignId::file(f.file("d1/e2/f2"))).has_value());
  EXPECT_FALSE(f.stage.collapsed.contains(f.folder("d1/e2/")));
  expect_as_walked(f.stage, f.in, f.s, "collapsed");
}

// Growth mixed with other changes before the frame walks; the rows are
// still right.
TEST(StageSplice, GrowthWithAnotherChangeWalks) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
  };
  const std::vector<Case> cases = {
      {"a pair opened", [](Fixture& f) { f.stage.toggle_expanded(f.file("d1/e1/f1")); }},
      {"a folder collapsed",
       [](Fixture& f) {
         f.stage.collapsed.insert(f.folder("d0/e0/"));
         ++f.stage.collapse_generation;
       }},
      {"the narrowing switched off and on",
       [](Fixture& f) {
         f.stage.set_narrowing(false, f.s);
         f.stage.set_narrowing(true, f.s);
       }},
      {"a new snapshot", [](Fixture& f) { f.in.snapshot_revision = 7; }},
  };
  for (const Case& c : cases) {
    const Session session = found_session();
    Fixture f(session, {});
    auto hits = std::make_shared<FileHits>();
    f.stage.set_file_hits(hits, f.s);
    const auto grow = [&](const char* path) {
      hits->try_emplace(f.file(path));
      f.stage.file_hits_grew(std::vector<FileAlignId>{f.file(path)}, f.s);
    };
    grow("d0/e0/f0");
    f.stage.sync_roll(f.in);
    const uint64_t spliced = f.stage.spliced;
    grow("d1/e0/f0");
    c.change(f);
    grow("d2/e0/f0");
    f.stage.sync_roll(f.in);
    EXPECT_EQ(f.stage.spliced, spliced) << c.name;
    expect_as_walked(f.stage, f.in, f.s, c.name);
  }
}

}  // namespace splice
}  // namespace
}  // namespace quibra::view::stage
