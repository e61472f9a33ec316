/*
 * Checks the git folder watch, its probes, the ignore rules and the work tree watch, largely
 * against real repositories made in temporary folders. Callbacks come from another thread, so
 * Calls counts them under a lock and the tests wait on that count. To show that something causes
 * no call, a test does it first, then makes one change that must call back, and expects exactly
 * one call once the reader has drained.
 */
#include "core/repo/watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "core/repo/test_repo.h"
#include "core/repo/worktree_watch.h"

namespace quibra::core::repo {
namespace {

using namespace std::chrono_literals;
using base::CancellationToken;
using testing::one_commit;
using testing::open_ok;
using testing::run_in;
using testing::TempDir;
namespace fs = std::filesystem;

// Until the facility's reader has handled what the kernel holds; in builds
// without the test hooks the count checks below are only weaker.
void settle() {
#ifndef NDEBUG
  fswatch::testing::wait_reader_drained();
#endif
}

// Counts callbacks from another thread; waits on the count, never on time.
class Calls {
 public:
  // The callback keeps a bare pointer to this object, so Calls must outlive the watch. The tests
  // declare it first, which makes it the later of the two to be destroyed.
  std::function<void()> callback() {
    return [this] {
      char name[32] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(mutex_);
      thread_ = name;
      ++count_;
      cv_.notify_all();
    };
  }
  bool reach(int n) {
    std::unique_lock lock(mutex_);
    // The 20 seconds only bound a failing run; a passing one returns as soon as the count is
    // reached, and a count already past n passes too.
    return cv_.wait_for(lock, 20s, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::string thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  // `n` calls came, and no more once the reader has caught up.
  bool exactly(int n) {
    // Reaching n says nothing about calls still on their way, so the count is read again after the
    // reader has drained.
    if (!reach(n)) return false;
    settle();
    return count() == n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
  std::string thread_;  // the name of the thread of the last call
};

std::vector<Worktree> worktrees_of(const Repository& r) {
  auto list = r.worktrees(CancellationToken());
  // A fatal assertion needs a function returning void, so a failure is only recorded here and an
  // empty list goes back.
  EXPECT_TRUE(list) << list.error().message;
  return list ? *list : std::vector<Worktree>{};
}

TEST(RepositoryWatch, TargetsInOrderWithLinkedWorktrees) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "git worktree add -q ../second -b second && git worktree add -q ../third -b third");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto list = worktrees_of(*r);
  ASSERT_EQ(list.size(), 3u);
  vfs::WatchTargets t = r->watch_targets(list);
  fs::path git = repo / ".git";
  std::vector<std::pair<fs::path, bool>> want = {{git, false},
                                                 {git / "refs", true},
                                                 {git / "logs", false},
                                                 {git / "objects" / "info", false},
                                                 {git / "objects" / "info" / "commit-graphs", false}};
  for (const Worktree& w : list)
    if (!w.is_main) want.emplace_back(w.git_dir, false);
  EXPECT_EQ(t.folders, want);
  // The five fixed folders take indexes 0 to 4, so the linked worktrees start at 5.
  EXPECT_EQ(want[5].first, git / "worktrees" / "second");
  EXPECT_EQ(want[6].first, git / "worktrees" / "third");
  EXPECT_EQ(t.label, r->info().name + "'s gitdir");
}

TEST(RepositoryWatch, CommitCallsBackWithoutACommitGraphFolder) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // Guards the premise: were the folder there, the test would no longer show that a missing target
  // is skipped without failing the watch.
  ASSERT_FALSE(fs::exists(repo / ".git" / "objects" / "info" / "commit-graphs"));
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  Calls calls;
  auto watch = r->watch(worktrees_of(*r), calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  run_in(repo, "echo b > b && git add b && git commit -q -m second");
  EXPECT_TRUE(calls.reach(1));
}

TEST(RepositoryWatch, ReadsInTheGitFolderCallNothing) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  Calls calls;
  auto watch = r->watch(worktrees_of(*r), calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  fs::path git = repo / ".git";
  {
    std::ifstream in(git / "HEAD");
    std::string s;
    std::getline(in, s);
  }
  // Opened for writing and closed unwritten: only the access kind of event.
  int fd = ::open((git / "description").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  fs::create_directory(git / "marker");  // one event, after the others
  // The folder made last accounts for the single call. Had the read or the unwritten open called
  // back, the count would be above one.
  EXPECT_TRUE(calls.exactly(1)) << calls.count();
}

TEST(RepositoryWatch, NothingToWatchWhenTheGitFolderIsGone) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  // The worktrees are listed while the git folder is still in place. After the rename every target
  // is missing, no watch can be placed, and the call has to fail.
  auto list = worktrees_of(*r);
  fs::rename(repo / ".git", tmp / "moved");
  Calls calls;
  auto watch = r->watch(list, calls.callback());
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().message, "nothing to watch under " + (repo / ".git").string());
}

TEST(RepositoryProbes, ConfigChanged) {
  struct Case {
    const char* name;
    bool config_at_open;
    std::function<void(const fs::path& repo)> after_open;
    bool changed;
  };
  const Case cases[] = {
      {"untouched", true, [](const fs::path&) {}, false},
      {"deleted", true, [](const fs::path& repo) { fs::remove(repo / ".git" / "config"); }, true},
      {"never existed", false, [](const fs::path&) {}, false},
      {"set", true, [](const fs::path& repo) { run_in(repo, "git config x.y z"); }, true},
      {"created", false, [](const fs::path& repo) { std::ofstream(repo / ".git" / "config") << "[x]\n"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    auto repo = one_commit(tmp);
    // Must happen before the repository is opened, because the state at opening is what
    // config_changed compares with. That makes the "never existed" case absent on both sides and
    // so unchanged.
    if (!c.config_at_open) fs::remove(repo / ".git" / "config");
    auto r = open_ok(repo);
    ASSERT_TRUE(r);
    c.after_open(repo);
    EXPECT_EQ(r->config_changed(), c.changed);
  }
}

TEST(RepositoryProbes, LastFetchAndCommitGraph) {
  TempDir tmp;
  auto source = one_commit(tmp, "source");
  auto repo = one_commit(tmp, "repo");
  run_in(repo, "git remote add origin ../source");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->last_fetch(), std::nullopt);
  run_in(repo, "git fetch -q origin");
  EXPECT_NE(r->last_fetch(), std::nullopt);

  EXPECT_FALSE(r->has_commit_graph());
  run_in(repo, "git commit-graph write --reachable");
  EXPECT_TRUE(r->has_commit_graph());
  // The same open repository must notice the removal, so the answer cannot be remembered from the
  // call above.
  fs::remove(repo / ".git" / "objects" / "info" / "commit-graph");
  EXPECT_FALSE(r->has_commit_graph());
}

// A work tree with an ignored build folder, an ignored but tracked log and
// a source folder.
fs::path ignoring_tree(const TempDir& tmp) {
  auto repo = one_commit(tmp);
  // The *.log rule matches folders as well, which logs.log is there to show, while build/ matches
  // folders only, at any depth, so it covers src/build too. keep.log needs add -f to get past the
  // rule, and once tracked it is no longer ignored.
  run_in(repo,
         "printf '*.log\\nbuild/\\n' > .gitignore && mkdir -p src/build build/sub logs.log && "
         "echo k > keep.log && echo s > src/a.c && git add .gitignore src/a.c && git add -f keep.log && "
         "git commit -q -m tree");
  return repo;
}

// Moves a file made outside the tree to `to`: one event, so one round.
void move_in(const TempDir& tmp, const fs::path& to) {
  auto staged = tmp.write("staged-file", "x");
  fs::rename(staged, to);
}

TEST(IgnoreFilter, RelevanceOfWorkTreePaths) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  auto filter = IgnoreFilter::open(repo);
  ASSERT_TRUE(filter) << filter.error().message;
  struct Case {
    const char* path;
    bool folder;
    bool relevant;
  };
  // A path inside an ignored folder is irrelevant with it, as build/x.c is, and .git is irrelevant
  // without a rule. The empty path stands for the root. Dots are resolved: ./src/../b.c means b.c,
  // which no rule covers.
  const Case cases[] = {
      {"keep.log", false, true},  // tracked beats the rule
      {"other.log", false, false},
      {"logs.log", true, false},
      {"build", true, false},
      {"build/x.c", false, false},
      {"build/sub", true, false},
      {"src", true, true},
      {"src/a.c", false, true},
      {"src/new.c", false, true},
      {"src/build", true, false},
      {"src/build/deep.c", false, false},
      {".git", true, false},
      {".git/HEAD", false, false},
      {"./.git/config", false, false},
      {"", true, true},
      {"./src/../b.c", false, true},
  };
  std::vector<std::pair<fs::path, bool>> paths;
  for (const Case& c : cases) paths.emplace_back(c.path, c.folder);
  std::vector<bool> got = filter->relevant_all(paths);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].relevant) << cases[i].path;
}

// One filter gives both answers without being reopened. The new *.tmp rule turns new.tmp from
// relevant to ignored, and forcing late.log into the index turns it from ignored to relevant.
// new.tmp is never created, so a path need not exist to be judged.
TEST(IgnoreFilter, ReadsTheRulesAndIndexAfreshEachPass) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  auto filter = IgnoreFilter::open(repo);
  ASSERT_TRUE(filter);
  const std::pair<fs::path, bool> paths[] = {{"new.tmp", false}, {"late.log", false}};
  EXPECT_EQ(filter->relevant_all(paths), (std::vector<bool>{true, false}));
  run_in(repo, "echo '*.tmp' >> .gitignore && echo l > late.log && git add -f late.log");
  EXPECT_EQ(filter->relevant_all(paths), (std::vector<bool>{false, true}));
}

TEST(IgnoreFilter, OpenFailsOutsideARepository) {
  TempDir tmp;
  auto filter = IgnoreFilter::open(tmp.mkdir("plain"));
  EXPECT_FALSE(filter);
}

// A path under an alias is moved under the root: /w/real/a/b loses /w/real and becomes
// /w/link/a/b. The match is on whole path components, so /w/realistic/a stays as it is although
// its text begins with /w/real.
TEST(WorktreeWatch, Rebase) {
  const fs::path root = "/w/link";
  const fs::path aliases[] = {"/w/real", "/other/real"};
  struct Case {
    fs::path in;
    fs::path out;
  };
  const Case cases[] = {
      {"/w/link/a/b", "/w/link/a/b"},
      {"/w/real/a/b", "/w/link/a/b"},
      {"/other/real/c", "/w/link/c"},
      {"/w/real", "/w/link"},
      {"/w/realistic/a", "/w/realistic/a"},
      {"/elsewhere/a", "/elsewhere/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(worktree_watch::rebase(c.in, root, aliases), c.out) << c.in;
}

TEST(WorktreeWatch, IgnoredFoldersGetNoWatch) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  Calls calls;
  auto watch = worktree_watch::watch_worktree(repo, calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  // The root and src; not .git, build, build/sub, src/build or logs.log.
  EXPECT_EQ(watch->folders, 2u);
  EXPECT_FALSE(watch->capped);
  // The two out.o files land in folders that have no watch, while ignored.log lands in the watched
  // root and has to be dropped by the filter. Only b.c may lead to a call.
  std::ofstream(repo / "build" / "sub" / "out.o") << "o";
  std::ofstream(repo / "src" / "build" / "out.o") << "o";
  std::ofstream(repo / "ignored.log") << "l";
  move_in(tmp, repo / "src" / "b.c");
  EXPECT_TRUE(calls.exactly(1)) << calls.count();
  // The name is 15 characters long, the most Linux allows for a thread.
  EXPECT_EQ(calls.thread(), "repo-tree-watch");
}

TEST(WorktreeWatch, NewRelevantFoldersAreWatchedWithTheirSubfolders) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  Calls calls;
  auto watch = worktree_watch::watch_worktree(repo, calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  // Made outside and moved in whole: only "new" itself is reported.
  fs::create_directories(tmp / "staging" / "a" / "b");
  fs::rename(tmp / "staging", repo / "new");
  // The wait matters: the next move is noticed only if new/a/b already has its watch, so the
  // callback must come after the subfolders have been added.
  ASSERT_TRUE(calls.reach(1));
  move_in(tmp, repo / "new" / "a" / "b" / "f.c");
  EXPECT_TRUE(calls.exactly(2)) << calls.count();
}

TEST(WorktreeWatch, ReachedThroughALink) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  fs::create_directory_symlink(repo, tmp / "link");
  Calls calls;
  auto watch = worktree_watch::watch_worktree(tmp / "link", calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  EXPECT_EQ(watch->folders, 2u);
  // Written through the real path although the watch was opened through the link; the change must
  // be recognized under either spelling.
  std::ofstream(repo / "src" / "c.c") << "c";
  EXPECT_TRUE(calls.reach(1));
}

// The root and 4100 subfolders exceed the limit of 4096. The watch must still succeed with the
// folders it has and say through capped that others were left out.
TEST(WorktreeWatch, FolderLimitCapsTheFirstPass) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  for (int i = 0; i < 4100; ++i) fs::create_directory(repo / fmt::format("d{}", i));
  Calls calls;
  auto watch = worktree_watch::watch_worktree(repo, calls.callback());
  ASSERT_TRUE(watch) << watch.error().message;
  EXPECT_TRUE(watch->capped);
  EXPECT_EQ(watch->folders, 4096u);
}

TEST(WorktreeWatch, NotARepository) {
  TempDir tmp;
  Calls calls;
  EXPECT_FALSE(worktree_watch::watch_worktree(tmp.mkdir("plain"), calls.callback()));
}

TEST(WorktreeWatch, RoundCountsAsAChange) {
  TempDir tmp;
  auto repo = ignoring_tree(tmp);
  auto filter = IgnoreFilter::open(repo);
  ASSERT_TRUE(filter);
  // The state is built by hand, so rounds are judged without a thread or kernel events. The alias
  // need not exist on disk; it is only another prefix for the root.
  worktree_watch::TreeState state{.root = repo, .aliases = {tmp / "alias"}, .filter = *std::move(filter)};
  using Batches = std::vector<std::vector<fs::path>>;
  struct Case {
    const char* name;
    Batches batches;
    bool changed;
  };
  // An empty batch counts as a change only when it opens the round. Otherwise one relevant path in
  // any batch is enough: alias/src/a.c is read as src/a.c under the root and counts, while
  // alias/y.log falls to the *.log rule.
  const Case cases[] = {
      {"an empty first batch", {{}, {repo / "x.log"}}, true},
      {"an empty batch later", {{repo / "x.log"}, {}}, false},
      {"ignored paths only", {{repo / "x.log", repo / "build" / "y"}}, false},
      {"under .git", {{repo / ".git" / "index"}}, false},
      {"outside the tree", {{tmp / "elsewhere"}}, false},
      {"relevant later in the round", {{repo / "x.log"}, {repo / "src" / "a.c"}}, true},
      {"under another spelling", {{tmp / "alias" / "src" / "a.c"}}, true},
      {"ignored under another spelling", {{tmp / "alias" / "y.log"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(worktree_watch::handle_round(state, c.batches), c.changed) << c.name;
}

}  // namespace
}  // namespace quibra::core::repo
