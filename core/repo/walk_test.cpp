// The history walker: its order with and without a commit-graph, its
// batches, and where it meets the main branch's line.
#include "core/repo/walk.h"

#include <gtest/gtest.h>

#include "core/repo/history_fixture.h"

namespace quibra::core::repo {
namespace {

using testing::Branchy;
using testing::is_date_order;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;
using testing::WakeProbe;

// The order of the walk must not depend on which commit-graph files exist. The same 500 commits
// are walked under five graph states, and the ids from the first walk are what each later walk
// must repeat.
TEST(HistoryWalkOrder, BranchyHistoryGivesOneOrderWithEveryKindOfGraph) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  const Branchy b{.commits = 500, .branches = 20, .skew = true, .seed = 11};
  // Imported in three parts with a split graph after each: a chain of three.
  for (uint32_t part = 0; part < 3; ++part) {
    // The ranges are 0 to 170, 170 to 340 and 340 to 500, where min cuts 510 back to the size of
    // the history.
    testing::import_branchy(tmp, repo, b, part * 170, std::min(500u, (part + 1) * 170));
    // With no-merge, git adds a layer for every write; without it, git may fold a new layer into
    // the ones below, and the chain would be shorter than three.
    run_in(repo, "git commit-graph write --reachable --split=no-merge");
  }
  ASSERT_EQ(run_in(repo, "wc -l < .git/objects/info/commit-graphs/commit-graph-chain"), "3\n");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  const WalkSpec spec{.tips = testing::branch_tips(repo)};
  ASSERT_EQ(spec.tips.size(), 20u);

  struct Variant {
    const char* name;
    // Null keeps the split chain written above, an empty string leaves the repository without a
    // graph, and other text is the command that writes the new one.
    const char* write;  // after every graph is removed
  };
  // The chain has to come first, since the next entry's removal of graphs deletes it and nothing
  // in the table builds it again.
  const Variant variants[] = {
      {"chain", nullptr},
      {"single file", "git commit-graph write --reachable"},
      {"version 1", "git -c commitGraph.generationVersion=1 commit-graph write --reachable"},
      // Older than the history: the newer commits are read from the objects.
      {"partial", "git rev-list --all | tail -n 200 | git commit-graph write --stdin-commits"},
      {"none", ""},
  };
  std::vector<ObjectId> first;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    if (v.write != nullptr) {
      testing::remove_graphs(repo);
      if (*v.write != '\0') run_in(repo, v.write);
    }
    auto result = testing::walk_all(r, spec);
    EXPECT_TRUE(result.done);
    EXPECT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.commits.size(), 500u);
    EXPECT_TRUE(is_date_order(result.commits));
    if (first.empty())
      first = testing::ids_of(result.commits);
    else
      EXPECT_EQ(testing::ids_of(result.commits), first);
  }
}

// Here git itself is the reference: its --date-order listing must match id for id, with a
// commit-graph and then without one.
TEST(HistoryWalkOrder, DistinctTimesGiveGitsDateOrder) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::import_branchy(tmp, repo, Branchy{.commits = 400, .branches = 12, .skew = false, .seed = 3}, 0, 400);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  const auto expected = testing::ids_of_lines(run_in(repo, "git rev-list --date-order --all"));
  ASSERT_EQ(expected.size(), 400u);
  for (const char* write : {"git commit-graph write --reachable", ""}) {
    SCOPED_TRACE(write);
    testing::remove_graphs(repo);
    if (*write != '\0') run_in(repo, write);
    auto result = testing::walk_all(r, WalkSpec{.tips = testing::branch_tips(repo)});
    EXPECT_EQ(testing::ids_of(result.commits), expected);
  }
}

// The side branch of four commits starts at main's root, and a merge joins the two: 3 + 4 + 1
// gives eight commits in full, and four when only first parents are followed.
TEST(HistoryWalkOrder, FirstParentLeavesTheSecondParentsHistoryOut) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 3, 1700000000);
  testing::linear(tmp, repo, "refs/heads/side", 4, 1700000100, "refs/heads/main~2");
  // The order of the two -p options decides the outcome, because main's old tip must be the
  // merge's first parent. The update also shifts the names: the root, main~2 until now, becomes
  // main~3.
  run_in(repo, "git update-ref refs/heads/main $(git commit-tree -p main -p side -m merge main^{tree})");
  run_in(repo, "git commit-graph write --reachable");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  const ObjectId tip = rev(repo, "main");
  auto all = testing::walk_all(r, WalkSpec{.tips = {tip}});
  EXPECT_EQ(all.commits.size(), 8u);
  for (bool graph : {true, false}) {
    SCOPED_TRACE(graph ? "graph" : "no graph");
    if (!graph) testing::remove_graphs(repo);
    auto line = testing::walk_all(r, WalkSpec{.tips = {tip}, .first_parent = true});
    const std::vector<ObjectId> expected{tip, rev(repo, "main^"), rev(repo, "main~2"), rev(repo, "main~3")};
    EXPECT_EQ(testing::ids_of(line.commits), expected);
  }
}

// A request for zero commits is still answered, with a batch and a wake of its own. An empty batch
// therefore does not mark the end of the history; only done does.
TEST(HistoryWalker, RequestForNothingGivesAnEmptyBatchThatIsNotDone) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 5, 1700000000);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  Walker walker = r->walker(WalkSpec{.tips = {rev(repo, "main")}}, probe.wake());
  walker.request(0);
  auto batches = testing::batches_of(walker, probe, 1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].commits.empty());
  EXPECT_FALSE(batches[0].done);
  EXPECT_FALSE(batches[0].error);
  EXPECT_EQ(probe.wakes(), 1);
  // The walk goes on after it.
  walker.request(3);
  batches = testing::batches_of(walker, probe, 1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].commits.size(), 3u);
  EXPECT_EQ(walker.total(), 3u);
}

// The three tips are a tree, an annotated tag object and an id that no object has. The tag is not
// followed to its commit, and none of the three counts as an error.
TEST(HistoryWalker, TipsThatNameNoCommitGiveOneEmptyDoneBatch) {
  TempDir tmp;
  auto repo = testing::one_commit(tmp);
  run_in(repo, "git tag tree-tag $(git write-tree) && git tag -a -m note annotated HEAD");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  const WalkSpec spec{
      .tips = {rev(repo, "tree-tag"), rev(repo, "annotated"), testing::id_of_hex(std::string(40, 'e'))}};
  Walker walker = r->walker(spec, probe.wake());
  walker.request(0);
  walker.request(50);
  auto batches = testing::batches_of(walker, probe, 2);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_FALSE(batches[0].done);
  EXPECT_TRUE(batches[1].commits.empty());
  EXPECT_TRUE(batches[1].done);
  EXPECT_FALSE(batches[1].error);
}

// Four requests of 400 against 1000 commits give batches of 400, 400 and 200. The short third one
// carries done, and the last request stays unanswered.
TEST(HistoryWalker, RequestsAreAnsweredInOrderUntilTheWalkIsDone) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 1000, 1700000000);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  std::vector<WalkBatch> batches;
  {
    Walker walker = r->walker(WalkSpec{.tips = {rev(repo, "main")}}, probe.wake());
    for (int i = 0; i < 4; ++i) walker.request(400);
    // The total grows with what is requested, not with what arrives: 4 * 400 is 1600 although the
    // history holds 1000 commits.
    EXPECT_EQ(walker.total(), 1600u);
    batches = testing::batches_of(walker, probe, 4);
    // The thread ends after its done batch, and the fourth request with it.
    ASSERT_TRUE(probe.wait_ended());
    EXPECT_TRUE(walker.take().empty());
    // A request made after the thread has ended must return, and must not keep the walker's
    // destruction from finishing.
    walker.request(400);
  }
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].commits.size(), 400u);
  EXPECT_EQ(batches[1].commits.size(), 400u);
  EXPECT_EQ(batches[2].commits.size(), 200u);
  EXPECT_FALSE(batches[0].done);
  EXPECT_FALSE(batches[1].done);
  EXPECT_TRUE(batches[2].done);
  EXPECT_FALSE(batches[2].error);
  EXPECT_EQ(batches[0].commits.front().id, rev(repo, "main"));
  EXPECT_EQ(batches[1].commits.front().id, rev(repo, "main~400"));
  EXPECT_TRUE(batches[2].commits.back().parents.empty());
  EXPECT_EQ(batches[0].commits[1].summary, "refs/heads/main 998");
}

TEST(HistoryWalker, LargeRequestGivesOneBatchOfThatSize) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 10'050, 1700000000);
  run_in(repo, "git commit-graph write --reachable");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  Walker walker = r->walker(WalkSpec{.tips = {rev(repo, "main")}}, probe.wake());
  walker.request(10'000);
  auto batches = testing::batches_of(walker, probe, 1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].commits.size(), 10'000u);
  EXPECT_FALSE(batches[0].done);
}

// After 5 of 20 commits the thread waits for another request. Moving the handle must not end it,
// while leaving the block, which destroys both handles, must.
TEST(HistoryWalker, DroppedWalkerEndsItsIdleThread) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 20, 1700000000);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  {
    Walker walker = r->walker(WalkSpec{.tips = {rev(repo, "main")}}, probe.wake());
    walker.request(5);
    EXPECT_EQ(testing::batches_of(walker, probe, 1).size(), 1u);
    Walker moved = std::move(walker);
    EXPECT_FALSE(probe.ended());
  }
  EXPECT_TRUE(probe.wait_ended());
}

// The commit is written by hand because its parent does not exist. hash-object checks the form of
// a commit but not that its parent is present, so the gap shows only in the walk.
TEST(HistoryWalker, MissingParentEndsTheWalkWithTheLibrarysError) {
  TempDir tmp;
  auto repo = testing::one_commit(tmp);
  const std::string orphan =
      run_in(repo,
             "printf 'tree %s\\nparent %s\\nauthor A <a@b> 1 +0000\\ncommitter A <a@b> 1 +0000\\n\\nx\\n' "
             "$(git write-tree) " +
                 std::string(40, 'd') + " | git hash-object -t commit -w --stdin");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto result = testing::walk_all(r, WalkSpec{.tips = {testing::id_of_hex(orphan)}});
  EXPECT_TRUE(result.done);
  ASSERT_TRUE(result.error);
  EXPECT_NE(result.error->find(std::string(40, 'd')), std::string::npos) << *result.error;
}

// The walk decodes commits itself; each record must be what the detail pane
// reads for the same commit.
TEST(HistoryWalker, CommitsAreDecodedAsTheLibraryReadsThem) {
  TempDir tmp;
  auto repo = testing::one_commit(tmp);
  const std::string head = "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n";
  const std::string author = "author A U Thor <a@example.com> 1700000000 +0000\n";
  auto committer = [](int i) { return fmt::format("committer C <c@example.com> {} +0100\n", 1700000000 + i); };
  // The bodies cover blank lines ahead of the subject, extra brackets, a time that is no number,
  // bytes outside UTF-8, a header over several lines and a missing message. The one with a NUL
  // passes its length, 1 + 6 + 1 + 5 + 1 = 14, since a plain literal would end at the NUL.
  const std::vector<std::string> bodies = {
      head + author + committer(1) + "\n\n\nSubject after blank lines\nand its second line\n\nbody\n",
      head + author + committer(2) + "\nSubject\n \t \nbody after a line of spaces\n",
      head + author + committer(3) + "\na  b\tc\n   d\n",
      head + author + committer(4) + "\nCarriage\r\nreturns\r\n\r\nbody\r\n",
      head + "author A <x> B <b@example.com> 1 +0000\n" + committer(5) + "\nlast brackets\n",
      head + "author   Spaced   Name  <  spaced@example.com  > 1 +0000\n" + committer(6) + "\nspaces\n",
      head + author + "committer C <c@example.com> notatime +0000\n" + "\nunreadable time\n",
      head + "author N\xe9 Latin <l@example.com> 1 +0000\n" + committer(8) + "\n\xff bytes\n",
      head + author + committer(9) + "gpgsig -----BEGIN PGP SIGNATURE-----\n \n abc\n -----END PGP SIGNATURE-----\n" +
          "\nsigned\n",
      head + author + committer(10) + std::string("\nbefore\0after\n", 14),
      head + author + committer(11) + "\n",
      head + author + committer(12) + "\nTrailing spaces   \n",
      head + author + committer(13),
  };
  WalkSpec spec;
  for (size_t i = 0; i < bodies.size(); ++i) {
    auto file = tmp.write(fmt::format("commit-{}", i), bodies[i]);
    // The text goes through a file because a shell argument cannot carry a NUL, and --literally
    // makes git store objects that its format check would refuse, such as the one with an
    // unreadable time.
    const std::string out = run_in(repo, "git hash-object -t commit -w --literally '" + file.string() + "'");
    // None of these commits has a parent or a child, so each must be a tip to be walked at all,
    // and the walk returns as many commits as there are bodies.
    spec.tips.push_back(testing::id_of_hex(out));
  }
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto result = testing::walk_all(r, spec);
  EXPECT_FALSE(result.error) << *result.error;
  ASSERT_EQ(result.commits.size(), bodies.size());
  for (const CommitInfo& walked : result.commits) {
    SCOPED_TRACE(walked.summary);
    auto read = r->commit(walked.id);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(walked.summary, read->summary);
    EXPECT_EQ(walked.author, read->author);
    EXPECT_EQ(walked.email, read->email);
    EXPECT_EQ(walked.time, read->time);
    EXPECT_EQ(walked.parents, read->parents);
    EXPECT_EQ(walked, *read);
  }
}

// Main of 200 commits; `topic` forks at main~50 with 30 newer commits.
struct TrunkFixture {
  // Must stand before repo, because members are initialized in the order of declaration and
  // git_init uses this folder.
  TempDir tmp;
  std::filesystem::path repo = testing::git_init(tmp);
  TrunkFixture() {
    testing::linear(tmp, repo, "refs/heads/main", 200, 1700000000);
    testing::linear(tmp, repo, "refs/heads/topic", 30, 1700005000, "refs/heads/main~50");
  }
};

// Tip and trunk are the same commit, so the first commit walked is the meeting. The second batch
// also lies on the main line, yet reports nothing: a walk announces its meeting once.
TEST(HistoryWalkTrunk, WalkFromTheTrunkCommitMeetsAtOnce) {
  TrunkFixture f;
  auto r = open_ok(f.repo);
  ASSERT_TRUE(r);
  const ObjectId main = rev(f.repo, "main");
  WakeProbe probe;
  Walker walker = r->walker(WalkSpec{.tips = {main}, .trunk = main}, probe.wake());
  walker.request(10);
  walker.request(10);
  auto batches = testing::batches_of(walker, probe, 2);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_TRUE(batches[0].trunk_met);
  EXPECT_EQ(batches[0].meet, main);
  EXPECT_FALSE(batches[1].trunk_met);
}

TEST(HistoryWalkTrunk, ForkedBranchMeetsAtTheForkPoint) {
  TrunkFixture f;
  auto r = open_ok(f.repo);
  ASSERT_TRUE(r);
  for (bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "graph" : "no graph");
    if (graph) run_in(f.repo, "git commit-graph write --reachable");
    WakeProbe probe;
    Walker walker = r->walker(WalkSpec{.tips = {rev(f.repo, "topic")}, .trunk = rev(f.repo, "main")}, probe.wake());
    for (int i = 0; i < 3; ++i) walker.request(20);
    auto batches = testing::batches_of(walker, probe, 3);
    ASSERT_EQ(batches.size(), 3u);
    // The fork point is the 31st commit walked: in the second batch.
    EXPECT_FALSE(batches[0].trunk_met);
    EXPECT_TRUE(batches[1].trunk_met);
    EXPECT_EQ(batches[1].meet, rev(f.repo, "main~50"));
    // Of the 30 topic commits, 20 fill the first batch and 10 take indexes 0 to 9 here, which puts
    // the fork point at index 10.
    EXPECT_EQ(batches[1].commits[10].id, rev(f.repo, "main~50"));
    EXPECT_FALSE(batches[2].trunk_met);
  }
}

// Calls the line directly, without a thread, so that the number of checks answered decides where
// it stops. A check comes before each run of 1'024 commits: one yes followed by a no leaves 1'024
// in seen, two leave 2'048, and five are more than the three that 3000 commits need.
TEST(HistoryWalkTrunk, LineStopsAtTheNextCheckOnceTheWalkerIsGone) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::linear(tmp, repo, "refs/heads/main", 3000, 1700000000);
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto view = r->view();
  ASSERT_TRUE(view);
  struct Case {
    int checks_answered_yes;
    size_t line_commits;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1024}, Case{2, 2048}, Case{5, 3000}}) {
    SCOPED_TRACE(c.checks_answered_yes);
    TrunkLine line{TrunkLine::timed(*view, rev(repo, "main")), {}};
    ASSERT_TRUE(line.current);
    int checks = 0;
    // Older than the whole line, so only the checks stop it.
    CommitInfo old{.id = testing::id_of_hex(std::string(40, 'a')), .time = 1};
    EXPECT_FALSE(line.holds(*view, old, [&] { return checks++ < c.checks_answered_yes; }));
    EXPECT_EQ(line.seen.size(), c.line_commits);
    EXPECT_FALSE(line.current);
  }
}

// The trunk names a tree, which exists but has no place on a line of commits. The walk itself must
// not suffer: all 200 commits still come.
TEST(HistoryWalkTrunk, UnreadableTrunkNeverMeets) {
  TrunkFixture f;
  auto r = open_ok(f.repo);
  ASSERT_TRUE(r);
  WakeProbe probe;
  Walker walker = r->walker(WalkSpec{.tips = {rev(f.repo, "main")}, .trunk = rev(f.repo, "main^{tree}")}, probe.wake());
  walker.request(1000);
  auto batches = testing::batches_of(walker, probe, 1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].commits.size(), 200u);
  EXPECT_FALSE(batches[0].trunk_met);
}

}  // namespace
}  // namespace quibra::core::repo
