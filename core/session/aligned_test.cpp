/*
 * Exercises the roll's row records, the functions that derive one roll from another, and the index
 * that maps pairs to row positions. Most roll cases start from a small session scanned from two
 * temporary directories, whose built roll and index describe the same three rows; the rest
 * assemble rows or folder pairings by hand. Roll edits return a new roll and leave their input as
 * it was, so cases compare old and new side by side. The index is changed in place and is not
 * updated by roll edits, so a case that touches one must not expect the other to follow.
 */
#include "core/session/aligned.h"
#include "core/session/subtree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/session/test_sessions.h"

namespace quibra::core::coordinator::aligned {
namespace {

using model::AlignId;
using model::FileAlignId;
using model::FolderAlignId;
using model::RegionAlignId;
using testing::pair_name;
using testing::TempDir;

// The last value is the row's entry count. It is 1 for each row, so the summed entries of a roll
// equal its number of rows and a seek by entries is a seek by position.
Align row(AlignKind kind, uint32_t id, double rows, double changed = 0) {
  return Align{kind, id, rows, changed, 0, 0, 1};
}

TEST(AlignRecord, IdsCompareAndHashByTagThenIndex) {
  EXPECT_EQ(row(AlignKind::Folder, 3, 1).align_id(), AlignId::folder(FolderAlignId(3)));
  EXPECT_EQ(row(AlignKind::File, 3, 1).align_id(), AlignId::file(FileAlignId(3)));
  EXPECT_EQ(row(AlignKind::Content, 3, 1).align_id(), AlignId::region(RegionAlignId(3)));
  // The tag orders first: any folder before any file, any file before any region.
  EXPECT_LT(AlignId::folder(FolderAlignId(9)), AlignId::file(FileAlignId(0)));
  EXPECT_LT(AlignId::file(FileAlignId(9)), AlignId::region(RegionAlignId(0)));
  EXPECT_LT(AlignId::file(FileAlignId(2)), AlignId::file(FileAlignId(3)));

  // The three ids share index 1 and differ only in their tag, so a hash or equality that ignored
  // the tag would leave fewer than three in the set.
  std::unordered_set<AlignId> seen{AlignId::folder(FolderAlignId(1)), AlignId::file(FileAlignId(1)),
                                   AlignId::region(RegionAlignId(1))};
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.contains(AlignId::file(FileAlignId(1))));
  EXPECT_FALSE(seen.contains(AlignId::file(FileAlignId(2))));

  // Going from an id and class values to a row and back must lose nothing: the region tag becomes
  // the Content kind, and the five values return unchanged.
  const RollHeights h{2.5, 1.5, 0.5, 0, 1};
  const Align back = Align::of(AlignId::region(RegionAlignId(4)), h);
  EXPECT_EQ(back.kind, AlignKind::Content);
  EXPECT_EQ(back.id, 4u);
  EXPECT_EQ(back.heights(), h);
}

TEST(AlignRecord, RollSumsFieldByFieldAndSeeksByRowsAndEntries) {
  AlignedRoll roll = AlignedRoll::from_items({
      row(AlignKind::Folder, 1, 1, 1),
      row(AlignKind::File, 0, 1),
      row(AlignKind::Content, 0, 3.5, 2),
      row(AlignKind::File, 1, 1, 1),
  });
  // The rows sum to 1 + 1 + 3.5 + 1 = 6.5 and the changed values to 1 + 0 + 2 + 1 = 4.
  const RollHeights total = roll.summary();
  EXPECT_DOUBLE_EQ(total.rows, 6.5);
  EXPECT_DOUBLE_EQ(total.changed, 4);
  EXPECT_EQ(total.entries, 4u);

  // Display row 4 lies inside the content row, which starts at row 2.
  auto c = roll.cursor();
  // The four rows start at display rows 0, 1, 2 and 5.5, so 4.0 falls within the third, and the
  // cursor reports where that item starts rather than the target itself.
  c.seek(RollHeights::by_rows, 4.0, base::Bias::Right);
  ASSERT_NE(c.item(), nullptr);
  EXPECT_EQ(c.item()->kind, AlignKind::Content);
  EXPECT_DOUBLE_EQ(c.start().rows, 2);

  auto e = roll.cursor();
  // Three entries is exactly the boundary between the third and fourth rows. Bias::Right takes the
  // item after the boundary, whose start is 1 + 1 + 3.5 = 5.5.
  e.seek(RollHeights::by_entries, 3u, base::Bias::Right);
  ASSERT_NE(e.item(), nullptr);
  EXPECT_EQ(e.item()->align_id(), AlignId::file(FileAlignId(1)));
  EXPECT_DOUBLE_EQ(e.start().rows, 5.5);
}

TEST(AlignRecord, CopyingASessionSharesItsRoll) {
  model::Session s;
  s.roll = AlignedRoll::from_items({row(AlignKind::Folder, 1, 1), row(AlignKind::File, 0, 1)});
  model::Session copy = s;
  EXPECT_TRUE(copy.roll.same_root(s.roll));
  // The splice replaces entry 0 with nothing and its result is assigned to the copy alone. The
  // shared root is not edited, which is why the first session still counts two rows.
  copy.roll = copy.roll.splice(0, 1, {});
  EXPECT_EQ(s.roll.size(), 2u);
  EXPECT_EQ(copy.roll.size(), 1u);
}


// The names of a roll's rows: "d/" for a folder pair, "f" for a file pair,
// "#3" for the content row of region pairing 3.
std::vector<std::string> row_names(const model::Session& s, const AlignedRoll& roll) {
  std::vector<std::string> out;
  for (const Align& r : rows_in(roll, 0, roll.size())) {
    switch (r.kind) {
      case AlignKind::Folder:
        out.push_back(pair_name(s, FolderAlignId(r.id)) + "/");
        break;
      case AlignKind::File:
        out.push_back(pair_name(s, FileAlignId(r.id)));
        break;
      case AlignKind::Content:
        out.push_back("#" + std::to_string(r.id));
        break;
    }
  }
  return out;
}

// A root holding a root file r and a folder d with one file f; the file pair
// f gets three region pairings (ids 0 to 2).
struct SmallSession {
  // Declared before the session, so the directories are destroyed after everything that was made
  // from them.
  TempDir left, right;
  model::Session session;
  align::SessionStatuses statuses;
  BuiltRoll built;
  FileAlignId f;

  // Both sides get the same files with the same text, so the pairs come out Identical; the retint
  // case relies on that.
  SmallSession() {
    for (const TempDir* t : {&left, &right}) {
      t->write("d/f", "one");
      t->write("r", "two");
    }
    session = testing::pioneer(left, right).session;
    statuses = align::compute_statuses_with_overrides(session, {});
    built = build_aligned_roll(session, statuses);
    // Row 0 is the folder d, and its file follows directly, before the root's own file.
    f = FileAlignId(built.roll.at(1)->id);
    // The region pairings are added after the roll was built, so each case starts with three rows
    // and no content rows. Each id pushed on the file pair gets a default entry in region_aligns.
    for (uint32_t i = 0; i < 3; ++i) {
      session.file_aligns.mut(f.index()).regions.push_back(RegionAlignId(i));
      session.region_aligns.push_back({});
    }
  }
};

// Each entry pairs a description with a check that receives its own session. The positions used
// throughout are those of the small roll: 0 for the folder, 1 for its file, 2 for the root file.
TEST(AlignedRoll, EdgeCases) {
  const std::vector<std::pair<std::string, std::function<void(SmallSession&)>>> cases = {
      {"folder row, the child's file row, then the root file's row",
       [](SmallSession& t) {
         EXPECT_EQ(row_names(t.session, t.built.roll), (std::vector<std::string>{"d/", "f", "r"}));
         EXPECT_EQ(t.built.index.rows(), 3u);
         EXPECT_EQ(t.built.index.file_row(t.f), 1u);
         EXPECT_EQ(t.built.index.folder_row(FolderAlignId(t.built.roll.at(0)->id)), 0u);
       }},
      {"class values per status",
       [](SmallSession&) {
         // The values are rows, changed, left only, right only and entries. All statuses here
         // except Identical count the row as changed, and a one-sided status also counts it for
         // its side; Moved gives the same values as Different.
         EXPECT_EQ(class_heights(PairStatus::Identical, 1), (RollHeights{1, 0, 0, 0, 1}));
         EXPECT_EQ(class_heights(PairStatus::Different, 1), (RollHeights{1, 1, 0, 0, 1}));
         EXPECT_EQ(class_heights(PairStatus::LeftOnly, 1), (RollHeights{1, 1, 1, 0, 1}));
         EXPECT_EQ(class_heights(PairStatus::RightOnly, 1), (RollHeights{1, 1, 0, 1, 1}));
         EXPECT_EQ(class_heights(PairStatus::Moved, 1), (RollHeights{1, 1, 0, 0, 1}));
         EXPECT_EQ(file_row_of(FileAlignId(4), PairStatus::LeftOnly).heights(), (RollHeights{1, 1, 1, 0, 1}));
       }},
      {"retint_row with an unchanged status is none",
       [](SmallSession& t) {
         // None means that no new roll was needed, so a caller can tell an unchanged row from a
         // rewritten one.
         EXPECT_FALSE(retint_row(t.built.roll, 1, PairStatus::Identical));
         EXPECT_FALSE(retint_row(t.built.roll, 3, PairStatus::Different));  // past the end
         auto r = retint_row(t.built.roll, 1, PairStatus::RightOnly);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->at(1)->heights(), (RollHeights{1, 1, 0, 1, 1}));
         EXPECT_EQ(r->at(1)->id, t.f.value);
         EXPECT_EQ(t.built.roll.at(1)->changed, 0);  // the old roll stays
         // A row whose entries are off is rewritten even when its classes agree.
         Align odd = *t.built.roll.at(2);
         // Two entries for one row would shift every later seek by entries, so the comparison has
         // to cover that field as well as the classes.
         odd.entries = 2;
         auto bent = replace_row(t.built.roll, 2, odd);
         ASSERT_TRUE(bent);
         auto fixed = retint_row(*bent, 2, PairStatus::Identical);
         ASSERT_TRUE(fixed);
         EXPECT_EQ(fixed->at(2)->entries, 1u);
       }},
      {"expand_pair on an expanded pair replaces its content rows",
       [](SmallSession& t) {
         // Each RegionRows becomes one content row with the same four values and an entry count of
         // 1. The regions add 4 + 2 + 3 rows to the three tree rows, 12 in all.
         const std::vector<RegionRows> three = {{4, 1, 1, 0}, {2, 0, 0, 0}, {3, 3, 0, 3}};
         auto [once, n] = expand_pair(t.built.roll, t.session, t.f, three, 1);
         EXPECT_EQ(n, 3u);
         EXPECT_EQ(row_names(t.session, once), (std::vector<std::string>{"d/", "f", "#0", "#1", "#2", "r"}));
         EXPECT_EQ(once.at(4)->heights(), (RollHeights{3, 3, 0, 3, 1}));
         EXPECT_EQ(once.summary().rows, 3 + 4 + 2 + 3);
         const std::vector<RegionRows> one = {{7, 7, 7, 0}};
         // The pair's own row is still at 1, because content rows lie below it. The three old ones
         // go before the new one is written, leaving 3 + 1 rows.
         auto [twice, m] = expand_pair(once, t.session, t.f, one, 1);
         EXPECT_EQ(m, 1u);
         EXPECT_EQ(row_names(t.session, twice), (std::vector<std::string>{"d/", "f", "#0", "r"}));
         EXPECT_EQ(twice.at(2)->heights(), (RollHeights{7, 7, 7, 0, 1}));
       }},
      {"fewer RegionRows than region pairings write only that many rows",
       [](SmallSession& t) {
         // The pair has three region pairings but only two are described, so the third gets no row
         // and the returned count is 2, the rows written rather than the pairings.
         const std::vector<RegionRows> two = {{1, 0, 0, 0}, {1, 1, 0, 1}};
         auto [roll, n] = expand_pair(t.built.roll, t.session, t.f, two, 1);
         EXPECT_EQ(n, 2u);
         EXPECT_EQ(row_names(t.session, roll), (std::vector<std::string>{"d/", "f", "#0", "#1", "r"}));
       }},
      {"collapse_pair without content rows is none",
       [](SmallSession& t) {
         // Three ways to have nothing to collapse: the next row is another file's, there is no
         // next row, and there is no row at the position at all.
         EXPECT_FALSE(collapse_pair(t.built.roll, 1));
         EXPECT_FALSE(collapse_pair(t.built.roll, 2));  // the last row
         EXPECT_FALSE(collapse_pair(t.built.roll, 9));
         const std::vector<RegionRows> rows = {{1, 0, 0, 0}, {1, 0, 0, 0}};
         auto collapsed = collapse_pair(expand_pair(t.built.roll, t.session, t.f, rows, 1).first, 1);
         ASSERT_TRUE(collapsed);
         // The end of 9 is past both rolls, and rows_in stops at their length, so this compares
         // the rolls whole.
         EXPECT_EQ(rows_in(*collapsed, 0, 9), rows_in(t.built.roll, 0, 9));
       }},
      {"remove_row at the roll's length is none",
       [](SmallSession& t) {
         EXPECT_FALSE(remove_row(t.built.roll, 3));
         // A removal must fit entirely: [1, 4) reaches one past the length of 3 and yields none,
         // while rows_in would shorten the same range.
         EXPECT_FALSE(remove_rows(t.built.roll, 1, 4));
         EXPECT_FALSE(replace_row(t.built.roll, 3, *t.built.roll.at(0)));
         auto removed = remove_rows(t.built.roll, 0, 2);
         ASSERT_TRUE(removed);
         EXPECT_EQ(row_names(t.session, *removed), (std::vector<std::string>{"r"}));
         auto back = insert_rows(*removed, 0, rows_in(t.built.roll, 0, 2));
         EXPECT_EQ(rows_in(back, 0, 3), rows_in(t.built.roll, 0, 3));
         EXPECT_EQ(rows_in(t.built.roll, 2, 10).size(), 1u);
       }},
      {"one expanded pair of 5 content rows at tree position 3",
       [](SmallSession&) {
         std::vector<Align> rows;
         for (uint32_t i = 0; i < 6; ++i) rows.push_back(file_row_of(FileAlignId(i), PairStatus::Identical));
         auto index = AlignedRowIndex::from_rows(rows);
         // Content rows are a weight on the file's node and not tree rows, so tree positions stay
         // 0 to 5 while the roll grows from 6 to 11 rows.
         index.set_content_rows(FileAlignId(3), 5);
         // The pair's own content rows lie below it and do not move it. The next tree row does
         // move: 4 + 5 = 9.
         EXPECT_EQ(index.live_row(3), 3u);
         EXPECT_EQ(index.live_row(4), 9u);
         // Position 6 is one past the last tree row, which is valid for an insertion at the end: 6
         // + 5 = 11.
         EXPECT_EQ(index.live_insert_row(6), 11u);
         EXPECT_EQ(index.file_row(FileAlignId(5)), 10u);
         EXPECT_EQ(index.file_row(FileAlignId(3)), 3u);
       }},
      {"retire_file_row of an unknown or retired pair is false and changes nothing",
       [](SmallSession& t) {
         AlignedRowIndex& index = t.built.index;
         EXPECT_FALSE(index.retire_file_row(FileAlignId(40)));
         // Taken before the removal as the reference. The root file is at 2 and moves to 1 when
         // the row above it goes; the refused second call must not move it again.
         const auto r = index.file_row(FileAlignId(t.built.roll.at(2)->id));
         EXPECT_TRUE(index.retire_file_row(t.f));
         EXPECT_EQ(index.rows(), 2u);
         EXPECT_EQ(index.file_row(FileAlignId(t.built.roll.at(2)->id)), *r - 1);
         EXPECT_FALSE(index.retire_file_row(t.f));
         EXPECT_EQ(index.rows(), 2u);
         EXPECT_EQ(index.file_row(t.f), std::nullopt);
         EXPECT_EQ(index.file_row(FileAlignId(t.built.roll.at(2)->id)), *r - 1);
       }},
  };
  // A fresh session per case keeps the in-place index changes of one from reaching the next. An
  // ASSERT that fails inside a check returns from that lambda only, so the remaining cases still
  // run.
  for (const auto& [name, check] : cases) {
    SCOPED_TRACE(name);
    SmallSession t;
    check(t);
  }
}

// EXPECT_DEATH runs each statement in a child process and matches its error output, so the test
// goes on after the invariant stops the child.
TEST(AlignedRollDeath, MissingRootAndContentInASubtreeBlockStop) {
  const model::Session rootless;
  EXPECT_DEATH(build_aligned_roll(rootless, align::SessionStatuses{}),
               "invariant: the root FolderAlign is created before scanning");
  AlignedRowIndex index;
  // Two unnamed rows make room for the two rows of the block, so the count fits and the content
  // row is what stops the call.
  index.insert_range(0, 2);
  const std::vector<Align> block = {file_row_of(FileAlignId(0), PairStatus::Identical),
                                    Align{AlignKind::Content, 0, 3, 0, 0, 0, 1}};
  EXPECT_DEATH(subtree::assign_subtree_rows(index, 0, block),
               "invariant: subtree blocks are region-free by construction");
}

// A chain of folders deeper than any thread stack would allow recursion for.
TEST(AlignedRoll, DeepFolderChainBuildsWithoutRecursion) {
  model::Session s;
  constexpr uint32_t kDepth = 10'000;
  // The loop makes kDepth + 1 folders, 0 being the root, each holding the next one as its only
  // child.
  for (uint32_t i = 0; i <= kDepth; ++i) {
    model::FolderAlign f;
    f.id = FolderAlignId(i);
    if (i > 0) f.parent = FolderAlignId(i - 1);
    if (i < kDepth) f.folders.push_back(FolderAlignId(i + 1));
    s.folder_aligns.push_back(std::move(f));
  }
  align::SessionStatuses st;
  st.folders.assign(kDepth + 1, PairStatus::Identical);
  auto built = build_aligned_roll(s, st);
  // The root has no row, so folder n is at row n - 1 and the deepest, 10,000, is at 9,999.
  EXPECT_EQ(built.roll.size(), kDepth);
  EXPECT_EQ(built.index.folder_row(FolderAlignId(kDepth)), kDepth - 1);
  std::vector<Align> rows;
  // Here the starting folder gets a row of its own, hence one row more than in the built roll.
  EXPECT_FALSE(subtree::push_subtree_rows(s, FolderAlignId(0), rows));
  EXPECT_EQ(rows.size(), kDepth + 1);
}

}  // namespace
}  // namespace quibra::core::coordinator::aligned
