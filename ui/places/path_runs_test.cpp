/*
 * Pins how root texts are split, paired and shortened, how a root's kind is found, and how the
 * cache of kinds ages and evicts. The splitting tests are tables of pure text, while the kind test
 * builds real files in a temporary folder because the answer depends on the disk. The cache tests
 * pass in their own time points instead of waiting. They follow one cycle: kind() answers at once
 * and may queue a read, take_queued() hands the queue over, and fill() stores what was read.
 */
#include "ui/places/path_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/places/state.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::string>;

// A single slash is enough to make "/" the separator: in "C:\data/a" the backslash is then
// ordinary text and "C:\data" stays one part.
TEST(PathRunsSplit, PartsAndSeparatorOfOnePath) {
  struct Case {
    const char* text;
    Parts parts;
    char sep;
  } cases[] = {
      {"C:\\data\\a", {"C:", "data", "a"}, '\\'},
      {"C:\\data/a", {"C:\\data", "a"}, '/'},
      {"/data/a.zip!/docs", {"", "data", "a.zip!", "docs"}, '/'},
      {"/src/repo@HEAD:lib", {"", "src", "repo@HEAD:lib"}, '/'},
      {"/a//b/", {"", "a", "", "b", ""}, '/'},
      {"rel", {"rel"}, '/'},
  };
  for (const Case& c : cases) {
    const PathRuns runs = PathRuns::plain(c.text);
    EXPECT_EQ(runs.head, c.parts) << c.text;
    EXPECT_TRUE(runs.middle.empty() && runs.tail.empty()) << c.text;
    EXPECT_EQ(runs.sep, c.sep) << c.text;
    // This holds only because empty parts are kept; without them "/a//b/" would come back as
    // "a/b".
    EXPECT_EQ(runs.text(), c.text) << "the parts join back";
  }
}

// For equal texts the head takes every part, so middle and tail are empty on both sides. When one
// path continues the other, only the longer side has a middle.
TEST(PathRunsPair, SharedHeadDifferingMiddleSharedTail) {
  struct Case {
    const char* left;
    const char* right;
    Parts lh, lm, lt, rm;  // the right's head and tail are the left's
  } cases[] = {
      {"/home/ann/projects/alpha/src", "/home/ann/projects/beta/src", {"", "home", "ann", "projects"}, {"alpha"},
       {"src"}, {"beta"}},
      {"/same/x", "/same/x", {"", "same", "x"}, {}, {}, {}},
      {"/a/b", "/a/b/c", {"", "a", "b"}, {}, {}, {"c"}},
      {"a/x", "b/x", {}, {"a"}, {"x"}, {"b"}},
      // Case matters: no shared head past the first part.
      {"/Data/x", "/data/x", {""}, {"Data"}, {"x"}, {"data"}},
      // A tail never eats into the head: /a/a against /a.
      {"/a/a", "/a", {"", "a"}, {"a"}, {}, {}},
  };
  for (const Case& c : cases) {
    auto [l, r] = PathRuns::of_pair(c.left, c.right);
    EXPECT_EQ(l.head, c.lh) << c.left << " | " << c.right;
    EXPECT_EQ(l.middle, c.lm) << c.left << " | " << c.right;
    EXPECT_EQ(l.tail, c.lt) << c.left << " | " << c.right;
    EXPECT_EQ(r.head, c.lh) << c.left << " | " << c.right;
    EXPECT_EQ(r.middle, c.rm) << c.left << " | " << c.right;
    EXPECT_EQ(r.tail, c.lt) << c.left << " | " << c.right;
    // Each side has to rebuild its own input, which shows that the cuts neither lose a part nor
    // take one twice.
    EXPECT_EQ(l.text(), c.left);
    EXPECT_EQ(r.text(), c.right);
  }
  // Parts are compared without their separators, so "data" and "a" still match here although one
  // side uses backslashes and the other slashes.
  auto [wl, wr] = PathRuns::of_pair("C:\\data\\a", "/data/a");
  EXPECT_EQ(wl.sep, '\\') << "each side keeps its own separator";
  EXPECT_EQ(wr.sep, '/');
}

TEST(PathRunsTexts, OnlyTheSharedHeadShortensAndSeparatorsStayOnTheRunBefore) {
  auto [alpha, beta] = PathRuns::of_pair("/home/ann/projects/alpha/src", "/home/ann/projects/beta/src");
  using T = PathRuns::Texts;
  // The whole path has 28 characters and fits in 40. 20 is an exact fit, 11 for "…/projects/" and
  // 9 for the rest, so a limit of 19 would drop "projects" as well.
  struct Case {
    const PathRuns& runs;
    size_t max;
    T want;
  } cases[] = {
      {alpha, 40, T{"/home/ann/projects/", "alpha/", "src"}},
      {alpha, 20, T{"\u2026/projects/", "alpha/", "src"}},
      // Even "…" does not fit: every head part goes, the rest stays whole.
      {alpha, 3, T{"\u2026/", "alpha/", "src"}},
      {beta, 0, T{"\u2026/", "beta/", "src"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PathRuns::texts(c.runs, c.max), c.want) << c.max;

  auto [same, _] = PathRuns::of_pair("/a/b", "/a/b");
  EXPECT_EQ(PathRuns::texts(same, 80), (T{"/a/b", "", ""})) << "nothing set apart, no trailing separator";
  auto [shorter, longer] = PathRuns::of_pair("/a/b", "/a/b/c");
  EXPECT_EQ(PathRuns::texts(shorter, 80), (T{"/a/b", "", ""}));
  EXPECT_EQ(PathRuns::texts(longer, 80), (T{"/a/b/", "c", ""}));
  // The first parts already differ, so the head is empty and must get no separator: a leading "/"
  // would make a relative path look absolute.
  auto [head_less, __] = PathRuns::of_pair("x/t", "y/t");
  EXPECT_EQ(PathRuns::texts(head_less, 80), (T{"", "x/", "t"}));
  // Characters, not bytes: "é" is one.
  auto [accented, ___] = PathRuns::of_pair("/é/é/l", "/é/é/r");
  // Six is an exact fit: five characters in "/é/é/" and one in "l". Counted as UTF-8 bytes the
  // text would take 8, and the head would be shortened.
  EXPECT_EQ(PathRuns::texts(accented, 6), (T{"/é/é/", "l", ""}));
}

// Gives the test a new folder on the real disk and removes it with all its contents afterwards.
class RootKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quibra-rootkind-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
    // `dir` can be set only after the call.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(RootKinds, TheTextDecidesLocationsAndTheDiskDecidesPlainPaths) {
  std::ofstream(dir / "f.txt") << "x";
  // A link to a regular file has to count as a File, because the check follows links.
  fs::create_symlink(dir / "f.txt", dir / "link");
  fs::create_directories(dir / "v@1");
  // A location's text is read as one only where its host part exists.
  std::ofstream(dir / "a.zip") << "PK";
  // The repository is just an empty .git folder, so the Revision answers expected below cannot
  // depend on HEAD naming a commit.
  fs::create_directories(dir / "repo/.git");
  struct Case {
    std::string text;
    RootKind want;
  } cases[] = {
      {(dir / "missing").string(), RootKind::Folder},
      {dir.string(), RootKind::Folder},
      {(dir / "f.txt").string(), RootKind::File},
      {(dir / "link").string(), RootKind::File},
      {(dir / "a.zip!/").string(), RootKind::Archive},
      {(dir / "repo@:").string(), RootKind::Revision},
      {(dir / "repo@HEAD:lib").string(), RootKind::Revision},
      // A real folder of that name is a folder, not a revision.
      {(dir / "v@1").string(), RootKind::Folder},
  };
  for (const Case& c : cases) EXPECT_EQ(RootKind::of(c.text), c.want) << c.text;
  EXPECT_EQ(RootKind(RootKind::Archive).icon(), "icons/file-archive.svg");
  EXPECT_EQ(RootKind(RootKind::Revision).icon(), "icons/git-branch.svg");
}

// Follows one path through a miss, a fill, a fresh read and a stale read; the order matters, since
// each step builds on the entry left by the one before.
TEST(RootFactsCache, AMissQueuesOnceAndAFreshEntryIsNotReadAgain) {
  RootFacts facts;
  const auto t0 = RootFacts::Clock::time_point{};
  EXPECT_EQ(facts.kind("/x", t0), RootKind::Folder) << "a miss answers Folder";
  EXPECT_EQ(facts.kind("/x", t0), RootKind::Folder);
  EXPECT_EQ(facts.take_queued(), std::vector<std::string>{"/x"}) << "one read, however often asked";
  // Callers were told Folder until now, so File is a change and fill() returns true. The same File
  // filled in again at the end returns false.
  EXPECT_TRUE(facts.fill("/x", RootKind::File, t0)) << "a new kind redraws";
  EXPECT_EQ(facts.kind("/x", t0 + std::chrono::seconds(1)), RootKind::File);
  EXPECT_TRUE(facts.take_queued().empty()) << "fresh";
  // A stale entry keeps answering File while it queues a new read, so the answer does not fall
  // back to Folder in between.
  EXPECT_EQ(facts.kind("/x", t0 + std::chrono::seconds(3)), RootKind::File) << "the old kind meanwhile";
  EXPECT_EQ(facts.take_queued(), std::vector<std::string>{"/x"}) << "stale after 2 s";
  EXPECT_FALSE(facts.fill("/x", RootKind::File, t0 + std::chrono::seconds(3))) << "unchanged: no redraw";
}

// Fills the cache exactly to its capacity, reads the oldest entry again and adds one more. Which
// entry then goes tells eviction by last read from eviction by insertion.
TEST(RootFactsCache, TheLeastRecentlyReadEntryGoesPastTheCapacity) {
  RootFacts facts;
  const auto t0 = RootFacts::Clock::time_point{};
  for (size_t i = 0; i < RootFacts::kCapacity; ++i) facts.kind("/" + std::to_string(i), t0);
  // Everything happens at t0, so no entry turns stale, and only a miss can put a path in the
  // queue.
  for (size_t i = 0; i < RootFacts::kCapacity; ++i) facts.fill("/" + std::to_string(i), RootKind::File, t0);
  // Empties the queue, so that the checks below see only what is asked for later.
  facts.take_queued();
  facts.kind("/0", t0);  // read again: "/1" is now the oldest
  facts.kind("/new", t0);
  EXPECT_EQ(facts.size(), RootFacts::kCapacity);
  // Takes out the read queued for "/new", which would otherwise spoil the check for an empty queue
  // below.
  facts.take_queued();
  EXPECT_EQ(facts.kind("/0", t0), RootKind::File) << "kept";
  EXPECT_TRUE(facts.take_queued().empty());
  // "/1" was filled with File above, so Folder can only mean that its entry is gone.
  EXPECT_EQ(facts.kind("/1", t0), RootKind::Folder) << "dropped, so a miss again";
  EXPECT_EQ(facts.take_queued(), std::vector<std::string>{"/1"});
}

}  // namespace
}  // namespace quibra::ui
