#include "view/selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace quibra::view::selection {
namespace {

using core::model::FolderAlignId;

SelectionItem left(uint32_t n) { return {AlignId::file(FileAlignId(n)), core::model::kLeft}; }
SelectionItem right(uint32_t n) { return {AlignId::file(FileAlignId(n)), core::model::kRight}; }

TEST(SelectionItems, EveryFieldTakesPartInEqualityAndHash) {
  std::unordered_set<SelectionItem> rows{left(1), right(1), {AlignId::folder(FolderAlignId(1)), core::model::kLeft}};
  EXPECT_EQ(rows.size(), 3u);  // the two halves of one row and another kind with the same index
  std::unordered_set<RowItem> content;
  for (uint32_t a = 0; a < 3; ++a)
    for (uint32_t b = 0; b < 3; ++b) content.insert({FileAlignId(7), core::model::kLeft, {a, b}});
  content.insert({FileAlignId(7), core::model::kRight, {0, 0}});
  content.insert({FileAlignId(8), core::model::kLeft, {0, 0}});
  content.insert({FileAlignId(7), core::model::kLeft, {1, 2}});  // again
  EXPECT_EQ(content.size(), 11u);
  EXPECT_NE(std::hash<RowItem>{}({FileAlignId(7), core::model::kLeft, {1, 2}}),
            std::hash<RowItem>{}({FileAlignId(7), core::model::kLeft, {2, 1}}));
}

TEST(SelectionState, StartsEmptyAndSelectOnlyResetsFocusAndAnchor) {
  SelectionState<SelectionItem> s;
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.anchor);
  s.select_only(left(1));
  s.select_range(std::vector{left(2), left(3)}, left(3));  // anchor stays on 1
  s.select_only(left(3));
  EXPECT_EQ(s.items, (std::unordered_set{left(3)}));
  EXPECT_EQ(s.focus, left(3));
  EXPECT_EQ(s.anchor, left(3));
  // Already the only item: focus and anchor are still reset to it.
  s.focus = left(9);
  s.anchor = left(8);
  s.select_only(left(3));
  EXPECT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.focus, left(3));
  EXPECT_EQ(s.anchor, left(3));
}

TEST(SelectionState, SelectRangeKeepsAnExistingAnchor) {
  SelectionState<SelectionItem> s;
  // No anchor yet: the target becomes it, and the next range extends from there.
  s.select_range(std::vector{left(1), left(2)}, left(2));
  EXPECT_EQ(s.anchor, left(2));
  EXPECT_EQ(s.focus, left(2));
  s.select_range(std::vector{left(3)}, left(4));
  EXPECT_EQ(s.items, (std::unordered_set{left(3), left(4)}));  // the old items are gone
  EXPECT_EQ(s.anchor, left(2));
  EXPECT_EQ(s.focus, left(4));
}

TEST(SelectionState, ToggledOffFocusStaysUntilRetainRejectsIt) {
  SelectionState<SelectionItem> s;
  s.select_range(std::vector{left(1), left(2), left(3)}, left(3));
  s.toggle(left(2));
  EXPECT_FALSE(s.contains(left(2)));
  EXPECT_EQ(s.focus, left(2));
  EXPECT_EQ(s.anchor, left(2));
  s.retain([](const SelectionItem&) { return true; });
  EXPECT_EQ(s.focus, left(2));  // kept: the test accepts it
  s.toggle(left(2));
  EXPECT_TRUE(s.contains(left(2)));

  // A test that rejects the focus clears it though other items stay.
  s.retain([](const SelectionItem& i) { return i != left(2); });
  EXPECT_EQ(s.items, (std::unordered_set{left(1), left(3)}));
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.anchor);
  s.clear();
  EXPECT_TRUE(s.empty());
}

TEST(SelectionState, RemapOntoASelectedItemKeepsOneCopyAndNeverChains) {
  SelectionState<SelectionItem> s;
  s.select_range(std::vector{left(1), left(2), left(5)}, left(1));
  // 1 → 2 (already selected), 2 → 3: a single pass, so 1 ends on 2, not 3.
  s.remap([](const SelectionItem& i) -> std::optional<SelectionItem> {
    if (i == left(1)) return left(2);
    if (i == left(2)) return left(3);
    return std::nullopt;
  });
  EXPECT_EQ(s.items, (std::unordered_set{left(2), left(3), left(5)}));
  EXPECT_EQ(s.focus, left(2));
  EXPECT_EQ(s.anchor, left(2));

  s.remap([](const SelectionItem& i) -> std::optional<SelectionItem> {
    if (i == left(3)) return left(5);
    return std::nullopt;
  });
  EXPECT_EQ(s.items.size(), 2u);  // shrank by one
  EXPECT_EQ(s.focus, left(2));    // no replacement: unchanged
}

TEST(SelectionState, ContentRowsSelectByLines) {
  SelectionState<RowItem> s;
  const RowItem a{FileAlignId(1), core::model::kLeft, {10, 12}};
  const RowItem b{FileAlignId(1), core::model::kLeft, {11, 13}};
  s.select_range(std::vector{a, b}, b);
  s.retain([](const RowItem& r) { return r.pair == FileAlignId(2); });
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.focus);
}

}  // namespace
}  // namespace quibra::view::selection
