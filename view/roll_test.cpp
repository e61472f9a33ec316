#include "view/roll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quibra::view::roll {
namespace {

using measure::MonospaceMeasure;

// Cells of 8 pixels; 10 pixels before a name, 12 per level, 6 after.
NaturalRowMetrics metrics(float width, uint64_t budget, bool single_line = false) {
  NaturalRowMetrics m;
  m.single_line = single_line;
  m.width = width;
  m.measure = std::make_shared<MonospaceMeasure>(8.0f, 4);
  m.measure_budget = budget;
  m.line_height = 20;
  m.left_inset = 10;
  m.indent = 12;
  m.right_inset = 6;
  m.detail_right_inset = 3;
  m.char_width = 7;
  return m;
}

TEST(RowLayout, ExactWithinTheBudgetEstimatedAfter) {
  const auto m = metrics(1000, 12);
  auto budget = m.budget();
  EXPECT_EQ(m.row_layout("abcdef", 2, budget), (RowLayout{20, 10 + 24 + 48 + 6, 1, 20}));
  EXPECT_EQ(budget.remaining, 6u);
  EXPECT_EQ(budget.used, 6u);
  EXPECT_FALSE(budget.exhausted);
  // Seven bytes do not fit the six left: estimated from the character width.
  EXPECT_EQ(m.row_layout("\xC3\xA9tudes", 0, budget), (RowLayout{20, 10 + 6 * 7 + 6, 1, 20}));
  EXPECT_TRUE(budget.exhausted);
  // Once exhausted, every later name is estimated, even one that would fit.
  EXPECT_EQ(m.row_layout("ab", 0, budget), (RowLayout{20, 10 + 14 + 6, 1, 20}));
  EXPECT_EQ(budget.remaining, 6u);
  EXPECT_EQ(budget.used, 6u);
}

TEST(RowLayout, AZeroBudgetEstimatesEveryRowOnOneLine) {
  const auto m = metrics(50, 0);
  auto budget = m.budget();
  const std::string long_name(100, 'x');
  EXPECT_EQ(m.row_layout(long_name, 0, budget), (RowLayout{20, 10 + 700 + 6, 1, 20}));
  EXPECT_TRUE(budget.exhausted);
}

TEST(RowLayout, WrapsAgainstAtLeastFortyPixels) {
  // 60 - 10 - 12 - 6 = 32 pixels left: the floor of 40 gives 5 cells.
  const auto m = metrics(60, 1000);
  auto budget = m.budget();
  const auto r = m.row_layout("abcdefghijkl", 1, budget);  // 12 cells: 3 rows of 5, 5, 2
  EXPECT_EQ(r.lines, 3u);
  EXPECT_EQ(r.height, 60);
  EXPECT_EQ(m.available(1), 40);
  EXPECT_EQ(metrics(1000, 0).available(2), 1000 - 10 - 24 - 6);

  auto one = metrics(60, 1000, true);
  auto b2 = one.budget();
  EXPECT_EQ(one.row_layout("abcdefghijkl", 1, b2).lines, 1u);
}

TEST(HeaderLayout, SharesOneRemainingCounter) {
  const auto m = metrics(60, 0);
  uint64_t remaining = 20;
  EXPECT_EQ(m.header_layout("abcdefghijkl", 1, remaining), (HeaderLayout{3, 10 + 12 + 6 + 96}));
  EXPECT_EQ(remaining, 8u);
  // Less remaining than the text: estimated, and nothing remains for later ones.
  EXPECT_EQ(m.header_layout("abcdefghi", 0, remaining), (HeaderLayout{1, 10 + 6 + 63}));
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(m.header_layout("abc", 0, remaining), (HeaderLayout{1, 10 + 6 + 21}));
}

TEST(HeaderLayout, VeryManyBreaksSaturate) {
  const auto m = metrics(60, 0);
  const std::string huge(5 * 70'000, 'x');  // 5 cells a row: 69,999 breaks
  uint64_t remaining = huge.size();
  EXPECT_EQ(m.header_layout(huge, 1, remaining).lines, std::numeric_limits<uint32_t>::max());
  const std::string big(5 * 65'535, 'x');  // 65,534 breaks: still counted
  remaining = big.size();
  EXPECT_EQ(m.header_layout(big, 1, remaining).lines, 65'535u);
}

TEST(NaturalRowMetricsKey, WidthCountsOnlyWhenNamesWrap) {
  EXPECT_EQ(metrics(100, 5, true).key(), metrics(300, 9, true).key());
  EXPECT_NE(metrics(100, 5, false).key(), metrics(300, 5, false).key());
  EXPECT_EQ(metrics(100, 5, false).key(), metrics(100, 99, false).key());  // the budget is no part of it
  auto other_char = metrics(100, 5);
  other_char.char_width = 99;
  EXPECT_EQ(other_char.key(), metrics(100, 5).key());
  auto other_measure = metrics(100, 5);
  other_measure.measure = std::make_shared<MonospaceMeasure>(9.0f, 4);
  EXPECT_NE(other_measure.key(), metrics(100, 5).key());
  auto other_inset = metrics(100, 5);
  other_inset.detail_right_inset = 4;
  EXPECT_NE(other_inset.key(), metrics(100, 5).key());
  EXPECT_NE(metrics(100, 5, true).key(), metrics(100, 5, false).key());

  // A NaN never compares equal, not even with itself.
  auto nan = metrics(100, 5);
  nan.indent = std::numeric_limits<float>::quiet_NaN();
  const auto k = nan.key();
  EXPECT_FALSE(k == k);
  auto nan_width = metrics(std::numeric_limits<float>::quiet_NaN(), 5, true);
  EXPECT_TRUE(nan_width.key() == nan_width.key());  // single line: the width is not compared
  nan_width.single_line = false;
  EXPECT_FALSE(nan_width.key() == nan_width.key());
}

}  // namespace
}  // namespace quibra::view::roll
