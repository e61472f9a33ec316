/*
 * Exercises selecting, painting, comparing, settling and revealing on a small history built by
 * hand. `History` fills a RepositoryPanel's rows and commit index directly, so no repository is
 * read and row numbers are known in advance. Most tests replay clicks through select() and then
 * check what the panel derives from them. Expected row numbers and paint lists depend on the
 * status given to `History`, since it decides how many working-copy rows stand above the commits.
 */
#include "view/repo_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/repo_panel.h"

namespace quibra::view::repo::repo_selection_test {

namespace cr = core::repo;

// Only the low byte of `n` is kept, so ids differ for values up to 255. It lands in the first
// byte, which makes the short hashes differ as well.
ObjectId sel_id(uint32_t n) {
  ObjectId id{};
  id[0] = static_cast<uint8_t>(n);
  id[19] = 0x5e;
  return id;
}

// All three targets name worktree 0, the only one `History` registers; a higher index stands for a
// worktree that is gone.
const RowId kUnstaged{RowId::Unstaged{0}};
const RowId kStaged{RowId::Staged{0}};
const RowId kWorktree{RowId::Worktree{0}};
RowId commit(uint32_t n) { return {RowId::Commit{sel_id(n)}}; }

cr::WorktreeStatus status(uint32_t modified, uint32_t staged) {
  cr::WorktreeStatus s;
  s.modified = modified;
  s.staged = staged;
  return s;
}

// A history laid out by hand, newest first: the working-copy rows of
// worktree 0 (when its status has them), then commits 3 (HEAD), 2 and the
// root 1, each the parent of the one above.
struct History {
  RepositoryPanel panel{"/r"};

  explicit History(cr::WorktreeStatus wc = {}) {
    cr::Worktree w;
    w.path = "/r";
    w.head.value = cr::HeadState::OnBranch{"main"};
    w.head_id = sel_id(3);
    w.is_main = true;
    cr::RefSnapshot refs;
    refs.branches = {{"main", sel_id(3), {}, false}};
    panel.set_refs(refs, {w});
    // The path matches the one given to the worktree above, which ties the status to worktree 0.
    panel.set_status("/r", wc);
    // With status(1, 1) the unstaged row is 0, the staged row 1, and commits 3, 2 and 1 take rows
    // 2 to 4. With an empty status commit 3 is row 0.
    if (wc.modified != 0) add({RowKind::WorkingCopy{wc, 0, true}}, kUnstaged);
    if (wc.staged != 0) add({RowKind::WorkingCopy{wc, 0, false}}, kStaged);
    for (uint32_t n = 3; n >= 1; --n) {
      cr::CommitInfo c;
      c.id = sel_id(n);
      // Commit 1 gets no parents, which makes it the root.
      if (n > 1) c.parents = {sel_id(n - 1)};
      add({c}, commit(n));
    }
  }
  void add(RowKind kind, RowId id) {
    // The count is read before the push, so a commit is indexed by the number of commits ahead of
    // it. Working-copy rows get no entry here.
    if (std::holds_alternative<RowId::Commit>(id.value)) panel.commit_index[id] = panel.rows.commit_count();
    panel.rows.push_back({{}, {}, std::move(kind)});
  }
  // The paint of every row, top down.
  std::vector<int> paints() const {
    // Widening each paint value to int lets the result compare directly with the lists in the
    // cases.
    std::vector<int> out;
    for (const HistoryRow& row : panel.rows) out.push_back(panel.paint(row));
    return out;
  }
};

// Each expected list has one value per row, so its length follows the status: three commits plus
// up to two working-copy rows. For the whole worktree under status(1, 1) the list is 1, 1, 2, 0,
// 0: both working-copy rows are covered and commit 3, as HEAD, is the older side.
TEST(RepoSelection, SelectionsPaintTheirRowAndTheOlderSide) {
  struct Case {
    const char* what;
    cr::WorktreeStatus wc;
    std::vector<std::pair<RowId, bool>> clicks;  // target, extend
    std::vector<int> paints;
  } cases[] = {
      {"a commit and its first parent", {}, {{commit(3), false}}, {1, 2, 0}},
      {"a root commit has no older row", {}, {{commit(1), false}}, {0, 0, 1}},
      {"unstaged over staged changes", status(1, 1), {{kUnstaged, false}}, {1, 2, 0, 0, 0}},
      {"unstaged without staged changes", status(1, 0), {{kUnstaged, false}}, {1, 2, 0, 0}},
      {"staged against HEAD", status(1, 1), {{kStaged, false}}, {0, 1, 2, 0, 0}},
      {"the whole worktree", status(1, 1), {{kWorktree, false}}, {1, 1, 2, 0, 0}},
      {"staged then unstaged", status(1, 1), {{kStaged, false}, {kUnstaged, true}}, {1, 1, 2, 0, 0}},
      {"two commits, lower first", {}, {{commit(1), false}, {commit(3), true}}, {1, 0, 2}},
      {"two commits, upper first", {}, {{commit(3), false}, {commit(1), true}}, {1, 0, 2}},
      {"a commit and the unstaged row", status(1, 0), {{kUnstaged, false}, {commit(2), true}}, {1, 0, 2, 0}},
      {"extending onto the selection itself", {}, {{commit(2), false}, {commit(2), true}}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    // Every case needs a fresh panel, because a selection left by the previous one would change
    // what an extending click does.
    History h(c.wc);
    for (const auto& [target, extend] : c.clicks) h.panel.select(target, extend);
    EXPECT_EQ(h.paints(), c.paints) << c.what;
  }
}

TEST(RepoSelection, ComparisonsOfOneTargetOrAPair) {
  const std::string s3 = cr::short_hash(sel_id(3)), s1 = cr::short_hash(sel_id(1));
  // Commit 3 is the tip of `main`, so a pair labels it by the branch name, while selected alone it
  // is labelled by its short hash.
  const CompareSide head{CompareSide::Commit{sel_id(3)}};
  const CompareSide index{CompareSide::Index{"/r"}};
  const CompareSide files{CompareSide::WorkingCopy{"/r"}};
  struct Case {
    const char* what;
    std::vector<std::pair<RowId, bool>> clicks;
    std::optional<Comparison> comparison;
  } cases[] = {
      {"nothing", {}, std::nullopt},
      {"a commit", {{commit(3), false}}, Comparison{s3 + "^", s3, {CompareSide::Commit{sel_id(2)}}, head}},
      {"a root commit", {{commit(1), false}}, Comparison{s1 + "^", s1, {CompareSide::Empty{}}, {CompareSide::Commit{sel_id(1)}}}},
      {"a commit without a row", {{commit(9), false}}, std::nullopt},
      {"staged", {{kStaged, false}}, Comparison{"HEAD", "index", head, index}},
      {"unstaged", {{kUnstaged, false}}, Comparison{"index", "working copy", index, files}},
      {"the worktree", {{kWorktree, false}}, Comparison{"HEAD", "working copy", head, files}},
      {"staged and unstaged", {{kStaged, false}, {kUnstaged, true}}, Comparison{"HEAD", "working copy", head, files}},
      {"two commits either way", {{commit(3), false}, {commit(1), true}},
       Comparison{s1, "main", {CompareSide::Commit{sel_id(1)}}, head}},
      {"a commit and the staged row", {{kStaged, false}, {commit(2), true}},
       Comparison{cr::short_hash(sel_id(2)), "index", {CompareSide::Commit{sel_id(2)}}, index}},
      {"a worktree gone", {{RowId{RowId::Unstaged{4}}, false}}, std::nullopt},
      {"a pair with a worktree gone", {{commit(2), false}, {RowId{RowId::Staged{4}}, true}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both working-copy rows exist in every case. Commit 9 has no row, and worktree 4 is beyond
    // the single registered one.
    History h(status(1, 1));
    for (const auto& [target, extend] : c.clicks) h.panel.select(target, extend);
    EXPECT_EQ(h.panel.comparison(), c.comparison) << c.what;
  }
}

TEST(RepoSelection, StaleTargetsSettleWhenRowsGoAndTheWalkEnds) {
  // Unstaged changes gone: the selection moves to the staged row while it
  // has changes, else to the worktree.
  for (bool staged_left : {true, false}) {
    History h(status(1, 1));
    h.panel.select(kUnstaged, false);
    // Replacing the status is enough for the unstaged target to count as gone; the test does not
    // lay the rows out again.
    h.panel.set_status("/r", status(0, staged_left ? 1 : 0));
    h.panel.revalidate_selection();
    EXPECT_EQ(h.panel.selection, staged_left ? kStaged : kWorktree);
  }
  // Both sides settling on one target leave a single selection.
  {
    History h(status(1, 1));
    h.panel.select(kWorktree, false);
    h.panel.select(kStaged, true);
    // Neither staged nor unstaged changes remain, so the staged target falls back to the worktree,
    // which is already the selection.
    h.panel.set_status("/r", status(0, 0));
    h.panel.revalidate_selection();
    EXPECT_EQ(h.panel.selection, kWorktree);
    EXPECT_EQ(h.panel.second, std::nullopt);
  }
  // A commit the walk has not produced stays selected until the walk ends.
  {
    History h;
    h.panel.select(commit(9), false);
    // The walk has not ended yet, so this call returns before the step that drops unknown commits;
    // the second call below reaches it.
    h.panel.revalidate_selection();
    EXPECT_EQ(h.panel.selection, commit(9));
    h.panel.walk_done = true;
    h.panel.revalidate_selection();
    EXPECT_EQ(h.panel.selection, std::nullopt);
  }
  {
    History h;
    h.panel.select(commit(2), false);
    h.panel.select(commit(9), true);
    h.panel.walk_done = true;
    h.panel.revalidate_selection();
    // Only the second target is unknown here, so the anchor survives.
    EXPECT_EQ(h.panel.selection, commit(2));
    EXPECT_EQ(h.panel.second, std::nullopt);
  }
}

TEST(RepoSelection, RevealAndImplicitOlderSides) {
  // The worktree has no row of its own and reveals row 0, the unstaged one. Commit 2 is at row 3,
  // after two working-copy rows and commit 3.
  History h(status(1, 1));
  const std::pair<RowId, std::optional<size_t>> reveal[] = {
      {kWorktree, 0}, {kStaged, 1}, {commit(2), 3}, {commit(9), std::nullopt}, {RowId{RowId::Worktree{3}}, std::nullopt},
  };
  for (const auto& [target, row] : reveal) EXPECT_EQ(h.panel.reveal_row(target), row) << target.value.index();
  History clean;
  EXPECT_EQ(clean.panel.reveal_row(kWorktree), 0u) << "no working-copy rows: the HEAD commit";
  EXPECT_EQ(clean.panel.reveal_row(kUnstaged), 0u);

  const std::pair<RowId, std::optional<RowId>> older[] = {
      {kUnstaged, kStaged}, {kStaged, commit(3)}, {kWorktree, commit(3)}, {commit(3), commit(2)},
      {commit(1), std::nullopt}, {commit(9), std::nullopt}, {RowId{RowId::Staged{3}}, std::nullopt},
  };
  for (const auto& [target, side] : older) EXPECT_EQ(h.panel.implicit_older(target), side) << target.value.index();
  // With no staged changes the unstaged target is compared against HEAD, not the index.
  EXPECT_EQ(clean.panel.implicit_older(kUnstaged), commit(3));
}

TEST(RepoSelection, RefRowsPaintThroughTheirTargets) {
  History h;
  h.panel.select(commit(3), false);
  // paint_ref() cannot return -1, so a kind of row missing from `ref_rows` fails the checks below
  // instead of passing unnoticed.
  int branch = -1, header = -1;
  for (const RefRow& row : h.panel.ref_rows) {
    if (std::holds_alternative<RefRow::Branch>(row.value)) branch = h.panel.paint_ref(row);
    if (std::holds_alternative<RefRow::Header>(row.value)) header = h.panel.paint_ref(row);
  }
  EXPECT_EQ(branch, 1);
  EXPECT_EQ(header, 0);
}

}  // namespace quibra::view::repo::repo_selection_test
