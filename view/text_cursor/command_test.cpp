#include "view/text_cursor/command.h"

#include <gtest/gtest.h>

#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::command {
namespace {

using selections::GoalPair;
using selections::Selection;
using selections::Selections;
using testing::on_both_forms;

Point P(uint32_t row, uint32_t column) { return {row, column}; }

Selections set(std::vector<Selection> items) {
  std::vector<GoalPair> list;
  for (const auto& s : items) list.emplace_back(s, std::nullopt);
  return Selections::with_goals(std::move(list), 0);
}

TEST(EditOutcome, TouchedRows) {
  struct Case {
    const char* what;
    std::vector<Selection> sels;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"an end at column 0 leaves its row out", {{P(0, 2), P(2, 0)}, {P(2, 1), P(3, 4)}}, {0, 1, 2, 3}},
      {"a caret on the end row", {Selection::caret_at(P(5, 0))}, {}},
      {"a caret at column 0 touches its row", {Selection::caret_at(P(2, 0))}, {2}},
      {"two selections on one row", {{P(1, 0), P(1, 1)}, {P(1, 3), P(1, 4)}}, {1}},
      {"a reversed selection", {{P(4, 1), P(1, 0)}}, {1, 2, 3, 4}},
      {"only rows below the line count", {{P(3, 0), P(5, 0)}}, {3, 4}},
  };
  on_both_forms("a\nb\nc\nd\ne\n", [&](const ContentSnapshot& s) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(touched_rows(s, set(c.sels)), c.want);
    }
  });
  on_both_forms("", [](const ContentSnapshot& s) { EXPECT_TRUE(touched_rows(s, Selections()).empty()); });
}

TEST(EditOutcome, ExtentOfPlacedText) {
  EXPECT_EQ(extent_at(P(2, 3), ""), P(2, 3));
  EXPECT_EQ(extent_at(P(2, 3), "ab\xC3\xA9"), P(2, 7));
  EXPECT_EQ(extent_at(P(2, 3), "ab\ncd\nefg"), P(4, 3));
  EXPECT_EQ(extent_at(P(2, 3), "x\r\n"), P(3, 0));
}

TEST(EditOutcome, EditsShareAValidText) {
  TextEdit e = TextEdit::make({3, 5}, "a\xFF" "b");
  EXPECT_EQ(e.replacement(), "a\xEF\xBF\xBD" "b");
  TextEdit copy = e;
  EXPECT_EQ(copy.text.get(), e.text.get());  // one text, shared
  EXPECT_EQ(TextEdit::shared({3, 5}, e.text), e);
  EXPECT_NE(TextEdit::make({3, 6}, "a"), TextEdit::make({3, 5}, "a"));
  EXPECT_EQ(IndentStyle::spaces(4).width, 4u);
  EXPECT_NE(IndentStyle::tabs(), IndentStyle::spaces(4));
}

}  // namespace
}  // namespace quibra::view::text_cursor::command
