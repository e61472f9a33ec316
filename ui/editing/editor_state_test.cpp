// The editor's caret bookkeeping: the history's capacity and order, a file
// followed to its new id, and the carets replaced.
#include "ui/editing/editor_state.h"

#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

using core::model::FileId;
using core::rope::FileContentRevision;

// Side 0 and file 1 unless a test says otherwise, so that keys of different revisions alone are
// already distinct.
CaretKey key(uint64_t revision, uint8_t side = 0, uint32_t file = 1) {
  return CaretKey{side, FileId{file}, FileContentRevision{revision}};
}
// An empty selection at column 0. The row works as a tag that tells which recording an entry came
// from.
sel::Selections at(uint32_t row) { return sel::Selections::caret({row, 0}); }

TEST(CaretHistory, RecordingAKeyAgainKeepsOneEntryNowTheNewestWithTheLaterCarets) {
  CaretHistory h;
  h.record(key(1), at(1));
  h.record(key(2), at(2));
  h.record(key(1), at(9));
  ASSERT_EQ(h.entries().size(), 2u);
  // `record` erases an equal key before it appends, so key 1 moves from the front to behind key 2
  // and holds row 9 in place of row 1.
  EXPECT_EQ(h.entries().back().first, key(1));
  EXPECT_EQ(*h.find(key(1)), at(9));
  EXPECT_EQ(*h.find(key(2)), at(2));
  EXPECT_EQ(h.find(key(3)), nullptr);
  EXPECT_EQ(h.find(key(1, 1)), nullptr) << "the side is part of the key";
}

TEST(CaretHistory, AFullHistoryDropsItsOldestForANewKeyAndNothingForAPresentOne) {
  CaretHistory h;
  // Revisions 0 to 511 go in oldest first and fill the history exactly, with nothing dropped yet.
  for (uint64_t r = 0; r < CaretHistory::kCapacity; ++r) h.record(key(r), at(uint32_t(r)));
  ASSERT_EQ(h.entries().size(), 512u);

  // The equal entry is erased before the capacity check, which then sees 511 entries and drops
  // none.
  h.record(key(5), at(77));  // present: only its own entry moves to the back
  EXPECT_EQ(h.entries().size(), 512u);
  EXPECT_NE(h.find(key(0)), nullptr) << "re-recording a present key drops nothing else";
  EXPECT_EQ(h.entries().back().first, key(5));

  // Nothing is erased for a new key, so the check sees 512 entries and the front one, key 0, makes
  // room. Key 1 is the next to go.
  h.record(key(512), at(512));  // the 513th distinct key
  EXPECT_EQ(h.entries().size(), 512u);
  EXPECT_EQ(h.find(key(0)), nullptr) << "the oldest went";
  EXPECT_NE(h.find(key(1)), nullptr);
  EXPECT_NE(h.find(key(512)), nullptr);
}

// Each record here names side 1, file 4 of one tab, except a history entry of side 0 that must
// survive the rekeying.
class Rekey : public ::testing::Test {
 protected:
  void SetUp() override {
    s.text_focus = EditorFocus{tab, 1, FileId{4}};
    s.hex_focus = HexFocus{{}, EditorFocus{tab, 1, FileId{4}}};
    s.caret_history.record(key(1, 1, 4), at(1));
    s.caret_history.record(key(1, 0, 4), at(2));  // the other side's file 4
    s.awaiting_edit = AwaitedPublish{{}, 1, FileContentRevision{3}, FileId{4}};
    s.awaiting_history = AwaitedPublish{{}, 1, FileContentRevision{3}, FileId{4}};
  }
  app::TabId tab{7};
  EditorState s;
};

TEST_F(Rekey, TheFocusedFileTakesItsHistoryAwaitedRecordsAndHexFocusAlong) {
  s.rekey_file(tab, 1, FileId{4}, FileId{9});
  EXPECT_EQ(s.text_focus, (EditorFocus{tab, 1, FileId{9}}));
  EXPECT_EQ(s.hex_focus->focus.file, FileId{9});
  EXPECT_NE(s.caret_history.find(key(1, 1, 9)), nullptr);
  EXPECT_EQ(s.caret_history.find(key(1, 1, 4)), nullptr);
  EXPECT_NE(s.caret_history.find(key(1, 0, 4)), nullptr) << "the other side's file of that id stays";
  EXPECT_EQ(s.awaiting_edit->file, FileId{9});
  EXPECT_EQ(s.awaiting_history->file, FileId{9});
}

// The history and the awaited records follow the text focus, now on file 5, while the hex focus is
// compared on its own.
TEST_F(Rekey, ATextFocusOnAnotherFileOfTheTabLeavesAllButAMatchingHexFocus) {
  s.text_focus = EditorFocus{tab, 1, FileId{5}};
  const EditorState before = s;
  s.rekey_file(tab, 1, FileId{4}, FileId{9});
  EXPECT_EQ(s.hex_focus->focus.file, FileId{9});
  // With the one field that may change put back, comparing the whole state proves that the rest
  // stayed.
  s.hex_focus = before.hex_focus;
  EXPECT_EQ(s, before);
}

// History entries and awaited records carry no tab, so only the focus comparison keeps them from
// following another tab's file.
TEST_F(Rekey, AnotherTabChangesNothingEvenWhereSideAndFileMatch) {
  const EditorState before = s;
  s.rekey_file(app::TabId{8}, 1, FileId{4}, FileId{9});
  EXPECT_EQ(s, before);
}

TEST(EditorStateCarets, SetCaretLeavesOneCaretWithoutSelectedTextAndCollapseKeepsHeads) {
  EditorState s;
  s.selections = sel::Selections::with_goals(
      {{sel::Selection{{1, 0}, {1, 3}}, std::nullopt}, {sel::Selection{{3, 4}, {5, 0}}, std::nullopt}}, 1);
  s.set_caret(12, 0);
  ASSERT_EQ(s.selections.items.size(), 1u);
  EXPECT_TRUE(s.selections.items[0].empty());
  EXPECT_EQ(s.cursor(), (view::text_cursor::Point{12, 0}));

  // The selection runs from its anchor {3, 4} to its head {5, 0}, and the head is what remains.
  s.selections = sel::Selections::single(sel::Selection{{3, 4}, {5, 0}});
  s.collapse();
  EXPECT_EQ(s.selections, sel::Selections::caret({5, 0}));
}

}  // namespace
}  // namespace quibra::ui
