#include "core/repo/refs.h"

#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

namespace fs = std::filesystem;
using base::CancellationToken;
using base::IoErrorKind;
using testing::chain;
using testing::one_commit;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

RefSnapshot snapshot_of(const fs::path& repo) {
  auto r = open_ok(repo);
  if (!r) return {};
  auto s = r->refs(CancellationToken());
  EXPECT_TRUE(s) << s.error().message;
  return s ? *s : RefSnapshot{};
}

const Branch* branch_named(const RefSnapshot& s, std::string_view name) {
  for (const Branch& b : s.branches)
    if (b.name == name) return &b;
  return nullptr;
}

std::vector<std::string> names_of(const RefSnapshot& s) {
  std::vector<std::string> out;
  for (const Branch& b : s.branches) out.push_back(b.name);
  return out;
}

// A repository with a bare remote "origin" that holds `remote_branches`
// (all at the first commit), fetched, with origin's HEAD at `remote_head`.
fs::path with_origin(const TempDir& tmp, std::string_view remote_branches, std::string_view remote_head) {
  auto repo = one_commit(tmp);
  run_in(tmp.path(), "git init -q --bare origin.git");
  run_in(repo, fmt::format("git remote add origin ../origin.git && for b in {}; do git push -q origin HEAD:refs/heads/$b; "
                           "done && git fetch -q origin && git remote set-head origin {}",
                           remote_branches, remote_head));
  return repo;
}

TEST(RefSnapshotMain, TheChoiceRulesInOrder) {
  {
    SCOPED_TRACE("main over master and origin's HEAD");
    TempDir tmp;
    auto repo = with_origin(tmp, "develop", "develop");
    run_in(repo, "git branch master && git branch develop && git checkout -q develop");
    auto s = snapshot_of(repo);
    EXPECT_EQ(s.main, "main");
    EXPECT_FALSE(s.main_guessed);
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"develop", "main", "master"}));
  }
  {
    SCOPED_TRACE("master without main");
    TempDir tmp;
    auto repo = one_commit(tmp);
    run_in(repo, "git branch -q -m master && git branch other");
    EXPECT_EQ(snapshot_of(repo).main, "master");
  }
  {
    SCOPED_TRACE("origin's HEAD names a local branch");
    TempDir tmp;
    auto repo = with_origin(tmp, "develop", "develop");
    run_in(repo, "git branch develop && git checkout -q -b work && git branch -q -D main");
    auto s = snapshot_of(repo);
    EXPECT_EQ(s.main, "develop");
    EXPECT_FALSE(s.main_guessed);
    EXPECT_EQ(s.remote_heads, (std::vector<std::pair<std::string, std::string>>{{"origin", "develop"}}));
  }
  {
    SCOPED_TRACE("only the checked-out branch");
    TempDir tmp;
    auto repo = one_commit(tmp);
    run_in(repo, "git checkout -q -b work && git branch -q -D main");
    auto s = snapshot_of(repo);
    EXPECT_EQ(s.main, "work");
    EXPECT_TRUE(s.main_guessed);
  }
  {
    SCOPED_TRACE("detached with nothing to go by");
    TempDir tmp;
    auto repo = one_commit(tmp);
    run_in(repo, "git branch x && git checkout -q --detach && git branch -q -D main && "
                 "echo b > b && git add b && git commit -q -m two && git branch y");
    auto s = snapshot_of(repo);
    EXPECT_EQ(s.main, std::nullopt);
    ASSERT_EQ(s.branches.size(), 2u);
    for (const Branch& b : s.branches) EXPECT_FALSE(b.merged) << b.name;
  }
}

TEST(RefSnapshotBranches, MergedAgainstTheMainBranch) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git branch at-main && git branch behind && echo b > b && git add b && git commit -q -m two && "
               "git branch -f at-main && git checkout -q -b ahead && echo c > c && git add c && "
               "git commit -q -m three && git checkout -q main");
  auto s = snapshot_of(repo);
  ASSERT_EQ(names_of(s), (std::vector<std::string>{"ahead", "at-main", "behind", "main"}));
  EXPECT_FALSE(branch_named(s, "main")->merged);
  EXPECT_TRUE(branch_named(s, "at-main")->merged);
  EXPECT_TRUE(branch_named(s, "behind")->merged);
  EXPECT_FALSE(branch_named(s, "ahead")->merged);
  EXPECT_EQ(branch_named(s, "ahead")->id, rev(repo, "ahead"));
}

TEST(RefSnapshotBranches, AheadAndBehindStopAtAThousand) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git config remote.origin.url ../nowhere && "
               "git config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
  const struct {
    const char* branch;
    uint32_t ahead;
    uint32_t expected;
    bool capped;
  } cases[] = {{"a1500", 1500, 1000, true}, {"a999", 999, 999, false}, {"a1000", 1000, 1000, true}};
  for (const auto& c : cases) {
    chain(tmp, repo, fmt::format("refs/heads/{}", c.branch), c.ahead, "refs/heads/main", c.branch);
    run_in(repo, fmt::format("git update-ref refs/remotes/origin/{0} main && "
                             "git config branch.{0}.remote origin && git config branch.{0}.merge refs/heads/{0}",
                             c.branch));
  }
  // One behind and two ahead.
  run_in(repo, "git checkout -q -b both && echo x > x && git add x && git commit -q -m x && "
               "echo y > y && git add y && git commit -q -m y && git checkout -q main && "
               "echo z > z && git add z && git commit -q -m z && git update-ref refs/remotes/origin/both main && "
               "git config branch.both.remote origin && git config branch.both.merge refs/heads/both");
  auto s = snapshot_of(repo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.branch);
    const Branch* b = branch_named(s, c.branch);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->upstream);
    EXPECT_EQ(b->upstream->name, fmt::format("origin/{}", c.branch));
    EXPECT_FALSE(b->upstream->gone);
    EXPECT_EQ(b->upstream->ahead, c.expected);
    EXPECT_EQ(b->upstream->behind, 0u);
    EXPECT_EQ(b->upstream->capped, c.capped);
  }
  const Branch* both = branch_named(s, "both");
  ASSERT_TRUE(both && both->upstream);
  EXPECT_EQ(both->upstream->ahead, 2u);
  EXPECT_EQ(both->upstream->behind, 1u);
  EXPECT_FALSE(both->upstream->capped);
  EXPECT_EQ(s.upstream_target(*both), rev(repo, "origin/both"));
}

TEST(RefSnapshotBranches, UpstreamsThatAreNotThereAreGone) {
  TempDir tmp;
  auto repo = with_origin(tmp, "main feature", "main");
  run_in(repo, "git branch feature origin/feature && git branch -q -u origin/main main && "
               "git branch tracker && git branch -q -u main tracker && "
               "git -C ../origin.git branch -q -D feature && git fetch -q --prune origin");
  auto s = snapshot_of(repo);
  const Branch* feature = branch_named(s, "feature");
  ASSERT_TRUE(feature && feature->upstream);
  EXPECT_EQ(feature->upstream->name, "origin/feature");
  EXPECT_TRUE(feature->upstream->gone);
  EXPECT_EQ(s.upstream_target(*feature), std::nullopt);
  const Branch* tracker = branch_named(s, "tracker");
  ASSERT_TRUE(tracker && tracker->upstream);
  EXPECT_EQ(tracker->upstream->name, "refs/heads/main");
  EXPECT_TRUE(tracker->upstream->gone);
  const Branch* main = branch_named(s, "main");
  ASSERT_TRUE(main && main->upstream);
  EXPECT_FALSE(main->upstream->gone);
  EXPECT_EQ(s.upstream_target(*main), rev(repo, "main"));
  EXPECT_EQ(s.remote_trunks("origin"), std::vector<std::string>{"main"});
}

TEST(RefSnapshotRemotes, RemoteBranchesHeadsAndUrls) {
  TempDir tmp;
  auto repo = with_origin(tmp, "main topic/deep", "main");
  run_in(repo, "git remote add backup 'https://user:secret@example.com/r.git' && "
               "git update-ref refs/remotes/backup/HEAD main && git update-ref refs/remotes/loose main");
  auto s = snapshot_of(repo);
  EXPECT_EQ(s.remotes, (std::vector<std::pair<std::string, std::string>>{
                           {"backup", "https://user:secret@example.com/r.git"}, {"origin", "../origin.git"}}));
  EXPECT_EQ(s.remote_heads, (std::vector<std::pair<std::string, std::string>>{{"origin", "main"}}));
  const ObjectId id = rev(repo, "main");
  EXPECT_EQ(s.remote_branches,
            (std::vector<RemoteBranch>{{"origin", "main", id}, {"origin", "topic/deep", id}}));
  EXPECT_EQ(s.target_of("origin/topic/deep"), id);
  EXPECT_EQ(s.target_of("loose"), std::nullopt);
}

TEST(RefSnapshotTags, PeeledAndListedOnceAmongTheTips) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git tag light && git tag -a -m note annotated && echo b > b && git add b && "
               "git commit -q -m two && git tag -a -m deeper inner HEAD && git tag -a -m outer outer inner && "
               "git branch side HEAD~1");
  auto s = snapshot_of(repo);
  const ObjectId first = rev(repo, "HEAD~1");
  const ObjectId second = rev(repo, "HEAD");
  EXPECT_EQ(s.tags, (std::vector<Tag>{{"annotated", first}, {"inner", second}, {"light", first}, {"outer", second}}));
  EXPECT_EQ(s.all_tips(), (std::vector<ObjectId>{second, first}));  // main, side; the tags add nothing
  EXPECT_EQ(s.target_of("side"), first);
  EXPECT_EQ(s.target_of("outer"), second);
  run_in(repo, "git pack-refs --all");
  EXPECT_EQ(snapshot_of(repo).tags, s.tags);
}

TEST(RefSnapshotStashes, IndexesAreGitsEvenWithADamagedLog) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "echo 1 >> a && git stash push -q -m one && echo 2 >> a && git stash push -q -m two && "
               "echo new > untracked && git stash push -q -u -m three");
  auto s = snapshot_of(repo);
  ASSERT_EQ(s.stashes.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.stashes[i].index, i);
    EXPECT_EQ(s.stashes[i].id, rev(repo, fmt::format("stash@{{{}}}", i)));
  }
  EXPECT_EQ(s.stashes[0].message, "On main: three");
  EXPECT_EQ(s.stashes[2].message, "On main: one");
  EXPECT_EQ(s.stashes[0].time, 1700000000);
  EXPECT_EQ(s.all_tips().size(), 4u);

  // Damage the middle entry (the file holds the oldest first). git skips
  // the line and numbers the rest; `git stash drop` counts the same way.
  run_in(repo, "sed -i '2s/^./zz/' .git/logs/refs/stash");
  s = snapshot_of(repo);
  std::string listed;
  for (const Stash& st : s.stashes) listed += fmt::format("stash@{{{}}} {}\n", st.index, testing::hex(st.id));
  EXPECT_EQ(listed, run_in(repo, "git log -g --format='%gd %H' refs/stash"));
  ASSERT_EQ(s.stashes.size(), 2u);
  EXPECT_EQ(s.stashes[0].message, "On main: three");
  EXPECT_EQ(s.stashes[1].message, "On main: one");
  run_in(repo, fmt::format("git stash drop -q stash@{{{}}}", s.stashes[1].index));
  auto after = snapshot_of(repo);
  ASSERT_EQ(after.stashes.size(), 1u);
  EXPECT_EQ(after.stashes[0].id, s.stashes[0].id);
}

TEST(RefSnapshot, CancelFailsTheCall) {
  TempDir tmp;
  auto repo = with_origin(tmp, "main", "main");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  CancellationToken cancel;
  cancel.cancel();
  auto s = r->refs(cancel);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), (base::IoError{IoErrorKind::Interrupted, "cancelled"}));
}

TEST(RefTexts, ShortBranchAndHash) {
  EXPECT_EQ(short_branch("refs/heads/"), "");
  EXPECT_EQ(short_branch("refs/heads/a/b"), "a/b");
  EXPECT_EQ(short_branch("refs/tags/v1"), "refs/tags/v1");
  EXPECT_EQ(short_branch("refs/heads"), "refs/heads");
  EXPECT_EQ(short_hash(testing::id_of_hex("ABCDEF0123456789abcdef0123456789abcdef01")), "abcdef0");
}

TEST(RemoteTrunks, FromTheRemotesHeadOrItsMainNames) {
  const ObjectId id{};
  RefSnapshot s;
  s.remote_branches = {{"origin", "master", id}, {"origin", "trunk", id}, {"up", "main", id}, {"up", "dev", id}};
  EXPECT_EQ(s.remote_trunks("origin"), std::vector<std::string>{"master"});
  EXPECT_EQ(s.remote_trunks("none"), std::vector<std::string>{});
  s.remote_heads = {{"origin", "trunk"}};
  EXPECT_EQ(s.remote_trunks("origin"), std::vector<std::string>{"trunk"});
  s.main = "dev";
  s.branches = {{"dev", id, Upstream{"up/dev"}, false}};
  EXPECT_EQ(s.remote_trunks("up"), std::vector<std::string>{"dev"});
  s.branches = {{"dev", id, Upstream{"up/main"}, false}};
  EXPECT_EQ(s.remote_trunks("up"), (std::vector<std::string>{"dev", "main"}));
  EXPECT_EQ(s.remote_trunks("origin"), std::vector<std::string>{"trunk"});
}

}  // namespace
}  // namespace quibra::core::repo
