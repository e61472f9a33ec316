/*
 * Builds small git repositories with shell commands, asks the library how far each branch or stash
 * has reached the main line, and compares the answer with one worked out by hand or given by git.
 * The branch fixture makes a base commit in a temporary directory; a test then shapes history with
 * sh, and run opens the repository, takes a ref snapshot and returns the standings with the reads
 * spent. The stash tests reuse that fixture but ask about the first listed stash. Other tests need
 * no repository and fill a RefSnapshot or Stash by hand. The order of steps matters where a
 * repository handle is kept, since its memo carries over to the next call.
 */
#include "core/repo/standings.h"

#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo::standing_testing {
namespace {

namespace fs = std::filesystem;
using base::CancellationToken;
using testing::chain;
using testing::git_init;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// The false in these three means that the work is in the local main branch itself; tests of
// upstream-only work spell out their expected value with true.
const Standing kMerged{Standing::Landed{false, LandedHow::Merged}};
const Standing kCopies{Standing::Landed{false, LandedHow::Copies}};
const Standing kSquashed{Standing::Landed{false, LandedHow::Squashed}};
const Standing kUnknown{Standing::Unknown{}};
Standing own(size_t n) { return {Standing::Own{n}}; }

// Turns a standing into text so that a failed comparison is readable and can also show "none" for
// a missing entry. Squashed work found only upstream, for example, reads "Landed(S, upstream)".
std::string describe(const Standing& s) {
  // The letter is picked by the enumerator's value, so "MCS" must keep the order Merged, Copies,
  // Squashed of LandedHow.
  if (auto* l = std::get_if<Standing::Landed>(&s.value))
    return fmt::format("Landed({}{})", "MCS"[static_cast<int>(l->how)], l->upstream ? ", upstream" : "");
  if (auto* o = std::get_if<Standing::Own>(&s.value)) return fmt::format("Own({})", o->count);
  return "Unknown";
}

// Gives each test a fresh repository whose main branch holds one commit.
class BranchStandings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = git_init(tmp_);
    run_in(dir_, "printf '1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n' > f && git add f && git commit -q -m base");
  }

  void sh(std::string_view command) { run_in(dir_, command); }

  // Opened afresh unless `keep`, so that each reading starts with an empty memo.
  std::pair<Standings, uint32_t> run(uint32_t reads = kStandingReads, bool keep = false) {
    // With keep set, the handle of an earlier call is used again and its memo with it; the first
    // call opens one in either case.
    if (!keep || !repo_) repo_ = open_ok(dir_);
    // Refs are read again on each call, so a kept handle still sees branches made since the last
    // run.
    auto snapshot = repo_->refs(CancellationToken());
    EXPECT_TRUE(snapshot);
    // A failed read is reported above and leaves an empty snapshot, so the helper can still return
    // something to compare.
    snapshot_ = snapshot ? *snapshot : RefSnapshot{};
    return repo_->standings_within(snapshot_, reads, CancellationToken());
  }

  // A branch without an entry gives "none", which differs from "Unknown": the first was left out
  // of the result, the second was looked at without a decision.
  static std::string of(const Standings& s, const std::string& branch) {
    auto it = s.branches.find(branch);
    return it == s.branches.end() ? "none" : describe(it->second.second);
  }

  // Members are destroyed in reverse order, so the repository handle is let go before the
  // temporary directory object.
  TempDir tmp_;
  fs::path dir_;
  std::shared_ptr<const Repository> repo_;
  RefSnapshot snapshot_;
};

// A branch whose tip is an ancestor of main is settled by reachability alone and must not draw on
// the read budget.
TEST_F(BranchStandings, MergedBranchesNeedNoReads) {
  sh("git branch at-tip && echo x >> f && git commit -qam two && git branch under HEAD~1 && git branch ahead && "
     "git checkout -q ahead && echo y > g && git add g && git commit -q -m own && git checkout -q main");
  auto [s, used] = run();
  EXPECT_EQ(of(s, "at-tip"), describe(kMerged));
  EXPECT_EQ(of(s, "under"), describe(kMerged));
  EXPECT_EQ(of(s, "main"), "none");
  EXPECT_EQ(s.main_tip, rev(dir_, "main"));
  EXPECT_FALSE(s.upstream_tip);
  EXPECT_GT(used, 0u);  // for "ahead"

  // With the one branch that has a commit of its own gone, the remaining ones are decided without
  // a single read.
  sh("git branch -D ahead");
  EXPECT_EQ(run().second, 0u);
}

// Covers the ways work can arrive on main, using one history so that the branches are also told
// apart from each other.
TEST_F(BranchStandings, CopiesSquashesAndOwnWork) {
  // one: a single commit, cherry-picked. spaced: the same change made on
  // main with other white space. three: squashed. single-squash: one
  // commit squashed, which is a copy. kept: own work. merges: nothing but a
  // merge of work main already has.
  sh("git checkout -q -b one && sed -i 's/^2$/two/' f && git commit -qam one && "
     "git checkout -q main -b spaced && sed -i 's/^8$/eight  x/' f && git commit -qam spaced && "
     "git checkout -q main -b three && echo a > a && git add a && git commit -qm a && "
     "echo b > b && git add b && git commit -qm b && echo c >> a && git commit -qam c && "
     "git checkout -q main -b single-squash && echo s > s && git add s && git commit -qm s && "
     "git checkout -q main -b kept && echo k > k && git add k && git commit -qm k && echo k2 >> k && git commit -qam k2 && "
     "git checkout -q main -b side && echo side > side && git add side && git commit -qm side && "
     "git checkout -q main -b merges && "
     "git checkout -q main && git cherry-pick -x one >/dev/null && "
     "sed -i 's/^8$/eight\tx/' f && git commit -qam 'spaced on main' && "
     "git merge -q --squash three 2>/dev/null && git commit -qm 'three squashed' && "
     "git merge -q --squash single-squash 2>/dev/null && git commit -qm 'one squashed' && "
     "git merge -q --no-ff -m 'side in' side && "
     "git checkout -q merges && git merge -q --no-ff -m 'side too' side && git checkout -q main");
  // For "three", no single commit's patch is on main, but the branch's combined change equals that
  // of the squash commit. For "single-squash" the combined change is also that of its only commit,
  // so the commit match wins. "merges" has just a merge outside main, with no patch that would
  // count as unmatched.
  auto [s, used] = run();
  EXPECT_EQ(of(s, "one"), describe(kCopies));
  EXPECT_EQ(of(s, "spaced"), describe(kCopies));
  EXPECT_EQ(of(s, "three"), describe(kSquashed));
  EXPECT_EQ(of(s, "single-squash"), describe(kCopies));
  EXPECT_EQ(of(s, "kept"), describe(own(2)));
  EXPECT_EQ(of(s, "merges"), describe(kCopies));
  EXPECT_EQ(of(s, "side"), describe(kMerged));
}

TEST_F(BranchStandings, AContextLineThatDiffersMakesItOwnWork) {
  sh("git checkout -q -b edit && sed -i 's/^5$/five/' f && git commit -qam five && "
     "git checkout -q main && sed -i 's/^3$/three/' f && git commit -qam three && "
     "sed -i 's/^5$/five/' f && git commit -qam 'five again'");
  EXPECT_EQ(of(run().first, "edit"), describe(own(1)));
}

// The limit on a branch's own commits is inclusive: 200 are still counted, and one more gives an
// unknown standing instead of a partial count.
TEST_F(BranchStandings, CommitLimitsOfBothSides) {
  const std::string base = testing::hex(rev(dir_, "HEAD"));
  chain(tmp_, dir_, "refs/heads/own200", 200, base, "a");
  chain(tmp_, dir_, "refs/heads/own201", 201, base, "b");
  auto s = run().first;
  EXPECT_EQ(of(s, "own200"), describe(own(200)));  // empty commits have no key
  EXPECT_EQ(of(s, "own201"), describe(kUnknown));
}

// The same boundary on the main side, where the commits that count are those the branch lacks.
// Leaving main at main~10000 puts 10000 commits there, just within kMainLimit; main~10001 puts
// 10001 there and is past it.
TEST_F(BranchStandings, TenThousandMainCommitsAndNoMore) {
  const std::string base = testing::hex(rev(dir_, "HEAD"));
  chain(tmp_, dir_, "refs/heads/main", 10001, base, "m");
  sh("git reset -q --hard main && git branch behind10000 main~10000 && git branch behind10001 main~10001 && "
     "for b in behind10000 behind10001; do git checkout -q $b && echo $b > $b && git add $b && "
     "git commit -qm $b; done && git checkout -q main");
  auto s = run().first;
  EXPECT_EQ(of(s, "behind10000"), describe(own(1)));
  EXPECT_EQ(of(s, "behind10001"), describe(kUnknown));
}

// Running out of reads stops only work that needs new reads; what the memo already knows must
// still lead to a full answer.
TEST_F(BranchStandings, ASpentBudgetStillDecidesFromTheMemo) {
  sh("git checkout -q -b picked && echo p > p && git add p && git commit -qm p && git checkout -q main && "
     "git cherry-pick -x picked >/dev/null");
  // Fills the memo of the handle that the next run keeps. The spent reads show that the answer was
  // worked out here.
  auto [first, used] = run(kStandingReads, true);
  EXPECT_EQ(of(first, "picked"), describe(kCopies));
  EXPECT_GT(used, 0u);
  sh("git checkout -q -b fresh && echo f > fresh && git add fresh && git commit -qm fresh && git checkout -q main");
  // With no reads allowed, "picked" can be answered only from the memo, while the new commit on
  // "fresh" is not in it.
  auto [second, used_again] = run(0, true);
  EXPECT_EQ(of(second, "picked"), describe(kCopies));
  EXPECT_EQ(of(second, "fresh"), describe(kUnknown));
  EXPECT_EQ(used_again, 0u);
  // A new repository handle starts with an empty memo.
  EXPECT_EQ(of(run(0).first, "picked"), describe(kUnknown));
}

// Cancelling gives unknown standings for branches that need patches compared, and leaves those
// that reachability settles as they are.
TEST_F(BranchStandings, ACancelledRunIsUnknown) {
  sh("git checkout -q -b work && echo w > w && git add w && git commit -qm w && git checkout -q main && "
     "git branch done");
  repo_ = open_ok(dir_);
  auto snapshot = repo_->refs(CancellationToken());
  ASSERT_TRUE(snapshot);
  CancellationToken cancel;
  // Cancelled before the call, so the result does not depend on timing.
  cancel.cancel();
  Standings s = repo_->standings(*snapshot, cancel);
  EXPECT_EQ(of(s, "work"), describe(kUnknown));
  EXPECT_EQ(of(s, "done"), describe(kMerged));  // needs no reads
}

// The remote's address is never contacted: update-ref writes origin/main directly, at a detached
// commit that local main does not contain. Both branches therefore miss local main and must be
// found through its upstream, with the upstream flag set.
TEST_F(BranchStandings, WorkOnlyInTheMainUpstream) {
  // origin/main has what local main lacks: one branch merged there, one
  // cherry-picked there.
  sh("git remote add origin ../nowhere && git config branch.main.remote origin && "
     "git config branch.main.merge refs/heads/main && "
     "git checkout -q -b merged-up && echo m > m && git add m && git commit -qm m && "
     "git checkout -q main -b picked-up && echo p > p && git add p && git commit -qm p && "
     "git checkout -q --detach main && git merge -q --no-ff -m up merged-up && git cherry-pick -x picked-up >/dev/null && "
     "git update-ref refs/remotes/origin/main HEAD && git checkout -q main");
  auto s = run().first;
  EXPECT_EQ(s.upstream_tip, rev(dir_, "origin/main"));
  EXPECT_EQ(of(s, "merged-up"), describe({Standing::Landed{true, LandedHow::Merged}}));
  EXPECT_EQ(of(s, "picked-up"), describe({Standing::Landed{true, LandedHow::Copies}}));
}

// With neither a main branch nor a remote there is nothing to compare with, so branches get no
// entry at all, not an unknown one.
TEST_F(BranchStandings, NoMainBranchGivesAnEmptyMap) {
  sh("git branch x && git branch y && git checkout -q --detach && git branch -D main");
  auto [s, used] = run();
  EXPECT_TRUE(s.branches.empty());
  EXPECT_FALSE(s.main_tip);
  EXPECT_EQ(used, 0u);
}

// Counts over several tips at once: "a" brings two unmatched commits, and the one on "b" was
// cherry-picked to main and drops out, which leaves 2.
TEST_F(BranchStandings, CommitsOwnCountsUnmatchedWorkOfSeveralBranches) {
  sh("git checkout -q -b a && echo a > a && git add a && git commit -qm a && echo a2 >> a && git commit -qam a2 && "
     "git checkout -q main -b b && echo b > b && git add b && git commit -qm b && "
     "git checkout -q main && git cherry-pick -x b >/dev/null");
  // This handle must make its uncancelled call first, since the last check below depends on the
  // memo which that call fills.
  repo_ = open_ok(dir_);
  auto snapshot = repo_->refs(CancellationToken());
  ASSERT_TRUE(snapshot);
  const ObjectId tips[] = {rev(dir_, "a"), rev(dir_, "b")};
  // The false says that the count is exact. The cancelled call on a fresh handle cannot compare
  // patches, so it gives all three commits and marks the count approximate.
  EXPECT_EQ(repo_->commits_own(tips, *snapshot, CancellationToken()), (OwnCount{2, false}));
  EXPECT_EQ(repo_->commits_own({}, *snapshot, CancellationToken()), (OwnCount{0, false}));
  CancellationToken cancel;
  cancel.cancel();
  // Cancelled before anything is in the memo: the plain count of commits
  // outside the main line. With the memo filled, a cancel costs nothing.
  EXPECT_EQ(open_ok(dir_)->commits_own(tips, *snapshot, cancel), (OwnCount{3, true}));
  EXPECT_EQ(repo_->commits_own(tips, *snapshot, cancel), (OwnCount{2, false}));
}

// --- The walk that splits two tip sets, against git's own rev-list ---

TEST_F(BranchStandings, SideIsWhatRevListGives) {
  // Merges both ways, a criss-cross, and commits dated before their parents.
  auto at = [](int t) { return fmt::format("GIT_COMMITTER_DATE='{} +0000' ", 1700000000 + t); };
  // After this, the last merges on x and y have the same two parents in opposite order, which is
  // the criss-cross. "y1 dated early" is stamped 5 while its parent m2 is stamped 30, so a walk
  // that trusted commit dates to put children before parents would go wrong here.
  sh(at(10) + "git commit -q --allow-empty -m m1 && git checkout -q -b x && " + at(20) +
     "git commit -q --allow-empty -m x1 && git checkout -q main && " + at(30) +
     "git commit -q --allow-empty -m m2 && git checkout -q -b y && " + at(5) +
     "git commit -q --allow-empty -m 'y1 dated early' && " + at(6) + "git merge -q --no-ff -m 'y merges x' x && " +
     "git checkout -q x && " + at(40) + "git merge -q --no-ff -m 'x merges main' main && " + at(41) +
     "git merge -q --no-ff -m 'x merges y' y && git checkout -q y && " + at(42) +
     "git merge -q --no-ff -m 'y merges x again' x~1 && git checkout -q main && " + at(50) +
     "git commit -q --allow-empty -m m3");
  auto repo = open_ok(dir_);
  auto view = repo->view();
  ASSERT_TRUE(view);
  struct Case {
    std::vector<std::string> tips, hidden;
  };
  // Includes the edges: a tip hidden by itself, a tip hidden by its own descendant (y~1 under y),
  // and nothing hidden, which asks for the whole history of main.
  const Case cases[] = {
      {{"x"}, {"main"}}, {{"main"}, {"x"}},          {{"y"}, {"x"}},     {{"x"}, {"y"}},
      {{"x", "y"}, {"main"}}, {{"main"}, {"x", "y"}}, {{"x"}, {"x"}},     {{"main"}, {}},
      {{"y~1"}, {"y"}},       {{"y"}, {"main~2"}},
  };
  for (const Case& c : cases) {
    std::string args, not_args;
    std::vector<ObjectId> tips, hidden;
    for (const auto& t : c.tips) {
      args += " " + t;
      tips.push_back(rev(dir_, t));
    }
    for (const auto& h : c.hidden) {
      not_args += " ^" + h;
      hidden.push_back(rev(dir_, h));
    }
    SCOPED_TRACE(args + not_args);
    std::vector<std::string> expected;
    std::string listed = run_in(dir_, "git rev-list" + args + not_args);
    // Each line of the listing is 40 hex digits and a newline, hence steps of 41. Testing for 40
    // accepts a last line without its newline.
    for (size_t at = 0; at + 40 <= listed.size(); at += 41) expected.push_back(listed.substr(at, 40));
    // Both lists are sorted because only the set of commits is compared, not the order of the
    // walk.
    std::sort(expected.begin(), expected.end());
    auto got = side(*view, tips, hidden, 1000);
    ASSERT_TRUE(got);
    std::vector<std::string> names;
    for (const ObjectId& id : *got) names.push_back(testing::hex(id));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // There is no limit below zero to try: size() - 1 would wrap to a huge number and the last
    // check would fail.
    if (expected.empty()) continue;
    // The limit is inclusive: a side of exactly that many commits is returned whole, and one less
    // gives no result instead of a shortened list.
    EXPECT_TRUE(side(*view, tips, hidden, static_cast<uint32_t>(expected.size())));
    EXPECT_FALSE(side(*view, tips, hidden, static_cast<uint32_t>(expected.size() - 1)));
  }
  // A tip that names no commit in the repository is a walk error and gives no value, as distinct
  // from an empty side.
  EXPECT_FALSE(side(*view, std::vector{ObjectId{5}}, {}, 10));
}

// --- Recorded standings and the main line, on snapshots built by hand ---

ObjectId id(uint8_t n) { return ObjectId{n}; }

// A snapshot in which main tracks origin/main and "feature" is at id 9. Main must stay second in
// the list, because a later test reaches it as branches[1].
RefSnapshot with_upstream(ObjectId main_tip, ObjectId upstream) {
  RefSnapshot s;
  s.main = "main";
  s.branches = {Branch{"feature", id(9), std::nullopt, false},
                Branch{"main", main_tip, Upstream{"origin/main", false, 0, 0, false}, false}};
  s.remotes = {{"origin", "url"}};
  s.remote_branches = {RemoteBranch{"origin", "main", upstream}};
  return s;
}

// A recorded standing is valid for one combination of main tip, upstream tip and branch tip. Each
// check changes one of them and expects no answer, so that a stale standing is not passed on.
TEST(RecordedStandings, HoldOnlyWhileNothingMoved) {
  Standings s;
  s.main_tip = id(1);
  s.upstream_tip = id(2);
  s.branches["feature"] = {id(9), own(1)};
  EXPECT_EQ(s.of(with_upstream(id(1), id(2)), "feature", id(9)), own(1));
  EXPECT_EQ(s.of(with_upstream(id(3), id(2)), "feature", id(9)), std::nullopt) << "main moved";
  EXPECT_EQ(s.of(with_upstream(id(1), id(3)), "feature", id(9)), std::nullopt) << "upstream moved";
  // An upstream that has disappeared counts as a change too: the record was made with one, so it
  // no longer holds.
  RefSnapshot no_upstream = with_upstream(id(1), id(2));
  no_upstream.remote_branches.clear();
  EXPECT_EQ(s.of(no_upstream, "feature", id(9)), std::nullopt) << "upstream gone";
  EXPECT_EQ(s.of(with_upstream(id(1), id(2)), "feature", id(8)), std::nullopt) << "branch moved";
  EXPECT_EQ(s.of(with_upstream(id(1), id(2)), "other", id(9)), std::nullopt) << "not recorded";
  RefSnapshot no_main = with_upstream(id(1), id(2));
  no_main.main.reset();
  EXPECT_EQ(s.of(no_main, "feature", id(9)), std::nullopt);
}

// A guessed main is not a known one, so the trunk is looked for among the remotes. The name "main"
// on the second remote beats "master" on the first: the name is weighed before the order of
// remotes.
TEST(MainLine, RemoteMainPrefersMainOnAnyRemoteOverMaster) {
  RefSnapshot s;
  s.main = "work";
  s.main_guessed = true;
  s.branches = {Branch{"work", id(1), std::nullopt, false}};
  s.remotes = {{"a", "url-a"}, {"b", "url-b"}};
  s.remote_branches = {RemoteBranch{"a", "master", id(2)}, RemoteBranch{"b", "main", id(3)}};
  EXPECT_FALSE(s.known_main());
  ASSERT_TRUE(s.remote_main());
  EXPECT_EQ(*s.remote_main(), (RemoteBranch{"b", "main", id(3)}));
  EXPECT_EQ(s.trunk_start(), id(3));
  EXPECT_EQ(s.main_upstream(), (std::pair<std::string, ObjectId>{"b/main", id(3)}));

  // Neither: the first remote whose HEAD names an existing branch.
  s.remote_branches = {RemoteBranch{"a", "dev", id(4)}, RemoteBranch{"b", "trunk", id(5)}};
  // Remote a's HEAD names a branch that is not among the remote branches, so it is passed over and
  // b/trunk is taken.
  s.remote_heads = {{"a", "gone"}, {"b", "trunk"}};
  EXPECT_EQ(s.remote_main(), (RemoteBranch{"b", "trunk", id(5)}));

  // A known main needs no remote main.
  s.main = "main";
  s.main_guessed = false;
  s.branches = {Branch{"main", id(1), std::nullopt, false}};
  EXPECT_EQ(s.known_main(), "main");
  EXPECT_FALSE(s.remote_main());
  EXPECT_EQ(s.trunk_start(), id(1));
  EXPECT_FALSE(s.main_upstream());
}

// The trunk starts at main's upstream if there is one, here id 2, and falls back to main's own
// tip, id 1, once the upstream is marked gone.
TEST(MainLine, TrunkStartAndUpstreamOfAKnownMain) {
  RefSnapshot s = with_upstream(id(1), id(2));
  EXPECT_EQ(s.trunk_start(), id(2));
  EXPECT_EQ(s.main_upstream(), (std::pair<std::string, ObjectId>{"origin/main", id(2)}));
  s.branches[1].upstream->gone = true;
  EXPECT_EQ(s.trunk_start(), id(1));
  EXPECT_FALSE(s.main_upstream());
  s.main.reset();
  EXPECT_EQ(s.trunk_start(), id(2)) << "without a main name, the remote's main";
  s.remote_branches.clear();
  EXPECT_FALSE(s.trunk_start());
}

// --- Stashes ---

struct StashTextCase {
  const char* message;
  const char* description;
  // Empty when the message names no branch, be it a detached head or free text.
  std::optional<std::string_view> taken_on;
};

TEST(StashTexts, DescriptionAndBranch) {
  // Only the "on <branch>:" part is cut out, and WIP is kept in front. The cut is at the first
  // colon after the branch, so later colons stay in the text; without that form the message is
  // left whole.
  const StashTextCase cases[] = {
      {"WIP on main: abc1234 msg", "WIP abc1234 msg", "main"},
      {"On feature/x: msg: with colon", "msg: with colon", "feature/x"},
      {"WIP on (no branch): abc msg", "WIP abc msg", std::nullopt},
      {"On nothing", "On nothing", std::nullopt},
      {"autostash", "autostash", std::nullopt},
  };
  for (const StashTextCase& c : cases) {
    SCOPED_TRACE(c.message);
    Stash s;
    s.message = c.message;
    EXPECT_EQ(s.description(), c.description);
    EXPECT_EQ(s.taken_on(), c.taken_on);
  }
}

class StashStandings : public BranchStandings {
 protected:
  // Opens the repository anew on each call so that the commits and stashes made just before are
  // seen. A failure is reported and gives the default standing, which is unknown.
  StashStanding standing_of_top() {
    repo_ = open_ok(dir_);
    auto snapshot = repo_->refs(CancellationToken());
    EXPECT_TRUE(snapshot);
    auto list = repo_->stashes();
    EXPECT_FALSE(list.empty());
    if (list.empty() || !snapshot) return {};
    return repo_->stash_standing(list.front().id, *snapshot);
  }
};

const StashStanding kStashLanded{StashStanding::Landed{false}};
StashStanding differs(size_t n) { return {StashStanding::Differs{n}}; }

// Files are compared by content at the main tip, so the stash counts as landed once the same
// change is committed, though the stash itself is still in the list.
TEST_F(StashStandings, TrackedChangesLandWhenMainHasThem) {
  sh("echo more >> f && git stash -q");
  EXPECT_EQ(standing_of_top(), differs(1));
  // Applying the shown patch, unlike a pop, keeps the stash entry, so it can be asked about again.
  sh("git stash show -p | git apply && git commit -qam 'as stashed'");
  EXPECT_EQ(standing_of_top(), kStashLanded);
}

// The -u option stores untracked files in a third parent of the stash. The count falls from 2 to 1
// to landed as f and then u are committed with the stashed content.
TEST_F(StashStandings, UntrackedFilesAreComparedToo) {
  sh("echo u > u && echo more >> f && git stash push -q -u");
  EXPECT_EQ(standing_of_top(), differs(2));
  sh("echo more >> f && git commit -qam f");
  EXPECT_EQ(standing_of_top(), differs(1));
  sh("echo u > u && git add u && git commit -qm u");
  EXPECT_EQ(standing_of_top(), kStashLanded);
}

// A stashed deletion has no blob to compare; it agrees with main only when the path is absent
// there.
TEST_F(StashStandings, ADeletionCountsWhileMainStillHasTheFile) {
  sh("echo d > d && git add d && git commit -qm d && git rm -q d && git stash -q");
  EXPECT_EQ(standing_of_top(), differs(1));
  sh("git rm -q d && git commit -qm 'd gone'");
  EXPECT_EQ(standing_of_top(), kStashLanded);
}

// The stashed change is committed on a detached head and only origin/main is moved there, so local
// main still differs and the upstream decides.
TEST_F(StashStandings, LandedOnlyInTheMainUpstream) {
  sh("git remote add origin ../nowhere && git config branch.main.remote origin && "
     "git config branch.main.merge refs/heads/main && echo more >> f && git stash -q && "
     "git checkout -q --detach && git stash show -p | git apply && git commit -qam up && "
     "git update-ref refs/remotes/origin/main HEAD && git checkout -q main");
  EXPECT_EQ(standing_of_top(), (StashStanding{StashStanding::Landed{true}}));
}

// Git writes "(no branch)" where a branch name would be; it must not be taken for one.
TEST_F(StashStandings, OnADetachedHeadNoBranchIsNamed) {
  sh("git checkout -q --detach && echo x >> f && git stash -q && git checkout -q main");
  repo_ = open_ok(dir_);
  auto list = repo_->stashes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].message.starts_with("WIP on (no branch): ")) << list[0].message;
  EXPECT_EQ(list[0].taken_on(), std::nullopt);
  EXPECT_TRUE(list[0].description().starts_with("WIP ")) << list[0].description();
}

// Without a main line, or with an id that names no stash commit, the answer is the default unknown
// standing and not an error.
TEST_F(StashStandings, UnknownWithoutAMainBranchOrAStashCommit) {
  sh("echo more >> f && git stash -q");
  repo_ = open_ok(dir_);
  auto snapshot = repo_->refs(CancellationToken());
  ASSERT_TRUE(snapshot);
  RefSnapshot no_main = *snapshot;
  no_main.main.reset();
  const ObjectId stash = repo_->stashes().front().id;
  EXPECT_EQ(repo_->stash_standing(stash, no_main), StashStanding{});
  EXPECT_EQ(repo_->stash_standing(ObjectId{7}, *snapshot), StashStanding{});
}

}  // namespace
}  // namespace quibra::core::repo::standing_testing
