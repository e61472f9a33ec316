/*
 * Runs the budgeted pair listing and the all-or-nothing subtree scan against small trees written
 * to temporary folders through the local file system. The listing tests go through one helper that
 * builds both targets from the two temporary roots, and read back which folders were reached, how
 * sizes rolled up and how failures surface. A wrapper that fails on chosen paths stands in where
 * an unreadable folder is needed. The subtree tests build a session side holding just a root
 * folder, then check both the returned scan and what was added to that side.
 */
#include "core/compare/scan_listing.h"

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::scan {
namespace {

using testing::TempDir;

std::array<vfs::SharedVfs, 2> local() { return {vfs::LocalFs::arc(), vfs::LocalFs::arc()}; }

// Both roots are passed even when a side is switched off; an absent side is expressed by its empty
// target alone. Leaving out the cancel argument gives an empty function, so most tests also cover
// a listing without a cancel test.
base::IoResult<ListingBatch> list(const TempDir& l, const TempDir& r, uint64_t budget, bool left = true,
                                  bool right = true, std::array<vfs::SharedVfs, 2> fs = local(),
                                  const CancelTest& cancel = nullptr) {
  std::array<std::optional<ListingTarget>, 2> targets;
  if (left) targets[0] = ListingTarget{l.path(), ""};
  if (right) targets[1] = ListingTarget{r.path(), ""};
  return list_folder_pair(fs, filter::FileFilter::shared_empty(), {l.path(), r.path()}, targets, budget, cancel);
}

// Names come in index order. Folder 0, the pair's own, is skipped, and so are folders that were
// found but not reached within the budget.
std::vector<std::string> listed_names(const ListedSide& s) {
  std::vector<std::string> out;
  for (size_t i = 1; i < s.folders.size(); ++i)
    if (s.folders[i].listed) out.push_back(s.folders[i].name);
  return out;
}

TEST(ListFolderPair, BudgetOfOneListsThePairsOwnFoldersInFull) {
  TempDir l, r;
  for (auto n : {"a", "b", "c"}) l.write(n, "1");
  l.write("sub/x", "1");
  r.write("sub/x", "1");
  auto b = list(l, r, 1);
  ASSERT_TRUE(b.has_value());
  // The two folders hold five entries between them, yet a budget of 1 still lists both in full and
  // reports 1 used.
  EXPECT_EQ(b->used, 1u);
  const auto& left = *b->sides[0];
  EXPECT_TRUE(left.folders[0].listed);
  EXPECT_EQ(left.folders[0].files.size(), 3u);
  ASSERT_EQ(left.folders.size(), 2u);
  EXPECT_FALSE(left.folders[1].listed) << "no subfolder pair is listed once the budget is spent";
  // One byte each from a, b and c; the byte in sub/x is missing because sub was not listed.
  EXPECT_EQ(left.folders[0].total, 3u);
  EXPECT_EQ(left.folders_listed, 1u);
}

TEST(ListFolderPair, SubfoldersPairByExactNameAndTotalsRollUp) {
  TempDir l, r;
  l.write("same/f", "123");
  r.write("same/f", "12");
  l.write("Case/g", "1");
  r.write("case/g", "1");
  l.write("same/deeper/h", "4444");
  auto b = list(l, r, 1000);
  ASSERT_TRUE(b.has_value());
  // Upper case sorts before lower case by bytes, so Case precedes same, and deeper follows its
  // parent.
  EXPECT_EQ(listed_names(*b->sides[0]), (std::vector<std::string>{"Case", "same", "deeper"}));
  EXPECT_EQ(listed_names(*b->sides[1]), (std::vector<std::string>{"case", "same"}));
  // 3 bytes in same/f, 1 in Case/g and 4 in same/deeper/h.
  EXPECT_EQ(b->sides[0]->folders[0].total, 8u);
  EXPECT_EQ(b->sides[1]->folders[0].total, 3u);
  EXPECT_EQ(b->sides[0]->folders[1].parent, 0u);
}

TEST(ListFolderPair, OneSidedPairsAndFailures) {
  TempDir l, r;
  l.write("a/b/c", "1");
  auto only_left = list(l, r, 100, true, false);
  ASSERT_TRUE(only_left.has_value());
  EXPECT_FALSE(only_left->sides[1].has_value());
  EXPECT_EQ(listed_names(*only_left->sides[0]), (std::vector<std::string>{"a", "b"}));

  auto neither = list(l, r, 100, false, false);
  ASSERT_TRUE(neither.has_value());
  EXPECT_EQ(neither->used, 0u);

  r.write("x", "1");
  auto fs = std::make_shared<testing::FaultyFs>();
  fs->unreadable_dirs = {l.path()};
  auto failed = list(l, r, 100, true, true, {fs, vfs::LocalFs::arc()});
  ASSERT_TRUE(failed.has_value());
  // An unreadable folder still counts as listed, but empty and with one error, and the other side
  // is listed as usual.
  EXPECT_TRUE(failed->sides[0]->folders[0].listed);
  EXPECT_TRUE(failed->sides[0]->folders[0].files.empty());
  EXPECT_EQ(failed->sides[0]->errors.size(), 1u);
  EXPECT_EQ(failed->sides[1]->folders[0].files.size(), 1u);

  auto file = l.write("file", "");
  std::array<std::optional<ListingTarget>, 2> targets{ListingTarget{file, "file"}, std::nullopt};
  // A target that is a file, by contrast, fails the whole call.
  auto not_dir = list_folder_pair(local(), nullptr, {l.path(), r.path()}, targets, 10, nullptr);
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error().message, "not a directory: " + file.string());
}

TEST(ListFolderPair, CancellingFailsTheWholeCall) {
  TempDir l, r;
  l.write("a/b/c/d/e", "1");
  int calls = 0;
  // The first three polls answer no and the fourth yes, so cancelling takes effect partway; the
  // nested folders give the walk enough steps to poll that often.
  auto b = list(l, r, 1000, true, true, local(), [&] { return ++calls > 3; });
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().kind, base::IoErrorKind::Interrupted);
  EXPECT_EQ(b.error().message, "cancelled");
}

TEST(ScanSubtree, AllOrNothingWithinTheBudget) {
  TempDir t;
  t.write("new/a", "1");
  t.write("new/sub/b", "22");
  t.write("new/sub/.hidden", "333");
  // Kept entries: a, sub, b; plus one for the new folder.
  for (uint64_t budget : {4, 3}) {
    // A fresh side for each budget, because a successful scan adds to it.
    model::SessionSide side;
    side.folders.push_back(folder_stat(model::FolderId{0}, std::nullopt, "root", {}));
    filter::FileFilterConfig c;
    c.ignore_hidden = true;
    auto f = std::make_shared<const filter::FileFilter>(*filter::FileFilter::compile(c));
    auto got = scan_subtree_filtered(vfs::LocalFs::arc(), side, model::FolderId{0}, "new", t / "new", budget, f,
                                     t.path(), "new");
    ASSERT_TRUE(got.has_value());
    if (budget == 4) {
      ASSERT_TRUE(got->has_value());
      // 1 byte from a and 2 from b; the 3 hidden bytes are left out.
      EXPECT_EQ((*got)->total, 3u);
      // The side already holds folder 0, so the new folder takes the next id.
      EXPECT_EQ((*got)->root, model::FolderId{1});
      EXPECT_EQ((*got)->folders.size(), 2u);
      EXPECT_EQ((*got)->files.size(), 2u);
      EXPECT_EQ((*got)->files_filtered, 1u);
      EXPECT_EQ(side.folders.size(), 3u);
      EXPECT_EQ(side.folders[1].total_size, 3u);
      EXPECT_TRUE(side.folders[0].folders.empty()) << "the caller links the new folder";
    } else {
      EXPECT_FALSE(got->has_value());
      EXPECT_EQ(side.folders.size(), 1u);
      EXPECT_TRUE(side.files.empty());
    }
  }
}

TEST(ScanSubtree, OnlyFilteredEntriesAndBadTargets) {
  TempDir t;
  t.write("new/.a", "1");
  t.mkdir("new/.b");
  model::SessionSide side;
  side.folders.push_back(folder_stat(model::FolderId{0}, std::nullopt, "root", {}));
  filter::FileFilterConfig c;
  c.ignore_hidden = true;
  auto f = std::make_shared<const filter::FileFilter>(*filter::FileFilter::compile(c));
  // A budget of 1 covers the new folder itself; the two filtered entries cost nothing.
  auto got = scan_subtree_filtered(vfs::LocalFs::arc(), side, model::FolderId{0}, "new", t / "new", 1, f, t.path(),
                                   "new");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_TRUE((*got)->files.empty());
  EXPECT_EQ((*got)->folders.size(), 1u);
  EXPECT_EQ((*got)->files_filtered, 1u);
  EXPECT_EQ((*got)->folders_filtered, 1u);

  auto zero = scan_subtree_filtered(vfs::LocalFs::arc(), side, model::FolderId{0}, "new", t / "new", 0, f, t.path(),
                                    "new");
  ASSERT_TRUE(zero.has_value());
  // Not fitting the budget is a success holding no scan, whereas the missing path below is an
  // error.
  EXPECT_FALSE(zero->has_value());
  auto missing = scan_subtree_filtered(vfs::LocalFs::arc(), side, model::FolderId{0}, "x", t / "missing", 5, f,
                                       t.path(), "missing");
  EXPECT_FALSE(missing.has_value());
}

}  // namespace
}  // namespace quibra::core::scan
