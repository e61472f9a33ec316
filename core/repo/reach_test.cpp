/*
 * Checks the id set on its own with random and colliding ids, then the reachability walks and the
 * branch deletion rule on a real repository. The walk tests share one repository on disk, built
 * once because its histories run to thousands of commits, and each test opens it afresh. Expected
 * counts follow from the lengths of the chains built in the suite setup, so changing a length
 * there changes the numbers in the tests.
 */
#include "core/repo/reach.h"

#include <random>

#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

using base::CancellationToken;
using testing::chain;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// Ids alternate between the set and a control group that must stay out of it. The fixed seed makes
// a failure repeatable. In the second batch the ids differ in their last byte alone, so they all
// start probing at the same slot, and i = 0 yields the zero id, which the set keeps as a flag
// outside its slots.
TEST(ReachSet, HoldsEveryIdItWasGivenAndNothingElse) {
  std::mt19937_64 random(7);
  std::vector<ObjectId> in, out;
  for (int i = 0; i < 20000; ++i) {
    ObjectId id;
    for (auto& b : id) b = static_cast<uint8_t>(random());
    (i % 2 ? out : in).push_back(id);
  }
  // Ids alike in their first bytes land in one run of slots.
  for (int i = 0; i < 100; ++i) {
    ObjectId id{};
    id[19] = static_cast<uint8_t>(i);
    (i % 2 ? out : in).push_back(id);
  }
  Reach reach;
  for (const ObjectId& id : in) EXPECT_TRUE(reach.insert(id));
  // A second insert must report the id as present and leave the size alone.
  for (const ObjectId& id : in) EXPECT_FALSE(reach.insert(id));
  EXPECT_EQ(reach.size(), in.size());
  for (const ObjectId& id : in) ASSERT_TRUE(reach.contains(id));
  for (const ObjectId& id : out) ASSERT_FALSE(reach.contains(id));
}

// main: 1500 commits; side: five more on top of main; long: 1500 on main;
// three: three on main. Built once for the suite.
class ReachWalks : public ::testing::Test {
 protected:
  // The three other branches start at main's tip, so main is an ancestor of each and their own
  // commits are exactly what lies outside it.
  static void SetUpTestSuite() {
    tmp_ = new TempDir();
    repo_ = testing::git_init(*tmp_);
    chain(*tmp_, repo_, "refs/heads/main", 1500);
    chain(*tmp_, repo_, "refs/heads/side", 5, "refs/heads/main", "s");
    chain(*tmp_, repo_, "refs/heads/long", 1500, "refs/heads/main", "l");
    chain(*tmp_, repo_, "refs/heads/three", 3, "refs/heads/main", "t");
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    r_ = open_ok(repo_);
    ASSERT_TRUE(r_);
    main_ = rev(repo_, "main");
  }
  static inline TempDir* tmp_ = nullptr;
  static inline std::filesystem::path repo_;
  std::shared_ptr<const Repository> r_;
  ObjectId main_;
};

// main~1499 is the root of 1500 commits, so finding it shows the walk went to the end. A budget
// equal to the history's length still succeeds; one of 100 gives no set.
TEST_F(ReachWalks, ReachHoldsTheHistoryWithinItsBudget) {
  const ObjectId tips[] = {main_};
  auto reach = r_->reach(tips, CancellationToken());
  ASSERT_TRUE(reach);
  EXPECT_EQ(reach->size(), 1500u);
  EXPECT_TRUE(reach->contains(rev(repo_, "main~1499")));
  EXPECT_FALSE(reach->contains(rev(repo_, "side")));
  EXPECT_FALSE(r_->reach_within(tips, 100, CancellationToken()));
  EXPECT_TRUE(r_->reach_within(tips, 1500, CancellationToken()));
  auto empty = r_->reach_within({}, 0, CancellationToken());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  CancellationToken cancel;
  cancel.cancel();
  EXPECT_FALSE(r_->reach(tips, cancel));
  const ObjectId missing[] = {testing::id_of_hex("00000000000000000000000000000000000000aa")};
  EXPECT_FALSE(r_->reach(missing, CancellationToken()));
}

TEST_F(ReachWalks, CommitsOutsideStopAtTheEdgeAndTheLimit) {
  const ObjectId tips[] = {main_};
  auto reach = r_->reach(tips, CancellationToken());
  ASSERT_TRUE(reach);
  EXPECT_EQ(r_->commits_outside(main_, *reach, 1000), (WalkCount{0, false}));
  EXPECT_EQ(r_->commits_outside(rev(repo_, "side"), *reach, 1000), (WalkCount{5, false}));
  EXPECT_EQ(r_->commits_outside(rev(repo_, "three"), *reach, 1000), (WalkCount{3, false}));
  // The branch has 1500 commits of its own, so the count stops at 1000 and says so.
  EXPECT_EQ(r_->commits_outside(rev(repo_, "long"), *reach, 1000), (WalkCount{1000, true}));
}

TEST_F(ReachWalks, CountOnlyInSetCountsOneSideUpToItsLimit) {
  auto view = r_->view();
  ASSERT_TRUE(view);
  const ObjectId side[] = {rev(repo_, "side")};
  const ObjectId main[] = {main_};
  const ObjectId longer[] = {rev(repo_, "long")};
  EXPECT_EQ(count_only_in_set(*view, side, main, 1000), (WalkCount{5, false}));
  EXPECT_EQ(count_only_in_set(*view, main, side, 1000), (WalkCount{0, false}));
  EXPECT_EQ(count_only_in_set(*view, side, side, 1000), (WalkCount{0, false}));
  EXPECT_EQ(count_only_in_set(*view, {}, main, 1000), (WalkCount{0, false}));
  EXPECT_EQ(count_only_in_set(*view, longer, main, 1000), (WalkCount{1000, true}));
  // The cap is met by the last commit, before the walk can learn that nothing follows, hence
  // stopped early; a limit one higher lets it finish.
  EXPECT_EQ(count_only_in_set(*view, longer, main, 1500), (WalkCount{1500, true}));
  EXPECT_EQ(count_only_in_set(*view, longer, main, 1501), (WalkCount{1500, false}));
  // A limit of 0 is raised to 1, so the first of the five commits ends the count.
  EXPECT_EQ(count_only_in_set(*view, side, main, 0), (WalkCount{1, true}));
  const ObjectId missing[] = {testing::id_of_hex("00000000000000000000000000000000000000aa")};
  EXPECT_EQ(count_only_in_set(*view, missing, main, 1000), (WalkCount{0, true}));
}

TEST_F(ReachWalks, GitWouldDeleteFollowsBranchDashD) {
  const ObjectId side = rev(repo_, "side");
  // An ancestor of both main and side, so it counts as merged into either.
  const ObjectId below = rev(repo_, "main~3");
  const struct {
    const char* name;
    ObjectId tip;
    std::optional<ObjectId> upstream, head;
    bool expected;
  } cases[] = {
      {"nothing to compare with", below, std::nullopt, std::nullopt, false},
      {"merged into head", below, std::nullopt, main_, true},
      {"not merged into head", side, std::nullopt, main_, false},
      {"the upstream wins over head", side, side, main_, true},
      {"merged into upstream, not head", below, side, std::nullopt, true},
      {"ahead of its upstream", side, below, main_, false},
      {"tip is the head", main_, std::nullopt, main_, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r_->git_would_delete(c.tip, c.upstream, c.head), c.expected);
  }
}

}  // namespace
}  // namespace quibra::core::repo
