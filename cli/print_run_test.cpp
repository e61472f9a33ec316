// The printed tree of small fixture trees, byte for byte, through quibc's entry.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "cli/print.h"
#include "cli/test_capture.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::cli {
namespace {

using testing::Captured;
using testing::run_captured;

// Every test gets its own temporary folder holding an empty l and an empty r. Tests that print
// those two roots therefore expect the same first line, "l/ <> r/", followed by the status of the
// whole tree.
class PrintRun : public ::testing::Test {
 protected:
  core::testing::TempDir dir;

  // Both roots exist before a test writes anything, so a test that fills one side only still
  // compares two real folders rather than failing on a missing root.
  void SetUp() override {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  // Options go between --print and the two paths, and both paths are joined to the temporary
  // folder. A test can thus name a file ("l/x.c"), a missing root or a folder inside an archive
  // ("a.zip!/pkg") without spelling out where the folder lies.
  Captured print(std::vector<std::string> options, std::string left = "l", std::string right = "r") {
    std::vector<std::string> args{"--print"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((dir / left).native());
    args.push_back((dir / right).native());
    return run_captured(args, dir.path());
  }
};

// Equal, empty roots count as identical, and no footer follows, since nothing was filtered and no
// file was left unchecked for moves.
TEST_F(PrintRun, TwoEmptyFoldersPrintOnlyTheRootLine) {
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "l/ <> r/  [identical]\n");
  EXPECT_EQ(r.err, "");
}

// Fixes the order of rows too: folders come before files and each group is sorted by name, so
// fresh/ and gone/ precede changed.txt. A folder on one side only is still listed down to its last
// leaf, and one difference anywhere below is enough to make the root line different.
TEST_F(PrintRun, OneSidedFoldersAndEveryContentStatus) {
  dir.write("l/gone/deeper/leaf.txt", "x");
  dir.write("l/gone/top.txt", "x");
  dir.write("r/fresh/new.txt", "y");
  dir.write("l/same.txt", "same");
  dir.write("r/same.txt", "same");
  dir.write("l/changed.txt", "one");
  dir.write("r/changed.txt", "two");
  // Same size, different bytes: only the hash tells them apart.
  dir.write("l/sized.bin", "aaaa");
  dir.write("r/sized.bin", "aaab");
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "l/ <> r/  [different]\n"
            "  fresh/  [right only]\n"
            "    new.txt  [right only]\n"
            "  gone/  [left only]\n"
            "    deeper/  [left only]\n"
            "      leaf.txt  [left only]\n"
            "    top.txt  [left only]\n"
            "  changed.txt  [different]\n"
            "  same.txt  [identical]\n"
            "  sized.bin  [different]\n");
}

// Everything else in the two parents differs, yet the root reads identical, because the root's
// status comes from the one named pair. The files in sub would match by content and are there to
// show that no subfolder is entered.
TEST_F(PrintRun, TwoFilesCompareAsTheirParentsWithOnlyThoseFiles) {
  dir.write("l/a.txt", "1");
  dir.write("l/other.txt", "ignored");
  dir.write("r/b.txt", "1");
  dir.write("r/a.txt", "not this one");
  dir.write("l/sub/a.txt", "1");
  dir.write("r/sub/b.txt", "1");
  // The pattern matches both named files, which are still compared, and the siblings it also
  // matches cause no "filtered" footer.
  Captured r = print({"--exclude", "*.txt"}, "l/a.txt", "r/b.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "l/ <> r/  [identical]\n"
            "  a.txt <> b.txt  [identical]\n");
}

// A pair whose names agree is written once, without the "<>" that joins differing names.
TEST_F(PrintRun, TwoFilesWithTheSameName) {
  dir.write("l/x.c", "1");
  dir.write("r/x.c", "2");
  Captured r = print({}, "l/x.c", "r/x.c");
  EXPECT_EQ(r.out,
            "l/ <> r/  [different]\n"
            "  x.c  [different]\n");
}

// The left side loses drop1.txt, drop2.txt and sub, which makes 3, and the right side loses
// drop3.txt and sub, which makes 2: 5 in all. An excluded folder counts as one item per side, and
// deep.c inside it is not counted.
TEST_F(PrintRun, FilteredItemsAreCountedPerSide) {
  dir.write("l/keep.c", "k");
  dir.write("r/keep.c", "k");
  dir.write("l/drop1.txt", "");
  dir.write("l/drop2.txt", "");
  dir.write("r/drop3.txt", "");
  dir.write("l/sub/deep.c", "");
  dir.write("r/sub/deep.c", "");
  Captured r = print({"--include", "*.c", "--exclude-folder", "sub"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "l/ <> r/  [identical]\n"
            "  keep.c  [identical]\n"
            "5 item(s) filtered (3 left, 2 right)\n");
}

// Unfollowed, a link to a folder sorts among the files, carries "@" and is not entered. With -L
// the same link turns into a folder row with contents of its own, and the link to a file loses its
// mark.
TEST_F(PrintRun, LinksAreRowsOfTheirOwnUnlessFollowed) {
  dir.write("l/target.txt", "t");
  dir.write("r/target.txt", "t");
  // A relative target is resolved from the folder that holds the link, so each side's link leads
  // to that side's own file.
  std::filesystem::create_symlink("target.txt", dir / "l/link");
  std::filesystem::create_symlink("target.txt", dir / "r/link");
  dir.write("l/dir/in.txt", "i");
  dir.write("r/dir/in.txt", "i");
  std::filesystem::create_symlink("dir", dir / "l/dirlink");
  std::filesystem::create_symlink("dir", dir / "r/dirlink");

  Captured plain = print({});
  EXPECT_EQ(plain.out,
            "l/ <> r/  [identical]\n"
            "  dir/  [identical]\n"
            "    in.txt  [identical]\n"
            "  dirlink@  [identical]\n"
            "  link@  [identical]\n"
            "  target.txt  [identical]\n");

  Captured followed = print({"-L"});
  EXPECT_EQ(followed.out,
            "l/ <> r/  [identical]\n"
            "  dir/  [identical]\n"
            "    in.txt  [identical]\n"
            "  dirlink/  [identical]\n"
            "    in.txt  [identical]\n"
            "  link  [identical]\n"
            "  target.txt  [identical]\n");
}

// Neither root exists, yet the status is 2 and not the 3 of an unreadable root: the filter has to
// be checked before the roots are touched.
TEST_F(PrintRun, MaxDepthZeroStopsBeforeScanning) {
  Captured r = print({"--max-depth", "0"}, "missing-a", "missing-b");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qc: invalid filter: max_depth must be at least 1 (the roots' children)\n");
}

// An unclosed group is no valid regular expression. Only the prefix of the message is compared, so
// the wording of the reason after it may change without breaking the test.
TEST_F(PrintRun, BadPatternIsAFilterError) {
  Captured r = print({"--include-regex", "("});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qc: invalid filter: ")) << r.err;
}

TEST_F(PrintRun, UnreadableRootsFailWithNothingOnStandardOutput) {
  dir.write("file.txt", "");
  // The first pair has a left root that does not exist, the second sets a folder against a plain
  // file. Both have to fail before even the root line is written.
  for (auto [left, right] : {std::pair{"missing", "r"}, std::pair{"l", "file.txt"}}) {
    Captured r = print({}, left, right);
    EXPECT_EQ(r.status, 3) << left << " " << right;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("qc: ")) << r.err;
  }
}

TEST_F(PrintRun, RelativePathsResolveAgainstTheWorkingFolder) {
  dir.write("l/a", "1");
  dir.write("r/a", "1");
  auto cwd = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is switched just for this run and put
  // back before the checks. Otherwise later tests would start inside a temporary folder that is
  // gone.
  std::filesystem::current_path(dir.path());
  Captured r = run_captured({"--print", "l", "./r/"}, dir.path());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(r.status, 0);
  // The "./" and the trailing slash of the right argument leave no trace in the root line, which
  // shows just the folder's name.
  EXPECT_EQ(r.out, "l/ <> r/  [identical]\n  a  [identical]\n");
}

std::string lines(int n, std::string_view tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += fmt::format("line {} of {}\n", i, tag);
  return s;
}

// A file of `size` bytes that takes no room on disk: one marker byte, then a hole.
void sparse(const std::filesystem::path& p, uint64_t size, char marker) {
  // The unnamed stream is closed at the end of this statement, so the marker is in the file before
  // it is resized. The reverse order would fail, as opening the stream cuts the file back to
  // nothing.
  std::ofstream(p, std::ios::binary) << marker;
  std::filesystem::resize_file(p, size);
}

// Each file shows another kind of move: a whole folder (old to new), a file that changes folder
// but keeps its name, a rename in place, and a move with an edit. A moved pair is left out at its
// old place, so docs/ still reads identical after guide.md went away, while manual/ stays right
// only although its one file was matched.
TEST_F(PrintRun, MovesAndRenamesPrintOnceAtTheirNewPlace) {
  for (const char* f : {"x.c", "y.c"}) {
    dir.write(std::string("l/old/") + f, lines(3, f));
    dir.write(std::string("r/new/") + f, lines(3, f));
  }
  dir.write("l/docs/faq.md", "faq\n");
  dir.write("r/docs/faq.md", "faq\n");
  dir.write("l/docs/guide.md", lines(4, "the guide"));
  dir.write("r/manual/guide.md", lines(4, "the guide"));
  dir.write("l/notes/a.txt", lines(2, "a note"));
  dir.write("r/notes/b.txt", lines(2, "a note"));
  std::string edited = lines(10, "an edited file");
  dir.write("l/edit.txt", edited);
  // One of ten lines changes and the length stays the same, so the content is no longer equal but
  // is similar enough to pair under the default settings.
  edited.replace(0, 4, "LINE");
  dir.write("r/sub/edited.txt", edited);
  dir.write("l/gone.txt", lines(2, "nothing alike"));
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "l/ <> r/  [different]\n"
            "  docs/  [identical]\n"
            "    faq.md  [identical]\n"
            "  manual/  [right only]\n"
            "    guide.md  [moved]\n"
            "  old <> new/  [moved]\n"
            "    x.c  [identical]\n"
            "    y.c  [identical]\n"
            "  notes/  [different]\n"
            "    a.txt <> b.txt  [moved]\n"
            "  sub/  [right only]\n"
            "    edit.txt <> edited.txt  [moved]\n"
            "  gone.txt  [left only]\n");
}

// Calls print_paired_tree directly, so the mode and the percentage are set in the config instead
// of through options. The edited pair depends on both settings; the pair with equal bytes is found
// in every mode but Off.
TEST_F(PrintRun, MovesFollowTheSimilarityThresholdAndMode) {
  std::string edited = lines(10, "an edited file");
  dir.write("l/edit.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/edited.txt", edited);
  dir.write("l/same.txt", "same\n");
  dir.write("r/renamed.txt", "same\n");
  core::filter::FileFilterConfig config;
  struct Case {
    core::filter::DetectMoves detect;
    uint32_t percent;
    const char* out;
  };
  // In the rows that pair the files, a moved file stands where its new name sorts: "same.txt <>
  // renamed.txt" takes the place that renamed.txt has in the Off case.
  const Case cases[] = {
      {core::filter::DetectMoves::Similar, 50,
       "l/ <> r/  [different]\n  edit.txt <> edited.txt  [moved]\n  same.txt <> renamed.txt  [moved]\n"},
      // Above 100 counts as 100: only the same content pairs.
      {core::filter::DetectMoves::Similar, 250,
       "l/ <> r/  [different]\n  edit.txt  [left only]\n  edited.txt  [right only]\n"
       "  same.txt <> renamed.txt  [moved]\n"},
      {core::filter::DetectMoves::Exact, 50,
       "l/ <> r/  [different]\n  edit.txt  [left only]\n  edited.txt  [right only]\n"
       "  same.txt <> renamed.txt  [moved]\n"},
      {core::filter::DetectMoves::Off, 50,
       "l/ <> r/  [different]\n  edit.txt  [left only]\n  edited.txt  [right only]\n  renamed.txt  [right only]\n"
       "  same.txt  [left only]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // The config is shared by all cases, so both fields are set on each turn and nothing carries
    // over from the case before.
    config.detect_moves = c.detect;
    config.move_similarity.percent = c.percent;
    // A fresh pair of temporary streams per case keeps one case's text out of the next. The
    // deleter closes them when the turn ends, also if a check has failed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    auto outcome = print::print_paired_tree(config, dir / "l", dir / "r", false, out.get(), err.get());
    EXPECT_TRUE(std::holds_alternative<print::Done>(outcome));
    EXPECT_EQ(testing::drain(out.get()), c.out);
  }
}

TEST_F(PrintRun, ReadBudgetFooterComesBeforeTheFilteredOne) {
  // One file past what the budget reads; the small one goes first and fits.
  sparse(dir / "l/big.bin", print::kMoveReadBudget + 1, 'a');
  dir.write("r/small.txt", "small\n");
  dir.write("l/skip.log", "");
  // The excluded log file is there to bring up the second footer, so that the order of the two can
  // be seen. It is counted as filtered and not as unchecked.
  Captured bounded = print({"--exclude", "*.log"});
  EXPECT_EQ(bounded.status, 0);
  EXPECT_EQ(bounded.out,
            "l/ <> r/  [different]\n"
            "  big.bin  [left only]\n"
            "  small.txt  [right only]\n"
            "1 file(s) not checked for moves (--all-moves reads them)\n"
            "1 item(s) filtered (1 left, 0 right)\n");
}

// The percentage becomes a figure out of 1000: 50 gives 500, and 101 is first cut to 100 and gives
// 1000. The all-moves flag changes the two budgets and leaves the similarity alone, and the mode
// is handed through as it was set.
TEST(MoveSettings, AllMovesLiftsBothBudgetsAndTheThresholdIsCapped) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint32_t percent;
    bool all_moves;
    uint64_t read, pairs;
    uint32_t similarity;
  };
  const Case cases[] = {
      {50, false, 268435456, 1000000, 500},
      {50, true, kMax, kMax, 500},
      {100, false, 268435456, 1000000, 1000},
      {101, true, kMax, kMax, 1000},
      {0, false, 268435456, 1000000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}% {}", c.percent, c.all_moves));
    core::filter::FileFilterConfig config;
    config.move_similarity.percent = c.percent;
    config.detect_moves = core::filter::DetectMoves::Exact;
    auto s = print::move_settings(config, c.all_moves);
    EXPECT_EQ(s.read_budget, c.read);
    EXPECT_EQ(s.pair_budget, c.pairs);
    EXPECT_EQ(s.similarity, c.similarity);
    EXPECT_EQ(s.detect, core::filter::DetectMoves::Exact);
  }
}

// The left texts begin with "left" and the right ones with "right", and no line is shared, so no
// pair is alike enough even once all are scored. That is why both runs expect the same rows and
// differ in the footer alone.
TEST_F(PrintRun, PairBudgetFooterUntilAllMovesLiftsIt) {
  // 1001 by 1000 candidates of like size: just over a million pairs to score.
  std::string expected = "l/ <> r/  [different]\n";
  // The inclusive bound makes 1001 files here against 1000 below: 1,001,000 pairs, over the budget
  // of 1,000,000. Four-digit padding keeps the order of counting equal to the sorted order, so the
  // expected text can grow within the loop.
  for (int i = 0; i <= 1000; ++i) {
    dir.write(fmt::format("l/a{:04}.txt", i), fmt::format("left {:04}\n", i));
    expected += fmt::format("  a{:04}.txt  [left only]\n", i);
  }
  for (int i = 0; i < 1000; ++i) {
    dir.write(fmt::format("r/b{:04}.txt", i), fmt::format("right {:04}\n", i));
    expected += fmt::format("  b{:04}.txt  [right only]\n", i);
  }
  Captured bounded = print({});
  EXPECT_EQ(bounded.status, 0);
  EXPECT_EQ(bounded.out, expected + "moves among the unpaired files not scored (--all-moves scores them)\n");
  Captured all = print({"--all-moves"});
  EXPECT_EQ(all.out, expected);
}

// The big file exceeds the read budget by itself and is set aside; the small files alone still
// make 1001 by 1000 pairs. Each limit therefore raises its own footer, and the excluded log adds
// the third.
TEST_F(PrintRun, AllThreeFootersInTheirOrder) {
  sparse(dir / "l/big.bin", print::kMoveReadBudget + 1, 'a');
  dir.write("r/skip.log", "");
  std::string expected = "l/ <> r/  [different]\n";
  // Right rows are gathered apart because all the "a" rows sort before the "b" rows, while the
  // loop makes one of each per turn.
  std::string right;
  for (int i = 0; i <= 1000; ++i) {
    dir.write(fmt::format("l/a{:04}.txt", i), fmt::format("left {:04}\n", i));
    expected += fmt::format("  a{:04}.txt  [left only]\n", i);
    // Leaves after the last left file, so the left side has one file more than the right.
    if (i == 1000) break;
    dir.write(fmt::format("r/b{:04}.txt", i), fmt::format("right {:04}\n", i));
    right += fmt::format("  b{:04}.txt  [right only]\n", i);
  }
  // Byte order: "b0999.txt" before "big.bin".
  expected += right + "  big.bin  [left only]\n";
  Captured r = print({"--exclude", "*.log"});
  EXPECT_EQ(r.out, expected +
                       "1 file(s) not checked for moves (--all-moves reads them)\n"
                       "moves among the unpaired files not scored (--all-moves scores them)\n"
                       "1 item(s) filtered (0 left, 1 right)\n");
}

TEST_F(PrintRun, AnArchiveFolderAgainstAFolderWithARename) {
  dir.write("r/pkg/one.txt", lines(2, "one"));
  dir.write("r/pkg/renamed.txt", lines(3, "two"));
  // The {:?} format writes a string in quotes with its newlines escaped, which turns the text into
  // a literal that Python can read. Written plainly, the line breaks would end up inside the
  // script's quotes.
  const std::string script = fmt::format(
      "import zipfile\n"
      "with zipfile.ZipFile('{}', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('pkg/one.txt', {:?})\n"
      "    z.writestr('pkg/two.txt', {:?})\n",
      (dir / "a.zip").string(), lines(2, "one"), lines(3, "two"));
  dir.write("make.py", script);
  // Needs python3 on the search path. A failing script ends the test here, before a missing
  // archive could pass for a wrong comparison.
  ASSERT_EQ(std::system(("python3 " + (dir / "make.py").string()).c_str()), 0);
  Captured r = print({}, "a.zip!/pkg", "r/pkg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "pkg/ <> pkg/  [different]\n"
            "  one.txt  [identical]\n"
            "  two.txt <> renamed.txt  [moved]\n");
}

// The first commit is the left side and the second the right, so the moves run from old names to
// new ones. The folder pair "lib <> vendor/" comes after src/ because its new name decides its
// place, and README comes last because files follow folders.
TEST(PrintRevisions, RenamesBetweenTwoCommitsPrintAsMoves) {
  core::testing::TempDir dir;
  auto repo = core::testing::git_init(dir);
  dir.write("repo/README", "read me\n");
  dir.write("repo/docs/faq.md", "faq\n");
  dir.write("repo/docs/guide.md", lines(4, "the guide"));
  dir.write("repo/notes/old-name.txt", lines(2, "a note"));
  dir.write("repo/lib/a.c", lines(3, "a.c"));
  dir.write("repo/lib/b.c", lines(3, "b.c"));
  dir.write("repo/src/main.c", lines(10, "main"));
  core::testing::run_in(repo, "git add -A && git commit -q -m one");
  // The folder manual is made first, as git mv does not create a missing target folder. The sed
  // edit comes after its file was staged by the move, so the commit needs -a to take it in;
  // without the edit, app.c would be an exact copy of main.c and not a similar file.
  core::testing::run_in(repo, "mkdir manual && git mv docs/guide.md manual/guide.md && git mv notes/old-name.txt notes/new-name.txt && git mv lib vendor && "
                              "git mv src/main.c src/app.c && sed -i 's/^line 0 /LINE 0 /' src/app.c && "
                              "git commit -q -am two");

  auto cwd = std::filesystem::current_path();
  // The revision arguments name the repository by a relative path, which resolves only from the
  // temporary folder.
  std::filesystem::current_path(dir.path());
  Captured r = run_captured({"--print", "repo@HEAD~1", "repo@HEAD"}, dir.path());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "repo@HEAD~1/ <> repo@HEAD/  [different]\n"
            "  docs/  [identical]\n"
            "    faq.md  [identical]\n"
            "  manual/  [right only]\n"
            "    guide.md  [moved]\n"
            "  notes/  [different]\n"
            "    old-name.txt <> new-name.txt  [moved]\n"
            "  src/  [different]\n"
            "    main.c <> app.c  [moved]\n"
            "  lib <> vendor/  [moved]\n"
            "    a.c  [identical]\n"
            "    b.c  [identical]\n"
            "  README  [identical]\n");
}

}  // namespace
}  // namespace quibra::cli
