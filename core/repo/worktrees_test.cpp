/*
 * Checks work tree listing, commit reading and name resolving against real repositories. Each test
 * builds one in its own TempDir with git commands, opens it and compares the results with what the
 * test set up. Odd states, such as broken links or malformed commits, are made by deleting files
 * or writing raw bytes.
 */
#include "core/repo/worktrees.h"

#include <gtest/gtest.h>

#include "core/repo/commits.h"
#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

namespace fs = std::filesystem;
using base::CancellationToken;
using base::IoErrorKind;
using testing::hex;
using testing::one_commit;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// Puts one linked tree per state into a single listing, so a state leaking from one tree into the
// next would show. Linked trees are looked up by name, because only the main one has a checked
// position.
TEST(Worktrees, MainFirstThenLinkedWithTheirStates) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo,
         "git worktree add -q ../locked -b locked && git worktree lock ../locked && "
         "git worktree add -q ../gone -b gone && "
         "git worktree add -q ../nolink -b nolink && "
         "git worktree add -q --detach ../detached && "
         "git worktree add -q ../unborn -b fresh && git -C ../unborn checkout -q --orphan fresh2");
  // Deleting the whole folder must give prunable without folder_present; deleting only ".git" must
  // give prunable with it.
  fs::remove_all(tmp / "gone");
  fs::remove(tmp / "nolink" / ".git");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto list = r->worktrees(CancellationToken());
  ASSERT_TRUE(list) << list.error().message;
  std::map<std::string, Worktree> by_name;
  for (const Worktree& w : *list) by_name[w.name] = w;
  // One main tree plus five linked ones. The list is counted, not the map, where equal names would
  // merge.
  ASSERT_EQ(list->size(), 6u);
  const Worktree& main = list->front();
  EXPECT_TRUE(main.is_main);
  EXPECT_EQ(main.path, repo);
  EXPECT_EQ(main.git_dir, repo / ".git");
  EXPECT_EQ(main.head, HeadState{HeadState::OnBranch{"main"}});
  EXPECT_EQ(main.head_id, rev(repo, "HEAD"));
  EXPECT_FALSE(main.prunable);

  const Worktree& locked = by_name.at("locked");
  EXPECT_FALSE(locked.is_main);
  EXPECT_TRUE(locked.locked);
  EXPECT_FALSE(locked.prunable);
  EXPECT_EQ(locked.path, tmp / "locked");
  EXPECT_EQ(locked.git_dir, repo / ".git" / "worktrees" / "locked");

  const Worktree& gone = by_name.at("gone");
  EXPECT_TRUE(gone.prunable);
  EXPECT_FALSE(gone.folder_present);
  EXPECT_FALSE(gone.locked);
  const Worktree& nolink = by_name.at("nolink");
  EXPECT_TRUE(nolink.prunable);
  EXPECT_TRUE(nolink.folder_present);

  const Worktree& detached = by_name.at("detached");
  EXPECT_EQ(detached.head, HeadState{HeadState::Detached{rev(repo, "HEAD")}});
  EXPECT_EQ(detached.head_id, rev(repo, "HEAD"));

  const Worktree& unborn = by_name.at("unborn");
  // "fresh2" was checked out as an orphan, so HEAD names a branch without a commit, although the
  // tree began on "fresh", which has one.
  EXPECT_EQ(unborn.head, HeadState{HeadState::Unborn{"fresh2"}});
  EXPECT_FALSE(unborn.head_id.has_value());
}

TEST(Worktrees, CancelKeepsWhatWasGathered) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git worktree add -q ../w1 -b w1 && git worktree add -q ../w2 -b w2");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  CancellationToken cancel;
  // Cancelled before the call, so of three trees only the main one, which is added ahead of the
  // loop, comes back.
  cancel.cancel();
  auto list = r->worktrees(cancel);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);  // cancelled before the first linked one
  EXPECT_TRUE(list->front().is_main);
}

TEST(Worktrees, UnbornMainHeadAndDetachedWithoutBranch) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto list = r->worktrees(CancellationToken());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().head, HeadState{HeadState::Unborn{"main"}});
  // HEAD naming an object that is not there: no branch, no commit.
  tmp.write("repo/.git/HEAD", "0123456789012345678901234567890123456789\n");
  // A direct HEAD leaves no branch name and the commit lookup fails, so the result is Unborn
  // "HEAD" and not Detached.
  list = r->worktrees(CancellationToken());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().head, HeadState{HeadState::Unborn{"HEAD"}});
}

TEST(Commits, InfoMessageAndTheirFailures) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // Written as raw bytes: git itself would re-encode the name.
  tmp.write("raw", fmt::format("tree {}\nparent {}\nauthor Ann \xe9 <ann@example.com> 1600000000 +0100\n"
                               "committer C <c@example.com> 1700000000 +0000\n\n"
                               "  Subject line\ncontinued here\n\nBody \xff text\n",
                               hex(rev(repo, "HEAD^{tree}")), hex(rev(repo, "HEAD"))));
  run_in(repo, "git update-ref refs/heads/main $(git hash-object -t commit -w ../raw)");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto info = r->commit(rev(repo, "HEAD"));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->id, rev(repo, "HEAD"));
  EXPECT_EQ(info->parents, std::vector<ObjectId>{rev(repo, "HEAD~1")});
  // The committer's time is reported, not the author's 1600000000.
  EXPECT_EQ(info->time, 1700000000);
  // The lone byte e9 is not valid UTF-8 and comes out as U+FFFD, whose bytes are ef bf bd.
  EXPECT_EQ(info->author, "Ann \xef\xbf\xbd");
  EXPECT_EQ(info->email, "ann@example.com");
  // The summary joins the lines of the first paragraph with a space and drops the leading blanks;
  // the message below keeps both.
  EXPECT_EQ(info->summary, "Subject line continued here");
  auto message = r->message(rev(repo, "HEAD"));
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "  Subject line\ncontinued here\n\nBody \xef\xbf\xbd text\n");

  // An object of the wrong type and an id that names nothing are both errors of the same kind.
  auto tree = r->commit(rev(repo, "HEAD^{tree}"));
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, IoErrorKind::InvalidData);
  EXPECT_FALSE(tree.error().message.empty());
  auto missing = r->commit(testing::id_of_hex("00000000000000000000000000000000000000aa"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::InvalidData);
}

TEST(Commits, UnparsableCommitterTimeIsZero) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  const std::string tree = hex(rev(repo, "HEAD^{tree}"));
  tmp.write("raw", fmt::format("tree {}\nauthor A <a@example.com> 1700000000 +0000\n"
                               "committer C <c@example.com> notatime +0000\n\nodd\n",
                               tree));
  // With --literally git stores the object without the format check that the bad committer time
  // would fail. No ref points to it, so the printed id is used.
  const std::string id = run_in(repo, "git hash-object -t commit -w --literally ../raw");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto info = r->commit(testing::id_of_hex(id));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->time, 0);
  EXPECT_EQ(info->summary, "odd");
  EXPECT_EQ(info->author, "A");
}

TEST(Commits, ResolvePeelsTagsAndNamesTreesAndFiles) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git tag -a -m note annotated && git tag light");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  // An annotated tag is an object with its own id, so the value expected for it is HEAD's commit:
  // resolve has to peel it. Trees and files keep their own ids.
  const struct {
    const char* text;
    const char* git_rev;
  } cases[] = {
      {"annotated", "HEAD"},      {"light", "HEAD"},          {"main", "HEAD"},
      {"HEAD:a", "HEAD:a"},       {"HEAD^{tree}", "HEAD^{tree}"}, {"HEAD", "HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto id = r->resolve(c.text);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, rev(repo, c.git_rev));
  }
  auto hash = hex(rev(repo, "HEAD"));
  // A hash cut to ten digits must still find the commit.
  EXPECT_EQ(r->resolve(hash.substr(0, 10)), rev(repo, "HEAD"));
  auto bad = r->resolve("no-such-branch");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
}

}  // namespace
}  // namespace quibra::core::repo
