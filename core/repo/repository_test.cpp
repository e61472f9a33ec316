/*
 * Checks opening, folder probing and the per-thread handle cache against real repositories made
 * with the git command in temporary folders. The checked_out cases also use `.git` folders and
 * files laid out by hand, to reach contents git would not normally write. Several tests put a fifo
 * where a file is expected, since a read that waits there would hang the run.
 */
#include "core/repo/repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using testing::git_init;
using testing::one_commit;
using testing::open_ok;
using testing::run_in;
using testing::TempDir;

TEST(RepositoryOpen, EverySpellingOfOneRepositoryGivesTheMainOne) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // The linked worktree lies beside the main one, so paths under it reach the repository only
  // through its `.git` file. They exercise the second open in Repository::open.
  run_in(repo, "mkdir -p sub/deeper && git worktree add -q ../linked -b side");
  fs::create_directories(tmp / "linked" / "inner");
  for (const fs::path& path : {repo, repo / "sub" / "deeper", repo / ".git", tmp / "linked", tmp / "linked" / "inner"}) {
    SCOPED_TRACE(path.string());
    auto r = open_ok(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->info().git_dir, repo / ".git");
    EXPECT_EQ(r->info().work_tree, repo);
    EXPECT_EQ(r->info().name, "repo");
    EXPECT_TRUE(r->config_stamp().has_value());
  }
}

TEST(RepositoryOpen, FailuresCarryTheirKindAndText) {
  TempDir tmp;
  // Both start as bare folders. Setting core.bare to false in the second makes it claim a work
  // tree that does not exist, which gets a different error kind from a plain bare repository.
  run_in(tmp.path(), "git init -q --bare bare.git && git init -q --bare notbare.git && "
                     "git -C notbare.git config core.bare false");
  auto bare = Repository::open(tmp / "bare.git");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind, IoErrorKind::Unsupported);
  EXPECT_EQ(bare.error().message, (tmp / "bare.git").string() + " is a bare repository");

  auto no_tree = Repository::open(tmp / "notbare.git");
  ASSERT_FALSE(no_tree);
  EXPECT_EQ(no_tree.error(), (base::IoError{IoErrorKind::InvalidData, "no work tree"}));

  auto missing = Repository::open(tmp / "nothing" / "here");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  const std::string prefix = (tmp / "nothing" / "here").string() + " is not inside a git repository: ";
  EXPECT_TRUE(missing.error().message.starts_with(prefix)) << missing.error().message;
  EXPECT_GT(missing.error().message.size(), prefix.size());  // the library's own text follows
}

TEST(RepositoryOpen, NameReplacesBytesThatAreNotUtf8) {
  TempDir tmp;
  // The byte e9 alone is not valid UTF-8. Only the displayed name gets the replacement character
  // U+FFFD, bytes ef bf bd.
  auto repo = one_commit(tmp, "caf\xe9");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info().name, "caf\xef\xbf\xbd");
}

// The library refuses a repository owned by someone else, and open reports that refusal as
// NotFound like its other failures of the first open. Only root can give files away, hence the
// skip.
TEST(RepositoryOpen, ARepositoryOfAnotherUserIsNotOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the folder to another user";
  TempDir tmp;
  auto repo = one_commit(tmp);
  ASSERT_EQ(std::system(fmt::format("chown -R 12345:12345 '{}'", repo.string()).c_str()), 0);
  auto r = Repository::open(repo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::NotFound);
  EXPECT_TRUE(r.error().message.starts_with(repo.string() + " is not inside a git repository: ")) << r.error().message;
  EXPECT_EQ(work_tree_folder(repo), std::nullopt);
}

TEST(WorkTreeFolder, OffersTheFolderOfWhatWasPicked) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  fs::create_directories(repo / "sub");
  tmp.write("repo/sub/file.txt", "x");
  run_in(tmp.path(), "git init -q --bare bare.git");
  fs::create_directories(tmp / "plain");
  // A file gives its parent folder, while a folder gives itself even when it is not the root of
  // the work tree.
  EXPECT_EQ(work_tree_folder(repo / "sub" / "file.txt"), repo / "sub");
  EXPECT_EQ(work_tree_folder(repo / "sub"), repo / "sub");
  EXPECT_EQ(work_tree_folder(repo / "a"), repo);
  EXPECT_EQ(work_tree_folder(tmp / "bare.git"), std::nullopt);
  EXPECT_EQ(work_tree_folder(tmp / "plain"), std::nullopt);
  EXPECT_EQ(work_tree_folder(tmp / "missing"), std::nullopt);
}

TEST(WorktreeRoot, AnyEntryNamedDotGitCounts) {
  TempDir tmp;
  fs::create_directories(tmp / "dir" / ".git");
  tmp.write("file/.git", "gitdir: elsewhere\n");
  fs::create_directories(tmp / "fifo");
  // is_worktree_root only looks the entry up, so a fifo counts like a folder or a file.
  ASSERT_EQ(::mkfifo((tmp / "fifo" / ".git").c_str(), 0600), 0);
  fs::create_directories(tmp / "none");
  EXPECT_TRUE(is_worktree_root(tmp / "dir"));
  EXPECT_TRUE(is_worktree_root(tmp / "file"));
  EXPECT_TRUE(is_worktree_root(tmp / "fifo"));
  EXPECT_FALSE(is_worktree_root(tmp / "none"));
}

// A work tree laid out by hand: `.git` as a folder or as a file, and HEAD.
struct CheckedOutCase {
  const char* name;
  const char* dot_git;  // null: a .git folder holding HEAD
  // Written to tree/.git/HEAD, or to store/wt/HEAD when the tree has a `.git` file.
  const char* head;
  // None means no label at all, which differs from the empty label of the "bare prefix" case.
  std::optional<std::string> expected;
};

TEST(CheckedOut, ReadsTheLabelFromDisk) {
  // The id cases sit on both sides of the seven-character minimum: forty digits are cut to seven,
  // while the six of "abcdef" give nothing.
  const CheckedOutCase cases[] = {
      {"branch", nullptr, "ref: refs/heads/main\n", "main"},
      {"nested branch", nullptr, "ref: refs/heads/feature/x", "feature/x"},
      {"bare prefix", nullptr, "ref: refs/heads/", ""},
      {"remote ref", nullptr, "ref: refs/remotes/origin/main\n", "refs/remotes/origin/main"},
      {"detached", nullptr, "0123456789abcdef0123456789abcdef01234567\n", "0123456"},
      {"too short", nullptr, "ab\n", std::nullopt},
      {"short detached", nullptr, "abcdef\n", std::nullopt},
      {"relative gitdir", "  gitdir: ../store/wt \n", "ref: refs/heads/side\n", "side"},
      {"no gitdir line", "not a link\n", "ref: refs/heads/side\n", std::nullopt},
  };
  for (const CheckedOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::create_directories(tmp / "tree");
    if (c.dot_git == nullptr) {
      tmp.write("tree/.git/HEAD", c.head);
    } else {
      tmp.write("tree/.git", c.dot_git);
      // Seen from tmp/tree, "../store/wt" is this folder, so the case passes only if the path is
      // taken relative to the tree.
      tmp.write("store/wt/HEAD", c.head);
    }
    EXPECT_EQ(checked_out(tmp / "tree"), c.expected);
  }
}

TEST(CheckedOut, NeverWaitsOnAFifo) {
  TempDir tmp;
  fs::create_directories(tmp / "tree" / ".git");
  // No process ever writes to these fifos, so a blocking open would never return. One stands in
  // for HEAD and the other for the `.git` file, the two reads checked_out makes.
  ASSERT_EQ(::mkfifo((tmp / "tree" / ".git" / "HEAD").c_str(), 0600), 0);
  fs::create_directories(tmp / "linked");
  ASSERT_EQ(::mkfifo((tmp / "linked" / ".git").c_str(), 0600), 0);
  EXPECT_EQ(checked_out(tmp / "tree"), std::nullopt);
  EXPECT_EQ(checked_out(tmp / "linked"), std::nullopt);
  EXPECT_EQ(checked_out(tmp / "missing"), std::nullopt);
}

TEST(CheckedOut, AgreesWithARealWorkTree) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // Detaching leaves the linked tree on the commit that main has, so its label must be the first
  // seven characters of that id.
  run_in(repo, "git worktree add -q ../linked -b side && git -C ../linked checkout -q --detach");
  EXPECT_EQ(checked_out(repo), "main");
  const std::string head = run_in(repo, "git rev-parse HEAD");
  EXPECT_EQ(checked_out(tmp / "linked"), head.substr(0, 7));
}

TEST(RepositoryView, EachThreadHasItsOwnHandleAndKeepsAFew) {
  TempDir tmp;
  std::vector<std::shared_ptr<const Repository>> repos;
  for (int i = 0; i < 10; ++i) repos.push_back(open_ok(one_commit(tmp, fmt::format("r{}", i))));
  auto first = repos[0]->view();
  ASSERT_TRUE(first);
  auto again = repos[0]->view();
  // The second call finds the cached entry, so both views share one library handle.
  EXPECT_EQ(first->get(), again->get());
  git_repository* other_thread = nullptr;
  // The new thread starts with an empty cache and its handle goes when it ends, so only the
  // address is kept and compared. It cannot equal the first one's, which is still open.
  std::thread([&] { other_thread = repos[0]->view()->get(); }).join();
  EXPECT_NE(other_thread, first->get());
  // Ten repositories push the first out of this thread's eight; a view
  // still held keeps its handle alive.
  for (auto& r : repos) ASSERT_TRUE(r->view());
  // After the loop the eight newest entries are r2 to r9, so r0 has to be opened again. `first`
  // still holds the old handle, which keeps its address from being reused and makes the comparison
  // below meaningful.
  auto later = repos[0]->view();
  ASSERT_TRUE(later);
  EXPECT_NE(later->get(), first->get());
  EXPECT_NE(git_repository_path(first->get()), nullptr);
}

}  // namespace
}  // namespace quibra::core::repo
