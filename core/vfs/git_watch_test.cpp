/*
 * Checks how a git provider notices that its revision or index has moved and what it then reports.
 * The first tests compare hand-made readings and send a hand-made change list; the rest change a
 * real repository with the git program. Those either call reload() and inspect the diff it
 * returns, or hold a watch and wait for event lines on a channel. The reload counters tell a cheap
 * quick test from a resolve of the revision and from a swap to a new state, so the tests can also
 * check how much work a change caused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/vfs/fsreload.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_watch_channel.h"

namespace quibra::core::vfs::git {
namespace {

using base::IoErrorKind;
using testing::EventChannel;
using testing::git_init;
using testing::run_in;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

constexpr int kPatienceMs = 20'000;

// A failed open is recorded as a test failure and gives null, but the test goes on, so callers
// that keep the pointer assert it before using it.
std::shared_ptr<GitFs> open_ok(const fs::path& repo, std::string_view rev) {
  auto g = GitFs::open(repo, rev);
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
  return g ? *g : nullptr;
}

// Reloaded without error, and nothing moved.
bool unchanged(const base::IoResult<std::optional<GitDiff>>& r) { return r.has_value() && !r->has_value(); }

// (key, mode, a byte of the object id)
using Item = std::tuple<std::string, uint32_t, uint8_t>;

// Builds a reading by hand. Just the first byte of each object id is set, so equal numbers stand
// for the same object and 1 against 2 for a changed one. Executable files and submodules get the
// kind File, since no other mode than folder and link is told apart here.
GitState state_of(std::initializer_list<Item> items) {
  GitState st;
  for (const auto& [key, mode, id] : items) {
    GitEntry& e = st.entries[key];
    e.mode = mode;
    e.id[0] = id;
    e.kind = mode == kModeFolder ? EntryKind::Folder : mode == kModeLink ? EntryKind::Link : EntryKind::File;
  }
  return st;
}

// A changed id or executable bit is a modification, while a change of kind is a removal plus a
// creation, even with the same id as in "file to link". Keys have no leading slash; reported paths
// do.
TEST(GitDiff, BetweenTwoReadings) {
  struct Case {
    const char* what;
    std::initializer_list<Item> old_items, new_items;
    std::vector<std::string> removed, created, modified;
  };
  // The last case tells component order from plain string order. As strings, "a-b" and "a.c" sort
  // before "a/b", because '-' and '.' come before '/'. By components, "a" comes before "a-b", so
  // /a/b is first.
  const Case cases[] = {
      {"unchanged, folders included", {{"d", kModeFolder, 0}, {"d/f", kModeFile, 1}},
       {{"d", kModeFolder, 0}, {"d/f", kModeFile, 1}}, {}, {}, {}},
      {"new object", {{"f", kModeFile, 1}}, {{"f", kModeFile, 2}}, {}, {}, {"/f"}},
      {"executable bit only", {{"f", kModeFile, 1}}, {{"f", kModeExecutable, 1}}, {}, {}, {"/f"}},
      {"link target", {{"l", kModeLink, 1}}, {{"l", kModeLink, 2}}, {}, {}, {"/l"}},
      {"submodule moved", {{"s", kModeSubmodule, 1}}, {{"s", kModeSubmodule, 2}}, {}, {}, {"/s"}},
      {"file to folder",
       {{"x", kModeFile, 1}},
       {{"x", kModeFolder, 0}, {"x/y", kModeFile, 1}},
       {"/x"},
       {"/x", "/x/y"},
       {}},
      {"file to link", {{"x", kModeFile, 1}}, {{"x", kModeLink, 1}}, {"/x"}, {"/x"}, {}},
      {"new folder shallowest first",
       {},
       {{"a/b/c.txt", kModeFile, 1}, {"a/b", kModeFolder, 0}, {"a", kModeFolder, 0}},
       {},
       {"/a", "/a/b", "/a/b/c.txt"},
       {}},
      {"removed folder shallowest first",
       {{"a/b.txt", kModeFile, 1}, {"a", kModeFolder, 0}, {"k", kModeFile, 1}},
       {{"k", kModeFile, 1}},
       {"/a", "/a/b.txt"},
       {},
       {}},
      {"modified in component order",
       {{"a-b", kModeFile, 1}, {"a", kModeFolder, 0}, {"a/b", kModeFile, 1}, {"a.c", kModeFile, 1}},
       {{"a-b", kModeFile, 2}, {"a", kModeFolder, 0}, {"a/b", kModeFile, 2}, {"a.c", kModeFile, 2}},
       {},
       {},
       {"/a/b", "/a-b", "/a.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GitDiff d = GitDiff::between(state_of(c.old_items), state_of(c.new_items));
    EXPECT_EQ(d.removed, c.removed);
    // The size and the middle path pick out the case "new folder shallowest first"; created paths
    // of the other cases are compared without regard to order.
    if (c.created.size() == 3 && c.created[1] == "/a/b") {
      EXPECT_EQ(d.created, c.created);  // one per depth: the order is fixed
    } else {
      EXPECT_THAT(d.created, ::testing::UnorderedElementsAreArray(c.created));
    }
    EXPECT_EQ(d.modified, c.modified);
  }
}

// Removals go out first, then creations, then modifications, each group in the order of its list.
// The root itself counts as inside, and names are matched by whole components: /srcx is not below
// /src.
TEST(ChangeList, SendsBelowTheRootInReportingOrder) {
  ChangeList changes{.created = {"/src", "/src/n.txt", "/doc/n.txt"},
                     .removed = {"/src/old", "/srcx"},
                     .modified = {"/doc/a", "/src/a"}};
  struct Case {
    const char* root;
    std::vector<std::string> events;
  };
  // "src/" must act like "/src", a root may be a single file, and a root that climbs above the top
  // matches nothing.
  const Case cases[] = {
      {"/", {"removed /src/old", "removed /srcx", "created /src", "created /src/n.txt", "created /doc/n.txt",
             "modified /doc/a", "modified /src/a"}},
      {"/src", {"removed /src/old", "created /src", "created /src/n.txt", "modified /src/a"}},
      {"src/", {"removed /src/old", "created /src", "created /src/n.txt", "modified /src/a"}},
      {"/src/n.txt", {"created /src/n.txt"}},
      {"/elsewhere", {}},
      {"/../x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EventChannel ch;
    EXPECT_EQ(changes.send(c.root, SideId{1}, ch.sender), c.events.size());
    EXPECT_EQ(ch.drain(), c.events);
  }
  // A receiver that is gone costs nothing but the events.
  EventChannel gone;
  // The sender is copied first, so it is still there to send with once the receiver has been moved
  // into the block and destroyed at its end.
  auto sender = gone.sender;
  { auto drop = std::move(gone.receiver); }
  EXPECT_EQ(changes.send("/", SideId{0}, sender), 0u);
}

class GitWatch : public ::testing::Test {
 protected:
  // The layout serves later cases: doc holds a single file, so removing that file removes the
  // folder as well, and x is a file that tests turn into a folder of the same name.
  void SetUp() override {
    testing::isolate_git();
    repo = git_init(tmp);
    tmp.write("repo/src/a.txt", "a\n");
    tmp.write("repo/src/b.txt", "b\n");
    tmp.write("repo/src/gone.txt", "gone\n");
    tmp.write("repo/doc/readme", "doc\n");
    tmp.write("repo/x", "x is a file\n");
    run_in(repo, "git add -A && git commit -q -m one");
  }
  // What the last commit's diff says, to hold the change lists against.
  std::string commit(std::string_view command, std::string_view date = "1700000100") {
    // The given command must leave something staged, or git commit fails and run_in records a test
    // failure. The date is set for the commit alone and overrides the fixed one from isolate_git;
    // tests with several commits pass rising dates.
    return run_in(repo, std::string(command) + " && GIT_COMMITTER_DATE='" + std::string(date) +
                            " +0000' git commit -q -m next && git diff-tree -r --name-status HEAD~1 HEAD");
  }
  TempDir tmp;
  fs::path repo;
};

TEST_F(GitWatch, ReloadOfACommitOnTheShownBranch) {
  auto g = open_ok(repo, "main");
  ASSERT_TRUE(g);
  auto before = g->state();
  EXPECT_TRUE(unchanged(g->reload()));  // nothing moved
  tmp.write("repo/src/a.txt", "a two\n");
  tmp.write("repo/src/new/deep.txt", "n\n");
  tmp.write("repo/aaa.txt", "n\n");
  commit("git rm -q src/gone.txt && git add -A");
  auto diff = g->reload();
  ASSERT_TRUE(diff.has_value()) << diff.error().message;
  ASSERT_TRUE(diff->has_value());
  EXPECT_THAT((*diff)->removed, ElementsAre("/src/gone.txt"));
  // Git tracks no folders, yet the new folder /src/new is reported too, ahead of the file in it.
  EXPECT_EQ((*diff)->created, (std::vector<std::string>{"/aaa.txt", "/src/new", "/src/new/deep.txt"}));
  EXPECT_THAT((*diff)->modified, ElementsAre("/src/a.txt"));
  EXPECT_NE(g->state(), before);
  EXPECT_TRUE(before->entries.contains("src/gone.txt"));  // old readers keep theirs
  EXPECT_TRUE(unchanged(g->reload()));
  auto counts = g->reload_counts();
  // Of the three reloads, the first and the last ended at the quick test. Just the middle one
  // resolved the branch and swapped in a new state.
  EXPECT_EQ(counts.quick_tests, 3u);
  EXPECT_EQ(counts.resolves, 1u);
  EXPECT_EQ(counts.swaps, 1u);
}

TEST_F(GitWatch, MessageOnlyCommitChangesNothingButTheTimes) {
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  // An empty commit has the same tree as its parent, so the commit id and the date are what
  // differ.
  run_in(repo, "GIT_COMMITTER_DATE='1700009999 +0000' git commit -q --allow-empty -m again");
  auto diff = g->reload();
  ASSERT_TRUE(diff.has_value());
  ASSERT_TRUE(diff->has_value());  // a new reading, with no path to tell
  // An empty diff is not the same as no diff: unchanged() expects the inner optional to be absent,
  // while here it is present with three empty lists.
  EXPECT_TRUE((*diff)->empty());
  auto want = SystemTime(std::chrono::seconds(1700009999));
  // Entries take their time from the commit shown, so even files the commit did not touch move to
  // the new date. That is why the state has to be replaced although no path changed.
  for (const auto& [key, e] : g->state()->entries) EXPECT_EQ(e.modified, want) << key;
}

TEST_F(GitWatch, ReloadOfTheIndex) {
  auto g = open_ok(repo, ":");
  ASSERT_TRUE(g);
  struct Case {
    const char* command;
    std::vector<std::string> removed, created, modified;
  };
  // The cases build on one another: each reload is compared with the state the case before it
  // left, so their order matters. In the last one doc/readme stays on disk, which shows that the
  // index is read and not the work tree.
  const Case cases[] = {
      {"echo more >> src/a.txt && git add src/a.txt", {}, {}, {"/src/a.txt"}},
      {"mkdir -p a && echo b > a/b.txt && git add a/b.txt", {}, {"/a", "/a/b.txt"}, {}},
      {"git update-index --chmod=+x src/b.txt", {}, {}, {"/src/b.txt"}},
      {"git rm -q --cached x && rm x && mkdir x && echo y > x/y && git add x/y", {"/x"}, {"/x", "/x/y"}, {}},
      {"git rm -q --cached doc/readme", {"/doc", "/doc/readme"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    run_in(repo, c.command);
    auto diff = g->reload();
    ASSERT_TRUE(diff.has_value()) << diff.error().message;
    ASSERT_TRUE(diff->has_value());
    EXPECT_EQ((*diff)->removed, c.removed);
    EXPECT_EQ((*diff)->created, c.created);
    EXPECT_EQ((*diff)->modified, c.modified);
  }
}

TEST_F(GitWatch, TouchingTheGitFolderCostsOneQuickTest) {
  // A new provider is opened for each revision, so its counters start at zero and the one quick
  // test counted belongs to the reload just made.
  for (const char* rev : {":", "main"}) {
    SCOPED_TRACE(rev);
    auto g = open_ok(repo, rev);
    ASSERT_TRUE(g);
    tmp.write("repo/.git/description", "touched\n");
    EXPECT_TRUE(unchanged(g->reload()));
    EXPECT_EQ(g->reload_counts().quick_tests, 1u);
    EXPECT_EQ(g->reload_counts().resolves, 0u);
  }
}

TEST_F(GitWatch, FailedReloadsKeepTheLastGoodReading) {
  run_in(repo, "git branch topic");
  // The branch topic is not checked out, so git lets it be deleted below while main stays as it
  // is.
  auto topic = open_ok(repo, "topic");
  auto index = open_ok(repo, ":");
  ASSERT_TRUE(topic && index);
  auto topic_before = topic->state();
  auto index_before = index->state();

  run_in(repo, "git branch -q -D topic");
  auto gone = topic->reload();
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, IoErrorKind::NotFound);
  EXPECT_THAT(gone.error().message, ::testing::HasSubstr("cannot resolve revision"));
  EXPECT_EQ(topic->state(), topic_before);

  // The right signature followed by text that is no index makes the read fail as InvalidData, a
  // different error from the missing branch above.
  tmp.write("repo/.git/index", "DIRC but not really an index");
  auto bad = index->reload();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(index->state(), index_before);

  // A refresh swallows both failures and sends nothing.
  EventChannel ch;
  // These hold the reading a watcher was last told about. refresh must not advance them when the
  // reload fails, or the next change would be compared with the wrong reading.
  auto topic_told = topic_before, index_told = index_before;
  topic->refresh("/", SideId{0}, ch.sender, topic_told);
  index->refresh("/", SideId{0}, ch.sender, index_told);
  EXPECT_THAT(ch.drain(), IsEmpty());
  EXPECT_EQ(topic_told, topic_before);

  // Readable again: the change is told against the last good reading.
  run_in(repo, "rm .git/index && git reset -q && git branch topic HEAD");
  EXPECT_TRUE(unchanged(topic->reload()));  // the same commit again
  // The rebuilt index is a new reading with the same entries as the last good one, so the diff is
  // present but empty. The branch, back at its old commit, does not even count as moved.
  auto back = index->reload();
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_TRUE(back->has_value());
  EXPECT_TRUE((*back)->empty());
}

TEST_F(GitWatch, FixedRevisionsAreNotWatched) {
  run_in(repo, "git tag v1 && git tag -a -m note v2");
  std::string id = run_in(repo, "git rev-parse HEAD");
  // run_in keeps the newline that git prints, and it is not part of the id.
  id.pop_back();
  // A lightweight tag, an annotated tag and a full commit id: each names a fixed commit, so there
  // is nothing to wait for and asking for a watch gives a null guard.
  for (std::string rev : {std::string("v1"), std::string("v2"), id}) {
    SCOPED_TRACE(rev);
    auto g = open_ok(repo, rev);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->caps().watchable);
    EXPECT_FALSE(g->watch_targets().has_value());
    EventChannel ch;
    EXPECT_EQ(g->watch("/", SideId{0}, ch.sender), nullptr);
    EXPECT_EQ(g->watch_folder("/", SideId{0}, ch.sender), nullptr);
    EXPECT_THAT(ch.drain(), IsEmpty());
  }
  // HEAD~0 names the same commit as HEAD but still follows it, so it counts as watchable, unlike
  // the id of that commit.
  for (const char* rev : {"main", "HEAD~0", ":"}) EXPECT_TRUE(open_ok(repo, rev)->caps().watchable) << rev;
}

// A linked worktree has its own index and HEAD in a folder under .git/worktrees, while branches
// stay in the shared .git folder. Its targets therefore hold three folders where the main work
// tree has two.
TEST_F(GitWatch, WatchTargetsOfALinkedWorktree) {
  auto main_targets = open_ok(repo, "HEAD")->watch_targets();
  ASSERT_TRUE(main_targets);
  EXPECT_EQ(main_targets->folders, (std::vector<std::pair<Path, bool>>{{repo / ".git", false},
                                                                         {repo / ".git" / "refs", true}}));
  EXPECT_EQ(main_targets->label, (repo / ".git").string());

  run_in(repo, "git worktree add -q ../linked");
  auto linked = open_ok(tmp / "linked", ":");
  ASSERT_TRUE(linked);
  auto t = linked->watch_targets();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->folders, (std::vector<std::pair<Path, bool>>{{repo / ".git" / "worktrees" / "linked", false},
                                                            {repo / ".git", false},
                                                            {repo / ".git" / "refs", true}}));
  // Staging in the linked worktree reaches its own watch.
  EventChannel ch;
  auto guard = linked->watch("/", SideId{1}, ch.sender);
  ASSERT_NE(guard, nullptr);
  run_in(tmp / "linked", "echo w > w.txt && git add w.txt");
  EXPECT_THAT(ch.take(1), ElementsAre("created /w.txt"));
}

// Holds events against the reporting order: removals, creations by depth,
// modifications in path order, with equal depths in any order.
void expect_reported(const std::vector<std::string>& got, const std::vector<std::string>& removed,
                     const std::vector<std::string>& created, const std::vector<std::string>& modified) {
  // Depth is the number of slashes in a path: /x has 1 and /src/n has 2.
  auto depth = [](const std::string& line) { return std::count(line.begin(), line.end(), '/'); };
  std::vector<std::string> r, c, m;
  // The phase is 0 for removals, 1 for creations and 2 for all else, and it may stay or rise. A
  // removal after a creation gives 0 against 1 and is reported as too late.
  int phase = 0;
  for (const std::string& line : got) {
    int p = line.starts_with("removed ") ? 0 : line.starts_with("created ") ? 1 : 2;
    EXPECT_GE(p, phase) << line << " comes too late";
    phase = p;
    (p == 0 ? r : p == 1 ? c : m).push_back(line.substr(line.find(' ') + 1));
  }
  // Modifications are left out of the depth check because their exact order is compared at the
  // end.
  for (auto* list : {&r, &c})
    for (size_t i = 1; i < list->size(); ++i) EXPECT_LE(depth((*list)[i - 1]), depth((*list)[i])) << (*list)[i];
  EXPECT_THAT(r, ::testing::UnorderedElementsAreArray(removed));
  EXPECT_THAT(c, ::testing::UnorderedElementsAreArray(created));
  EXPECT_EQ(m, modified);
}

// Two watches on one provider with different roots must both be served by the same commit, each
// with the part below its own root.
TEST_F(GitWatch, ACommitIsReportedInOrderBelowTheRoot) {
  auto g = open_ok(repo, "main");
  ASSERT_TRUE(g);
  EventChannel all, src;
  auto g1 = g->watch("/", SideId{0}, all.sender);
  auto g2 = g->watch("/src", SideId{1}, src.sender);
  ASSERT_TRUE(g1 && g2);
  tmp.write("repo/src/a.txt", "a two\n");
  tmp.write("repo/src/n/deep.txt", "n\n");
  run_in(repo, "chmod +x src/b.txt");
  // x goes from file to folder and so appears as removed and as created. That makes 2 removals, 4
  // creations and 2 modifications, the 8 events awaited at the root; 5 of them lie below /src.
  // src/b.txt counts for its mode alone.
  std::string told = commit("git rm -q src/gone.txt x && mkdir x && echo y > x/y && git add -A");
  // Two watchers of one provider both hear of the one commit.
  expect_reported(all.take(8), {"/src/gone.txt", "/x"}, {"/x", "/src/n", "/x/y", "/src/n/deep.txt"},
                  {"/src/a.txt", "/src/b.txt"});
  expect_reported(src.take(5), {"/src/gone.txt"}, {"/src/n", "/src/n/deep.txt"}, {"/src/a.txt", "/src/b.txt"});
  // Git's own diff confirms that the removal was really part of the commit.
  EXPECT_THAT(told, ::testing::HasSubstr("D\tsrc/gone.txt"));

  // Nothing below /src changes: its watcher hears nothing until something does.
  tmp.write("repo/doc/readme", "doc two\n");
  commit("git add -A", "1700000200");
  EXPECT_THAT(all.take(1), ElementsAre("modified /doc/readme"));
  tmp.write("repo/src/a.txt", "a three\n");
  commit("git add -A", "1700000300");
  // Had the change to doc/readme been sent to this watcher, it would be the first event here and
  // the match would fail.
  EXPECT_THAT(src.take(1), ElementsAre("modified /src/a.txt"));
  EXPECT_THAT(all.take(1), ElementsAre("modified /src/a.txt"));
  EXPECT_THAT(src.drain(), IsEmpty());
}

// Waits, by the reload thread's finished tasks, until `g` ran a quick test.
bool await_quick_test(const GitFs& g) {
  // The count of finished tasks is read before the counter is looked at, so a task that ends in
  // between is not missed: the first wait then asks for a number already reached. One finished
  // task need not have tested this provider, hence the loop.
  uint64_t seen = fsreload::testing::finished();
  while (g.reload_counts().quick_tests == 0)
    if (!fsreload::testing::wait_finished(++seen, kPatienceMs)) return false;
  return true;
}

TEST_F(GitWatch, StagingIsReportedByTheIndexWatch) {
  auto g = open_ok(repo, ":");
  ASSERT_TRUE(g);
  EventChannel ch;
  auto guard = g->watch("/", SideId{1}, ch.sender);
  ASSERT_NE(guard, nullptr);
  // A file of the git folder that is no index: one quick test, nothing read,
  // nothing sent (the first event is the next real change's).
  tmp.write("repo/.git/description", "touched\n");
  // Without this wait, zero resolves could just mean that the reload thread had not got to the
  // change yet.
  ASSERT_TRUE(await_quick_test(*g));
  EXPECT_EQ(g->reload_counts().resolves, 0u);
  run_in(repo, "echo more >> src/a.txt && git add src/a.txt");
  // Each change's events are taken before the next command runs, so lines of two changes cannot
  // mix.
  EXPECT_THAT(ch.take(1), ElementsAre("modified /src/a.txt"));
  run_in(repo, "mkdir a && echo b > a/b.txt && git add a/b.txt");
  EXPECT_THAT(ch.take(2), ElementsAre("created /a", "created /a/b.txt"));
  run_in(repo, "git update-index --chmod=+x src/b.txt");
  EXPECT_THAT(ch.take(1), ElementsAre("modified /src/b.txt"));
  // The index is written twice here, by git rm and by git add. The three lines expected are the
  // same whether the watch reads it once at the end or also in between.
  run_in(repo, "git rm -q --cached x && rm x && mkdir x && echo y > x/y && git add x/y");
  EXPECT_THAT(ch.take(3), ElementsAre("removed /x", "created /x", "created /x/y"));
}

TEST_F(GitWatch, ADeletedBranchIsToldOnlyOnceItResolvesAgain) {
  run_in(repo, "git branch topic");
  auto g = open_ok(repo, "topic");
  ASSERT_TRUE(g);
  EventChannel ch;
  auto guard = g->watch("/", SideId{0}, ch.sender);
  ASSERT_NE(guard, nullptr);
  auto kept = g->state();
  run_in(repo, "git branch -q -D topic");
  // The branch back at a commit with one more file: only that file is told.
  tmp.write("repo/later.txt", "later\n");
  commit("git add later.txt");
  // The branch is still missing at this point, and the provider goes on showing its last good
  // state.
  EXPECT_EQ(g->state(), kept);
  run_in(repo, "git branch topic main");
  // Had the deletion been told as the loss of all files, removals would come first here.
  EXPECT_THAT(ch.take(1), ElementsAre("created /later.txt"));
  // A lower bound, because the number of reloads depends on how the notifications fall in time.
  EXPECT_GE(g->reload_counts().resolves, 1u);
}

// A folder watch tells that its folder may have changed and leaves the reading to others: no quick
// test runs and the state stays the old one.
TEST_F(GitWatch, FolderWatchSharesTheHubAndNeverReloads) {
  auto g = open_ok(repo, "main");
  ASSERT_TRUE(g);
  EventChannel ch;
  auto before = g->state();
  auto a = g->watch_folder("/src", SideId{0}, ch.sender);
  auto b = g->watch_folder("/doc", SideId{1}, ch.sender);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(g->folder_hub().active());
  EXPECT_EQ(g->folder_hub().subscriber_count(), 2u);
  tmp.write("repo/src/a.txt", "a two\n");
  commit("git add -A");
  auto got = ch.take(2);
  // The commit touches src alone, yet both folders are named, since without a reload there is no
  // diff to tell which of them is affected.
  EXPECT_THAT(got, ::testing::IsSupersetOf({"modified /src", "modified /doc"}));
  EXPECT_EQ(g->reload_counts().quick_tests, 0u);
  EXPECT_EQ(g->state(), before);
  a.reset();
  b.reset();
  // The hub stops once the last guard is gone.
  EXPECT_FALSE(g->folder_hub().active());
}

TEST_F(GitWatch, AWatchDoesNotKeepItsProviderAlive) {
  auto g = open_ok(repo, "main");
  ASSERT_TRUE(g);
  EventChannel ch;
  auto guard = g->watch("/", SideId{0}, ch.sender);
  ASSERT_NE(guard, nullptr);
  std::weak_ptr<const GitFs> weak = g;
  // Read before the commit, so the refresh that the commit causes is counted above it and the wait
  // below has a task to wait for.
  uint64_t seen = fsreload::testing::finished();
  g.reset();
  // The guard is still held here, so the watch itself must not own the provider.
  EXPECT_TRUE(weak.expired());
  tmp.write("repo/src/a.txt", "a two\n");
  commit("git add -A");
  // The notifications come and go: a refresh is posted, finds nobody, sends nothing.
  ASSERT_TRUE(fsreload::testing::wait_finished(seen + 1, kPatienceMs));
  EXPECT_THAT(ch.drain(), IsEmpty());
}

}  // namespace
}  // namespace quibra::core::vfs::git
