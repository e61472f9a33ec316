// The marks of header row sides over a small paired fixture: unsaved edits
// found through the per-publication tables, transfer marks through the
// sorted path lists.
#include "ui/compare_tabs/compare_tab_marks.h"

#include <gtest/gtest.h>

#include "core/compare/test_session.h"
#include "ui/compare_tabs/state.h"

namespace quibra::ui::compare_tab {
namespace {

using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::testing::SessionBuilder;

// header_marks passes over a transfer whose tab differs from the one in MarkSources, so the
// fixture and the transfers built below have to share this id for a row mark to appear.
const app::TabId kTab{7};

// The pairing reached by the names of `path` ("a/b/f.txt"); a trailing
// slash names a folder.
AlignId find(const Session& s, std::string_view path) {
  // Pairing 0 is the root folder, and each pass goes one folder down. For "a/b/" the passes take
  // "a" and then "b", which leaves an empty rest, so the pairing of b is returned as a folder.
  FolderAlignId at(0);
  while (true) {
    const size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    auto file_name = [&](const core::model::FileAlign& a) {
      // A pairing may lack a side, as src/ does on the right, so the name comes from side 0 when
      // it is there and otherwise from side 1, which then has to exist.
      const uint32_t side = a.sides[0] ? 0 : 1;
      return s.side(SideId(side)).file(*a.sides[side]).name;
    };
    auto folder_name = [&](const core::model::FolderAlign& a) {
      const uint32_t side = a.sides[0] ? 0 : 1;
      return s.side(SideId(side)).folder(*a.sides[side]).name;
    };
    if (slash == std::string_view::npos) {
      for (FileAlignId f : s.folder_align(at).files)
        if (file_name(s.file_align(f)) == name) return AlignId::file(f);
      ADD_FAILURE() << "no file " << name;
      // ADD_FAILURE records the failure without leaving the function, so some id still has to be
      // returned.
      return AlignId::file(FileAlignId(0));
    }
    bool found = false;
    for (FolderAlignId f : s.folder_align(at).folders)
      if (folder_name(s.folder_align(f)) == name) {
        at = f;
        found = true;
        break;
      }
    // After a miss the search goes on from the same folder. The loop still ends, since each pass
    // cuts one component off the path.
    if (!found) ADD_FAILURE() << "no folder " << name;
    path = path.substr(slash + 1);
    if (path.empty()) return AlignId::folder(at);
  }
}

// The root here must stay equal to the left root in sources(), or transfer paths built with it
// would share no key prefix with the rows.
VfsPath left(std::string_view rel) { return VfsPath::local("/L").join(std::string(rel)); }

class MarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionBuilder b;
    for (int side = 0; side < 2; ++side) {
      b.file(side, "a/b/c/d/deep.txt", 1);
      b.file(side, "a/x/near.txt", 1);
    }
    // Left only: the items a copy onto the right brings over.
    b.file(0, "src/one.txt", 1);
    b.file(0, "src/two.txt", 1);
    b.file(0, "src-b/three.txt", 1);
    // The unsaved tests need this id to name the left deep.txt, the first file added on that side.
    // Keep the two in step when adding files above.
    deep_left = core::model::FileId(0);
    session = b.build();
  }

  // The result only borrows the session, the tables and the transfers, so a caller has to keep the
  // last two alive for as long as it asks for marks.
  MarkSources sources(std::span<const FollowedTransfer> transfers, const UnsavedTables* unsaved = nullptr) {
    MarkSources m;
    m.tab = kTab;
    m.session = &session;
    m.unsaved = unsaved;
    m.roots = {VfsPath::local("/L"), VfsPath::local("/R")};
    m.transfers = transfers;
    return m;
  }
  std::optional<RowMark> mark(const MarkSources& m, std::string_view path, uint32_t side) {
    return header_marks(m, find(session, path), SideId(side)).row_mark;
  }

  Session session;
  core::model::FileId deep_left;
};

// Building the tables inserts the file and then d, c, b, a and the root by following parents. The
// side sits in the upper 32 bits of each table key, so the right side stays unmarked even where
// its indices are the same. a/x/ is not on the parent chain and gets nothing.
TEST_F(MarksTest, AnUnsavedFileMarksItsFoldersInsideOnItsSideAndItselfOwn) {
  const std::vector<core::coordinator::snapshot::ContentKey> unsaved{{SideId(0), deep_left}};
  const UnsavedTables tables = UnsavedTables::build(session, unsaved, 12);
  EXPECT_EQ(tables.publication(), 12u);
  const MarkSources m = sources({}, &tables);
  struct Case {
    std::string_view path;
    std::optional<UnsavedMark> left, right;
  } cases[] = {
      {"a/", UnsavedMark::Inside, std::nullopt},
      {"a/b/", UnsavedMark::Inside, std::nullopt},
      {"a/b/c/", UnsavedMark::Inside, std::nullopt},
      {"a/b/c/d/", UnsavedMark::Inside, std::nullopt},
      {"a/b/c/d/deep.txt", UnsavedMark::Own, std::nullopt},
      {"a/x/", std::nullopt, std::nullopt},
      {"a/x/near.txt", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header_marks(m, find(session, c.path), SideId(0)).unsaved, c.left) << c.path;
    EXPECT_EQ(header_marks(m, find(session, c.path), SideId(1)).unsaved, c.right) << c.path;
  }
  // Without tables nothing is unsaved.
  EXPECT_EQ(header_marks(sources({}), find(session, "a/"), SideId(0)).unsaved, std::nullopt);
}

TEST_F(MarksTest, UnsavedEntriesUnknownToTheSessionAreLeftOut) {
  // The first entry is dropped by the side check, which runs before the session is asked for that
  // side. The second has a valid side but an index past its file list, so neither the file nor a
  // parent folder, not even the root, may enter the tables.
  const std::vector<core::coordinator::snapshot::ContentKey> unsaved{{SideId(2), deep_left},
                                                                     {SideId(1), core::model::FileId(999)}};
  const UnsavedTables tables = UnsavedTables::build(session, unsaved, 1);
  EXPECT_FALSE(tables.folder_holds_unsaved(SideId(1), core::model::FolderId(0)));
  EXPECT_FALSE(tables.file_unsaved(SideId(1), core::model::FileId(999)));
}

TEST_F(MarksTest, AStateAssignedOverAnotherTakesItsUnsavedTablesAlong) {
  // Tables of the old session must not answer for the new one, whose
  // publication number may well be the same.
  CompareTabState held;
  held.unsaved_tables = std::make_shared<const UnsavedTables>(UnsavedTables::build(session, {}, 4));
  CompareTabState fresh;
  // The source state holds no tables, so the pointer has to become null here rather than keep the
  // tables of publication 4.
  held = std::move(fresh);
  EXPECT_EQ(held.unsaved_tables, nullptr);
  CompareTabState with;
  with.unsaved_tables = std::make_shared<const UnsavedTables>(UnsavedTables::build(session, {}, 9));
  held = std::move(with);
  // A fatal assertion, because the next line dereferences the pointer.
  ASSERT_NE(held.unsaved_tables, nullptr);
  EXPECT_EQ(held.unsaved_tables->publication(), 9u);
}

TEST_F(MarksTest, FullPathsJoinTheSideRootWithTheRelativePath) {
  const MarkSources m = sources({});
  EXPECT_EQ(header_marks(m, find(session, "a/b/c/d/deep.txt"), SideId(1)).full_path,
            VfsPath::local("/R/a/b/c/d/deep.txt"));
  // src/ exists on the left only. The left row gets a path, while the right one has no item of its
  // own and so no path, although its name is known from the other side.
  EXPECT_EQ(header_marks(m, find(session, "src/"), SideId(0)).full_path, left("src"));
  EXPECT_EQ(header_marks(m, find(session, "src/"), SideId(1)).full_path, std::nullopt);
}

TEST_F(MarksTest, AMoveAwayMarksEveryRowUnderItsSourceOnTheSourceSide) {
  const VfsPath src[] = {left("a")};
  // The two flags are removes_sources and then running. Only the first matters for MovingAway,
  // which is set on a side that has the item when that side is the transfer's origin. The paired
  // right rows have their own items but are not the origin, so they stay unmarked.
  const FollowedTransfer move =
      FollowedTransfer::make(kTab, SideId(0), SideId(1), true, true, std::nullopt, src, {});
  const MarkSources m = sources(std::span(&move, 1));
  for (std::string_view p : {"a/", "a/b/c/d/", "a/b/c/d/deep.txt", "a/x/near.txt"}) {
    EXPECT_EQ(mark(m, p, 0), RowMark::MovingAway) << p;
    EXPECT_EQ(mark(m, p, 1), std::nullopt) << p;
  }
  EXPECT_EQ(mark(m, "src/one.txt", 0), std::nullopt);
  // Another tab's transfer marks nothing here.
  FollowedTransfer elsewhere = move;
  elsewhere.tab = app::TabId{8};
  EXPECT_EQ(mark(sources(std::span(&elsewhere, 1)), "a/", 0), std::nullopt);
}

TEST_F(MarksTest, ACopyMarksTheEmptySideWhileItRunsAndWhatItMissedAfter) {
  const VfsPath src[] = {left("src")};
  // The right side lacks these items, so their keys are built from the left root and names and
  // then compared with the left source paths.
  const FollowedTransfer running =
      FollowedTransfer::make(kTab, SideId(0), SideId(1), false, true, left("src/one.txt"), src, {});
  const MarkSources during = sources(std::span(&running, 1));
  EXPECT_EQ(mark(during, "src/one.txt", 1), RowMark::Copying);
  EXPECT_EQ(mark(during, "src/", 1), RowMark::Copying);  // the path being copied lies below it
  // Covered by the source src, but the current path src/one.txt is neither this item nor below it,
  // so the row still waits.
  EXPECT_EQ(mark(during, "src/two.txt", 1), RowMark::Waiting);
  EXPECT_EQ(mark(during, "src-b/three.txt", 1), std::nullopt);  // a shared prefix is not "under"
  EXPECT_EQ(mark(during, "src/one.txt", 0), std::nullopt);       // the side that has the item

  const VfsPath missed[] = {left("src/two.txt")};
  const FollowedTransfer ended = FollowedTransfer::make(kTab, SideId(0), SideId(1), false, false, std::nullopt, src, missed);
  const MarkSources after = sources(std::span(&ended, 1));
  EXPECT_EQ(mark(after, "src/two.txt", 1), RowMark::NotCopied);
  // The folder's key sorts just before the missed src/two.txt, so the binary search lands on that
  // path and finds it below the folder. For src/one.txt the search lands on the same path, which
  // is not below it, so that row has no mark.
  EXPECT_EQ(mark(after, "src/", 1), RowMark::NotCopied);
  EXPECT_EQ(mark(after, "src/one.txt", 1), std::nullopt);
}

TEST_F(MarksTest, TheFirstTransferThatDecidesWins) {
  const VfsPath src[] = {left("src")};
  const VfsPath other[] = {left("src-b")};
  const VfsPath missed[] = {left("src/two.txt")};
  const std::vector<FollowedTransfer> transfers{
      // Covers nothing asked below: does not decide.
      FollowedTransfer::make(kTab, SideId(0), SideId(1), false, true, std::nullopt, other, {}),
      FollowedTransfer::make(kTab, SideId(0), SideId(1), false, true, left("src/one.txt"), src, {}),
      FollowedTransfer::make(kTab, SideId(0), SideId(1), false, false, std::nullopt, src, missed),
  };
  const MarkSources m = sources(transfers);
  // The first transfer covers only src-b and is passed over. The second is running and decides
  // Waiting, so the third, which would give NotCopied, is not reached. With the last two swapped
  // the result would be NotCopied.
  EXPECT_EQ(mark(m, "src/two.txt", 1), RowMark::Waiting);
  EXPECT_EQ(mark(m, "src-b/three.txt", 1), RowMark::Waiting);
}

// Rows write their full path out at once; it must be the join of the side's
// root and the relative path, whatever the root and the names.
TEST(FullPaths, AreTheRootJoinedWithTheRelativePathForEveryRootAndName) {
  SessionBuilder b;
  for (const char* path : {"plain/file.txt", "odd @dir/na:me with space.txt", "odd @dir/\xff\xfe.bin",
                           "d/.hidden/..x", "top.txt"})
    b.file(0, path, 1);
  const Session session = b.build();
  using core::vfs::VfsSegment;
  // These roots reach both ways of building a full path. A root ending in a host segment has the
  // names appended as text, with no extra separator after a trailing slash: "/" and "top.txt" give
  // "/top.txt". An empty root, or one ending in a revision or archive segment, goes through the
  // ordinary join.
  const VfsPath roots[] = {
      VfsPath::local("/L"),
      VfsPath::local("/"),
      VfsPath::local("/with/trailing/"),
      VfsPath::local("//double//"),
      VfsPath::local("relative/dir"),
      VfsPath::local("."),
      VfsPath::local(""),
      VfsPath(),
      VfsPath({VfsSegment::host("/repo"), VfsSegment::revision("HEAD", "")}),
      VfsPath({VfsSegment::host("/repo"), VfsSegment::revision(":", "sub/dir")}),
      VfsPath({VfsSegment::host("/a.zip"), VfsSegment::archive("")}),
      VfsPath({VfsSegment::host("/a.zip"), VfsSegment::archive("in/side")}),
  };
  std::vector<AlignId> items;
  for (uint32_t f = 0; f < session.file_aligns.size(); ++f) items.push_back(AlignId::file(FileAlignId(f)));
  // Starts at 1 because pairing 0 is the root, which has no name below itself to join.
  for (uint32_t f = 1; f < session.folder_aligns.size(); ++f) items.push_back(AlignId::folder(FolderAlignId(f)));
  ASSERT_EQ(items.size(), 9u);  // five files, four folders
  for (const VfsPath& root : roots) {
    MarkSources m;
    m.tab = kTab;
    m.session = &session;
    m.roots = {root, root};
    for (const AlignId& item : items) {
      const auto relative = item_relative_path(session, item, SideId(0));
      ASSERT_TRUE(relative.has_value());
      // Both sides of the comparison start from the same list of names, so a difference can only
      // come from how the root and the names are put together.
      EXPECT_EQ(header_marks(m, item, SideId(0)).full_path, root.join(*relative))
          << root.to_string() << " + " << relative->native();
    }
  }
}

// Keys are compared component by component, so "ab" and "a-b" are not under "a". An archive
// member's key begins with the whole key of the archive file, which puts a/b inside x.zip below
// x.zip itself.
TEST(PathKeys, ComponentsDecideWhatLiesUnderWhat) {
  struct Case {
    VfsPath path, base;
    bool under;
  } cases[] = {
      {VfsPath::local("/r/a/b"), VfsPath::local("/r/a"), true},
      {VfsPath::local("/r/a"), VfsPath::local("/r/a"), true},
      {VfsPath::local("/r/a-b"), VfsPath::local("/r/a"), false},
      {VfsPath::local("/r/a"), VfsPath::local("/r/a-b"), false},
      {VfsPath::local("/r/ab"), VfsPath::local("/r/a"), false},
      {VfsPath({core::vfs::VfsSegment::host("/r/x.zip"), core::vfs::VfsSegment::archive("a/b")}),
       VfsPath::local("/r/x.zip"), true},
      {VfsPath({core::vfs::VfsSegment::host("/r/x.zip"), core::vfs::VfsSegment::archive("a-b")}),
       VfsPath({core::vfs::VfsSegment::host("/r/x.zip"), core::vfs::VfsSegment::archive("a")}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at_or_below(path_key(c.path), path_key(c.base)), c.under) << c.path.to_string() << " " << c.base.to_string();
}

TEST(FollowedTransfers, NestedSourcesAndSortingKeepTheLookUpsRight) {
  // Sources out of order, one inside another, and names sharing a prefix:
  // the look-up must find "a" for "a/z" although "a-b" and "a/b" sort between.
  const VfsPath src[] = {VfsPath::local("/r/a-b"), VfsPath::local("/r/a/b"), VfsPath::local("/r/a"),
                         VfsPath::local("/r/c")};
  const VfsPath missed[] = {VfsPath::local("/r/a-b/q"), VfsPath::local("/r/c/d/e")};
  const FollowedTransfer t = FollowedTransfer::make(kTab, SideId(0), SideId(1), false, false, std::nullopt, src, missed);
  // Dropping nested sources is what lets covers() look at a single candidate. Were "a/b" kept, the
  // greatest source not after "a/z" would be "a/b", which does not contain it, and the covering
  // "a" would be overlooked.
  EXPECT_EQ(t.sources.size(), 3u);  // "a/b" lies under "a"
  struct Case {
    const char* item;
    bool covered, missed;
  } cases[] = {
      {"/r/a/z", true, false}, {"/r/a", true, false},    {"/r/a-b/q", true, true}, {"/r/a-c", false, false},
      {"/r/b", false, false},  {"/r/c/d", true, true},   {"/r/c/d/e/f", true, false}, {"/r", false, true},
  };
  // The two look-ups go opposite ways: covers() asks whether a source is the item or an ancestor
  // of it, missed_under() whether a missed path is the item or lies below it. So "/r" is not
  // covered yet holds missed paths, while "/r/c/d/e/f" is covered but does not count as missed,
  // though its parent "/r/c/d/e" does.
  for (const Case& c : cases) {
    const PathKey k = path_key(VfsPath::local(c.item));
    EXPECT_EQ(t.covers(k), c.covered) << c.item;
    EXPECT_EQ(t.missed_under(k), c.missed) << c.item;
  }
}

}  // namespace
}  // namespace quibra::ui::compare_tab
