/*
 * Checks goal arithmetic, segment texts, the row of a point and vertical moves, using MonoRows as
 * the row layout. The expected x values come to 10 pixels per column, so column 4 is 40 pixels and
 * a goal of 2560. The rows are built inside the lambdas given to on_both_forms because they depend
 * on the snapshot passed in.
 */
#include "view/text_cursor/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "view/text_cursor/test_rows.h"
#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::screen {
namespace {

using testing::MonoOptions;
using testing::MonoRows;
using testing::on_both_forms;

Point P(uint32_t row, uint32_t column) { return {row, column}; }

TEST(ScreenRows, GoalOfX) {
  EXPECT_EQ(goal_of_x(0), 0u);
  EXPECT_EQ(goal_of_x(-3), 0u);
  EXPECT_EQ(goal_of_x(std::nanf("")), 0u);
  EXPECT_EQ(goal_of_x(1.5f), 96u);
  // 0.5 / 64 is a power of two, so the product is exactly one half and the rounding rule alone
  // decides.
  EXPECT_EQ(goal_of_x(0.5f / 64), 1u);  // a half rounds away from zero
  EXPECT_EQ(goal_of_x(0.49f / 64), 0u);
  EXPECT_EQ(goal_of_x(1e30f), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(goal_of_x(std::numeric_limits<float>::infinity()), std::numeric_limits<uint32_t>::max());
  EXPECT_FLOAT_EQ(x_of_goal(96), 1.5f);
}

TEST(ScreenRows, SegmentText) {
  // The literal is split before "d" because a hex escape would take that letter as another digit.
  on_both_forms("abc\xC3\xA9" "d\r\nx", [](const ContentSnapshot& s) {
    // Bytes 1 to 4 end after the first byte of the two-byte character, so three source bytes come
    // back as five.
    EXPECT_EQ(segment_text(s, {0, 1, 4}), "bc\xEF\xBF\xBD");  // cut inside a character
    EXPECT_EQ(segment_text(s, {0, 3, 99}), "\xC3\xA9" "d");   // never the break
    EXPECT_EQ(segment_text(s, {0, 3, 2}), "");
    EXPECT_EQ(segment_text(s, {7, 0, 2}), "");
  });
}

TEST(ScreenRows, RowOfAPoint) {
  const std::string text = "0123456789abcdefghij\nshort\n";  // line 0 wraps into 0-10 and 10-20
  on_both_forms(text, [](const ContentSnapshot& s) {
    const MonoRows rows(s, {.width = 10});
    ASSERT_EQ(rows.count(), 3u);
    EXPECT_EQ(row_of(s, rows, P(0, 9)), 0u);
    EXPECT_EQ(row_of(s, rows, P(0, 10)), 1u);  // the wrap boundary: the later row
    EXPECT_EQ(row_of(s, rows, P(0, 20)), 1u);  // the line's end: its last segment
    EXPECT_EQ(row_of(s, rows, P(1, 5)), 2u);
    // A wrong estimate is corrected, four times at most.
    const MonoRows off(s, {.width = 10, .near_offset = -1});
    EXPECT_EQ(row_of(s, off, P(0, 15)), 1u);
  });
  // One line of 100 bytes in rows of 10: an estimate five rows off ends
  // four rows from it.
  const std::string long_line(100, 'x');
  on_both_forms(long_line, [](const ContentSnapshot& s) {
    const MonoRows off(s, {.width = 10, .near_offset = 5});
    // The four corrections go 6, 5, 4, 3, 2, and row 2 is returned although it shows bytes 20 to
    // 30.
    EXPECT_EQ(row_of(s, off, P(0, 15)), 2u);  // the estimate is 6, the point's row 1
    // The point's line is inside a fold, so there is no segment to compare with and the estimate
    // is returned.
    const MonoRows folded(s, {.folds = {{0, 1}}});
    EXPECT_EQ(row_of(s, folded, P(0, 3)), 0u);
  });
  on_both_forms("", [](const ContentSnapshot& s) {
    const MonoRows none(s, {});
    EXPECT_EQ(row_of(s, none, P(0, 0)), 0u);
    // With no rows a downward move goes to the text's end, here 0:0, and the given goal still
    // comes back.
    EXPECT_EQ(rows_moved(s, none, P(0, 0), 7, 1), (Moved{P(0, 0), 7}));
  });
}

// Column 19 lies 13 bytes into its segment, at 130 pixels, far right of the six bytes above. The
// index is cut to 6, which is the wrap boundary and belongs to the lower row, so the head steps
// back to 5. The goal stays at 130 pixels, not the 50 where the head landed.
TEST(ScreenRows, UpFromColumn19LandsBeforeTheWrap) {
  // 20 bytes wrapped after the word: segments 0-6 and 6-20.
  on_both_forms("abcde fghijklmnopqrs\n", [](const ContentSnapshot& s) {
    const MonoRows rows(s, {.width = 14, .at_words = true});
    ASSERT_EQ(rows.slot(0), Slot(slot::Segment{0, 0, 6}));
    ASSERT_EQ(rows.slot(1), Slot(slot::Segment{0, 6, 20}));
    const Moved up = rows_moved(s, rows, P(0, 19), std::nullopt, -1);
    EXPECT_EQ(up.head, P(0, 5));
    EXPECT_EQ(up.goal, goal_of_x(130));
  });
}

TEST(ScreenRows, EdgesFillersFoldsAndTheTail) {
  const std::string text = "first line\nsecond\nthird line\nfourth\nfifth\nsixth\n";
  on_both_forms(text, [](const ContentSnapshot& s) {
    // Three fillers above line 2, lines 3 and 4 folded, a tail row.
    const MonoRows rows(s, {.fillers_before = {{2, 3}}, .folds = {{3, 5}}, .tail = true});
    struct Case {
      const char* what;
      Point head;
      std::optional<uint32_t> goal;
      int64_t n;
      Moved want;
    };
    const uint32_t g40 = goal_of_x(40);
    // Without a goal the expected one is the head's own x, so column 5 gives 50 pixels. A head on
    // the tail row has no segment to measure and aims at 0.
    const Case cases[] = {
        {"up from the first row: 0:0, the goal kept", P(0, 4), std::nullopt, -1, {P(0, 0), g40}},
        {"down from the last row: the end", P(6, 0), 77, 1, {P(6, 0), 77}},
        {"the three fillers are passed", P(1, 4), std::nullopt, 1, {P(2, 4), g40}},
        {"and passed going up", P(2, 4), std::nullopt, -1, {P(1, 4), g40}},
        {"onto the fold: its first line at the caret's column", P(2, 5), std::nullopt, 1, {P(3, 5), goal_of_x(50)}},
        {"the tail: the end of the text", P(5, 2), std::nullopt, 1, {P(6, 0), goal_of_x(20)}},
        {"a page down stops at the last row", P(0, 0), std::nullopt, 100, {P(6, 0), 0}},
        {"the most negative count walks to the first row", P(5, 1), std::nullopt,
         std::numeric_limits<int64_t>::min(), {P(0, 1), 10 * 64}},
        {"the largest count", P(0, 1), std::nullopt, std::numeric_limits<int64_t>::max(), {P(6, 0), 10 * 64}},
        {"no move: the goal's column on the same row", P(1, 5), goal_of_x(20), 0, {P(1, 2), goal_of_x(20)}},
        {"a point past the text is clamped first", P(40, 9), std::nullopt, -1, {P(5, 0), 0}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(rows_moved(s, rows, c.head, c.goal, c.n), c.want);
    }
  });
}

// The second move must be given the goal from the first. Column 40 sets it to 400 pixels and
// "short" holds the head at column 5; aiming afresh from there would give 50 pixels and miss
// column 40.
TEST(ScreenRows, TheGoalSurvivesAChainOfMoves) {
  const std::string text = std::string(60, 'a') + "\nshort\n" + std::string(60, 'b') + "\n";
  on_both_forms(text, [](const ContentSnapshot& s) {
    const MonoRows rows(s, {});
    Moved m = rows_moved(s, rows, P(0, 40), std::nullopt, 1);
    EXPECT_EQ(m.head, P(1, 5));
    m = rows_moved(s, rows, m.head, m.goal, 1);
    EXPECT_EQ(m.head, P(2, 40));
    EXPECT_EQ(m.goal, goal_of_x(400));
  });
}

}  // namespace
}  // namespace quibra::view::text_cursor::screen
