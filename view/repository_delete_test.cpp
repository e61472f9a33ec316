/*
 * Builds delete-dialog models from compact rows, drives them through their public operations, and
 * checks ticks, row lists, counts and refusal texts against written-out expectations. The builder
 * helpers turn short rows into branches, worktrees, remote branches and stashes; these go into
 * DeleteDialog::make and then, where a test needs them, through with_remote_branches and
 * with_stashes. Results are flattened to strings, one line for the tick sets and one line per row
 * for the tree, so that a mismatch prints as readable text. A separate checker tests the rules
 * between ticks and rows, both after table-driven steps and through long random runs. Tests share
 * no mutable state, since each one builds its own model.
 */
#include "view/repository_delete.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace rd = quibra::view::repository_delete;
using rd::DeleteDialog;
using rd::DeleteEntry;
using rd::WorktreeState;

// Fills the whole id with one byte, so two ids are equal exactly when their numbers are. The tick
// dump relies on this: it prints just the first byte, so id 100 shows as s[100].
rd::ObjectId cleanup_oid(uint8_t n) {
  rd::ObjectId id{};
  id.fill(n);
  return id;
}

// The tables fill this positionally, as in {"squashed", false, false, false, true} for a landed
// branch. The flags are all bool, so reordering them would still compile while changing what the
// rows mean.
struct CleanupBranch {
  std::string name;
  bool merged = false;
  bool is_main = false;
  bool upstream_gone = false;
  bool landed = false;
  // Forces a refusal onto a name that the name rule itself accepts, such as "bad" in the random
  // model.
  bool refused = false;
};

// Derives the dependent fields from the flags so that a row cannot contradict itself: a merged or
// landed branch has 0 commits outside, any other has 3.
rd::DeleteBranch cleanup_branch(const CleanupBranch& b) {
  rd::DeleteBranch out;
  out.name = b.name;
  out.merged = b.merged;
  out.is_main = b.is_main;
  if (b.upstream_gone) out.upstream = rd::UpstreamMark::of("origin/" + b.name, true);
  if (b.landed) out.standing = rd::LandedStanding{false, quibra::core::repo::LandedHow::Squashed};
  out.outside = b.merged || b.landed ? 0 : 3;
  // The real name rule runs first and its text wins; the row's own flag fills in a refusal only
  // where the rule gave none. A name like "-rf" is therefore refused without setting the flag.
  out.refusal = rd::branch_refusal(b.name);
  if (b.refused && !out.refusal) out.refusal = "git refuses the name";
  return out;
}

std::vector<rd::DeleteBranch> cleanup_branches(const std::vector<CleanupBranch>& rows) {
  std::vector<rd::DeleteBranch> out;
  for (const auto& b : rows) out.push_back(cleanup_branch(b));
  return out;
}

// The state decides the change count, 2 for Changed and 0 otherwise, and the refusal comes from
// the real path rule, so a control byte in the path is enough to make the row refused.
rd::DeleteWorktree cleanup_tree(std::string path, std::optional<std::string> branch, WorktreeState state,
                                bool flag = false) {
  rd::DeleteWorktree t;
  t.path = path;
  t.name = std::filesystem::path(path).filename().string();
  // A path ending in a slash has an empty filename, so the name is taken from the parent:
  // "/wt/one/" has parent "/wt/one" and is named "one".
  if (t.name.empty()) t.name = std::filesystem::path(path).parent_path().filename().string();
  t.branch = std::move(branch);
  t.state = state;
  t.flag = flag;
  t.changes = state == WorktreeState::Changed ? 2 : 0;
  t.refusal = rd::worktree_refusal(t.path, t.name);
  return t;
}

// A merged or trunk branch gets 0 commits outside, any other 5. The refusal comes from the real
// rule for the remote and the name together, so "-f" and "+main" are refused with no flag to set.
rd::DeleteRemoteBranch cleanup_remote(std::string remote, std::string name, bool trunk = false, bool merged = false) {
  rd::DeleteRemoteBranch r;
  r.remote = std::move(remote);
  r.name = std::move(name);
  r.is_trunk = trunk;
  r.merged = merged;
  r.outside = merged || trunk ? 0 : 5;
  r.refusal = rd::remote_branch_refusal(r.remote, r.name);
  return r;
}

// The index is the position in the stash list and the id is the identity. They are passed
// separately so that tests can renumber a stash while it keeps its id.
rd::DeleteStash cleanup_stash(uint64_t index, uint8_t id, std::optional<std::string> taken_on = {},
                              std::string message = "wip") {
  rd::DeleteStash s;
  s.index = index;
  s.id = cleanup_oid(id);
  s.taken_on = std::move(taken_on);
  s.message = std::move(message);
  return s;
}

template <class Set>
std::string cleanup_join(const Set& set, const std::function<std::string(const typename Set::value_type&)>& text) {
  // Joins in the set's own iteration order, so the expected strings must list entries in that
  // order. The element type in the function parameter is not deducible, so Set comes from the
  // first argument alone and plain lambdas can be passed as the second. The separator depends on
  // the output so far, not on a position.
  std::string out;
  for (const auto& v : set) out += (out.empty() ? "" : " ") + text(v);
  return out;
}

// The four tick sets in one line: b[names] w[paths] r[remote/name] s[first id bytes].
std::string cleanup_ticks(const rd::Ticks& t) {
  // Each kind keeps its brackets when it is empty, so having no ticks at all gives "b[] w[] r[]
  // s[]" and a tick of the wrong kind cannot pass unnoticed.
  return fmt::format(
      "b[{}] w[{}] r[{}] s[{}]", cleanup_join(t.branches, [](const std::string& s) { return s; }),
      cleanup_join(t.worktrees, [](const std::filesystem::path& p) { return p.string(); }),
      cleanup_join(t.remote_branches, [](const rd::RemotePair& p) { return p.first + "/" + p.second; }),
      cleanup_join(t.stashes, [](const rd::ObjectId& id) { return std::to_string(id[0]); }));
}

std::string cleanup_ticks(const DeleteDialog& d) { return cleanup_ticks(d.ticks()); }

// The invariants of the model, checked from its public fields alone.
std::string cleanup_broken(const DeleteDialog& d) {
  // Gives the first worktree in list order that has the branch checked out, or null. With two such
  // worktrees, as for t1 in the random model, the first is the one the rules look at.
  auto tree_of = [&](const std::string& branch) -> const rd::DeleteWorktree* {
    for (const auto& t : d.worktrees)
      if (t.branch == branch) return &t;
    return nullptr;
  };
  // Shared by the branch and the worktree rule: a branch can be ticked only if its worktree could
  // be, because ticking the branch brings the worktree along.
  auto tree_ok = [](const rd::DeleteWorktree& t) { return t.state != WorktreeState::Main && !t.refusal; };
  for (const auto& b : d.branches) {
    const auto* t = tree_of(b.name);
    const bool ok = !b.is_main && !b.refusal && (!t || tree_ok(*t));
    if (!ok && d.ticked_branches.contains(b.name)) return "1: untickable branch " + b.name + " ticked";
  }
  for (const auto& t : d.worktrees)
    if (!tree_ok(t) && d.ticked_worktrees.contains(t.path)) return "2: untickable worktree " + t.path.string();
  for (const auto& name : d.ticked_branches)
    if (const auto* t = tree_of(name); t && !d.ticked_worktrees.contains(t->path))
      return "3: the worktree of " + name + " is not ticked";
  for (const auto& [remote, name] : d.ticked_remotes) {
    // Comparing each entry with the first one is enough to show that all ticks lie on a single
    // remote.
    if (remote != d.ticked_remotes.begin()->first) return "4: two remotes ticked";
    for (const auto& r : d.remote_branches)
      if (r.remote == remote && r.name == name && (r.is_trunk || r.refusal)) return "4: trunk or refused " + name;
  }
  // Looks for a row by id rather than by index, since the ticks hold ids. A refused stash counts
  // as having no row.
  for (const auto& id : d.ticked_stashes) {
    bool found = false;
    for (const auto& s : d.stashes) found = found || (s.id == id && !s.refusal);
    if (!found) return "5: ticked stash without a row";
  }
  // Gone worktrees are all ticked or all unticked. Refused ones stay out of both counts, as they
  // can never be ticked: in the random model /w/g1, /w/g2 and /w/g3 count, while the one with a
  // control byte in its path does not, so the valid totals are 0 and 3.
  size_t gone = 0;
  size_t gone_ticked = 0;
  for (const auto& t : d.worktrees)
    if (t.state == WorktreeState::Gone && !t.refusal) {
      ++gone;
      gone_ticked += d.ticked_worktrees.contains(t.path);
    }
  if (gone_ticked != 0 && gone_ticked != gone) return "6: only some gone worktrees ticked";
  return "";
}

// ---- construction ------------------------------------------------------------

TEST(CleanupModel, ConstructionOrdersAndFirstTicks) {
  // One model per case. The expected values cover branch order, the ticks the entry makes at the
  // start, and the folders closed afterwards.
  struct Case {
    const char* what;
    std::vector<CleanupBranch> branches;
    std::vector<rd::DeleteWorktree> trees;
    DeleteEntry entry;
    std::string order;      // branch names after construction
    std::string ticks;
    std::string collapsed;  // after both with_* calls
  };
  // The main worktree has "home" checked out, which makes that branch untickable in the cases that
  // share this list, even where it is merged.
  const std::vector<rd::DeleteWorktree> main_tree{cleanup_tree("/r", "home", WorktreeState::Main)};
  // Byte order puts "Zeta" before "a-b" because 'Z' is 0x5A, "a-b" before "a/b" because '-' is
  // 0x2D and '/' is 0x2F, and "build-10" before "build-9" because digits compare as characters. An
  // entry for a folder or a branch closes the other top folders: entry "feature" leaves "feature"
  // open and closes "featured" and "fix". The default entry closes just the remotes and stashes
  // groups.
  const Case cases[] = {
      {"bytes order, no case folding",
       {{"main", false, true}, {"Zeta"}, {"a/b"}, {"a-b"}, {"feature/x"}, {"build-9"}, {"build-10"}},
       main_tree, {}, "Zeta a-b a/b build-10 build-9 feature/x main", "b[] w[] r[] s[]",
       "/remotes /stashes"},
      {"suggested ticks the merged branches without a live worktree",
       {{"main", true, true}, {"done", true}, {"home", true}, {"squashed", false, false, false, true}, {"open"}},
       main_tree, {}, "done home main open squashed", "b[done squashed] w[] r[] s[]", "/remotes /stashes"},
      {"folder ticks below it only",
       {{"feature"}, {"feature/x"}, {"feature/y/z"}, {"featured/x"}, {"fix/q"}, {"main", false, true}},
       main_tree, {DeleteEntry::Folder{"feature"}}, "feature feature/x feature/y/z featured/x fix/q main",
       "b[feature/x feature/y/z] w[] r[] s[]", "/remotes /stashes /worktrees featured fix"},
      {"branch entry naming the main branch",
       {{"main", true, true}, {"fix/a"}}, main_tree, {DeleteEntry::Branch{"main"}}, "fix/a main",
       "b[] w[] r[] s[]", "/remotes /stashes /worktrees fix"},
      {"branch entry naming one checked out in the main worktree",
       {{"home/x", true}, {"fix/a"}, {"main", false, true}},
       {cleanup_tree("/r", "home/x", WorktreeState::Main)}, {DeleteEntry::Branch{"home/x"}}, "fix/a home/x main",
       "b[] w[] r[] s[]", "/remotes /stashes /worktrees fix"},
      {"branch entry naming a missing branch keeps its top folder open",
       {{"ghost/y"}, {"fix/a"}}, main_tree, {DeleteEntry::Branch{"ghost/x"}}, "fix/a ghost/y", "b[] w[] r[] s[]",
       "/remotes /stashes /worktrees fix"},
      {"branch entry in a linked worktree ticks both",
       {{"topic"}, {"main", false, true}},
       {cleanup_tree("/r", "main", WorktreeState::Main), cleanup_tree("/w/topic", "topic", WorktreeState::Changed)},
       {DeleteEntry::Branch{"topic"}}, "main topic", "b[topic] w[/w/topic] r[] s[]", "/remotes /stashes /worktrees"},
      {"branch entry in a gone worktree ticks every gone one",
       {{"topic"}},
       {cleanup_tree("/w/topic", "topic", WorktreeState::Gone), cleanup_tree("/w/other", {}, WorktreeState::Gone)},
       {DeleteEntry::Branch{"topic"}}, "topic", "b[topic] w[/w/other /w/topic] r[] s[]",
       "/remotes /stashes /worktrees"},
  };
  for (const Case& c : cases) {
    // The remotes and stashes groups join the closed set through the two with_* calls, so both are
    // made here even though their lists are empty.
    DeleteDialog d = DeleteDialog::make(cleanup_branches(c.branches), c.trees, c.entry, true)
                         .with_remote_branches({})
                         .with_stashes({});
    std::string order;
    for (const auto& b : d.branches) order += (order.empty() ? "" : " ") + b.name;
    EXPECT_EQ(order, c.order) << c.what;
    EXPECT_EQ(cleanup_ticks(d), c.ticks) << c.what;
    EXPECT_EQ(cleanup_join(d.collapsed, [](const std::string& s) { return s; }), c.collapsed) << c.what;
    // Ticks made while opening are part of the starting state: the revision is 1 whether or not
    // the entry ticked something, and adding remote branches and stashes does not raise it.
    EXPECT_EQ(d.revision, 1u) << c.what;
    EXPECT_FALSE(d.acknowledged) << c.what;
    EXPECT_TRUE(d.opened.empty()) << c.what;
  }
}

// The rows are handed over out of order on purpose. Remote branches must come out by remote and
// then by name, stashes by index.
TEST(CleanupModel, RemoteAndStashRowsSortAndStartClosed) {
  DeleteDialog d =
      DeleteDialog::make({}, {}, {}, false)
          .with_remote_branches({cleanup_remote("upstream", "a"), cleanup_remote("origin", "z"),
                                 cleanup_remote("origin", "b")})
          .with_stashes({cleanup_stash(2, 12), cleanup_stash(0, 10), cleanup_stash(1, 11)});
  // Joined into strings so that one comparison checks both order and content; here the trailing
  // space after the last entry is part of the expected text.
  std::string remotes;
  for (const auto& r : d.remote_branches) remotes += r.remote + "/" + r.name + " ";
  EXPECT_EQ(remotes, "origin/b origin/z upstream/a ");
  std::string stashes;
  for (const auto& s : d.stashes) stashes += std::to_string(s.index) + " ";
  EXPECT_EQ(stashes, "0 1 2 ");
  EXPECT_TRUE(d.collapsed.contains("/remotes"));
  EXPECT_TRUE(d.collapsed.contains("/stashes"));
  EXPECT_EQ(d.revision, 1u);

  // The options: stash first clears the acknowledgement, and so does also on
  // origin, since it adds deletions; neither is a change of the ticks.
  d.acknowledged = true;
  d.set_stash_first(true);
  EXPECT_FALSE(d.acknowledged);
  d.acknowledged = true;
  d.set_also_origin(true);
  EXPECT_FALSE(d.acknowledged);
  EXPECT_TRUE(d.also_origin && d.stash_first);
  EXPECT_EQ(d.revision, 1u);
}

// The remote is what stands before the first slash, so "origin/feature/x" gives "origin" and
// "feature/x". A name without a slash, or a full ref such as "refs/heads/x", names no remote
// branch. The gone flag wins over a name that would otherwise split.
TEST(CleanupModel, UpstreamMarkFromTheBranchUpstream) {
  using M = rd::UpstreamMark;
  EXPECT_EQ(M::of(std::nullopt, false), M{M::None{}});
  EXPECT_EQ(M::of("topic", false), M{M::None{}});
  EXPECT_EQ(M::of("refs/heads/x", false), M{M::None{}});
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping
  // and would split the macro argument at the comma.
  EXPECT_EQ(M::of("origin/feature/x", false), (M{M::Remote{"origin", "feature/x"}}));
  EXPECT_EQ(M::of("origin/x", true), M{M::Gone{}});
}

// ---- refused names ---------------------------------------------------------------

TEST(CleanupRefusals, NameChecks) {
  // The expected texts are written out in full, since they are what the dialog reports as the
  // reason and a change of wording should show here.
  const std::string not_utf8 = "the name is not valid UTF-8, so it cannot be typed";
  const std::string dash = "the name begins with \"-\", which git would read as an option";
  const std::string plus = "the name begins with \"+\", which git push would read as a forced update";
  const std::string git = "git refuses the name";
  const std::string path = "the path cannot be typed into a terminal";
  // Each pair is the actual result and the wanted one, with nullopt for an accepted name. The
  // bytes 0xFF and 0xC0 never occur in valid UTF-8, while C3 A9 is a valid two-byte letter. A
  // leading "+" is refused for a remote branch but not for a local one. For worktrees, control
  // characters are refused in the path and in the name, but a space is accepted.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {rd::branch_refusal("topic/x"), std::nullopt},
      {rd::branch_refusal("\xC3\xA9t\xC3\xA9"), std::nullopt},
      {rd::branch_refusal("a\xFF"), not_utf8},
      {rd::branch_refusal("-rf"), dash},
      {rd::branch_refusal("a..b"), git},
      {rd::branch_refusal("x.lock"), git},
      {rd::branch_refusal("+x"), std::nullopt},  // git branch -D takes it as it is
      {rd::remote_branch_refusal("origin", "-f"), dash},
      {rd::remote_branch_refusal("-o", "f"), dash},
      {rd::remote_branch_refusal("origin", "+main"), plus},
      {rd::remote_branch_refusal("origin", "a b"), git},
      {rd::remote_branch_refusal("or\xC0", "a"), not_utf8},
      {rd::remote_branch_refusal("origin", "feature/x"), std::nullopt},
      {rd::worktree_refusal("/w/a\x1b[31m", "a"), path},
      {rd::worktree_refusal("/w/a", "a\x7F"), path},
      {rd::worktree_refusal("/w/\xC2\x85x", "x"), path},  // U+0085, a C1 control
      {rd::worktree_refusal("/w/\xFFx", "x"), path},
      {rd::worktree_refusal("/w/caf\xC3\xA9 2", "caf\xC3\xA9 2"), std::nullopt},
  };
  // The rows carry no label, so a failure is found by its position in the table, counted from 0.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

// A model with one row of every kind and state the tick rules tell apart.
DeleteDialog cleanup_tick_model() {
  // The entry names a branch that does not exist, so the model starts with no ticks and each case
  // sees just the effect of its own operation. "feature2" is there to catch a folder match that
  // ignores the slash, and "hidden-tree" has an acceptable name but a worktree whose path is
  // refused.
  return DeleteDialog::make(cleanup_branches({{"main", false, true},
                                              {"home", true},
                                              {"topic"},
                                              {"done", true},
                                              {"old", true},
                                              {"feature/a", true},
                                              {"feature/ui/b"},
                                              {"feature2"},
                                              {"gone-up", false, false, true},
                                              {"-rf", true},
                                              {"g1", true},
                                              {"hidden-tree", true}}),
                            {cleanup_tree("/r", "home", WorktreeState::Main),
                             cleanup_tree("/w/topic", "topic", WorktreeState::Clean),
                             cleanup_tree("/w/done", "done", WorktreeState::Clean),
                             cleanup_tree("/w/g1", "g1", WorktreeState::Gone),
                             cleanup_tree("/w/g2", {}, WorktreeState::Gone, true),
                             cleanup_tree("/w/up", "gone-up", WorktreeState::Changed),
                             cleanup_tree("/w/esc\x1b", "hidden-tree", WorktreeState::Clean)},
                            DeleteEntry{DeleteEntry::Branch{"nothing"}}, true)
      .with_remote_branches({cleanup_remote("origin", "main", true), cleanup_remote("origin", "b1"),
                             cleanup_remote("origin", "feature/x"), cleanup_remote("origin", "-f"),
                             cleanup_remote("origin", "+main"), cleanup_remote("backup", "c1"),
                             cleanup_remote("backup", "c2"), cleanup_remote("backup", "main", true)})
      .with_stashes({cleanup_stash(0, 100, "topic"), cleanup_stash(1, 101)});
}

// Each case runs a preparation and one operation on a fresh model, then compares the ticks, the
// revision, the acknowledgement and the general rules. In this table a change that counts raises
// the revision by one and clears the acknowledgement, and one that does not count does neither.
TEST(CleanupTicks, RulesTable) {
  using Op = std::function<void(DeleteDialog&)>;
  struct Case {
    const char* what;
    Op before;  // brings the model into the case's state
    Op op;
    std::string ticks;
    bool raised;
    bool acknowledged;  // the acknowledgement is given before `op`
  };
  auto none = [](DeleteDialog&) {};
  // Replaces the whole model with two remotes that have nothing but a trunk each, so the remotes
  // group has no candidate to tick.
  auto remote_only_trunks = [](DeleteDialog& d) {
    d = DeleteDialog::make({}, {}, {}, false).with_remote_branches(
        {cleanup_remote("origin", "main", true), cleanup_remote("backup", "main", true)});
  };
  const std::string nothing = "b[] w[] r[] s[]";
  // Some results need working out. Origin and backup have two tickable branches each, as origin's
  // main, "-f" and "+main" do not count, so the remotes group takes backup, the first name.
  // Toggling /w/g2 also ticks /w/g1 but not its merged branch g1, as only the toggled row brings
  // its branch. The branches group leaves the worktrees ticked when it unticks, whereas the
  // worktrees group clears its branches too. "/w/done/" and "/w//topic" show that paths are
  // matched despite extra slashes.
  const Case cases[] = {
      {"the main branch", none, [](auto& d) { d.toggle_branch("main"); }, nothing, false, true},
      {"a branch in the main worktree", none, [](auto& d) { d.toggle_branch("home"); }, nothing, false, true},
      {"a refused branch", none, [](auto& d) { d.toggle_branch("-rf"); }, nothing, false, true},
      {"a branch whose worktree is refused", none, [](auto& d) { d.toggle_branch("hidden-tree"); }, nothing, false,
       true},
      {"a missing branch", none, [](auto& d) { d.toggle_branch("ghost"); }, nothing, false, true},
      {"a branch in a linked worktree takes it along", none, [](auto& d) { d.toggle_branch("topic"); },
       "b[topic] w[/w/topic] r[] s[]", true, false},
      {"unticking the branch leaves the worktree", [](auto& d) { d.toggle_branch("topic"); },
       [](auto& d) { d.toggle_branch("topic"); }, "b[] w[/w/topic] r[] s[]", true, false},
      {"a worktree with unmerged work goes alone", none, [](auto& d) { d.toggle_worktree("/w/topic"); },
       "b[] w[/w/topic] r[] s[]", true, false},
      {"a worktree with merged work takes its branch", none, [](auto& d) { d.toggle_worktree("/w/done/"); },
       "b[done] w[/w/done] r[] s[]", true, false},
      {"unticking a worktree unticks its branch", [](auto& d) { d.toggle_branch("topic"); },
       [](auto& d) { d.toggle_worktree("/w//topic"); }, nothing, true, false},
      {"the main worktree", none, [](auto& d) { d.toggle_worktree("/r"); }, nothing, false, true},
      {"a refused worktree", none, [](auto& d) { d.toggle_worktree("/w/esc\x1b"); }, nothing, false, true},
      {"a gone worktree ticks every gone one", none, [](auto& d) { d.toggle_worktree("/w/g2"); },
       "b[] w[/w/g1 /w/g2] r[] s[]", true, false},
      {"unticking a gone worktree unticks all and their branches", [](auto& d) { d.toggle_branch("g1"); },
       [](auto& d) { d.toggle_worktree("/w/g2"); }, nothing, true, false},
      {"a remote branch of another remote replaces the ticks", [](auto& d) { d.toggle_remote("origin", "b1"); },
       [](auto& d) { d.toggle_remote("backup", "c1"); }, "b[] w[] r[backup/c1] s[]", true, false},
      {"a remote's main branch", none, [](auto& d) { d.toggle_remote("origin", "main"); }, nothing, false, true},
      {"a remote branch named -f", none, [](auto& d) { d.toggle_remote("origin", "-f"); }, nothing, false, true},
      {"a remote branch named +main", none, [](auto& d) { d.toggle_remote("origin", "+main"); }, nothing, false,
       true},
      {"a missing remote branch", none, [](auto& d) { d.toggle_remote("origin", "zz"); }, nothing, false, true},
      {"remotes group: the most tickable, the first name on a tie", none,
       [](auto& d) { d.toggle_remotes_group(); }, "b[] w[] r[backup/c1 backup/c2] s[]", true, false},
      {"remotes group pressed again unticks every remote branch", [](auto& d) { d.toggle_remotes_group(); },
       [](auto& d) { d.toggle_remotes_group(); }, nothing, true, false},
      {"remotes group completes the ticked remote", [](auto& d) { d.toggle_remote("origin", "b1"); },
       [](auto& d) { d.toggle_remotes_group(); }, "b[] w[] r[origin/b1 origin/feature/x] s[]", true, false},
      {"remotes group with only main branches", remote_only_trunks, [](auto& d) { d.toggle_remotes_group(); },
       nothing, false, true},
      {"branches group ticks every tickable branch", none, [](auto& d) { d.toggle_folder("/branches"); },
       "b[done feature/a feature/ui/b feature2 g1 gone-up old topic] w[/w/done /w/g1 /w/g2 /w/topic /w/up] r[] s[]",
       true, false},
      {"branches group unticks when all are ticked", [](auto& d) { d.toggle_folder("/branches"); },
       [](auto& d) { d.toggle_folder("/branches"); }, "b[] w[/w/done /w/g1 /w/g2 /w/topic /w/up] r[] s[]", true,
       false},
      {"a branch folder takes what lies below it", none, [](auto& d) { d.toggle_folder("feature"); },
       "b[feature/a feature/ui/b] w[] r[] s[]", true, false},
      {"an empty branch folder still settles", none, [](auto& d) { d.toggle_folder("nothing"); }, nothing, true,
       false},
      {"a remote folder", none, [](auto& d) { d.toggle_folder("/remotes/origin/feature"); },
       "b[] w[] r[origin/feature/x] s[]", true, false},
      {"a remote row skips main and refused branches", [](auto& d) { d.toggle_remote("backup", "c1"); },
       [](auto& d) { d.toggle_folder("/remotes/origin"); }, "b[] w[] r[origin/b1 origin/feature/x] s[]", true,
       false},
      {"a remote folder without candidates", none, [](auto& d) { d.toggle_folder("/remotes/origin/nothing"); },
       nothing, false, true},
      {"merged preset drops remote branches and stashes",
       [](auto& d) {
         // Gives the preset one tick of each kind to drop. The branch topic also brings /w/topic,
         // so the expected result shows that worktree ticks from before are replaced as well.
         d.toggle_remote("origin", "b1");
         d.toggle_stash(cleanup_oid(100));
         d.toggle_branch("topic");
       },
       [](auto& d) { d.select_merged(); }, "b[feature/a g1 old] w[/w/g1 /w/g2] r[] s[]", true, false},
      {"upstream-gone preset ticks unmerged work and its worktree", [](auto& d) { d.toggle_stash(cleanup_oid(101)); },
       [](auto& d) { d.select_upstream_gone(); }, "b[gone-up] w[/w/up] r[] s[]", true, false},
      {"none preset", [](auto& d) { d.toggle_folder("/branches"); }, [](auto& d) { d.select_none(); }, nothing, true,
       false},
      {"suggested ticks neither settle nor count", none, [](auto& d) { d.tick_suggested(); },
       "b[feature/a g1 old] w[/w/g1 /w/g2] r[] s[]", false, true},
      {"a stash", none, [](auto& d) { d.toggle_stash(cleanup_oid(100)); }, "b[] w[] r[] s[100]", true, false},
      {"a missing stash", none, [](auto& d) { d.toggle_stash(cleanup_oid(7)); }, nothing, false, true},
      {"stashes group", [](auto& d) { d.toggle_stash(cleanup_oid(100)); }, [](auto& d) { d.toggle_stashes_group(); },
       "b[] w[] r[] s[100 101]", true, false},
      {"stashes group without stashes still counts",
       [](auto& d) { d = DeleteDialog::make({}, {}, {}, false).with_stashes({}); },
       [](auto& d) { d.toggle_stashes_group(); }, nothing, true, false},
      {"worktrees group skips the main and refused ones", none, [](auto& d) { d.toggle_worktrees_group(); },
       "b[done g1] w[/w/done /w/g1 /w/g2 /w/topic /w/up] r[] s[]", true, false},
      {"worktrees group unticks trees and branches", [](auto& d) { d.toggle_worktrees_group(); },
       [](auto& d) { d.toggle_worktrees_group(); }, nothing, true, false},
      {"opening a group changes no tick", none, [](auto& d) { d.toggle_collapsed("/remotes"); }, nothing, false,
       true},
      {"settle alone still counts", none, [](auto& d) { d.settle(); }, nothing, true, false},
      {"set_ticks drops a refused row",
       none,
       [](auto& d) {
         // Mixes refused rows with valid ones: "-rf", the worktree with an escape byte and
         // origin's "-f" are dropped, while "old" and origin's b1 stay. The call still counts as a
         // single change.
         rd::Ticks t;
         t.branches = {"-rf", "old"};
         t.worktrees = {"/w/esc\x1b"};
         t.remote_branches = {{"origin", "-f"}, {"origin", "b1"}};
         d.set_ticks(t);
       },
       "b[old] w[] r[origin/b1] s[]", true, false},
  };
  for (const Case& c : cases) {
    DeleteDialog d = cleanup_tick_model();
    c.before(d);
    // Set after the preparation, which may itself have cleared it. The revision is read at this
    // point for the same reason, so that just the tested operation is measured.
    d.acknowledged = true;
    const uint64_t revision = d.revision;
    c.op(d);
    EXPECT_EQ(cleanup_ticks(d), c.ticks) << c.what;
    EXPECT_EQ(d.revision, revision + (c.raised ? 1 : 0)) << c.what;
    EXPECT_EQ(d.acknowledged, c.acknowledged) << c.what;
    EXPECT_EQ(cleanup_broken(d), "") << c.what;
  }
}

// Two sets hold the open state because the defaults differ. Groups and branch folders are recorded
// in `collapsed` while closed; folders below the remotes group start closed and are recorded in
// `opened` while open. Toggling /remotes/origin therefore leaves `collapsed` alone, and toggling
// it twice leaves `opened` empty.
TEST(CleanupTicks, OpenAndClosedRows) {
  DeleteDialog d = cleanup_tick_model();
  d.toggle_collapsed("/remotes");
  EXPECT_FALSE(d.collapsed.contains("/remotes"));
  d.toggle_collapsed("/remotes/origin");
  EXPECT_TRUE(d.opened.contains("/remotes/origin"));
  EXPECT_FALSE(d.collapsed.contains("/remotes/origin"));
  d.toggle_collapsed("/remotes/origin");
  EXPECT_TRUE(d.opened.empty());

  DeleteDialog e = DeleteDialog::make(cleanup_branches({{"feature/x"}, {"fix/y"}, {"main", false, true}}), {},
                                      {}, false);
  // Keeps the top folder of the given branch open and closes the other one. "main" has no folder,
  // so it adds no key, and the remotes and stashes groups are absent because no with_* call was
  // made.
  e.collapse_all_but("feature/x");
  EXPECT_EQ(cleanup_join(e.collapsed, [](const std::string& s) { return s; }), "/worktrees fix");
}

TEST(CleanupTicks, SelectCountsMatchThePresets) {
  DeleteDialog d = cleanup_tick_model();
  d.set_filter("zzz");  // counts ignore the filter
  // Read before either preset runs, so the counts have to predict the result rather than describe
  // the current ticks.
  const auto [merged, gone] = d.select_counts();
  d.select_merged();
  EXPECT_EQ(merged, d.ticked().size());
  d.select_upstream_gone();
  EXPECT_EQ(gone, d.ticked().size());
  // The merged count is of feature/a, g1 and old. It covers branches only: the preset also ticks
  // the gone worktrees /w/g1 and /w/g2, which are not in the number. "done" is merged but has a
  // live worktree, so it is left out.
  EXPECT_EQ(merged, 3u);
  EXPECT_EQ(gone, 1u);
}

// Branches come back sorted by name, worktrees in the order they were given to make, and remote
// branches as bare names, which is enough because one remote at most is ticked. Stashes come back
// as pairs of index and id.
TEST(CleanupTicks, QueriesGiveRowOrder) {
  DeleteDialog d = cleanup_tick_model();
  d.toggle_folder("/branches");
  d.toggle_folder("/remotes/origin");
  d.toggle_stashes_group();
  std::string names;
  for (const auto* b : d.ticked()) names += b->name + " ";
  EXPECT_EQ(names, "done feature/a feature/ui/b feature2 g1 gone-up old topic ");
  std::string trees;
  for (const auto* t : d.ticked_trees()) trees += t->path.string() + " ";
  EXPECT_EQ(trees, "/w/topic /w/done /w/g1 /w/g2 /w/up ");  // the opener's order
  EXPECT_EQ(d.ticked_remote_branches(), (std::vector<std::string>{"b1", "feature/x"}));
  EXPECT_EQ(d.ticked_stash_rows(), (std::vector<std::pair<uint64_t, rd::ObjectId>>{{0, cleanup_oid(100)},
                                                                                   {1, cleanup_oid(101)}}));
}

TEST(CleanupTicks, GoneWorktreesGoTogether) {
  // Builds the same model twice, so that the preset in the second half starts without the ticks of
  // the first.
  auto model = [] {
    return DeleteDialog::make(cleanup_branches({{"main", false, true}, {"merged-one", true}}),
                              {cleanup_tree("/r", "main", WorktreeState::Main),
                               cleanup_tree("/w/a", "merged-one", WorktreeState::Gone),
                               cleanup_tree("/w/b", {}, WorktreeState::Gone, true),
                               cleanup_tree("/w/c", {}, WorktreeState::Clean)},
                              DeleteEntry{DeleteEntry::Branch{"x"}}, false);
  };
  DeleteDialog d = model();
  d.toggle_worktree("/w/b");
  EXPECT_EQ(cleanup_ticks(d), "b[] w[/w/a /w/b] r[] s[]");
  // The clean worktree /w/c is ticked in between to show that unticking /w/a takes /w/b with it,
  // the other gone one, and leaves /w/c alone.
  d.toggle_worktree("/w/c");
  d.toggle_worktree("/w/a");
  EXPECT_EQ(cleanup_ticks(d), "b[] w[/w/c] r[] s[]");

  DeleteDialog e = model();
  // The merged branch has a gone worktree, so the preset may take it. Its worktree must then be
  // ticked, and through that /w/b as well, although /w/b has no branch.
  e.select_merged();
  EXPECT_EQ(cleanup_ticks(e), "b[merged-one] w[/w/a /w/b] r[] s[]");
}

TEST(CleanupTicks, SavedTicksComeBackWhereTheyStillApply) {
  DeleteDialog before = cleanup_tick_model();
  before.toggle_branch("old");
  before.toggle_branch("feature/a");
  before.toggle_remote("origin", "b1");
  before.toggle_remote("origin", "feature/x");
  before.toggle_stash(cleanup_oid(101));
  // Holds names, paths, remote pairs and stash ids, not row positions, which is what lets the
  // ticks be applied to another model.
  const rd::Ticks saved = before.ticks();

  // Read again: feature/a was deleted, the stashes renumbered, origin's
  // feature/x became its main branch; suggested ticks of the new model go.
  DeleteDialog after =
      DeleteDialog::make(cleanup_branches({{"main", false, true}, {"old", true}, {"new-merged", true}}), {}, {},
                         true)
          .with_remote_branches({cleanup_remote("origin", "b1"), cleanup_remote("origin", "feature/x", true)})
          .with_stashes({cleanup_stash(0, 99), cleanup_stash(1, 100), cleanup_stash(2, 101)});
  // Makes sure the new model starts with ticks of its own. Without "new-merged" ticked here, the
  // check below could not show that set_ticks replaces ticks instead of adding to them.
  ASSERT_EQ(cleanup_ticks(after), "b[new-merged old] w[] r[] s[]");
  after.acknowledged = true;
  after.set_ticks(saved);
  EXPECT_EQ(cleanup_ticks(after), "b[old] w[] r[origin/b1] s[101]");
  // Stash 101 had index 1 when it was ticked and has index 2 now, while index 1 belongs to stash
  // 100. Matching by index would have picked the wrong stash.
  EXPECT_EQ(after.ticked_stash_rows(), (std::vector<std::pair<uint64_t, rd::ObjectId>>{{2, cleanup_oid(101)}}));
  EXPECT_EQ(after.revision, 2u);
  EXPECT_FALSE(after.acknowledged);
}

// A model with every row kind and state, for long random runs.
DeleteDialog cleanup_random_model() {
  // "-x" is refused by the name rule and "bad" by its flag. "f/b/d" has landed and has also lost
  // its upstream, so it fits both the landed and the upstream-gone case.
  std::vector<rd::DeleteBranch> branches = cleanup_branches({{"main", true, true},
                                                             {"home", true},
                                                             {"t1", true},
                                                             {"t2"},
                                                             {"t3", false, false, true},
                                                             {"g1", true},
                                                             {"g2"},
                                                             {"-x", true},
                                                             {"bad", false, false, false, false, true},
                                                             {"f/a", true},
                                                             {"f/b/c"},
                                                             {"f/b/d", false, false, true, true},
                                                             {"escaped"},
                                                             {"dup"}});
  // A second row with the same name but merged, so that the runs cover two branches that one name
  // tick stands for.
  branches.push_back(cleanup_branch({"dup", true}));
  // Branch t1 is checked out in two worktrees, one gone worktree and one live one have a control
  // byte in the path, and the stash taken on "gone" names no branch of the model.
  return DeleteDialog::make(std::move(branches),
                            {cleanup_tree("/r", "home", WorktreeState::Main),
                             cleanup_tree("/w/t1", "t1", WorktreeState::Clean),
                             cleanup_tree("/w/t2", "t2", WorktreeState::Changed),
                             cleanup_tree("/w/t3", "t3", WorktreeState::Changed, true),
                             cleanup_tree("/w/g1", "g1", WorktreeState::Gone),
                             cleanup_tree("/w/g2", "g2", WorktreeState::Gone, true),
                             cleanup_tree("/w/g3", {}, WorktreeState::Gone),
                             cleanup_tree("/w/g\x01", {}, WorktreeState::Gone),
                             cleanup_tree("/w/e\x1b", "escaped", WorktreeState::Clean),
                             cleanup_tree("/w/t1b", "t1", WorktreeState::Clean)},
                            {}, true)
      .with_remote_branches({cleanup_remote("origin", "main", true), cleanup_remote("origin", "r1"),
                             cleanup_remote("origin", "f/r2"), cleanup_remote("origin", "f/g/r3", false, true),
                             cleanup_remote("origin", "-f"), cleanup_remote("origin", "+main"),
                             cleanup_remote("backup", "main", true), cleanup_remote("backup", "develop", true),
                             cleanup_remote("backup", "b1"), cleanup_remote("backup", "x/b2")})
      .with_stashes({cleanup_stash(0, 1, "t1"), cleanup_stash(1, 2, "gone"), cleanup_stash(2, 3)});
}

// Every operation, with arguments drawn from the model's keys and a few misses.
void cleanup_random_op(DeleteDialog& d, std::mt19937& rng, bool filters) {
  static const char* const names[] = {"main", "home", "t1", "t2", "t3", "g1", "g2", "-x", "bad",
                                      "f/a", "f/b/c", "f/b/d", "escaped", "dup", "ghost"};
  // Some paths are spelled with a trailing or a doubled slash, so that lookups by another spelling
  // of the same path are exercised too.
  static const char* const paths[] = {"/r", "/w/t1", "/w/t2", "/w/t3/", "/w/g1", "/w//g2", "/w/g3",
                                      "/w/g\x01", "/w/e\x1b", "/w/t1b", "/nowhere"};
  static const std::pair<const char*, const char*> pairs[] = {
      {"origin", "main"}, {"origin", "r1"}, {"origin", "f/r2"}, {"origin", "f/g/r3"}, {"origin", "-f"},
      {"origin", "+main"}, {"backup", "main"}, {"backup", "b1"}, {"backup", "x/b2"}, {"nope", "r1"}};
  static const char* const keys[] = {"/branches", "f", "f/b", "/remotes/origin", "/remotes/origin/f",
                                     "/remotes/origin/f/g", "/remotes/backup", "/remotes/backup/x", "nothing",
                                     "/remotes/nope", "/remotes", "/stashes", "/worktrees"};
  static const char* const texts[] = {"", " T ", "f/", "G", "origin", "stash@{1}", "zzz", "w/t", "wip"};
  // Returns a reference into the static table, so the structured binding in the remote case refers
  // to the table entry and stays valid.
  auto pick = [&](auto& arr) -> decltype(auto) { return arr[rng() % std::size(arr)]; };
  // Without filters the draw stops at 19 and the default case is out of reach; with them, 20 and
  // 21 both land there. Toggling a branch or a folder has two numbers each and so comes up twice
  // as often as the others.
  switch (rng() % (filters ? 22 : 20)) {
    case 0: d.toggle_branch(pick(names)); break;
    case 1: d.toggle_worktree(pick(paths)); break;
    case 2: {
      const auto& [remote, name] = pick(pairs);
      d.toggle_remote(remote, name);
      break;
    }
    // Gives ids 0 to 4, of which the model has 1, 2 and 3; the other two test a miss.
    case 3: d.toggle_stash(cleanup_oid(static_cast<uint8_t>(rng() % 5))); break;
    case 4: d.toggle_folder(pick(keys)); break;
    case 5: d.toggle_remotes_group(); break;
    case 6: d.toggle_stashes_group(); break;
    case 7: d.toggle_worktrees_group(); break;
    case 8: d.tick_suggested(); break;
    case 9: d.select_merged(); break;
    case 10: d.select_upstream_gone(); break;
    case 11: d.select_none(); break;
    case 12: d.settle(); break;
    case 13: {
      // Starts from the current ticks and adds one arbitrary entry of each kind, which may be
      // untickable, unknown or on a second remote. set_ticks has to bring the result back within
      // the rules.
      rd::Ticks t = d.ticks();
      t.branches.insert(pick(names));
      t.worktrees.insert(pick(paths));
      // The two picks are separate draws, so the remote and the name may come from different
      // entries, such as "backup" with "r1". Inside braces they are evaluated left to right, which
      // keeps the run repeatable.
      t.remote_branches.insert({pick(pairs).first, pick(pairs).second});
      t.stashes.insert(cleanup_oid(static_cast<uint8_t>(rng() % 5)));
      d.set_ticks(t);
      break;
    }
    case 14: d.toggle_collapsed(pick(keys)); break;
    case 15: d.collapse_all_but(pick(names)); break;
    case 16: d.set_stash_first(rng() % 2); break;
    case 17: d.set_also_origin(rng() % 2); break;
    case 18: d.toggle_branch(pick(names)); break;
    case 19: d.toggle_folder(pick(keys)); break;
    default: d.set_filter(pick(texts)); break;
  }
}

TEST(CleanupTicks, InvariantsHoldThroughRandomOperations) {
  std::mt19937 rng(20261228);
  DeleteDialog d = cleanup_random_model();
  // Checked before the first step, so that a bad starting state is not blamed on an operation.
  ASSERT_EQ(cleanup_broken(d), "");
  uint64_t revision = d.revision;
  for (int step = 0; step < 20000; ++step) {
    cleanup_random_op(d, rng, false);
    // An assertion rather than an expectation: the first broken step ends the test, since later
    // steps would build on the broken state. The step number together with the fixed seed is
    // enough to reach it again.
    ASSERT_EQ(cleanup_broken(d), "") << "step " << step;
    // The revision may stay the same, as for opening a folder or missing a row, but it must not go
    // back.
    ASSERT_GE(d.revision, revision) << "step " << step;
    revision = d.revision;
  }
}

// ---- row tree --------------------------------------------------------------------

char cleanup_tick_char(rd::TickState t) {
  // A folder has three states, so '~' stands for partly ticked; leaf rows print 'x' or '.'
  // directly.
  return t == rd::TickState::Ticked ? 'x' : t == rd::TickState::Partly ? '~' : '.';
}

// One line per row: tag, depth, key or name, label or leaf, tick, ticked of
// count, open, tickable.
std::string cleanup_dump(const std::vector<rd::DeleteRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          // The branches are chosen at compile time, as the row types have different fields. A new
          // row type would fall into the last branch, which is written for stashes. Worktree and
          // stash rows print "-" in place of a depth, and the state of the stash's branch appears
          // only if the stash names one.
          if constexpr (std::is_same_v<T, rd::DeleteRow::Folder>)
            out += fmt::format("F {} {} '{}' {} {}/{} {} {}\n", r.depth, r.key, r.label, cleanup_tick_char(r.tick),
                               r.ticked, r.count, r.open ? "open" : "closed", r.tickable ? "tickable" : "-");
          else if constexpr (std::is_same_v<T, rd::DeleteRow::Branch>)
            out += fmt::format("B {} {} '{}' {} {}\n", r.depth, r.name, r.leaf, r.ticked ? 'x' : '.',
                               r.untickable ? "-" : "tickable");
          else if constexpr (std::is_same_v<T, rd::DeleteRow::Worktree>)
            out += fmt::format("W - {} '{}' {} {}\n", r.path.string(), r.name, r.ticked ? 'x' : '.',
                               r.untickable ? "-" : "tickable");
          else if constexpr (std::is_same_v<T, rd::DeleteRow::RemoteBranch>)
            out += fmt::format("R {} {} '{}' {} {}\n", r.depth, r.full, r.leaf, r.ticked ? 'x' : '.',
                               r.untickable ? "-" : "tickable");
          else
            out += fmt::format("S - {} '{}' {} taken_on_state={}\n", r.label, r.message, r.ticked ? 'x' : '.',
                               r.taken_on ? std::to_string(r.taken_on_state) : "-");
        },
        row.value);
  }
  return out;
}

// "Feature" and "feature" differ in case alone and must stay separate folders. The worktree path
// "/wt/one/" keeps its trailing slash to test naming and lookup. The suggested ticks are
// Feature/Login and x: feature/one is merged as well but has a live worktree, and solo/wip is
// checked out in the main one.
DeleteDialog cleanup_row_model() {
  std::vector<rd::DeleteWorktree> trees{cleanup_tree("/repo", "solo/wip", WorktreeState::Main),
                                        cleanup_tree("/wt/one/", "feature/one", WorktreeState::Clean)};
  return DeleteDialog::make(cleanup_branches({{"main", false, true},
                                              {"x", true},
                                              {"a/b/c"},
                                              {"Feature/Login", true},
                                              {"feature/one", true},
                                              {"feature/two"},
                                              {"solo/wip", true}}),
                            std::move(trees), {}, true)
      .with_remote_branches({cleanup_remote("origin", "feature"), cleanup_remote("origin", "main", true),
                             cleanup_remote("origin", "a"), cleanup_remote("origin", "x/b"),
                             cleanup_remote("origin", "x/c"), cleanup_remote("origin", "Zeta/k"),
                             cleanup_remote("origin", "alpha/m"), cleanup_remote("upstream", "dev"),
                             cleanup_remote("upstream", "old")})
      .with_stashes({cleanup_stash(0, 10, "gone-topic", "try"), cleanup_stash(1, 11, "feature/two", "half"),
                     cleanup_stash(2, 12, {}, "wip")});
}

TEST(CleanupRows, FreshModel) {
  const DeleteDialog d = cleanup_row_model();
  // At each level folders come before leaves, both in byte order, which is why main and x follow
  // solo. The branches group counts 2 of 7 with main and solo/wip included, although they cannot
  // be ticked, and the solo folder is not tickable because its single branch is not.
  EXPECT_EQ(cleanup_dump(d.rows()),
            "F 0 /worktrees 'Worktrees' . 0/2 open tickable\n"
            "W - /repo 'repo' . -\n"
            "W - /wt/one/ 'one' . tickable\n"
            "F 0 /branches 'Branches' ~ 2/7 open tickable\n"
            "F 1 Feature 'Feature/' x 1/1 open tickable\n"
            "B 2 Feature/Login 'Login' x tickable\n"
            "F 1 a 'a/' . 0/1 open tickable\n"
            "F 2 a/b 'b/' . 0/1 open tickable\n"
            "B 3 a/b/c 'c' . tickable\n"
            "F 1 feature 'feature/' . 0/2 open tickable\n"
            "B 2 feature/one 'one' . tickable\n"
            "B 2 feature/two 'two' . tickable\n"
            "F 1 solo 'solo/' . 0/1 open -\n"
            "B 2 solo/wip 'wip' . -\n"
            "B 1 main 'main' . -\n"
            "B 1 x 'x' x tickable\n"
            "F 0 /remotes 'Remotes' . 0/9 closed tickable\n"
            "F 0 /stashes 'Stashes' . 0/3 closed tickable\n");
  EXPECT_EQ(d.hidden_ticked(), 0u);
}

TEST(CleanupRows, FilterOpensEverythingItMatches) {
  DeleteDialog d = cleanup_row_model();
  // The filter is trimmed and lower-cased when it is set, so the stored text is "feat".
  d.set_filter(" FeAt\xE2\x80\x83");  // an em space is white space too
  EXPECT_EQ(d.filter, "feat");
  // The worktree matches through its branch feature/one and the stash through the branch it was
  // taken on, as neither shows "feat" in its own path or message. The branches group keeps its
  // full 2/7 under the filter, while the other groups and the folders count matching rows alone.
  // Closed groups are shown open.
  EXPECT_EQ(cleanup_dump(d.rows()),
            "F 0 /worktrees 'Worktrees' . 0/1 open tickable\n"
            "W - /wt/one/ 'one' . tickable\n"
            "F 0 /branches 'Branches' ~ 2/7 open tickable\n"
            "F 1 Feature 'Feature/' x 1/1 open tickable\n"
            "B 2 Feature/Login 'Login' x tickable\n"
            "F 1 feature 'feature/' . 0/2 open tickable\n"
            "B 2 feature/one 'one' . tickable\n"
            "B 2 feature/two 'two' . tickable\n"
            "F 0 /remotes 'Remotes' . 0/1 open tickable\n"
            "F 1 /remotes/origin 'origin/' . 0/1 open tickable\n"
            "R 2 origin/feature 'feature' . tickable\n"
            "F 0 /stashes 'Stashes' . 0/1 open tickable\n"
            "S - stash@{1} 'half' . taken_on_state=0\n");
  // The ticked x is hidden by the filter.
  EXPECT_EQ(d.hidden_ticked(), 1u);

  d.set_filter("two");
  EXPECT_EQ(cleanup_dump(d.rows()),
            "F 0 /branches 'Branches' ~ 2/7 open tickable\n"
            "F 1 feature 'feature/' . 0/1 open tickable\n"
            "B 2 feature/two 'two' . tickable\n"
            "F 0 /stashes 'Stashes' . 0/1 open tickable\n"
            "S - stash@{1} 'half' . taken_on_state=0\n");

  d.set_filter("nothing at all");
  // A group without a match loses its own row too, so nothing at all remains.
  EXPECT_TRUE(d.rows().empty());
}

TEST(CleanupRows, RemoteLevelsAndGroupTick) {
  // Opening the group and then origin reveals the next level, whose folders are still closed:
  // every level below the remotes group is opened on its own.
  DeleteDialog d = cleanup_row_model();
  d.toggle_collapsed("/remotes");
  d.toggle_collapsed("/remotes/origin");
  const std::string closed_x =
      "F 0 /remotes 'Remotes' . 0/9 open tickable\n"
      "F 1 /remotes/origin 'origin/' . 0/7 open tickable\n"
      "F 2 /remotes/origin/Zeta 'Zeta/' . 0/1 closed tickable\n"
      "F 2 /remotes/origin/alpha 'alpha/' . 0/1 closed tickable\n"
      "F 2 /remotes/origin/x 'x/' . 0/2 closed tickable\n"
      "R 2 origin/a 'a' . tickable\n"
      "R 2 origin/feature 'feature' . tickable\n"
      "R 2 origin/main 'main' . -\n"
      "F 1 /remotes/upstream 'upstream/' . 0/2 closed tickable\n";
  // Cuts the remote rows out of the dump. Under a filter that no stash matches there is no stashes
  // row: find then gives npos, and substr limits the oversized length to the end of the string.
  // The remotes row itself must be present, or substr would throw.
  auto remote_part = [](const DeleteDialog& m) {
    const std::string all = cleanup_dump(m.rows());
    const size_t from = all.find("F 0 /remotes");
    return all.substr(from, all.find("F 0 /stashes") - from);
  };
  EXPECT_EQ(remote_part(d), closed_x);

  // Opens one folder before the ticking, to show its leaves ticked while Zeta and alpha carry
  // their ticks closed.
  d.toggle_collapsed("/remotes/origin/x");
  d.toggle_folder("/remotes/origin");
  // The remotes group shows as fully ticked at 6 of 9. One remote at a time can be ticked, so the
  // group is measured against the tickable branches of that remote: origin has 7, and its main
  // does not count. The upstream branches do not make it partial.
  EXPECT_EQ(remote_part(d),
            "F 0 /remotes 'Remotes' x 6/9 open tickable\n"
            "F 1 /remotes/origin 'origin/' x 6/7 open tickable\n"
            "F 2 /remotes/origin/Zeta 'Zeta/' x 1/1 closed tickable\n"
            "F 2 /remotes/origin/alpha 'alpha/' x 1/1 closed tickable\n"
            "F 2 /remotes/origin/x 'x/' x 2/2 open tickable\n"
            "R 3 origin/x/b 'b' x tickable\n"
            "R 3 origin/x/c 'c' x tickable\n"
            "R 2 origin/a 'a' x tickable\n"
            "R 2 origin/feature 'feature' x tickable\n"
            "R 2 origin/main 'main' . -\n"
            "F 1 /remotes/upstream 'upstream/' . 0/2 closed tickable\n");

  // Partly as soon as one branch of the ticked remote is not, hidden or not.
  d.toggle_remote("origin", "a");
  d.set_filter("origin/x");
  // The group turns partial because origin/a is unticked, although the filter hides that row,
  // while the origin folder looks at the matching rows alone and shows 2 of 2.
  EXPECT_EQ(remote_part(d),
            "F 0 /remotes 'Remotes' ~ 2/2 open tickable\n"
            "F 1 /remotes/origin 'origin/' x 2/2 open tickable\n"
            "F 2 /remotes/origin/x 'x/' x 2/2 open tickable\n"
            "R 3 origin/x/b 'b' x tickable\n"
            "R 3 origin/x/c 'c' x tickable\n");
  // The branches Feature/Login and x, and the remote branches Zeta/k, alpha/m and feature.
  EXPECT_EQ(d.hidden_ticked(), 5u);
}

TEST(CleanupRows, TicksAndStashesInTheRows) {
  DeleteDialog d = cleanup_row_model();
  // Ticking this branch changes the state of the stash taken on it, which is 0 in the filter test
  // above, where the same branch is not ticked.
  d.toggle_branch("feature/two");
  d.toggle_collapsed("/stashes");
  const std::string all = cleanup_dump(d.rows());
  const std::string stashes = all.substr(all.find("F 0 /stashes"));
  // State 1 belongs to a stash whose branch is not in the model and state 2 to one whose branch is
  // ticked. The third stash names no branch and has no state.
  EXPECT_EQ(stashes,
            "F 0 /stashes 'Stashes' . 0/3 open tickable\n"
            "S - stash@{0} 'try' . taken_on_state=1\n"
            "S - stash@{1} 'half' . taken_on_state=2\n"
            "S - stash@{2} 'wip' . taken_on_state=-\n");
  // A worktree row names its branch's tick and standing.
  const auto& tree = std::get<rd::DeleteRow::Worktree>(d.rows()[2].value);
  EXPECT_EQ(tree.branch, "feature/one");
  EXPECT_EQ(tree.branch_standing, rd::RowStanding{rd::RowStanding::Merged{}});
  EXPECT_FALSE(tree.branch_ticked);
  const auto& main_tree = std::get<rd::DeleteRow::Worktree>(d.rows()[1].value);
  EXPECT_EQ(main_tree.branch, "solo/wip");
  EXPECT_TRUE(main_tree.untickable);
}

// Covers each standing a branch row can show here. "main" is also marked as merged, to show that
// being the main branch takes precedence.
TEST(CleanupRows, StandingOfRows) {
  std::vector<rd::DeleteBranch> branches = cleanup_branches({{"main", true, true}, {"m", true}, {"own"}});
  branches.push_back(cleanup_branch({"sq", false, false, false, true}));
  // The standing exists because the landed flag was given; the changes make it approximate and of
  // another kind, so that both values are seen to reach the row.
  branches.back().standing->approximate = true;
  branches.back().standing->kind = quibra::core::repo::LandedHow::Copies;
  // Index 2 is "own", by the order of the list as written; make sorts the branches only
  // afterwards.
  branches[2].outside = 1000;
  branches[2].outside_capped = true;
  const DeleteDialog d = DeleteDialog::make(std::move(branches), {}, {}, false);
  std::vector<rd::RowStanding> got;
  for (const auto& row : d.rows())
    if (const auto* b = std::get_if<rd::DeleteRow::Branch>(&row.value)) got.push_back(b->standing);
  using S = rd::RowStanding;
  // In sorted order the rows are m, main, own and sq. The count 1000 has to arrive together with
  // its capped mark.
  EXPECT_EQ(got, (std::vector<S>{{S::Merged{}}, {S::Main{}}, {S::Unmerged{1000, true}},
                                 {S::Landed{quibra::core::repo::LandedHow::Copies, true}}}));
}

// Sets a filter and closes a group and a folder first, so that there is a state which listing all
// rows could disturb.
TEST(CleanupRows, AllRowsLeaveTheDialogAsItWas) {
  DeleteDialog d = cleanup_row_model();
  d.set_filter("two");
  d.toggle_collapsed("/branches");
  d.toggle_collapsed("feature");
  const auto collapsed = d.collapsed;
  const auto& all = d.all_rows();
  EXPECT_EQ(d.filter, "two");
  EXPECT_EQ(d.collapsed, collapsed);
  EXPECT_FALSE(d.expand_all);
  // Every row of the dialog: 4 groups, 5 branch folders, 7 branches,
  // 2 worktrees, 2 remotes with 3 remote folders and 9 remote branches, 3 stashes.
  size_t folders = 0;
  size_t leaves = 0;
  // Tag 0 is the folder alternative, which also covers the four groups. The sums are 14 folders
  // and 21 leaves; the branch folders are Feature, a, a/b, feature and solo, and the remote ones
  // Zeta, alpha and x.
  for (const auto& row : all) (row.tag() == 0 ? folders : leaves) += 1;
  EXPECT_EQ(folders, 4u + 5u + 2u + 3u);
  EXPECT_EQ(leaves, 7u + 2u + 9u + 3u);
  for (const auto& row : all)
    if (const auto* f = std::get_if<rd::DeleteRow::Folder>(&row.value)) EXPECT_TRUE(f->open) << f->key;
}

// The stored path is "/wt/one/". Doubled and trailing slashes make no difference, but whole
// components must match, so "/wt/on" and "/wt/one/x" give null.
TEST(CleanupRows, WorktreeFoundByItsComponents) {
  const DeleteDialog d = cleanup_row_model();
  for (const char* path : {"/wt/one", "/wt//one", "/wt/one/"}) {
    const auto* t = d.worktree(path);
    ASSERT_NE(t, nullptr) << path;
    EXPECT_EQ(t->name, "one");
  }
  EXPECT_EQ(d.worktree("/wt/on"), nullptr);
  EXPECT_EQ(d.worktree("/wt/one/x"), nullptr);
}

TEST(CleanupRows, MatchingRule) {
  // A match is a plain substring of the lower-cased text: inner spaces count, and "fl" does not
  // match scattered letters. Lower-casing is not case folding, so the sharp s does not equal "ss".
  // The literal with the sharp s is split because the "e" after it would be read as another hex
  // digit of the escape.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"", "anything", true},         {"feat", "Feature/Login", true}, {"a b", "a  b", false},
      {"a b", "xa bx", true},         {"fl", "Feature/Login", false},  {"stra\xC3\x9F" "e", "STRASSE", false},
      {"\xCE\xB1", "\xCE\x91", true},  // Greek capital alpha lower-cases to alpha
      {"i\xCC\x87", "\xC4\xB0", true},  // İ lower-cases to i and a combining dot
  };
  for (const auto& [filter, text, want] : cases) EXPECT_EQ(DeleteDialog::matches(filter, text), want) << text;
}

TEST(CleanupRows, HiddenTickedCountsWhatTheFilterHides) {
  DeleteDialog d = cleanup_row_model();
  // Clears the suggested ticks Feature/Login and x, which the filter would hide too and which
  // would raise the count.
  d.select_none();
  d.toggle_branch("feature/two");
  d.toggle_remote("origin", "a");
  d.toggle_stash(cleanup_oid(12));
  // The remotes and stashes groups are closed at this point, yet their ticks do not count as
  // hidden: closing a group hides nothing in this sense, only the filter does.
  EXPECT_EQ(d.hidden_ticked(), 0u);
  d.set_filter("two");
  // Of the three ticks just feature/two matches, which leaves the remote branch origin/a and the
  // stash 12 as hidden.
  EXPECT_EQ(d.hidden_ticked(), 2u);
  d.set_filter("");
  EXPECT_EQ(d.hidden_ticked(), 0u);
}

// Compares the lists the dialog hands out with freshly built ones after every random operation,
// filter changes included. Both lists are read at each step, so one left over from before the
// operation would show up as a difference.
TEST(CleanupRows, CachedListsEqualRebuiltOnes) {
  std::mt19937 rng(5000);
  DeleteDialog d = cleanup_random_model();
  for (int step = 0; step < 5000; ++step) {
    cleanup_random_op(d, rng, true);
    // Adds extra toggles of two remote folders, in about a third of the steps. They start closed
    // and are tracked apart from the other folders, so the general mix would change them less
    // often.
    if (rng() % 3 == 0) d.toggle_collapsed(rng() % 2 ? "/remotes/origin" : "/remotes/origin/f");
    ASSERT_EQ(d.rows(), d.rows_rebuilt(false)) << "step " << step;
    ASSERT_EQ(d.all_rows(), d.rows_rebuilt(true)) << "step " << step;
  }
}

}  // namespace
