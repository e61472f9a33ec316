// A snapshot that changed only file facts keeps the tab's rows instead of
// projecting them anew. Every case checks the rows it ends with against a
// stage that projects the new snapshot from scratch.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/compare/test_session.h"
#include "ui/compare_tabs/state.h"
#include "view/measure.h"
#include "view/test_roll.h"

namespace quibra::ui {
namespace {

using core::align::SessionStatuses;
using core::model::Align;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::Session;
using core::testing::SessionBuilder;
using view::stage::AlignedStage;
using view::stage::StageInputs;
using view::testing::file_at;

// d/ holds a, b and c, different on the two sides; s1 and s2 at the top are
// identical (a run of matching items); lone is only on the left.
struct Shape {
  bool extra = false;        // d/n as well
  bool without_c = false;    // no d/c
  bool b_renamed = false;    // d/b has a name long enough to wrap, in the same place
};

Session session_of(const Shape& shape) {
  SessionBuilder b;
  const std::string b_name = shape.b_renamed ? "d/b" + std::string(120, 'x') : "d/b";
  for (int side = 0; side < 2; ++side) {
    b.file(side, "d/a", side == 0 ? 1 : 7);
    b.file(side, b_name, side == 0 ? 2 : 8);
    if (!shape.without_c) b.file(side, "d/c", side == 0 ? 3 : 9);
    if (shape.extra) b.file(side, "d/n", side == 0 ? 4 : 10);
    b.file(side, "s1", 5);
    b.file(side, "s2", 5);
  }
  b.file(0, "lone", 6);
  return b.build();
}

view::roll::NaturalRowMetrics metrics() {
  view::roll::NaturalRowMetrics m;
  m.width = 400;
  m.measure = std::make_shared<view::measure::MonospaceMeasure>(7.0f, 4);
  m.measure_budget = 1'000'000;
  m.line_height = 18;
  m.left_inset = 4;
  m.char_width = 7;
  return m;
}

struct Snapshot {
  std::shared_ptr<Session> session;
  std::shared_ptr<SessionStatuses> statuses;
};

// The session's statuses and the roll the coordinator would publish with it.
Snapshot publish(Session s) {
  Snapshot out{std::make_shared<Session>(std::move(s)), nullptr};
  out.statuses = std::make_shared<SessionStatuses>(core::align::compute_statuses_with_overrides(*out.session, {}));
  out.session->roll = view::testing::build_roll(*out.session, *out.statuses);
  return out;
}

core::model::FileStat& left_file(Session& s, std::string_view path) {
  return s.sides[0].files.mut(s.file_align(file_at(s, path)).sides[0]->index());
}

struct Case {
  const char* name;
  bool taken_over;
  // The new snapshot, made from the old session (a copy sharing its chunks).
  std::function<Session(const Session&)> next;
  std::function<void(AlignedStage&, const Session&)> options = {};
  view::sort::SortKey sort = view::sort::SortKey::Name;
  std::set<FileAlignId> (*dirty)(const Session&) = nullptr;
};

Session with_facts(const Session& old, std::string_view path, uint64_t size, int64_t secs) {
  Session s = old;
  core::model::FileStat& f = left_file(s, path);
  f.size = size;
  f.modified = core::model::Timestamp{secs, 0};
  return s;
}

void expect_rows_of_fresh_stage(const AlignedStage& stage, const StageInputs& in, const std::string& what) {
  AlignedStage fresh = stage;
  fresh.built.reset();
  fresh.sync_roll(in);
  std::vector<Align> got, want;
  for (const Align& row : stage.projected_roll()) got.push_back(row);
  for (const Align& row : fresh.projected_roll()) want.push_back(row);
  EXPECT_EQ(got, want) << what;
  EXPECT_EQ(stage.widest, fresh.widest) << what;
  EXPECT_EQ(stage.runs, fresh.runs) << what;
  EXPECT_EQ(stage.hidden_counts, fresh.hidden_counts) << what;
  const Session& s = *in.session;
  for (uint32_t i = 0; i < s.file_aligns.size(); ++i)
    EXPECT_EQ(stage.roll_index().find(AlignId::file(FileAlignId(i))),
              fresh.roll_index().find(AlignId::file(FileAlignId(i))))
        << what;
}

TEST(SnapshotRows, OnlyFileFactsKeepTheRowsAndAnythingElseProjectsThemAnew) {
  const auto same_shape_grown = [](const Session& old, Shape shape) {
    (void)old;
    return session_of(shape);
  };
  const std::vector<Case> cases = {
      {"sizes and times of pairs that stay different", true,
       [](const Session& old) { return with_facts(with_facts(old, "d/a", 11, 50), "d/c", 3, 90); }},
      {"the same session rebuilt, nothing shared", true,
       [](const Session&) { return session_of({}); }},
      {"an identical pair turns different", false, [](const Session& old) { return with_facts(old, "s1", 99, 0); }},
      {"a size under a sort by size", false, [](const Session& old) { return with_facts(old, "d/a", 30, 0); }, {},
       view::sort::SortKey::Size},
      {"a time under a sort by time", false, [](const Session& old) { return with_facts(old, "d/a", 1, 500); }, {},
       view::sort::SortKey::Modified},
      {"a new file", false, [&](const Session& old) { return same_shape_grown(old, {.extra = true}); }},
      {"a removed file", false, [&](const Session& old) { return same_shape_grown(old, {.without_c = true}); }},
      {"a renamed file", false, [&](const Session& old) { return same_shape_grown(old, {.b_renamed = true}); }},
      {"a size shown in details", false, [](const Session& old) { return with_facts(old, "d/a", 2'000'000, 0); },
       [](AlignedStage& stage, const Session& s) { stage.toggle_details(AlignId::file(file_at(s, "d/a"))); }},
      {"a pair with unsaved edits", false, [](const Session& old) { return with_facts(old, "d/a", 11, 0); }, {},
       view::sort::SortKey::Name, [](const Session& s) { return std::set<FileAlignId>{file_at(s, "d/b")}; }},
  };
  const view::roll::NaturalRowMetrics m = metrics();
  for (const Case& c : cases) {
    ProjectionBasis basis;
    AlignedStage stage;
    Snapshot old = publish(session_of({}));
    if (c.options) c.options(stage, *old.session);
    const auto inputs = [&](const Snapshot& snap, const std::set<FileAlignId>& dirty) {
      StageInputs in;
      in.roll = snap.session->roll;
      in.session = snap.session.get();
      in.statuses = snap.statuses.get();
      in.sort.key = c.sort;
      in.snapshot_revision = basis.revision_for(snap.session, snap.statuses, dirty);
      in.shape_revision = basis.shape;
      in.metrics = m;
      return in;
    };
    stage.sync_roll(inputs(old, {}));
    const uint64_t projections = stage.projections, taken = stage.taken_over;

    Snapshot now = publish(c.next(*old.session));
    const std::set<FileAlignId> dirty = c.dirty ? c.dirty(*now.session) : std::set<FileAlignId>{};
    const StageInputs in = inputs(now, dirty);
    old = {};  // the old snapshot is gone, as after a publication
    stage.sync_roll(in);
    EXPECT_EQ(stage.taken_over - taken, c.taken_over ? 1u : 0u) << c.name;
    EXPECT_EQ(stage.projections - projections, c.taken_over ? 0u : 1u) << c.name;
    expect_rows_of_fresh_stage(stage, in, c.name);

    // The rows go on from the new session: opening a pair is spliced in.
    const uint64_t spliced = stage.spliced;
    stage.toggle_expanded(file_at(*now.session, "d/a"));
    stage.sync_roll(in);
    EXPECT_EQ(stage.spliced, spliced + 1) << c.name;
    expect_rows_of_fresh_stage(stage, in, std::string(c.name) + ", a pair opened after");
  }
}

// A run of snapshots that each change only facts keeps the first one's shape;
// a change of shape starts a new run, and the next facts-only snapshot is
// measured against that one.
TEST(SnapshotRows, TheShapeRevisionFollowsRunsOfFactsOnlySnapshots) {
  ProjectionBasis basis;
  Snapshot a = publish(session_of({}));
  const uint64_t first = basis.revision_for(a.session, a.statuses, {});
  EXPECT_EQ(basis.shape, first);
  EXPECT_EQ(basis.revision_for(a.session, a.statuses, {}), first) << "nothing changed";

  Snapshot b = publish(with_facts(*a.session, "d/a", 40, 1));
  EXPECT_NE(basis.revision_for(b.session, b.statuses, {}), first);
  EXPECT_EQ(basis.shape, first);
  Snapshot c = publish(with_facts(*b.session, "d/b", 41, 2));
  basis.revision_for(c.session, c.statuses, {});
  EXPECT_EQ(basis.shape, first);

  Snapshot grown = publish(session_of({.extra = true}));
  const uint64_t changed = basis.revision_for(grown.session, grown.statuses, {});
  EXPECT_EQ(basis.shape, changed);
  Snapshot later = publish(with_facts(*grown.session, "d/n", 12, 3));
  basis.revision_for(later.session, later.statuses, {});
  EXPECT_EQ(basis.shape, changed);

  // Another set of unsaved pairs is a change of shape.
  const uint64_t dirty = basis.revision_for(later.session, later.statuses, {file_at(*later.session, "d/a")});
  EXPECT_EQ(basis.shape, dirty);
}

}  // namespace
}  // namespace quibra::ui
