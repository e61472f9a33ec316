/*
 * Checks the clean-up facts against a real repository built by `CleanupFixture`, and the worktree
 * place check against small temporary folders. `inputs` opens the shared fixture repository and
 * gathers what `delete_facts` takes; `read` runs it, and `by_name` indexes the rows so that a test
 * can look them up without relying on their order. The table tests then compare row by row, naming
 * the case in a trace. Tests that need an unusual state change their own copy of the inputs or the
 * snapshot, because the fixture on disk is built once and used by the whole suite.
 */
#include "view/repository_delete_facts.h"

#include <gtest/gtest.h>

#include <map>

#include "view/repository_delete_fixture.h"

namespace quibra::view::repository_delete {
namespace {

namespace fs = std::filesystem;
using core::repo::LandedHow;
using core::repo::ObjectId;
using core::repo::testing::rev;
using testing::CleanupFixture;

// These texts repeat the refusals word for word, so rewording a message in the code breaks the
// tests until the text here follows.
constexpr std::string_view kDash = "the name begins with \"-\", which git would read as an option";
constexpr std::string_view kUntypable = "the path cannot be typed into a terminal";
constexpr std::string_view kNotOurs = "the folder is not a worktree of this repository";

// The repository is made once per suite and shared through a static pointer; a test that wrote to
// it would change what later tests see.
class DeleteFactsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture = new CleanupFixture; }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }

  // Builds fresh inputs on each call, so a test may alter the result freely. With `with_statuses`
  // false, each worktree still gets an entry, but an empty one.
  FactsInputs inputs(bool with_statuses = true) {
    FactsInputs in;
    in.repo = core::repo::testing::open_ok(fixture->repo);
    base::CancellationToken none;
    auto refs = in.repo->refs(none);
    EXPECT_TRUE(refs.has_value());
    in.refs = std::make_shared<const core::repo::RefSnapshot>(std::move(*refs));
    auto trees = in.repo->worktrees(none);
    EXPECT_TRUE(trees.has_value());
    in.worktrees = std::move(*trees);
    for (const auto& w : in.worktrees) {
      std::optional<core::repo::WorktreeStatus> status;
      // Prunable trees are not read, and a failed read leaves the entry empty, as happens for
      // `wt-else`.
      if (with_statuses && !w.prunable)
        if (auto read = in.repo->status(w.path, 1000, none)) status = std::move(*read);
      // Pushed even when empty: `delete_facts` pairs statuses with worktrees by position, and a
      // skipped entry would shift the later ones.
      in.statuses.push_back(std::move(status));
    }
    // Only the first terminal should land on a row. Its trailing `.` needs resolving; the second
    // sits in the main tree, which lists none; the third cannot be resolved; the fourth shares
    // only a name prefix with `wt-clean`.
    in.terminals = {{"zsh", 7, fixture->tree("wt-clean") / "."},
                    {"zsh", 8, fixture->repo},
                    {"bash", 9, "/nonexistent/wt-clean"},
                    {"fish", 10, fixture->tree("wt-clean-other")}};
    // A home that does not exist keeps the home refusal out of these tests.
    in.home = "/nonexistent-home";
    return in;
  }

  // Runs with a token that nobody cancels, so an empty result here is a failure.
  static std::optional<DeleteFacts> read(const FactsInputs& in) {
    base::CancellationToken token;
    return delete_facts(in, token);
  }

  template <class Row>
  static std::map<std::string, Row> by_name(const std::vector<Row>& rows) {
    std::map<std::string, Row> out;
    for (const Row& r : rows) {
      // Rows with a `remote` member are keyed `remote/name`, so equal names on two remotes stay
      // apart. For a repeated key, `emplace` keeps the first row.
      if constexpr (requires { r.remote; })
        out.emplace(r.remote + "/" + r.name, r);
      else
        out.emplace(r.name, r);
    }
    return out;
  }

  static CleanupFixture* fixture;
};

CleanupFixture* DeleteFactsTest::fixture = nullptr;

TEST_F(DeleteFactsTest, BranchRowsTellWhatEachBranchHolds) {
  const auto facts = read(inputs());
  ASSERT_TRUE(facts);
  const auto rows = by_name(facts->branches);
  const ObjectId main_tip = rev(fixture->repo, "main");

  // Expected values for one branch; `is_main` comes last with a default so that most cases can
  // leave it out.
  struct Case {
    std::string name;
    bool merged;
    std::optional<LandedStanding> standing;
    uint64_t outside;
    UpstreamMark upstream;
    bool git_would_delete;
    bool is_main = false;
  };
  const UpstreamMark none{};
  // `unmerged` has 2 commits outside main, yet git takes it through its upstream. `squashed` and
  // `picked` show 0 because a landed standing skips the count, and git refuses them since their
  // tips are not in HEAD's history.
  const std::vector<Case> cases = {
      {"main", false, std::nullopt, 0, {UpstreamMark::Remote{"origin", "main"}}, true, true},
      {"merged", true, std::nullopt, 0, none, true},
      // Its upstream holds it, so git -d takes it even though main does not.
      {"unmerged", false, std::nullopt, 2, {UpstreamMark::Remote{"origin", "unmerged"}}, true},
      {"squashed", false, LandedStanding{false, LandedHow::Squashed}, 0, none, false},
      {"picked", false, LandedStanding{false, LandedHow::Copies}, 0, none, false},
      {"wt-clean-br", true, std::nullopt, 0, none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rows.contains(c.name));
    const DeleteBranch& b = rows.at(c.name);
    EXPECT_EQ(b.is_main, c.is_main);
    EXPECT_EQ(b.merged, c.merged);
    EXPECT_EQ(b.standing, c.standing);
    EXPECT_EQ(b.outside, c.outside);
    EXPECT_FALSE(b.outside_capped);
    EXPECT_FALSE(b.past_budget);
    EXPECT_EQ(b.upstream, c.upstream);
    EXPECT_EQ(b.git_would_delete, c.git_would_delete);
    EXPECT_EQ(b.tip_time, 1700000000);
    EXPECT_EQ(b.refusal, std::nullopt);
    EXPECT_FALSE(b.upstream_refused);
    EXPECT_EQ(b.tip, rev(fixture->repo, c.name));
  }
  // The upstream tip is filled only for a branch with a live remote upstream, so `merged`, which
  // has none, stays empty.
  EXPECT_EQ(rows.at("main").upstream_tip, main_tip);
  EXPECT_EQ(rows.at("unmerged").upstream_tip, rev(fixture->repo, "origin/unmerged"));
  EXPECT_EQ(rows.at("merged").upstream_tip, std::nullopt);
}

TEST_F(DeleteFactsTest, WorktreeRowsCarryTheirStateTerminalsAndRefusals) {
  const auto facts = read(inputs());
  ASSERT_TRUE(facts);
  const auto rows = by_name(facts->worktrees);
  // `flag` is read by state: for `Gone` it means the folder is still there, for `Changed` that the
  // changes were not exactly counted.
  struct Case {
    std::string name;
    WorktreeState state;
    bool flag;
    uint64_t changes;
    std::optional<std::string> branch;
    bool detached;
    std::optional<std::string_view> refusal;
    std::vector<TerminalRef> terminals = {};
  };
  const std::vector<Case> cases = {
      {"repo", WorktreeState::Main, false, 0, "main", false, std::nullopt},
      {"wt-clean", WorktreeState::Clean, false, 0, "wt-clean-br", false, std::nullopt, {{"zsh", 7}}},
      {"wt-dirty", WorktreeState::Changed, false, 2, "wt-dirty-br", false, std::nullopt},
      {"wt-gone", WorktreeState::Gone, false, 0, "wt-gone", false, std::nullopt},
      {"wt-gone-kept", WorktreeState::Gone, true, 0, "wt-gone-kept", false, std::nullopt},
      {"wt-detached", WorktreeState::Clean, false, 0, std::nullopt, true, std::nullopt},
      // Its status cannot be read through the foreign .git: changes not counted.
      {"wt-else", WorktreeState::Changed, true, 0, "else-br", false, kNotOurs},
      {fixture->esc_name, WorktreeState::Clean, false, 0, "esc-br", false, kUntypable},
      {"x", WorktreeState::Clean, false, 0, "inner-br", false, std::nullopt},
  };
  // With equal sizes and every case name found below, a surplus worktree row cannot go unnoticed.
  EXPECT_EQ(rows.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rows.contains(c.name));
    const DeleteWorktree& t = rows.at(c.name);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.flag, c.flag);
    EXPECT_EQ(t.changes, c.changes);
    // Branch, detached head and head time are compared only for trees that are not gone; for gone
    // ones the table's branch is not checked.
    if (c.state != WorktreeState::Gone) {
      EXPECT_EQ(t.branch, c.branch);
      EXPECT_EQ(t.detached.has_value(), c.detached);
      EXPECT_EQ(t.head_time, 1700000000);
    }
    // The table holds views and the row holds an owned string, so the expected value is converted
    // before comparing.
    EXPECT_EQ(t.refusal, c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt);
    EXPECT_EQ(t.terminals, c.terminals);
  }
}

TEST_F(DeleteFactsTest, AWorktreeWithoutAReadStatusCountsAsChangedUncounted) {
  // No status was read here, so `wt-dirty` must come out changed with the flag set and 0 changes,
  // although its folder could have been read.
  auto in = inputs(false);
  core::repo::WorktreeStatus conflicted;
  conflicted.conflicted = 1;  // a conflict with no listed path still counts one change
  // Set by position, since statuses pair with worktrees by index. The counters sum to 1 with no
  // entries, so the row must show max(0, 1) = 1 change and no flag.
  for (size_t i = 0; i < in.worktrees.size(); ++i)
    if (in.worktrees[i].name == "wt-clean") in.statuses[i] = conflicted;
  const auto rows = by_name(read(in)->worktrees);
  EXPECT_EQ(rows.at("wt-dirty").state, WorktreeState::Changed);
  EXPECT_TRUE(rows.at("wt-dirty").flag);
  EXPECT_EQ(rows.at("wt-dirty").changes, 0u);
  EXPECT_EQ(rows.at("wt-clean").state, WorktreeState::Changed);
  EXPECT_EQ(rows.at("wt-clean").changes, 1u);
  EXPECT_FALSE(rows.at("wt-clean").flag);
  // The main tree keeps its own state even without a status, because that case is decided first.
  EXPECT_EQ(rows.at("repo").state, WorktreeState::Main);
}

TEST_F(DeleteFactsTest, RemoteBranchRowsLeaveOutTrackedOnesAndRefuseDashNames) {
  const auto facts = read(inputs());
  ASSERT_TRUE(facts);
  const auto rows = by_name(facts->remote_branches);
  // Tracked ones are cleaned up through their local branches.
  EXPECT_FALSE(rows.contains("origin/unmerged"));
  EXPECT_FALSE(rows.contains("origin/main"));
  ASSERT_TRUE(rows.contains("origin/-f"));
  ASSERT_TRUE(rows.contains("origin/remote-only"));

  const DeleteRemoteBranch& dash = rows.at("origin/-f");
  EXPECT_EQ(dash.refusal, std::string(kDash));
  // The refusal does not stop the other facts: the row still says that its commits are in the
  // trunk and in a local branch.
  EXPECT_TRUE(dash.merged);
  EXPECT_TRUE(dash.held_locally);
  const DeleteRemoteBranch& only = rows.at("origin/remote-only");
  EXPECT_FALSE(only.merged);
  // `remote-only` holds one commit that the trunk lacks, and no local branch reaches it.
  EXPECT_EQ(only.outside, 1u);
  EXPECT_FALSE(only.outside_capped);
  EXPECT_FALSE(only.held_locally);
  EXPECT_EQ(only.refusal, std::nullopt);
  EXPECT_EQ(only.tip_time, 1700000000);
  // One pair is expected although `origin` has several remote branches: remotes are made unique
  // before their trunks are listed.
  EXPECT_EQ(facts->remote_trunks, (std::vector<RemotePair>{{"origin", "main"}}));
}

TEST_F(DeleteFactsTest, StashRowsNameTheBranchTheyWereTakenOn) {
  const auto facts = read(inputs());
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->stashes.size(), 2u);
  // The rows keep the snapshot's order, and the index must match the number in `stash@{0}`.
  EXPECT_EQ(facts->stashes[0].index, 0u);
  EXPECT_EQ(facts->stashes[0].taken_on, "unmerged");
  EXPECT_EQ(facts->stashes[1].index, 1u);
  EXPECT_EQ(facts->stashes[1].taken_on, "main");
  EXPECT_EQ(facts->stashes[0].id, rev(fixture->repo, "stash@{0}"));
  for (const DeleteStash& s : facts->stashes) {
    EXPECT_FALSE(s.message.starts_with("WIP on")) << s.message;
    EXPECT_TRUE(std::holds_alternative<core::repo::StashStanding::Differs>(s.standing.value));
  }
}

// The snapshot the tab read, altered as another repository would have it.
TEST_F(DeleteFactsTest, EdgesOfTheSnapshot) {
  struct Case {
    std::string what;
    std::function<void(core::repo::RefSnapshot&)> alter;
    std::function<void(const DeleteFacts&)> check;
  };
  // Returns a reference into the snapshot so that a case can edit the branch in place. A missing
  // name aborts, as there is nothing to refer to.
  auto branch = [](core::repo::RefSnapshot& s, std::string_view name) -> core::repo::Branch& {
    for (auto& b : s.branches)
      if (b.name == name) return b;
    std::abort();
  };
  const std::vector<Case> cases = {
      {"no main branch: nothing is walked, remotes are compared with their main",
       [&](core::repo::RefSnapshot& s) {
         // Without a main name there is no main tip, so local branches are not walked. Dropping
         // main's upstream makes `origin/main` untracked, which gives it a row to check.
         s.main.reset();
         branch(s, "main").upstream.reset();
       },
       [&](const DeleteFacts& f) {
         for (const DeleteBranch& b : f.branches) {
           EXPECT_EQ(b.outside, 0u) << b.name;
           EXPECT_FALSE(b.outside_capped) << b.name;
           EXPECT_FALSE(b.is_main) << b.name;
         }
         const auto remotes = by_name(f.remote_branches);
         EXPECT_EQ(remotes.at("origin/remote-only").outside, 1u);
         // A trunk is not compared with itself, so it shows neither as merged nor with commits
         // outside.
         EXPECT_TRUE(remotes.at("origin/main").is_trunk);
         EXPECT_FALSE(remotes.at("origin/main").merged);
         EXPECT_EQ(remotes.at("origin/main").outside, 0u);
       }},
      {"a gone upstream lets its remote branch have a row",
       [&](core::repo::RefSnapshot& s) { branch(s, "unmerged").upstream->gone = true; },
       [](const DeleteFacts& f) {
         // Only live upstreams count as tracked, so once the upstream is gone its remote branch is
         // listed by itself.
         EXPECT_TRUE(by_name(f.remote_branches).contains("origin/unmerged"));
         EXPECT_EQ(by_name(f.branches).at("unmerged").upstream, UpstreamMark{UpstreamMark::Gone{}});
       }},
      {"upstreams outside the remotes give no mark",
       [&](core::repo::RefSnapshot& s) {
         branch(s, "merged").upstream = core::repo::Upstream{"refs/x"};
         branch(s, "picked").upstream = core::repo::Upstream{"x"};
       },
       [](const DeleteFacts& f) {
         EXPECT_EQ(by_name(f.branches).at("merged").upstream, UpstreamMark{});
         EXPECT_EQ(by_name(f.branches).at("picked").upstream, UpstreamMark{});
       }},
      {"an upstream whose name git would misread is kept, never deleted",
       [&](core::repo::RefSnapshot& s) { branch(s, "merged").upstream = core::repo::Upstream{"origin/-f"}; },
       [](const DeleteFacts& f) {
         // The map is kept in a variable because `b` refers into it; a temporary would be gone by
         // the next line.
         const auto branches = by_name(f.branches);
         const DeleteBranch& b = branches.at("merged");
         EXPECT_TRUE(b.upstream_refused);
         EXPECT_EQ(b.refusal, std::nullopt);
         // The refused upstream still counts as tracked, so `origin/-f` loses its separate row.
         EXPECT_FALSE(by_name(f.remote_branches).contains("origin/-f"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = inputs();
    // The snapshot is shared as const, so the case edits a copy, which then replaces the one in
    // this case's inputs.
    core::repo::RefSnapshot refs = *in.refs;
    c.alter(refs);
    in.refs = std::make_shared<const core::repo::RefSnapshot>(std::move(refs));
    const auto facts = read(in);
    ASSERT_TRUE(facts);
    c.check(*facts);
  }
}

TEST_F(DeleteFactsTest, ACancelledReadReturnsNothing) {
  base::CancellationToken token;
  // The token is set before the call, so the first check after the standings must end the read.
  // `inputs` uses a token of its own and is not affected.
  token.cancel();
  EXPECT_EQ(delete_facts(inputs(), token), std::nullopt);
}

TEST_F(DeleteFactsTest, TheModelOfTheFactsKeepsTheRemoteTrunks) {
  auto facts = read(inputs());
  ASSERT_TRUE(facts);
  // The facts are moved in and must not be read afterwards; the checks below use the dialog only.
  const DeleteDialog d = dialog_of(std::move(*facts), DeleteEntry{}, true);
  EXPECT_EQ(d.remote_trunks, (PairSet{{"origin", "main"}}));
  EXPECT_TRUE(d.stash_first);
  // The suggested ticks never take a refused row.
  for (const DeleteWorktree* t : d.ticked_trees()) EXPECT_EQ(t->refusal, std::nullopt) << t->name;
  EXPECT_TRUE(d.ticked_branches.contains("merged"));
}

// A worktree folder that would take more with it than the worktree.
TEST(WorktreePlaceRefusal, FoldersThatHoldMoreThanAWorktree) {
  core::testing::TempDir tmp;
  // The main tree sits one level down so that `top` can stand for a folder that holds it.
  const fs::path main_tree = tmp.mkdir("top/main");
  const fs::path common = main_tree / ".git";
  const fs::path home = tmp.mkdir("home");
  struct Case {
    fs::path path;
    std::optional<std::string_view> refusal;
  };
  // `sub` is not created, so `home/sub/..` is recognized only because the path is normalized
  // before it is resolved. `plain` exists but has no `.git` to lead back to a record, while
  // `missing` is no directory and passes.
  const std::vector<Case> cases = {
      {"/", "the folder is / or the home folder"},
      {home / "sub" / "..", "the folder is / or the home folder"},
      {main_tree, "the folder is the main work tree or holds it"},
      {tmp.path() / "top", "the folder is the main work tree or holds it"},
      {tmp.mkdir("plain"), kNotOurs},        // no .git at all
      {tmp.path() / "missing", std::nullopt},  // nothing there to remove
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    core::repo::Worktree w;
    w.path = c.path;
    w.name = "w";
    // The record is only named, not created; these cases are settled before its location could
    // matter.
    w.git_dir = common / "worktrees" / "w";
    EXPECT_EQ(worktree_place_refusal(w, common, main_tree, home),
              c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt);
  }
}

TEST(WorktreePlaceRefusal, ALinkedDotGitIsNotFollowed) {
  core::testing::TempDir tmp;
  const fs::path main_tree = tmp.mkdir("main");
  const fs::path common = main_tree / ".git";
  const fs::path record = tmp.mkdir("main/.git/worktrees/w");
  const fs::path tree = tmp.mkdir("w");
  // The linked file holds a correct `gitdir:` line, so the link itself is the only reason left to
  // refuse.
  tmp.write("elsewhere-dot-git", "gitdir: " + record.string() + "\n");
  fs::create_symlink(tmp.path() / "elsewhere-dot-git", tree / ".git");
  core::repo::Worktree w{.path = tree, .name = "w", .git_dir = record};
  // An empty home turns the home comparison off, leaving the `.git` check to decide.
  EXPECT_EQ(worktree_place_refusal(w, common, main_tree, {}), std::string(kNotOurs));
  fs::remove(tree / ".git");
  // The same line in a regular file is accepted, which shows that the earlier refusal came from
  // the link and not from the content.
  tmp.write("w/.git", "gitdir: " + record.string() + "\n");
  EXPECT_EQ(worktree_place_refusal(w, common, main_tree, {}), std::nullopt);
}

}  // namespace
}  // namespace quibra::view::repository_delete
