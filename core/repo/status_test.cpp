/*
 * Builds throwaway repositories with shell commands, reads them through Repository, and compares
 * the result as short text lines. lines_of sorts its output, so tests using it check content,
 * while changes_of and the paths_of lambda keep the reported order and so pin it. The status tests
 * cover both sides of a path, conflicts, limits, linked work trees, cancellation and a tree of
 * 12,001 files; the last test compares commits instead.
 */
#include "core/repo/status.h"

#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

namespace fs = std::filesystem;
using base::CancellationToken;
using base::IoErrorKind;
using testing::one_commit;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// "XY path" lines, X staged and Y unstaged ('.' for none), sorted: the
// status in a form that reads like a porcelain listing.
std::vector<std::string> lines_of(const WorktreeStatus& s) {
  std::vector<std::string> out;
  for (const StatusEntry& e : s.entries) {
    std::string line;
    line += e.staged ? e.staged->code() : '.';
    line += e.unstaged ? e.unstaged->code() : '.';
    line += " " + e.path;
    // The old path is added for a staged rename; an unstaged one would show by its letter alone.
    if (e.staged && e.staged->is<StatusKind::Renamed>())
      line += " <- " + std::get<StatusKind::Renamed>(e.staged->value).from;
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Opens the repository afresh on each call, so nothing held by an earlier Repository object can
// hide a change made in between. A failure is recorded and an empty status returned, which lets
// the calling test go on to its own checks.
WorktreeStatus status_ok(const fs::path& worktree, uint32_t limit = 50000) {
  auto r = open_ok(worktree);
  if (!r) return {};
  auto s = r->status(worktree, limit, CancellationToken());
  // The message is built when the check fails, so error() is not touched on a result that holds a
  // value.
  EXPECT_TRUE(s) << s.error().message;
  return s ? *s : WorktreeStatus{};
}

TEST(Status, EachPathOnceWithBothSidesAndTheCounts) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  // Each file stands for one case. "both" is edited on either side of an add; "link" turns from a
  // regular file into a symlink, hence T, while "exec" changes mode and counts as M. The final
  // touch gives "staged" and "touched" new times with unchanged content, so a reading that trusted
  // times alone would list "touched" and give "staged" a second letter.
  run_in(repo, "for f in both staged disk gone old exec link touched; do echo $f > $f; done && "
               "ln -s both link2 && git add . && git commit -q -m base && "
               "echo more >> both && git add both && echo again >> both && "
               "echo s >> staged && git add staged && "
               "echo d >> disk && rm gone && "
               "git mv old renamed && "
               "chmod +x exec && "
               "rm link && ln -s both link && "
               "echo n > new && git add new && "
               "mkdir -p fresh/deeper && echo u > fresh/deeper/u && echo t > top && "
               "echo '*.log' > .git/info/exclude && echo i > ignored.log && "
               "touch -d @1800000000 staged touched");
  auto s = status_ok(repo);
  EXPECT_EQ(lines_of(s), (std::vector<std::string>{
                             ".? fresh/deeper/u",
                             ".? top",
                             ".D gone",
                             ".M disk",
                             ".M exec",
                             ".T link",
                             "A. new",
                             "M. staged",
                             "MM both",
                             "R. renamed <- old",
                         }));
  // The ten entries give counts that add up to eleven, because "both" is counted as staged and as
  // modified. Staged are new, staged, both and renamed; modified are both, disk, exec, gone and
  // link.
  EXPECT_EQ(s.staged, 4u);
  EXPECT_EQ(s.modified, 5u);
  EXPECT_EQ(s.untracked, 2u);
  EXPECT_EQ(s.conflicted, 0u);
  EXPECT_FALSE(s.approximate);
  ASSERT_EQ(s.staged_files().size(), 4u);
  // Untracked files belong to the unstaged list: five modified plus two untracked.
  ASSERT_EQ(s.unstaged_files().size(), 7u);
}

TEST(Status, AConflictDropsTheStagedSide) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // Both branches change a, so the merge stops with a conflict and a non-zero exit, which `||
  // true` absorbs. File b is committed on main before the merge and must not appear.
  run_in(repo, "git checkout -q -b other && echo theirs > a && git commit -q -am theirs && "
               "git checkout -q main && echo ours > a && echo fine > b && git add b && git commit -q -am ours && "
               "(git merge -q other >/dev/null 2>&1 || true)");
  auto s = status_ok(repo);
  EXPECT_EQ(lines_of(s), std::vector<std::string>{".! a"});
  EXPECT_EQ(s.conflicted, 1u);
  // The conflicted path counts once, as conflicted, and adds nothing to staged or modified.
  EXPECT_EQ(s.staged, 0u);
  EXPECT_EQ(s.modified, 0u);
}

TEST(Status, TheLimitStopsTheReadingAndMarksItApproximate) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "for i in 0 1 2 3 4 5 6 7 8 9; do echo $i > u$i; done");
  auto s = status_ok(repo, 3);
  EXPECT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.untracked, 3u);
  EXPECT_TRUE(s.approximate);
  // Ten changes under a limit of ten are a complete reading: the flag needs a change beyond the
  // limit, not just a full list.
  EXPECT_FALSE(status_ok(repo, 10).approximate);
  // Staged changes count against the same limit.
  run_in(repo, "git add -A");
  s = status_ok(repo, 3);
  EXPECT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.staged, 3u);
  EXPECT_TRUE(s.approximate);
}

TEST(Status, StopsOnALargeUntrackedTree) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // Makes 40 folders of 50 empty files, 2000 in all, so the limit of 100 falls well inside the
  // untracked tree.
  run_in(repo, "for d in $(seq 1 40); do mkdir d$d; for f in $(seq 1 50); do : > d$d/f$f; done; done");
  auto s = status_ok(repo, 100);
  EXPECT_EQ(s.entries.size(), 100u);
  EXPECT_TRUE(s.approximate);
  // The default limit of 50000 leaves room for all 2000, which shows that the short list above
  // came from the limit.
  EXPECT_EQ(status_ok(repo).untracked, 2000u);
}

TEST(Status, ALinkedWorktreeReadsItsOwnIndex) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  // The linked tree gets a staged edit and the main tree an untracked file, so a reading that used
  // the wrong index or folder would show the other tree's change.
  run_in(repo, "git worktree add -q ../linked -b side && echo l >> ../linked/a && git -C ../linked add a && "
               "echo m > mainonly");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  auto linked = r->status(tmp / "linked", 50000, CancellationToken());
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(lines_of(*linked), std::vector<std::string>{"M. a"});
  // Read second through the same Repository, so this also checks that nothing of the linked tree's
  // reading carries over.
  auto main = r->status(repo, 50000, CancellationToken());
  ASSERT_TRUE(main);
  EXPECT_EQ(lines_of(*main), std::vector<std::string>{".? mainonly"});
}

TEST(Status, FailuresAndCancel) {
  TempDir tmp;
  auto repo = one_commit(tmp);
  run_in(repo, "echo x > x");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  CancellationToken cancel;
  // Cancelled before the call, so the result does not depend on how fast the reading is.
  cancel.cancel();
  auto s = r->status(repo, 50000, cancel);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), (base::IoError{IoErrorKind::Interrupted, "cancelled"}));
  // The folder exists but is no work tree, so the failure is about what the folder is, not about a
  // missing path.
  fs::create_directories(tmp / "plain");
  auto plain = r->status(tmp / "plain", 50000, CancellationToken());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, IoErrorKind::InvalidData);
}

// A work tree large enough to be read in parts, whose top-level names begin
// one another ("a", "a-b", "a.b", "a0") so that a cut among them would put
// the parts' readings out of order.
TEST(Status, ALargeTreeReadsAsOneWholeReading) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  std::string stream;
  uint32_t mark = 0;
  std::string files;
  auto add = [&](const std::string& path) {
    // fast-import reads exactly as many bytes as the data line announces, so the size must match
    // the content. Using the path as content gives each blob its own text: "a/f0000" is announced
    // as 7 bytes.
    stream += fmt::format("blob\nmark :{}\ndata {}\n{}\n", ++mark, path.size(), path);
    // Uses the mark just incremented above, tying the file to its blob. These lines are gathered
    // apart because they belong inside the commit, after the blobs they name.
    files += fmt::format("M 100644 :{} {}\n", mark, path);
  };
  for (const char* top : {"a", "a-b", "a0", "b"})
    for (int i = 0; i < 3000; ++i) add(fmt::format("{}/f{:04}", top, i));
  add("a.b");
  // The announced 5 bytes are "tree" and its newline.
  stream += "commit refs/heads/main\ncommitter T <t@example.com> 1700000000 +0000\ndata 5\ntree\n" + files + "\n";
  auto file = tmp.write("tree-stream", stream);
  // fast-import writes objects and the branch but leaves index and files alone; the hard reset
  // fills both.
  run_in(repo, fmt::format("git fast-import --quiet < '{}' && git reset -q --hard", file.string()));
  run_in(repo, "for f in a/f0100 a-b/f0200 a0/f0300 b/f0400 b/f0500; do echo more >> $f; done && "
               "git add b/f0500 && rm a.b && echo n > a/new && echo n > b/new && mkdir new && echo n > new/x");

  // The work tree's side in byte order, then what is only staged.
  const std::vector<std::string> order = {"a-b/f0200", "a.b",    "a/f0100", "a/new", "a0/f0300",
                                          "b/f0400",   "b/new", "new/x",   "b/f0500"};
  // Keeps the reported order, which lines_of would lose by sorting.
  auto paths_of = [](const WorktreeStatus& st) {
    std::vector<std::string> out;
    for (const StatusEntry& e : st.entries) out.push_back(e.path);
    return out;
  };
  auto whole = status_ok(repo);
  // The bytes '-', '.', '/' and '0' follow one another, so a-b/f0200 and a.b come before a/f0100,
  // and a0/f0300 after a/new. Sorting by top-level name alone would put "a" first. b/f0500 comes
  // last because its work-tree side is unchanged.
  EXPECT_EQ(paths_of(whole), order);
  EXPECT_EQ(lines_of(whole), (std::vector<std::string>{".? a/new", ".? b/new", ".? new/x", ".D a.b", ".M a-b/f0200",
                                                       ".M a/f0100", ".M a0/f0300", ".M b/f0400", "M. b/f0500"}));
  EXPECT_FALSE(whole.approximate);

  // A limit keeps the first changes of the whole reading, wherever it falls.
  for (uint32_t limit : {0u, 1u, 4u, 5u, 6u, 8u, 9u}) {
    SCOPED_TRACE(limit);
    auto s = status_ok(repo, limit);
    // The result must be an exact prefix: at 0 it is empty yet approximate, at 8 just the staged
    // b/f0500 is missing, and at 9 everything fits and the flag stays off.
    EXPECT_EQ(paths_of(s), std::vector<std::string>(order.begin(), order.begin() + limit));
    EXPECT_EQ(s.approximate, limit < order.size());
  }

  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  CancellationToken cancel;
  cancel.cancel();
  auto cancelled = r->status(repo, 50000, cancel);
  ASSERT_FALSE(cancelled);
  // The large tree must give the same error as the small one in FailuresAndCancel.
  EXPECT_EQ(cancelled.error(), (base::IoError{IoErrorKind::Interrupted, "cancelled"}));
}

TEST(Status, AnUnbornHeadStagesEverything) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  run_in(repo, "echo a > a && git add a");
  // With no commit to compare against, an indexed file reads as Added rather than as an error.
  EXPECT_EQ(lines_of(status_ok(repo)), std::vector<std::string>{"A. a"});
}

// Unlike lines_of this does not sort, so the expected lists also fix the order of the files.
std::vector<std::string> changes_of(const std::vector<ChangedFile>& files) {
  std::vector<std::string> out;
  for (const ChangedFile& f : files) {
    std::string line = std::string(1, f.kind.code()) + " " + f.path;
    if (f.kind.is<ChangeKind::Renamed>()) line += " <- " + std::get<ChangeKind::Renamed>(f.kind.value).from;
    out.push_back(line);
  }
  return out;
}

TEST(ChangedFiles, RootCommitsRenamesAndFolders) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  // The file z/deep/moved keeps its four lines when it moves, so the second commit can show one
  // rename instead of a deletion and an addition.
  run_in(repo, "mkdir -p z/deep && printf 'one\\ntwo\\nthree\\nfour\\n' > z/deep/moved && echo b > b && "
               "echo a > a && git add . && git commit -q -m root && "
               "git mv z/deep/moved m && echo changed > b && git rm -q a && mkdir -p n/o && echo p > n/o/p && "
               "git add . && git commit -q -m second");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  // No old commit means a comparison with nothing: every file of the root commit is Added, those
  // in subfolders with their full path.
  auto root = r->changed_files(std::nullopt, rev(repo, "HEAD~1"), CancellationToken());
  ASSERT_TRUE(root) << root.error().message;
  EXPECT_EQ(changes_of(*root), (std::vector<std::string>{"A a", "A b", "A z/deep/moved"}));
  auto second = r->changed_files(rev(repo, "HEAD~1"), rev(repo, "HEAD"), CancellationToken());
  ASSERT_TRUE(second) << second.error().message;
  // A rename takes its place by the new path, so m stands between b and n/o/p although its old
  // path starts with z.
  EXPECT_EQ(changes_of(*second), (std::vector<std::string>{"D a", "M b", "R m <- z/deep/moved", "A n/o/p"}));

  // The id names an existing object, but a tree rather than a commit, which must be refused
  // instead of being compared.
  auto tree = r->changed_files(std::nullopt, rev(repo, "HEAD^{tree}"), CancellationToken());
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, IoErrorKind::InvalidData);
  CancellationToken cancel;
  cancel.cancel();
  auto stopped = r->changed_files(std::nullopt, rev(repo, "HEAD"), cancel);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "cancelled");
}

}  // namespace
}  // namespace quibra::core::repo
