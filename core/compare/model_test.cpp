/*
 * Tests for the session model: id texts, status words, timestamps, folder paths, ghost look-ups,
 * and the indexes and seeds of overrides. Most session tests start from one hand-built fixture
 * holding a moved file, then alter a single entry to reach an edge case. Its tables refer to each
 * other by position, so an id, its slot and the index tables must be changed together.
 */
#include "core/compare/model.h"

#include <gtest/gtest.h>

namespace quibra::core::model {
namespace {

// A file moved from a/x (left) to b/x (right), plus a one-sided file c at the root.
Session moved_file_session() {
  // Builds the tables by hand, without a scan. Each record's id equals its position, which the
  // look-ups rely on.
  Session s;
  auto folder = [](uint32_t id, std::optional<uint32_t> parent, std::string name) {
    FolderStat f;
    f.id = FolderId(id);
    if (parent) f.parent = FolderId(*parent);
    f.name = std::move(name);
    return f;
  };
  auto file = [](uint32_t id, uint32_t parent, std::string name) {
    FileStat f;
    f.id = FileId(id);
    f.parent = FolderId(parent);
    f.name = std::move(name);
    return f;
  };
  s.sides[0].folders = {folder(0, {}, "L"), folder(1, 0, "a")};
  // Child lists are filled in once the tables exist, and must agree with the `parent` given to
  // each record above.
  s.sides[0].folders.mut(0).folders = {FolderId(1)};
  s.sides[0].files = {file(0, 1, "x"), file(1, 0, "c")};
  s.sides[0].folders.mut(1).files = {FileId(0)};
  s.sides[0].folders.mut(0).files = {FileId(1)};
  s.sides[1].folders = {folder(0, {}, "R"), folder(1, 0, "b")};
  s.sides[1].folders.mut(0).folders = {FolderId(1)};
  s.sides[1].files = {file(0, 1, "x")};
  s.sides[1].folders.mut(1).files = {FileId(0)};

  s.folder_aligns.resize(3);
  s.folder_aligns.mut(0) = {FolderAlignId(0), {FolderId(0), FolderId(0)}, {}, {FolderAlignId(1), FolderAlignId(2)}, {FileAlignId(2)}, false};
  s.folder_aligns.mut(1) = {FolderAlignId(1), {FolderId(1), std::nullopt}, FolderAlignId(0), {}, {FileAlignId(0)}, false};
  s.folder_aligns.mut(2) = {FolderAlignId(2), {std::nullopt, FolderId(1)}, FolderAlignId(0), {}, {FileAlignId(1)}, false};
  s.file_aligns.resize(3);
  // The ghost: it holds left file 0 alone and sits under the pairing of folder a, where the file
  // used to be.
  s.file_aligns.mut(0) = {FileAlignId(0), {FileId(0), std::nullopt}, FolderAlignId(1), {}, true};
  // The real pairing of the same left file, placed under the pairing of b. Left file 0 thus
  // appears in two pairings, and only the ghost flag tells them apart.
  s.file_aligns.mut(1) = {FileAlignId(1), {FileId(0), FileId(0)}, FolderAlignId(2), {}, false};
  s.file_aligns.mut(2) = {FileAlignId(2), {FileId(1), std::nullopt}, FolderAlignId(0), {}, false};
  s.folder_align_of[0] = {FolderAlignId(0), FolderAlignId(1)};
  s.folder_align_of[1] = {FolderAlignId(0), FolderAlignId(2)};
  // Left file 0 maps to the real pairing 1, not to ghost 0; following this entry is how a ghost
  // finds its counterpart.
  s.file_align_of[0] = {FileAlignId(1), FileAlignId(2)};
  s.file_align_of[1] = {FileAlignId(1)};
  return s;
}

TEST(Model, DebugTextsAndStatusWords) {
  EXPECT_EQ(FileAlignId(7).debug(), "FileAlignId(7)");
  EXPECT_EQ(SideId(1).debug(), "SideId(1)");
  EXPECT_EQ(AlignId::file(FileAlignId(7)).debug(), "File(FileAlignId(7))");
  EXPECT_EQ((FileOrFolderId{FolderId(3)}).debug(), "Folder(FolderId(3))");
  const char* words[] = {"identical", "different", "left only", "right only", "moved"};
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(pair_status_word(static_cast<PairStatus>(i)), words[i]);
  // One nanosecond before the epoch has to borrow a second, since the nanosecond part cannot be
  // negative.
  EXPECT_EQ(Timestamp::from(vfs::SystemTime{} - std::chrono::nanoseconds(1)), (Timestamp{-1, 999'999'999}));
}

TEST(Model, FolderRelativePathIgnoresTheRootsName) {
  Session s = moved_file_session();
  EXPECT_EQ(s.folder_relative_path(kLeft, FolderId(0)), "");
  EXPECT_EQ(s.folder_relative_path(kRight, FolderId(1)), "b");
  // The new folder is not added to a's child list; the path needs only the `parent` links.
  s.sides[0].folders.push_back(FolderStat{FolderId(2), FolderId(1), "deep"});
  EXPECT_EQ(s.folder_relative_path(kLeft, FolderId(2)), "a/deep");
}

TEST(Model, GhostCounterparts) {
  Session s = moved_file_session();
  // Ghost 0 holds left file 0, whose index entry is pairing 1.
  EXPECT_EQ(s.ghost_counterpart(AlignId::file(FileAlignId(0))), AlignId::file(FileAlignId(1)));
  // The way back: left file 0 lies in left folder 1, which maps to folder pairing 1. That differs
  // from the pairing's parent, 2, so the files of folder pairing 1 are searched and ghost 0 is
  // found.
  EXPECT_EQ(s.ghost_counterpart(AlignId::file(FileAlignId(1))), AlignId::file(FileAlignId(0)));
  EXPECT_EQ(s.ghost_counterpart(AlignId::file(FileAlignId(2))), std::nullopt);  // one-sided
  // The session has no region pairings at all; a region id is answered with none before any table
  // is read.
  EXPECT_EQ(s.ghost_counterpart(AlignId::region(RegionAlignId(0))), std::nullopt);
  // A one-sided folder pairing that is no ghost, which exercises the folder branch.
  EXPECT_EQ(s.ghost_counterpart(AlignId::folder(FolderAlignId(1))), std::nullopt);

  // A ghost whose left file's index points back at itself has no counterpart.
  s.file_align_of[0].mut(0) = FileAlignId(0);
  EXPECT_EQ(s.ghost_counterpart(AlignId::file(FileAlignId(0))), std::nullopt);

  // A pair shown where its left file sits is no move.
  Session t = moved_file_session();
  // Folder pairing 1 is also what the left file's parent folder maps to, so the search ends before
  // looking for a ghost, although ghost 0 is still listed there.
  t.file_aligns.mut(1).parent = FolderAlignId(1);
  EXPECT_EQ(t.ghost_counterpart(AlignId::file(FileAlignId(1))), std::nullopt);
}

TEST(Model, RootAlignIsRequired) {
  Session empty;
  // The statement runs in a child process, and the text is matched against what that process
  // prints as it dies, so rewording the invariant breaks this test.
  EXPECT_DEATH(empty.root_align(), "invariant: the root FolderAlign is created before scanning");
}

AlignOverride make_override(uint32_t lf, std::string ln, uint32_t rf, std::string rn,
                            OverrideOrigin origin = {OverrideOrigin::Tag::Manual, 0},
                            OverrideKind kind = OverrideKind::File) {
  return AlignOverride{{OverridePlace{FolderId(lf), std::move(ln)}, OverridePlace{FolderId(rf), std::move(rn)}}, origin, kind};
}

TEST(Overrides, InsertGrowsTheIndexAndHoldingFindsTheOlderMatch) {
  AlignOverrides o;
  EXPECT_EQ(o.insert(make_override(10, "a", 0, "b")), 0u);
  // Folder 10 on the left needs slots 0 to 10, while the ten below it stay empty.
  ASSERT_EQ(o.by_folder()[0].size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(o.by_folder()[0][i].empty());
  EXPECT_EQ(o.by_folder()[0][10], std::vector<uint32_t>{0});
  // An identical override is stored again under a new number; `insert` does not look for
  // duplicates.
  EXPECT_EQ(o.insert(make_override(10, "a", 0, "b")), 1u);
  auto h = o.holding(OverrideKind::File, kLeft, FolderId(10), "a");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->first, 0u);
  // Names are compared exactly, so case matters.
  EXPECT_FALSE(o.holding(OverrideKind::File, kLeft, FolderId(10), "A").has_value());
  // Folder 99 lies beyond the folder index, but the look-up goes by hash and simply finds nothing.
  EXPECT_FALSE(o.holding(OverrideKind::File, kLeft, FolderId(99), "a").has_value());
  EXPECT_FALSE(o.holding(OverrideKind::Folder, kLeft, FolderId(10), "a").has_value());
  EXPECT_TRUE(o.holding(OverrideKind::File, kRight, FolderId(0), "b").has_value());
}

TEST(Overrides, ReindexRenumbersDensely) {
  AlignOverrides o;
  o.insert(make_override(0, "a", 0, "a"));
  o.insert(make_override(1, "b", 1, "b"));
  o.insert(make_override(2, "c", 2, "c"));
  // Erasing through the mutable list leaves the indexes with the old numbers until `reindex` runs.
  o.mutable_list().erase(o.mutable_list().begin() + 1);
  o.reindex();
  // "c" was number 2 and moves down to 1 once "b" is gone.
  EXPECT_EQ(o.holding(OverrideKind::File, kLeft, FolderId(2), "c")->first, 1u);
  // Folder 1 has no override left, yet keeps an empty slot because folder 2 still needs one above
  // it.
  EXPECT_TRUE(o.by_folder()[0][1].empty());
  EXPECT_EQ(o.by_folder()[1][2], std::vector<uint32_t>{1});
}

TEST(Overrides, OnlyManualOverridesBecomeSeeds) {
  Session s = moved_file_session();
  using Tag = OverrideOrigin::Tag;
  s.overrides.insert(make_override(1, "x", 1, "x", {Tag::SameDigest, 0}));
  // Left folder 0 is the root, so the path is just "c"; right folder 1 is b, which gives "b/x".
  s.overrides.insert(make_override(0, "c", 1, "x", {Tag::Manual, 0}));
  s.overrides.insert(make_override(0, "c", 0, "c", {Tag::RootPair, 0}));
  s.overrides.insert(make_override(1, "x", 0, "y", {Tag::Renamed, 0}));
  s.overrides.insert(make_override(1, "x", 1, "x", OverrideOrigin::similar_content(900)));
  // A folder override names the containing folder, here the root on both sides, and the folder's
  // name in it, not the folder's own id.
  s.overrides.insert(make_override(0, "a", 0, "b", {Tag::Manual, 0}, OverrideKind::Folder));
  auto seeds = s.manual_seeds();
  // Of the six overrides only the two manual ones remain, in the order they were inserted.
  ASSERT_EQ(seeds.size(), 2u);
  EXPECT_EQ(seeds[0], (SeedOverride{{"c", "b/x"}, OverrideKind::File}));
  EXPECT_EQ(seeds[1].paths, (std::array<std::filesystem::path, 2>{"a", "b"}));
  EXPECT_EQ(seeds[1].kind, OverrideKind::Folder);
  Session none = moved_file_session();
  EXPECT_TRUE(none.manual_seeds().empty());
}

}  // namespace
}  // namespace quibra::core::model
