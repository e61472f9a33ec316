/*
 * Checks the plan's lines, the summary, the short texts and the preview of the clean-up dialog.
 * Small builders turn terse rows into a DeleteDialog with nothing ticked; a case then ticks rows
 * by name, path or id and compares the result with literal text. Object ids repeat a single byte,
 * so the leases in a push can be written down in advance. The last test goes further and lets real
 * shells parse the preview lines.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/vfs/test_temp_dir.h"
#include "view/repository_delete.h"

namespace {

namespace rd = quibra::view::repository_delete;
namespace rc = quibra::view::repo_compose;
namespace fs = std::filesystem;
using quibra::core::repo::StashStanding;
using rd::DeleteDialog;
using rd::PlanKind;
using rd::WorktreeState;

// Every byte is n, so the hex form is easy to predict: 0x22 gives forty twos.
rd::ObjectId plan_oid(uint8_t n) {
  rd::ObjectId id{};
  id.fill(n);
  return id;
}

// The defaults describe a merged branch that git deletes with -d. Cases fill the fields by
// position, as in {"a", true, true, false, "origin/a"}, so a new bool between the others would
// silently shift their meaning; add fields at the end.
struct PlanBranch {
  std::string name;
  bool would_delete = true;
  bool merged = true;
  bool landed = false;
  std::optional<std::string> upstream;  // "origin/x"
  bool upstream_gone = false;
  bool upstream_refused = false;
};

// Local tips are 0x11 and upstream tips 0x22, so a test can tell which of them was used.
rd::DeleteBranch plan_branch(const PlanBranch& b) {
  rd::DeleteBranch out;
  out.name = b.name;
  out.git_would_delete = b.would_delete;
  out.merged = b.merged;
  out.tip = plan_oid(0x11);
  if (b.landed) out.standing = rd::LandedStanding{false, quibra::core::repo::LandedHow::Squashed};
  if (b.upstream) {
    out.upstream = rd::UpstreamMark::of(*b.upstream, b.upstream_gone);
    // A gone upstream gets no tip. Without one there is nothing to lease on, so
    // deletable_upstream() returns nothing for it.
    if (!b.upstream_gone) out.upstream_tip = plan_oid(0x22);
  }
  out.upstream_refused = b.upstream_refused;
  out.outside = b.merged || b.landed ? 0 : 2;
  return out;
}

// The name is the last part of the path, and it is what stash messages and acknowledgements show.
// A Changed tree left at 0 changes stands for an unknown count.
rd::DeleteWorktree plan_tree(std::string path, WorktreeState state, uint64_t changes = 0,
                             std::vector<std::string> terminals = {}) {
  rd::DeleteWorktree t;
  t.path = path;
  t.name = fs::path(path).filename().string();
  t.state = state;
  t.changes = changes;
  // The number is read before the entry is added, so terminals are numbered from 1.
  for (std::string& label : terminals) t.terminals.push_back({std::move(label), t.terminals.size() + 1});
  return t;
}

// A row counts as merged exactly when no commits are outside. Its default tip, 0x33, differs from
// the 0x22 of upstreams, which shows whose tip a lease took.
rd::DeleteRemoteBranch plan_remote(std::string remote, std::string name, uint64_t outside = 0, uint8_t tip = 0x33) {
  rd::DeleteRemoteBranch r;
  r.remote = std::move(remote);
  r.name = std::move(name);
  r.outside = outside;
  r.merged = outside == 0;
  r.tip = plan_oid(tip);
  return r;
}

// Position and id are separate on purpose: ticks go by id, drop lines by position. The default
// standing is not Landed, so such a stash counts as lost.
rd::DeleteStash plan_stash(uint64_t index, uint8_t id, StashStanding standing = {}) {
  rd::DeleteStash s;
  s.index = index;
  s.id = plan_oid(id);
  s.standing = standing;
  s.message = "wip";
  return s;
}

// Also filled by position; a case can stop after the last list it needs, which leaves stash_first
// off.
struct PlanRows {
  std::vector<PlanBranch> branches;
  std::vector<rd::DeleteWorktree> trees;
  std::vector<rd::DeleteRemoteBranch> remotes;
  std::vector<rd::DeleteStash> stashes;
  bool stash_first = false;
};

DeleteDialog plan_dialog(const PlanRows& rows) {
  std::vector<rd::DeleteBranch> branches;
  for (const PlanBranch& b : rows.branches) branches.push_back(plan_branch(b));
  DeleteDialog d = DeleteDialog::make(std::move(branches), rows.trees, {}, rows.stash_first)
                       .with_remote_branches(rows.remotes)
                       .with_stashes(rows.stashes);
  // The suggested ticks are not what these cases are about.
  d.select_none();
  return d;
}

// Each line as its kind number, its folder when it has one, and its words.
std::vector<std::string> plan_text(const std::vector<rd::PlanLine>& lines) {
  // The number is the enumerator's value, so reordering PlanKind breaks the expected strings.
  // Words are joined by blanks, so a blank inside a word cannot be seen here; the shell test at
  // the end covers that.
  std::vector<std::string> out;
  for (const rd::PlanLine& l : lines)
    out.push_back(fmt::format("{}{}{}: {}", static_cast<int>(l.kind), l.folder ? " in " + l.folder->string() : "",
                              l.at_prompt ? " at prompt" : "", fmt::join(l.words, " ")));
  return out;
}

// The hex forms of the tips that plan_branch gives upstreams and plan_remote gives its rows.
const std::string kLease22 = "2222222222222222222222222222222222222222";
const std::string kLease33 = "3333333333333333333333333333333333333333";

TEST(CleanupPlan, LinesInPlanOrderWithTheirWords) {
  // make is a function, so each dialog is built inside the loop, under the trace that names its
  // case.
  struct Case {
    const char* what;
    std::function<DeleteDialog()> make;
    std::vector<std::string> lines;
  };
  // Longer than the limit of 100 passed to plan(), so it cannot share a line.
  const std::string long_name(120, 'l');
  const std::vector<Case> cases = {
      {"nothing ticked, also on origin",
       [] {
         // The option is on but the branch is not ticked, so its upstream must not be pushed.
         DeleteDialog d = plan_dialog({{{"a", true, true, false, "origin/a"}}});
         d.set_also_origin(true);
         return d;
       },
       {}},
      {"stashes drop from the highest position, before any worktree line",
       [] {
         // Ids 1, 2 and 3 sit at positions 0, 2 and 5 and are ticked in rising order. The expected
         // 5, 2, 0 therefore comes from the plan's own sorting.
         DeleteDialog d = plan_dialog({{},
                                       {plan_tree("/srv/wt/clean", WorktreeState::Clean)},
                                       {},
                                       {plan_stash(0, 1), plan_stash(2, 2), plan_stash(5, 3)}});
         d.toggle_worktree("/srv/wt/clean");
         for (uint8_t id : {1, 2, 3}) d.toggle_stash(plan_oid(id));
         return d;
       },
       {"0: stash drop 5", "0: stash drop 2", "0: stash drop 0", "1: worktree remove -- /srv/wt/clean"}},
      {"two gone worktrees and a clean one",
       [] {
         // The gone tree is ticked first, yet the clean removal leads: the order comes from the
         // stages, not from the ticks.
         DeleteDialog d =
             plan_dialog({{},
                          {plan_tree("/srv/wt/g1", WorktreeState::Gone), plan_tree("/srv/wt/c", WorktreeState::Clean),
                           plan_tree("/srv/wt/g2", WorktreeState::Gone)}});
         d.toggle_worktree("/srv/wt/g1");
         d.toggle_worktree("/srv/wt/c");
         return d;
       },
       {"1: worktree remove -- /srv/wt/c", "2: worktree prune"}},
      {"stash first on",
       [] {
         // Each tree's stash is followed at once by its own removal, and not all stashes by all
         // removals.
         DeleteDialog d = plan_dialog(
             {{},
              {plan_tree("/srv/wt/A", WorktreeState::Changed, 1), plan_tree("/srv/wt/B", WorktreeState::Changed, 2)},
              {},
              {},
              true});
         d.toggle_worktree("/srv/wt/A");
         d.toggle_worktree("/srv/wt/B");
         return d;
       },
       {"3 in /srv/wt/A: stash push -u -m A, before removal", "1: worktree remove -- /srv/wt/A",
        "3 in /srv/wt/B: stash push -u -m B, before removal", "1: worktree remove -- /srv/wt/B"}},
      {"stash first off",
       [] {
         // The same trees without the last field, so stash_first keeps its default and both
         // removals are forced, with no stash line.
         DeleteDialog d = plan_dialog(
             {{},
              {plan_tree("/srv/wt/A", WorktreeState::Changed, 1), plan_tree("/srv/wt/B", WorktreeState::Changed, 2)}});
         d.toggle_worktree("/srv/wt/A");
         d.toggle_worktree("/srv/wt/B");
         return d;
       },
       {"4: worktree remove --force -- /srv/wt/A", "4: worktree remove --force -- /srv/wt/B"}},
      {"hidden ticked rows are planned; the three branch groups",
       [] {
         // Held is merged but refused by git, lost is neither merged nor landed, plain keeps the
         // defaults and squashed is landed. Held and squashed share a line because both keep their
         // work. The filter hides the rows without unticking them.
         DeleteDialog d = plan_dialog(
             {{{"held", false, true}, {"lost", false, false}, {"plain"}, {"squashed", false, false, true}}});
         for (const char* n : {"held", "lost", "plain", "squashed"}) d.toggle_branch(n);
         d.set_filter("zzz");
         return d;
       },
       {"5: branch -d -- plain", "6: branch -D -- held squashed", "7: branch -D -- lost"}},
      {"a trunk upstream is never pushed, so no origin at all",
       [] {
         // The one upstream is a trunk, so origin_remote() finds no candidate and the plan ends
         // before the push.
         DeleteDialog d = plan_dialog({{{"a", true, true, false, "origin/main"}}});
         d.remote_trunks.emplace("origin", "main");
         d.toggle_branch("a");
         d.set_also_origin(true);
         return d;
       },
       {"5: branch -d -- a"}},
      {"a name ticked as a remote branch and as an upstream is pushed once, leased",
       [] {
         // Here x has two possible leases, 0x33 from its remote row and 0x22 from its upstream.
         // The row's wins, while y has just its upstream's.
         DeleteDialog d = plan_dialog({{{"x", true, true, false, "origin/x"}, {"y", true, true, false, "origin/y"}},
                                       {},
                                       {plan_remote("origin", "x")}});
         d.toggle_branch("x");
         d.toggle_branch("y");
         d.toggle_remote("origin", "x");
         d.set_also_origin(true);
         return d;
       },
       {"5: branch -d -- x y", fmt::format("8 at prompt: push --delete --force-with-lease=refs/heads/x:{} "
                                           "--force-with-lease=refs/heads/y:{} -- origin x y",
                                           kLease33, kLease22)}},
      {"without the option only the ticked remote branches go, to their remote",
       [] {
         // With also_origin off, origin/x is not pushed, and the ticked row sends the push to
         // fork.
         DeleteDialog d = plan_dialog({{{"x", true, true, false, "origin/x"}}, {}, {plan_remote("fork", "f")}});
         d.toggle_branch("x");
         d.toggle_remote("fork", "f");
         return d;
       },
       {"5: branch -d -- x",
        fmt::format("8 at prompt: push --delete --force-with-lease=refs/heads/f:{} -- fork f", kLease33)}},
      {"a refused upstream pushes nothing",
       [] {
         // The last two values are upstream_gone off and upstream_refused on, so the refusal alone
         // blocks the push.
         DeleteDialog d = plan_dialog({{{"x", true, true, false, "origin/x", false, true}}});
         d.toggle_branch("x");
         d.set_also_origin(true);
         return d;
       },
       {"5: branch -d -- x"}},
      {"batches of at most 100 bytes, a long name alone",
       [long_name] {
         // The second line opens at 15 + 2 + 8 = 25 and ends at 52 after three more names. The
         // long name would bring it far past 100, so it opens a line of 138 bytes that is over the
         // limit but still planned.
         std::vector<PlanBranch> rows;
         rows.push_back({"topic-00-abc"});
         for (int i = 1; i < 12; ++i) rows.push_back({fmt::format("topic-{:02}", i)});
         rows.push_back({"z" + long_name});
         DeleteDialog d = plan_dialog({rows});
         for (const PlanBranch& b : rows) d.toggle_branch(b.name);
         return d;
       },
       // "git branch -d -- " and a 12-byte name is 29; seven more names of 8
       // bytes make 92, and an eighth 101, one past the budget.
       {"5: branch -d -- topic-00-abc topic-01 topic-02 topic-03 topic-04 topic-05 topic-06 topic-07",
        "5: branch -d -- topic-08 topic-09 topic-10 topic-11", "5: branch -d -- z" + long_name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan_text(c.make().plan(100)), c.lines);
  }
}

TEST(CleanupPlan, EveryBranchLineStaysWithinTheBudgetByTheEstimate) {
  std::vector<PlanBranch> rows;
  // The longest name has 23 letters and two digits, so with the 17 bytes before it a line needs at
  // most 42. No name breaks the limit on its own, which lets the check below hold for every line.
  // The number at the end keeps names distinct.
  for (int i = 0; i < 60; ++i)
    rows.push_back({std::string(1 + i % 23, static_cast<char>('a' + i % 26)) + std::to_string(i)});
  DeleteDialog d = plan_dialog({rows});
  for (const PlanBranch& b : rows) d.toggle_branch(b.name);
  size_t names = 0;
  for (const rd::PlanLine& l : d.plan(100)) {
    // Spelled out without quoting, as add_batches estimates it, so this is not the length after a
    // shell's quoting.
    std::string typed = "git " + fmt::format("{}", fmt::join(l.words, " "));
    EXPECT_LE(typed.size(), 100u) << typed;
    // Takes off "branch", the flag and "--"; the total then shows that no name was dropped between
    // batches.
    names += l.words.size() - 3;
  }
  EXPECT_EQ(names, rows.size());
}

TEST(CleanupOrigin, MostCommonDeletableUpstreamElseTheTickedRemote) {
  DeleteDialog d = plan_dialog({{{"a", true, true, false, "up/a"},
                                 {"b", true, true, false, "origin/b"},
                                 {"c", true, true, false, "up/c"},
                                 {"d", true, true, false, "origin/d"},
                                 {"g", true, true, false, "origin/g", true}}});
  // Nothing is ticked yet, so even five rows with upstreams give no remote.
  EXPECT_EQ(d.origin_remote(), std::nullopt);
  for (const char* n : {"a", "b", "c", "d", "g"}) d.toggle_branch(n);
  // Two each: the smaller name wins.
  EXPECT_EQ(d.origin_remote(), "origin");
  // With origin/b as a trunk, origin keeps one candidate, d, against two for up.
  d.remote_trunks.emplace("origin", "b");
  EXPECT_EQ(d.origin_remote(), "up");
  EXPECT_FALSE(d.deletable_upstream(d.branches[4]));  // gone
  // The upstream mark stays and just the tip goes, so this tests the tip condition by itself.
  rd::DeleteBranch no_tip = d.branches[0];
  no_tip.upstream_tip.reset();
  EXPECT_FALSE(d.deletable_upstream(no_tip));
  EXPECT_TRUE(d.any_upstream());
  EXPECT_FALSE(plan_dialog({{{"a"}}}).any_upstream());
}

// Each case pins three results together: the level, the exact sentence to acknowledge and whether
// the dialog is ready. Cases at level 2 are not ready because none of them sets acknowledged.
TEST(CleanupSummary, CountsLevelsAndTheAcknowledgement) {
  struct Case {
    const char* what;
    std::function<DeleteDialog()> make;
    uint8_t level;
    std::optional<std::string> acknowledgement;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"nothing ticked", [] { return plan_dialog({{{"a"}}}); }, 0, std::nullopt, false},
      {"only merged branches",
       [] {
         // Git would refuse b, and the plan forces it with -D, but it is landed, so nothing is
         // lost and the level stays 0.
         DeleteDialog d = plan_dialog({{{"a"}, {"b", false, false, true}}});
         d.toggle_branch("a");
         d.toggle_branch("b");
         return d;
       },
       0, std::nullopt, true},
      {"an unmerged branch",
       [] {
         DeleteDialog d = plan_dialog({{{"a", false, false}}});
         d.toggle_branch("a");
         return d;
       },
       1, std::nullopt, true},
      {"dirty worktree stashed first",
       [] {
         // Stashing first keeps the three changes, so there is no clause; the level is 1 because a
         // folder still goes.
         DeleteDialog d = plan_dialog({{}, {plan_tree("/srv/wt1", WorktreeState::Changed, 3)}, {}, {}, true});
         d.toggle_worktree("/srv/wt1");
         return d;
       },
       1, std::nullopt, true},
      {"dirty worktree forced",
       [] {
         // The same tree without the stash: now the changes are lost and must be acknowledged.
         DeleteDialog d = plan_dialog({{}, {plan_tree("/srv/wt1", WorktreeState::Changed, 3)}});
         d.toggle_worktree("/srv/wt1");
         return d;
       },
       2, "I understand the 3 uncommitted changes in wt1 are deleted for good", false},
      {"one change",
       [] {
         DeleteDialog d = plan_dialog({{}, {plan_tree("/srv/wt1", WorktreeState::Changed, 1)}});
         d.toggle_worktree("/srv/wt1");
         return d;
       },
       2, "I understand the 1 uncommitted change in wt1 is deleted for good", false},
      {"a count unknown",
       [] {
         // wt2 has an unknown count, so even the known 1 of wt1 disappears from the sentence,
         // which stays plural.
         DeleteDialog d = plan_dialog(
             {{},
              {plan_tree("/srv/wt1", WorktreeState::Changed, 1), plan_tree("/srv/wt2", WorktreeState::Changed, 0)}});
         d.toggle_worktree("/srv/wt1");
         d.toggle_worktree("/srv/wt2");
         return d;
       },
       2, "I understand the uncommitted changes in wt1, wt2 are deleted for good", false},
      {"one commit only on the remote",
       [] {
         // One commit outside makes the row unmerged, and it is not held locally, so it earns a
         // clause, in the singular.
         DeleteDialog d = plan_dialog({{}, {}, {plan_remote("origin", "x", 1)}});
         d.toggle_remote("origin", "x");
         return d;
       },
       2, "I understand the 1 commit only on origin/x is deleted for good", false},
      {"a merged remote branch",
       [] {
         DeleteDialog d = plan_dialog({{}, {}, {plan_remote("origin", "x", 0)}});
         d.toggle_remote("origin", "x");
         return d;
       },
       0, std::nullopt, true},
      {"stashes not in main",
       [] {
         // stash@{1} is Landed and missing from the sentence, though its row is ticked. The stash
         // with the default standing is named like the one that differs.
         DeleteDialog d = plan_dialog({{},
                                       {},
                                       {},
                                       {plan_stash(0, 1, {StashStanding::Differs{2}}),
                                        plan_stash(1, 2, {StashStanding::Landed{}}), plan_stash(2, 3, {})}});
         for (uint8_t id : {1, 2, 3}) d.toggle_stash(plan_oid(id));
         return d;
       },
       2, "I understand the changes in stash@{0}, stash@{2} are deleted for good", false},
      {"a clean worktree alone",
       [] {
         // A clean tree loses no changes, but its folder is removed, so it ranks above a gone one.
         DeleteDialog d = plan_dialog({{}, {plan_tree("/srv/c", WorktreeState::Clean)}});
         d.toggle_worktree("/srv/c");
         return d;
       },
       1, std::nullopt, true},
      {"a gone worktree alone",
       [] {
         DeleteDialog d = plan_dialog({{}, {plan_tree("/srv/g", WorktreeState::Gone)}});
         d.toggle_worktree("/srv/g");
         return d;
       },
       0, std::nullopt, true},
      {"hidden rows count",
       [] {
         // Filtering comes after the tick and must not take the row out of the count.
         DeleteDialog d = plan_dialog({{{"a", false, false}}});
         d.toggle_branch("a");
         d.set_filter("nothing matches");
         return d;
       },
       1, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rd::DeleteSummary s = c.make().summary();
    EXPECT_EQ(s.level, c.level);
    EXPECT_EQ(s.acknowledgement, c.acknowledgement);
    EXPECT_EQ(s.ready, c.ready);
  }
}

TEST(CleanupSummary, ThreeClausesAndTheTickThatChangesClear) {
  // One row for each source of a clause, plus two unmerged branches that add none. Branch a tracks
  // a trunk and b an ordinary upstream, which separates kept_upstreams from on_origin.
  DeleteDialog d = plan_dialog({{{"a", false, false, false, "origin/main"}, {"b", false, false, false, "origin/b"}},
                                {plan_tree("/srv/wt1", WorktreeState::Changed, 3, {"shell 1"}),
                                 plan_tree("/srv/clean", WorktreeState::Clean, 0, {"shell 2", "shell 3"})},
                                {plan_remote("origin", "x", 1)},
                                {plan_stash(0, 9, {StashStanding::Unknown{}})}});
  d.remote_trunks.emplace("origin", "main");
  d.toggle_branch("a");
  d.toggle_branch("b");
  d.toggle_worktree("/srv/wt1");
  d.toggle_worktree("/srv/clean");
  d.toggle_remote("origin", "x");
  d.toggle_stash(plan_oid(9));
  d.set_also_origin(true);
  rd::DeleteSummary s = d.summary();
  EXPECT_EQ(s.acknowledgement,
            "I understand the 3 uncommitted changes in wt1 are deleted for good, and the 1 commit only on origin/x is "
            "deleted for good, and the changes in stash@{0} are deleted for good");
  EXPECT_EQ(s.kept_upstreams, (std::vector<std::string>{"origin/main"}));
  // Terminals are gathered from clean and changed trees alike, in row order.
  EXPECT_EQ(s.terminals, (std::vector<std::string>{"shell 1", "shell 2", "shell 3"}));
  EXPECT_EQ(s.origin, "origin");
  // Just b counts, since a's upstream is the trunk.
  EXPECT_EQ(s.on_origin, 1u);
  EXPECT_EQ(s.unmerged, 2u);
  EXPECT_EQ(s.dirty_worktrees, 1u);
  EXPECT_EQ(s.changes, 3u);
  EXPECT_EQ(rd::what(s), "2 branches, 2 worktrees, 1 remote branch and 1 stash");
  EXPECT_FALSE(s.ready);
  // Set directly, as if the box had been ticked; the sentence itself does not change.
  d.acknowledged = true;
  EXPECT_TRUE(d.summary().ready);
  EXPECT_TRUE(d.summary().acknowledged);
  // A changed tick clears the acknowledgement although the clauses are the same as before, so
  // consent given for one selection cannot carry over to another.
  d.toggle_branch("b");
  EXPECT_FALSE(d.summary().acknowledged);
  EXPECT_FALSE(d.summary().ready);

  // With b unticked, a is the one branch left, and its tip, 0x11, is also the one unmerged tip.
  const rd::RecordedTips tips = d.recorded_tips();
  EXPECT_EQ(tips.branches.size(), 1u);
  // The pair is position and id: position 0, id 9.
  EXPECT_EQ(tips.stashes, (std::vector<std::pair<uint64_t, rd::ObjectId>>{{0, plan_oid(9)}}));
  EXPECT_EQ(d.unmerged_tips(), std::vector<rd::ObjectId>{plan_oid(0x11)});
}

TEST(CleanupTexts, WhatAndStashState) {
  // A fresh summary has zero counts and must give an empty text, not "0 branches".
  rd::DeleteSummary s;
  EXPECT_EQ(rd::what(s), "");
  s.stashes = 1;
  EXPECT_EQ(rd::what(s), "1 stash");
  s.branches = 2;
  s.worktrees = 1;
  s.stashes = 3;
  EXPECT_EQ(rd::what(s), "2 branches, 1 worktree and 3 stashes");

  struct Case {
    StashStanding standing;
    std::optional<std::string_view> upstream;
    std::string text;
    bool lost;
  };
  // The flag inside Landed chooses the main branch or the upstream. In the fourth row an upstream
  // name is passed but not used, because the flag is off.
  const std::vector<Case> cases = {
      {{StashStanding::Differs{1}}, std::nullopt, "1 file not in main", true},
      {{StashStanding::Differs{3}}, std::nullopt, "3 files not in main", true},
      {{StashStanding::Landed{false}}, "origin/main", "in main", false},
      {{StashStanding::Landed{true}}, "origin/main", "in origin/main", false},
      {{StashStanding::Landed{true}}, std::nullopt, "in the upstream", false},
      {{StashStanding::Unknown{}}, std::nullopt, "not compared", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rd::stash_state(c.standing, "main", c.upstream), std::make_pair(c.text, c.lost));
}

// The sh form: close the quote, add an escaped one, reopen. It wraps every word it is given, so
// the bare words expected below show that render decides which words need quoting.
std::string plan_posix_quote(std::string_view w) {
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
// Inside single quotes fish still reads a backslash before a quote or another backslash, so both
// are escaped in place. The sh form would leave backslashes as they are.
std::string plan_fish_quote(std::string_view w) {
  std::string out = "'";
  for (char c : w) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}
const rc::Quoting kPlanPosix{plan_posix_quote, false};
const rc::Quoting kPlanFish{plan_fish_quote, false};

TEST(CleanupPreview, TheLinesAsTyped) {
  const fs::path repo = "/srv/repo";
  const rd::PlanLine del{{"branch", "-d", "--", "a", "b"}, std::nullopt, false, PlanKind::BranchDelete};
  EXPECT_EQ(rd::preview_line(del, repo, kPlanPosix), "git -C /srv/repo branch -d -- a b");
  // The line's own folder follows -C instead of the repository's, and its blank forces quotes.
  const rd::PlanLine stash{
      {"stash", "push", "-u", "-m", "wt one, before removal"}, fs::path("/srv/wt one"), false, PlanKind::StashPush};
  EXPECT_EQ(rd::preview_line(stash, repo, kPlanPosix),
            "git -C '/srv/wt one' stash push -u -m 'wt one, before removal'");

  // Two different tips, so a lease attached to the wrong branch would show.
  DeleteDialog d = plan_dialog({{}, {}, {plan_remote("origin", "x", 0, 0xab), plan_remote("origin", "y", 0, 0xcd)}});
  d.toggle_remote("origin", "x");
  d.toggle_remote("origin", "y");
  const auto lines = d.plan(100);
  ASSERT_EQ(lines.size(), 1u);
  std::string ab, cd;
  // An id of twenty equal bytes prints as forty digits, "ab" twenty times.
  for (int i = 0; i < 20; ++i) {
    ab += "ab";
    cd += "cd";
  }
  EXPECT_EQ(rd::preview_line(lines[0], repo, kPlanPosix),
            fmt::format("git -C /srv/repo push --delete --force-with-lease=refs/heads/x:{} "
                        "--force-with-lease=refs/heads/y:{} -- origin x y",
                        ab, cd));

  // Unquoted, a shell with brace expansion would turn this one name into two, fixa and fixb.
  const rd::PlanLine braces{{"branch", "-D", "--", "fix{a,b}"}, std::nullopt, false, PlanKind::BranchForceUnmerged};
  EXPECT_EQ(rd::preview_line(braces, repo, kPlanPosix), "git -C /srv/repo branch -D -- 'fix{a,b}'");
  // The apostrophe in the folder shows fish's own escape, it\'s, where sh would need to close and
  // reopen the quote.
  EXPECT_EQ(rd::preview_line(braces, "/srv/it's", kPlanFish), "git -C '/srv/it\\'s' branch -D -- 'fix{a,b}'");
}

// The shells themselves say what the preview means: a fake git prints its
// arguments, and they must be "-C", the folder and the words.
TEST(CleanupPreview, ShellsHandGitExactlyTheWords) {
  quibra::core::testing::TempDir tmp;
  const fs::path bin = tmp.mkdir("bin");
  // The fake git ends each argument with a NUL byte, which no argument can contain, so blanks and
  // word limits stay visible. The temporary stream closes the file at the end of this statement,
  // before a shell runs it.
  std::ofstream(bin / "git") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n";
  // Without the execute bit the shells could not run this git.
  fs::permissions(bin / "git", fs::perms::owner_all);
  const fs::path repo = tmp.mkdir("the repo");
  const fs::path spaced = tmp.mkdir("wt one");
  // The name holds one real backslash, which fish and sh quote differently.
  const fs::path slashed = tmp.mkdir("wt\\two");

  DeleteDialog d = plan_dialog(
      {{},
       {plan_tree(spaced.string(), WorktreeState::Changed, 1), plan_tree(slashed.string(), WorktreeState::Clean)},
       {},
       {},
       true});
  d.toggle_worktree(spaced);
  d.toggle_worktree(slashed);
  std::vector<rd::PlanLine> lines = d.plan(100);
  // Added by hand for words that shells may treat specially: braces, commas, an equals sign, an
  // apostrophe, a tilde, a caret and a letter outside ASCII.
  lines.push_back({{"branch", "-D", "--", "fix{a,b}", "a,b", "x=y", "it's", "é", "~x", "^y", "{x,main}"},
                   std::nullopt,
                   false,
                   PlanKind::BranchForceUnmerged});
  // The braces occur inside the lease too, so an option word is tested as well as a plain name.
  lines.push_back(
      {{"push", "--delete", "--force-with-lease=refs/heads/fix{a,b}:" + kLease22, "--", "origin", "fix{a,b}"},
       std::nullopt,
       true,
       PlanKind::RemotePushDelete});

  // The options keep start-up files from changing how a shell parses. All four shells must be
  // installed, because a missing one makes the command fail.
  for (const auto& [shell, quoting] :
       std::vector<std::pair<std::string, rc::Quoting>>{{"bash --norc", kPlanPosix},
                                                        {"dash", kPlanPosix},
                                                        {"zsh -f", kPlanPosix},
                                                        {"fish --no-config", kPlanFish}}) {
    for (const rd::PlanLine& line : lines) {
      auto text = rd::preview_line(line, repo, quoting);
      ASSERT_TRUE(text);
      SCOPED_TRACE(shell + ": " + *text);
      const fs::path script = tmp.path() / "line";
      const fs::path out = tmp.path() / "argv";
      // The line is read from a file and not passed as an argument, so no second layer of quoting
      // from the outer shell can alter it.
      std::ofstream(script) << *text << "\n";
      // The fake git's folder leads PATH so that it is found before a real one. Error output goes
      // to the same file, so a shell's complaint would show up in the comparison.
      const std::string command =
          fmt::format("PATH='{}':\"$PATH\" {} '{}' > '{}' 2>&1", bin.string(), shell, script.string(), out.string());
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::ifstream in(out, std::ios::binary);
      std::stringstream got;
      got << in.rdbuf();
      // The NUL bytes are added as single characters, because a string literal would end at the
      // first one.
      std::string expected = "-C";
      expected += '\0';
      expected += (line.folder ? *line.folder : repo).string();
      expected += '\0';
      for (const std::string& w : line.words) expected += w + '\0';
      EXPECT_EQ(got.str(), expected);
    }
  }
}

}  // namespace
