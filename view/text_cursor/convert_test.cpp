/*
 * Checks each conversion by its edit count, the text after the edits and the carets that result,
 * then the handling of a zero tab size. The table cases use a tab size of 4 and go through
 * on_both_forms, so one expectation must hold for each snapshot it passes in.
 */
#include "view/text_cursor/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "view/text_cursor/test_edits.h"
#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::convert {
namespace {

using selections::Selection;
using selections::Selections;
using testing::applied;
using testing::on_both_forms;

Point P(uint32_t row, uint32_t column) { return {row, column}; }
Selection C(Point at) { return Selection::caret_at(at); }

// Wraps the points as empty selections, so a case can list plain positions.
Selections carets(const std::vector<Point>& points) {
  std::vector<Selection> items;
  for (Point p : points) items.push_back(C(p));
  return testing::set_of(items);
}

// The edit count is checked apart from the text, because a needless edit that rewrites a line with
// the same bytes would leave the text equal.
TEST(Convert, EveryKind) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    ConvertKind kind;
    std::string text;
    std::vector<Point> carets;
    std::string want_text;
    std::vector<Point> want_carets;
    size_t edits;
  };
  // Carets are byte columns and the mark is three bytes long. Removing it takes a caret at 5 to 5
  // - 3 = 2, while one at 1 falls inside the removed span and goes to 0. In the first case columns
  // 6 and 3 both land at 3, and a single caret is expected. In the blank line a tab and four
  // spaces span 8 columns, hence two tabs. A caret exactly where a non-empty replaced span starts
  // does not move, as the CRLF case shows.
  const Case cases[] = {
      {"six spaces to a tab and two spaces", ConvertKind::IndentToTabs, "      x\n", {P(0, 6), P(0, 3)}, "\t  x\n",
       {P(0, 3)}, 1},
      {"a tab and a space to five spaces", ConvertKind::IndentToSpaces, "\t x\n", {P(0, 2), P(0, 0)}, "     x\n",
       {P(0, 0), P(0, 5)}, 1},
      {"unchanged indents give no edit", ConvertKind::IndentToSpaces, "  x\ny\n", {P(1, 1)}, "  x\ny\n", {P(1, 1)}, 0},
      {"a line of blanks is rewritten whole", ConvertKind::IndentToTabs, "\t    \n", {P(0, 5)}, "\t\t\n", {P(0, 2)},
       1},
      {"CRLF to LF, a caret stays", ConvertKind::LineEndingsToLf, "a\r\nb\r\n", {P(0, 1)}, "a\nb\n", {P(0, 1)}, 2},
      {"LF to CRLF, not twice", ConvertKind::LineEndingsToCrlf, "a\nb\r\nc", {P(2, 1)}, "a\r\nb\r\nc", {P(2, 1)}, 1},
      {"the mark added moves a caret at 0:0 behind it", ConvertKind::AddByteOrderMark, "ab\n", {P(0, 0), P(1, 0)},
       bom + "ab\n", {P(0, 3), P(1, 0)}, 1},
      {"the mark added to an empty text", ConvertKind::AddByteOrderMark, "", {P(0, 0)}, bom, {P(0, 3)}, 1},
      {"no second mark", ConvertKind::AddByteOrderMark, bom + "ab", {P(0, 4)}, bom + "ab", {P(0, 4)}, 0},
      {"the mark removed", ConvertKind::RemoveByteOrderMark, bom + "abcd", {P(0, 5)}, "abcd", {P(0, 2)}, 1},
      {"a caret inside the mark goes to its start", ConvertKind::RemoveByteOrderMark, bom + "abcd", {P(0, 1)}, "abcd",
       {P(0, 0)}, 1},
      {"indents after the mark", ConvertKind::IndentToTabs, bom + "    x\n", {P(0, 7)}, bom + "\tx\n", {P(0, 4)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_both_forms(c.text, [&](const ContentSnapshot& s) {
      const auto out = convert(s, carets(c.carets), c.kind, 4);
      EXPECT_EQ(out.edits.size(), c.edits);
      EXPECT_EQ(applied(c.text, out), c.want_text);
      // The wanted carets are compared as a whole list, so their order and number count as well as
      // their positions.
      std::vector<Selection> want;
      for (Point p : c.want_carets) want.push_back(C(p));
      EXPECT_EQ(out.selections.items, want);
    });
  }
}

// A tab at the row's start must still become one space, since convert raises a tab size of 0 to 1.
TEST(Convert, TabSizeZeroCountsAsOne) {
  on_both_forms("\tx\n", [](const ContentSnapshot& s) {
    EXPECT_EQ(applied("\tx\n", convert(s, Selections(), ConvertKind::IndentToSpaces, 0)), " x\n");
  });
}

}  // namespace
}  // namespace quibra::view::text_cursor::convert
