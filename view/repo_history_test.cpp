/*
 * Drives a RepositoryPanel with hand-built refs, worktree statuses and walk batches, then checks
 * the lanes, chips, positions and find hits of the rows it lays out. Each test calls set_refs
 * before it hands over commits, and passes the panel's current generation with them, because a
 * batch of another generation is dropped. Small builders turn a commit number into an id and a
 * summary, so one number names the commit in refs, parents, find queries and expected positions.
 * The last test sends the same random events to two panels, one updated in place and one laid out
 * again after every status, and requires equal results.
 */
#include "view/repo_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/hash.h"
#include "view/repo_panel.h"

namespace quibra::view::repo::repo_history_test {

namespace cr = core::repo;

// Only the low byte of `n` is kept, so ids are distinct for 0 to 255 and hid(256) would equal
// hid(0). The fixed first byte keeps hid(0) apart from a default ObjectId.
ObjectId hid(uint32_t n) {
  ObjectId id{};
  id[0] = 0xee;
  id[1] = static_cast<uint8_t>(n);
  return id;
}

// Parents keep the order given, so the first number is the first parent, and no parents makes a
// root. Find queries in the tests match the summary, "c3" for 3.
cr::CommitInfo commit(uint32_t n, std::vector<uint32_t> parents = {}) {
  cr::CommitInfo c;
  c.id = hid(n);
  for (uint32_t p : parents) c.parents.push_back(hid(p));
  c.summary = fmt::format("c{}", n);
  return c;
}

// A batch ends the walk unless `done` is passed as false, so a test that sends more commits later
// has to say so.
cr::WalkBatch batch(std::vector<cr::CommitInfo> commits, bool done = true) {
  cr::WalkBatch b;
  b.commits = std::move(commits);
  b.done = done;
  return b;
}

cr::Branch local(std::string name, uint32_t tip) { return {std::move(name), hid(tip), {}, false}; }

// The path is the key that set_status is called with, and working-copy rows appear only above the
// commit that `head` names.
cr::Worktree main_worktree(uint32_t head) {
  cr::Worktree w;
  w.path = "/r";
  w.name = "r";
  w.head.value = cr::HeadState::OnBranch{"main"};
  w.head_id = hid(head);
  w.is_main = true;
  return w;
}

// Searches for a name whose hash picks the wanted slot, so that a slot clash can be set up on
// purpose. `slot_wanted` must be below 6, since a remainder of 6 never reaches it and the loop
// would not end.
std::string first_named(size_t slot_wanted) {
  for (int i = 0;; ++i) {
    std::string name = fmt::format("topic-{}", i);
    if (base::fnv1a_64(name) % 6 == slot_wanted) return name;
  }
}

using Marks = std::vector<LaneMark>;

TEST(RepoHistory, ALinearMainLineKeepsPositionZeroAndSlotOne) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {local("main", 3)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  // The width is 1, not 0, before any row exists.
  EXPECT_EQ(p.lane_width(), 1u) << "an empty history";
  p.apply_batch(p.generation, batch({commit(3, {2}), commit(2, {1}), commit(1)}));
  ASSERT_EQ(p.rows.size(), 3u);
  for (const HistoryRow& row : p.rows) {
    EXPECT_EQ(row.lanes.lane, 0u);
    EXPECT_EQ(row.lanes.slot, 1);
  }
  EXPECT_TRUE(p.rows[0].lanes.starts);
  EXPECT_TRUE(p.rows[0].lanes.enter.empty());
  EXPECT_EQ(p.rows[1].lanes.enter, (Marks{{0, 1}}));
  EXPECT_EQ(p.rows[0].lanes.lanes, 1u);
  // `lanes` counts what is still open below the row: 1 after commits 3 and 2, then 0 because
  // commit 1 has no parent to wait for.
  EXPECT_EQ(p.rows[2].lanes.lanes, 0u) << "the root ends its lane";
  EXPECT_EQ(p.lane_width(), 1u);
  EXPECT_EQ(p.loaded, 3u);
  EXPECT_TRUE(p.walk_done);
  EXPECT_EQ(p.name_slots.at("main"), 1);
  EXPECT_EQ(p.row_index(RowId{RowId::Commit{hid(2)}}), 1u);
  EXPECT_EQ(p.rows[0].subject(), "c3");
  EXPECT_EQ(p.footer(), "3 commits");
}

TEST(RepoHistory, RowsLaidOutTakeTheChipsOfNewRefs) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {local("main", 2), local("merged", 2), local("old", 1)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {main_worktree(2)});
  p.apply_batch(p.generation, batch({commit(2, {1}), commit(1)}));
  ASSERT_EQ(p.rows.size(), 2u);
  const auto names = [&](size_t row) {
    std::vector<std::string> out;
    for (const Chip& c : p.rows[row].chips) out.push_back(c.text());
    return out;
  };
  EXPECT_EQ(names(0), (std::vector<std::string>{"main", "merged"}));
  // "merged" deleted: the walk's tips stay the same, so no walk restarts.
  refs.branches = {local("main", 2), local("old", 1)};
  // No batch follows this call, so the chips checked below must have been replaced by set_refs
  // itself on the rows already there.
  EXPECT_FALSE(p.set_refs(refs, {main_worktree(2)}));
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(names(0), (std::vector<std::string>{"main"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"old"}));
}

TEST(RepoHistory, ABranchBeforeTheMainTipTakesTheNextLaneOffSlotOne) {
  // The name's hash picks slot 1, the main line's, so the branch is forced to take another slot.
  const std::string one = first_named(1);
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {local("main", 2), local(one, 5)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  p.apply_batch(p.generation, batch({commit(5, {2}), commit(2, {1}), commit(1)}));
  const auto& f = p.rows[0].lanes;
  // Position 0 is already reserved for the main line, although its tip comes one row later.
  EXPECT_EQ(f.lane, 1u);
  EXPECT_EQ(f.slot, 2) << "the main line's slot is never taken";
  EXPECT_TRUE(f.pass.empty()) << "the reserved lane draws nothing";
  const auto& m = p.rows[1].lanes;
  EXPECT_EQ(m.lane, 0u);
  EXPECT_EQ(m.slot, 1);
  EXPECT_TRUE(m.starts);
  EXPECT_EQ(m.enter, (Marks{{1, 2}})) << "the branch joins the main line";
  EXPECT_EQ(m.lanes, 1u);
}

TEST(RepoHistory, WithoutAMainLineNothingIsReserved) {
  const std::string one = first_named(1);
  cr::RefSnapshot refs;
  refs.branches = {local(one, 2)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  // With no main branch named in the refs, set_refs leaves the lane list empty instead of
  // reserving position 0.
  EXPECT_TRUE(p.lanes.lanes.empty());
  p.apply_batch(p.generation, batch({commit(2, {1}), commit(1)}));
  EXPECT_EQ(p.rows[0].lanes.lane, 0u);
  EXPECT_EQ(p.rows[0].lanes.slot, 1) << "slot 1 is free without a main line";
  // A branch tip with nothing above it does not set `starts`, while the main line's tip does in
  // the test above.
  EXPECT_FALSE(p.rows[0].lanes.starts);
}

TEST(RepoHistory, MergesForksAndRoots) {
  // 9 tips branch x over 1; 8 merges 7 and 1; 7 over 1; 6 is a root of its
  // own between them; 1 is where everything ends.
  cr::RefSnapshot refs;
  refs.branches = {local("m", 8), local("x", 9), local("y", 6)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  // 9 takes position 0 and waits for 1. 8 takes position 1 and passes it on to 7, its first
  // parent. 6 needs a new position, 2, and frees it at once. 7 keeps position 1 and now waits for
  // 1 as well.
  p.apply_batch(p.generation,
                batch({commit(9, {1}), commit(8, {7, 1}), commit(6), commit(7, {1}), commit(1)}));
  const auto& x = p.rows[0].lanes;
  const auto& merge = p.rows[1].lanes;
  const auto& root = p.rows[2].lanes;
  const auto& seven = p.rows[3].lanes;
  const auto& base = p.rows[4].lanes;
  EXPECT_EQ(x.lane, 0u);
  EXPECT_EQ(merge.lane, 1u);
  // The order counts in this comparison: the first parent's mark comes first, then the second's.
  EXPECT_EQ(merge.leave, (Marks{{1, merge.slot}, {0, x.slot}})) << "the second parent's lane was open";
  EXPECT_EQ(merge.pass, (Marks{{0, x.slot}})) << "and is drawn through the row";
  EXPECT_EQ(root.lane, 2u);
  EXPECT_EQ(root.leave, Marks{});
  EXPECT_EQ(root.lanes, 2u) << "the root's own lane ends with it";
  EXPECT_EQ(seven.lane, 1u);
  // Both lines end at 1: the lower position is the node, the other joins.
  EXPECT_EQ(base.lane, 0u);
  EXPECT_EQ(base.enter, (Marks{{0, x.slot}, {1, merge.slot}}));
  EXPECT_EQ(base.lanes, 0u);
  // The width matches the largest `lanes` of the rows, which is 2, even though the root's node
  // sits at position 2.
  EXPECT_EQ(p.lane_width(), 2u);
}

TEST(RepoHistory, WorkingCopyRowsStandAboveTheirHead) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {local("main", 3)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {main_worktree(3)});
  cr::WorktreeStatus s;
  s.modified = 2;
  s.staged = 1;
  // The status arrives before any commit, so the panel has to keep it until the HEAD's row is laid
  // out.
  p.set_status("/r", s);
  p.apply_batch(p.generation, batch({commit(3, {2}), commit(2)}));
  ASSERT_EQ(p.rows.size(), 4u);
  EXPECT_EQ(p.rows[0].subject(), "Unstaged changes · 2 modified");
  EXPECT_EQ(p.rows[1].subject(), "Staged changes · 1 file");
  EXPECT_EQ(p.rows[0].chips, std::vector<Chip>{Chip{Chip::Worktree{0}}});
  const auto& u = p.rows[0].lanes;
  const auto& st = p.rows[1].lanes;
  const auto& head = p.rows[2].lanes;
  EXPECT_TRUE(u.working && st.working);
  EXPECT_TRUE(u.enter.empty());
  EXPECT_TRUE(u.starts) << "the main line starts at the topmost row";
  EXPECT_FALSE(head.starts);
  EXPECT_EQ(st.enter, (Marks{{0, 1}}));
  EXPECT_EQ(head.enter, (Marks{{0, 1}}));
  EXPECT_EQ(p.row_index(RowId{RowId::Unstaged{0}}), 0u);
  EXPECT_EQ(p.row_index(RowId{RowId::Commit{hid(3)}}), 2u);
  EXPECT_EQ(p.loaded, 2u) << "working-copy rows are not commits";

  // A status with the same rows changes their texts in place, hits too.
  p.set_find_query({"5 modified", false, false});
  EXPECT_TRUE(p.find.hit_count() == 0);
  // The revision goes up with a relayout, so an equal value later shows that the rows were changed
  // in place.
  const uint64_t revision = p.revision;
  s.modified = 5;
  p.set_status("/r", s);
  EXPECT_EQ(p.revision, revision) << "no relayout";
  EXPECT_EQ(p.rows[0].subject(), "Unstaged changes · 5 modified");
  ASSERT_EQ(p.find.hit_count(), 1u);
  EXPECT_EQ(p.find.hit_row(p.rows, 0), 0u);
  s.modified = 4;
  p.set_status("/r", s);
  EXPECT_TRUE(p.find.hit_count() == 0);

  // One that adds or removes a row changes only that worktree's rows and
  // its HEAD's row, and moves the hits below.
  p.set_find_query({"c2", false, false});
  ASSERT_EQ(p.find.hit_count(), 1u);
  // The rows are unstaged, staged, c3, c2. Dropping the staged row moves c2 from position 3 to 2,
  // and dropping the unstaged one moves it to 1.
  EXPECT_EQ(p.find.hit_row(p.rows, 0), 3u);
  s.staged = 0;
  p.set_status("/r", s);
  EXPECT_EQ(p.revision, revision) << "no relayout";
  EXPECT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.row_index(RowId{RowId::Commit{hid(2)}}), 2u);
  ASSERT_EQ(p.find.hit_count(), 1u);
  EXPECT_EQ(p.find.hit_row(p.rows, 0), 2u);
  EXPECT_TRUE(p.walk_done);
  p.set_status("/r", {});
  EXPECT_EQ(p.rows.size(), 2u);
  // With no working-copy row left, the HEAD is topmost again and must get back the start that the
  // unstaged row had taken over.
  EXPECT_TRUE(p.rows[0].lanes.starts);
  EXPECT_TRUE(p.rows[0].lanes.enter.empty()) << "the HEAD loses its working-copy enter";
  EXPECT_EQ(p.find.hit_row(p.rows, 0), 1u);
}

TEST(RepoHistory, MeetingTheMainLineLaysTheFocusedWalkOutOnce) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {local("feature", 5), local("main", 2)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  ASSERT_TRUE(p.set_filter({"feature", hid(5), false}));
  EXPECT_EQ(p.spec.trunk, hid(2));
  const uint64_t revision = p.revision;

  // The main tip, 2, is not among these commits. The panel learns where the focused branch joins
  // the main line only from `meet`, which arrives with the rows.
  cr::WalkBatch b = batch({commit(5, {4}), commit(4, {1}), commit(1)}, false);
  b.trunk_met = true;
  b.meet = hid(1);
  p.apply_batch(p.generation, b);
  EXPECT_EQ(p.revision, revision + 1) << "one relayout";
  EXPECT_FALSE(p.relayout);
  EXPECT_EQ(p.meet, hid(1));
  EXPECT_TRUE(p.rows[0].lanes.focus);
  // Position 0 goes to the main line even above the meeting point, so the focused branch stands at
  // 1 from its first row.
  EXPECT_EQ(p.rows[0].lanes.lane, 1u);
  EXPECT_EQ(p.rows[2].lanes.lane, 0u) << "the main line starts at the meeting point";
  EXPECT_EQ(p.rows[2].lanes.slot, 1);
  EXPECT_EQ(p.rows[2].lanes.enter, (Marks{{1, p.rows[0].lanes.slot}}));

  // The same meeting point again, or the main tip itself, changes nothing.
  b = batch({}, false);
  b.trunk_met = true;
  b.meet = hid(1);
  p.apply_batch(p.generation, b);
  b.meet = hid(2);
  p.apply_batch(p.generation, b);
  EXPECT_EQ(p.revision, revision + 1);
  // A batch of an abandoned walk is dropped.
  p.apply_batch(p.generation - 1, batch({commit(9)}));
  EXPECT_EQ(p.rows.size(), 3u);
  // The stale batch was built with `done` true, so an unfinished walk here shows that its flag was
  // ignored along with its commit.
  EXPECT_FALSE(p.walk_done);
}

TEST(RepoHistory, FindNarrowsTheListToItsHits) {
  cr::RefSnapshot refs;
  refs.branches = {local("main", 4)};
  RepositoryPanel p("/r");
  p.set_refs(refs, {});
  p.apply_batch(p.generation, batch({commit(4, {3}), commit(3, {2}), commit(2, {1}), commit(1)}));
  // The pattern is matched as an alternation: it hits c3 at row 1 and c1 at row 3.
  p.set_find_query({"c3|c1", false, true});
  EXPECT_EQ(p.visible_row(2), 2u) << "the whole list while find does not narrow it";
  EXPECT_EQ(p.visible_row(4), std::nullopt);
  p.find.open = true;
  p.find.narrow = true;
  EXPECT_EQ(p.visible_row(0), 1u);
  EXPECT_EQ(p.visible_row(1), 3u);
  EXPECT_EQ(p.visible_row(2), std::nullopt);
  // display_of is the inverse of visible_row: row 3 is the second hit, so it shows at 1, and row 2
  // has no place in the narrowed list.
  EXPECT_EQ(p.display_of(3), 1u);
  EXPECT_EQ(p.display_of(2), std::nullopt);
  // A new walk forgets the rows and the hits.
  p.restart_walk();
  EXPECT_TRUE(p.rows.empty());
  EXPECT_TRUE(p.find.hit_count() == 0);
}

// The history as the list shows it, for comparing two panels.
struct HistoryShape {
  std::vector<LaneRow> lanes;
  std::vector<std::vector<Chip>> chips;
  std::vector<std::string> subjects;
  std::vector<std::optional<size_t>> positions;  // of every commit and working-copy target
  // Row positions and not keys, so a hit that was kept but not moved with its row makes the shapes
  // differ.
  std::vector<uint32_t> hits;
  size_t width = 0;
  uint32_t scanned = 0;
  bool operator==(const HistoryShape&) const = default;
};

// A commit not yet loaded or a worktree without rows adds an empty position, so the lists of two
// panels line up entry by entry and a target missing from just one of them shows up.
HistoryShape shape_of(const RepositoryPanel& p, size_t commits, size_t worktrees) {
  HistoryShape out;
  for (const HistoryRow& row : p.rows) {
    out.lanes.push_back(row.lanes);
    out.chips.push_back(row.chips);
    out.subjects.push_back(row.subject());
  }
  for (size_t i = 0; i < commits; ++i) out.positions.push_back(p.row_index(RowId{RowId::Commit{hid(static_cast<uint32_t>(i))}}));
  for (size_t w = 0; w < worktrees; ++w) {
    out.positions.push_back(p.row_index(RowId{RowId::Unstaged{w}}));
    out.positions.push_back(p.row_index(RowId{RowId::Staged{w}}));
  }
  for (size_t h = 0; h < p.find.hit_count(); ++h) out.hits.push_back(p.find.hit_row(p.rows, h));
  out.width = p.lane_width();
  out.scanned = p.find.scanned;
  return out;
}

// Newest first; every parent is older than its child, some commits are roots.
std::vector<cr::CommitInfo> random_commits(std::mt19937& rng, uint32_t n) {
  std::vector<cr::CommitInfo> out;
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint32_t> parents;
    // The last commit is always a root. This also keeps the remainders below from dividing by
    // zero, since n - i - 1 is at least 1 inside.
    if (i + 1 < n && rng() % 10 != 0) {
      // The first parent is one of the next three commits at most. With n 30, commit 10 gets 11,
      // 12 or 13, and commit 28 can only get 29.
      parents.push_back(i + 1 + static_cast<uint32_t>(rng() % std::min<uint32_t>(3, n - i - 1)));
      if (rng() % 5 == 0) {
        // The second parent may be any older commit, which gives long lanes that cross many rows.
        // A repeat of the first parent is dropped.
        const uint32_t second = i + 1 + static_cast<uint32_t>(rng() % (n - i - 1));
        if (second != parents[0]) parents.push_back(second);
      }
    }
    out.push_back(commit(i, parents));
  }
  return out;
}

// The counts may also come out as zero by themselves, so a change can add rows, remove them or
// only alter their text.
cr::WorktreeStatus random_status(std::mt19937& rng) {
  cr::WorktreeStatus s;
  if (rng() % 4 == 0) return s;  // clean: its rows go
  s.modified = static_cast<uint32_t>(rng() % 3);
  s.staged = static_cast<uint32_t>(rng() % 3);
  s.untracked = rng() % 5 == 0 ? 1 : 0;
  s.conflicted = rng() % 9 == 0 ? 1 : 0;
  return s;
}

// A status changed in place must leave the history exactly as laying all of
// it out again would: every row's lanes, chips and text, every target's
// position, the lane width and the find hits.
TEST(RepoHistory, InPlaceStatusesEqualARelayout) {
  // Each seed builds its own history. The draws use plain remainders of mt19937, whose sequence
  // the standard fixes, so the seed printed on failure replays the case.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t n = 1 + static_cast<uint32_t>(rng() % 30);
    const auto commits = random_commits(rng, n);
    cr::RefSnapshot refs;
    if (rng() % 3 != 0) {
      refs.main = "main";
      refs.branches.push_back(local("main", static_cast<uint32_t>(rng() % std::min<uint32_t>(n, 4))));
    }
    for (int b = 0; b < 3; ++b) refs.branches.push_back(local(fmt::format("topic-{}", b), static_cast<uint32_t>(rng() % n)));
    std::sort(refs.branches.begin(), refs.branches.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<cr::Worktree> worktrees;
    const size_t wts = 1 + rng() % 4;
    for (size_t w = 0; w < wts; ++w) {
      cr::Worktree t = main_worktree(0);
      t.path = fmt::format("/w{}", w);
      t.name = fmt::format("w{}", w);
      t.is_main = w == 0;
      // Often two on one commit; now and then one the walk never reaches.
      t.head_id = rng() % 8 == 0 ? hid(200) : hid(static_cast<uint32_t>(rng() % std::min<uint32_t>(n, 6)));
      worktrees.push_back(t);
    }

    RepositoryPanel in_place("/w0"), relaid("/w0");
    for (RepositoryPanel* p : {&in_place, &relaid}) {
      p->set_refs(refs, worktrees);
      // The pattern hits commits c1 and c10 to c19 as well as working-copy rows, so status changes
      // make hits appear, vanish and shift.
      p->set_find_query({"c1|modified|staged", false, true});
    }
    // Both panels get the same path and status from one set of draws. Only `relaid` then rebuilds
    // everything, which makes it the reference for the other.
    auto status_event = [&] {
      const std::string path = fmt::format("/w{}", rng() % wts);
      const cr::WorktreeStatus s = random_status(rng);
      in_place.set_status(path, s);
      relaid.set_status(path, s);
      relaid.replace_all();
    };
    size_t at = 0, step = 0;
    while (at < commits.size()) {
      const size_t take = std::min(commits.size() - at, 1 + rng() % 10);
      std::vector<cr::CommitInfo> part(commits.begin() + static_cast<long>(at), commits.begin() + static_cast<long>(at + take));
      // `at` moves on after the slice is copied but before the batches are made, because `at ==
      // commits.size()` below marks the last slice as the end of the walk.
      at += take;
      for (RepositoryPanel* p : {&in_place, &relaid}) p->apply_batch(p->generation, batch(part, at == commits.size()));
      // Up to two statuses fall between batches, while lanes are still open at the bottom and some
      // HEAD commits may not have been reached.
      for (size_t k = rng() % 3; k > 0; --k) {
        status_event();
        ASSERT_EQ(shape_of(in_place, n, wts), shape_of(relaid, n, wts)) << "seed " << seed << " step " << step;
        ++step;
      }
    }
    for (int k = 0; k < 8; ++k) {
      status_event();
      ASSERT_EQ(shape_of(in_place, n, wts), shape_of(relaid, n, wts)) << "seed " << seed << " step " << step;
      ++step;
    }
    // Each row sits where its target says it does.
    for (size_t pos = 0; pos < in_place.rows.size(); ++pos) {
      const HistoryRow& row = in_place.rows[pos];
      // The std::get below runs only when the row is not a commit, so it cannot throw, and `w`
      // stays in scope for the final else.
      std::optional<RowId> id;
      if (auto* c = std::get_if<cr::CommitInfo>(&row.kind.value))
        id = RowId{RowId::Commit{c->id}};
      else if (const auto& w = std::get<RowKind::WorkingCopy>(row.kind.value); w.unstaged)
        id = RowId{RowId::Unstaged{w.worktree}};
      else
        id = RowId{RowId::Staged{w.worktree}};
      ASSERT_EQ(in_place.row_index(*id), pos) << "seed " << seed;
    }
    // The hits kept through the changes are those a fresh search finds, in
    // row order, and the narrowed list maps each to its row and back.
    FindState fresh;
    fresh.set_query(in_place.find.query);
    fresh.scan(in_place.rows, true, false, std::chrono::hours(1));
    // The expected list is built by walking positions upwards, so equality also requires the kept
    // hits to be in ascending order without repeats.
    ASSERT_EQ(shape_of(in_place, n, wts).hits, [&] {
      std::vector<uint32_t> rows;
      for (size_t pos = 0; pos < in_place.rows.size(); ++pos)
        if (fresh.hit_at(in_place.rows, pos)) rows.push_back(static_cast<uint32_t>(pos));
      return rows;
    }()) << "seed " << seed;
    in_place.find.open = in_place.find.narrow = true;
    for (size_t h = 0; h < in_place.find.hit_count(); ++h) {
      const auto row = in_place.visible_row(h);
      ASSERT_TRUE(row) << "seed " << seed;
      ASSERT_EQ(in_place.display_of(*row), h) << "seed " << seed;
    }
  }
}

}  // namespace quibra::view::repo::repo_history_test
