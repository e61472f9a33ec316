// The printed tree of small fixture trees, byte for byte, through quibc's entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/test_capture.h"
#include "core/test_temp_dir.h"

namespace quibra::cli {
namespace {

using testing::Captured;
using testing::run_captured;

class PrintRun : public ::testing::Test {
 protected:
  core::testing::TempDir dir;

  void SetUp() override {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  Captured print(std::vector<std::string> options, std::string left = "l", std::string right = "r") {
    std::vector<std::string> args{"--print"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((dir / left).native());
    args.push_back((dir / right).native());
    return run_captured(args, dir.path());
  }
};

TEST_F(PrintRun, TwoEmptyFoldersPrintOnlyTheRootLine) {
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "l/ <> r/  [identical]\n");
  EXPECT_EQ(r.err, "");
}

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

TEST_F(PrintRun, TwoFilesCompareAsTheirParentsWithOnlyThoseFiles) {
  dir.write("l/a.txt", "1");
  dir.write("l/other.txt", "ignored");
  dir.write("r/b.txt", "1");
  dir.write("r/a.txt", "not this one");
  dir.write("l/sub/a.txt", "1");
  dir.write("r/sub/b.txt", "1");
  Captured r = print({"--exclude", "*.txt"}, "l/a.txt", "r/b.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "l/ <> r/  [identical]\n"
            "  a.txt <> b.txt  [identical]\n");
}

TEST_F(PrintRun, TwoFilesWithTheSameName) {
  dir.write("l/x.c", "1");
  dir.write("r/x.c", "2");
  Captured r = print({}, "l/x.c", "r/x.c");
  EXPECT_EQ(r.out,
            "l/ <> r/  [different]\n"
            "  x.c  [different]\n");
}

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

TEST_F(PrintRun, LinksAreRowsOfTheirOwnUnlessFollowed) {
  dir.write("l/target.txt", "t");
  dir.write("r/target.txt", "t");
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

TEST_F(PrintRun, MaxDepthZeroStopsBeforeScanning) {
  Captured r = print({"--max-depth", "0"}, "missing-a", "missing-b");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qc: invalid filter: max_depth must be at least 1 (the roots' children)\n");
}

TEST_F(PrintRun, BadPatternIsAFilterError) {
  Captured r = print({"--include-regex", "("});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qc: invalid filter: ")) << r.err;
}

TEST_F(PrintRun, UnreadableRootsFailWithNothingOnStandardOutput) {
  dir.write("file.txt", "");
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
  std::filesystem::current_path(dir.path());
  Captured r = run_captured({"--print", "l", "./r/"}, dir.path());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "l/ <> r/  [identical]\n  a  [identical]\n");
}

}  // namespace
}  // namespace quibra::cli
