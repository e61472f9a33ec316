/*
 * Checks the edit commands and their helpers by example, on texts short enough to work out by
 * hand. The largest test is a table of commands that go through `apply` on both forms of the
 * snapshot; the edits are then carried out on the text, and the result is compared together with
 * the new selections. Smaller tests cover touched rows, placed extents, shared replacement texts,
 * goals, clamping, copied text, line breaks and the size measure. The last one sends carets over a
 * screen with wraps, fillers and a fold, where the goal from one move is fed into the next.
 */
#include "view/text_cursor/command.h"

#include <gtest/gtest.h>

#include <limits>

#include "view/text_cursor/test_edits.h"
#include "view/text_cursor/test_rows.h"
#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::command {
namespace {

using selections::Goal;
using selections::GoalPair;
using selections::Selection;
using selections::Selections;
using testing::on_both_forms;

// Columns count bytes, not characters: the end of a row holding just "\xC3\xA9" is column 2.
Point P(uint32_t row, uint32_t column) { return {row, column}; }

// Gives the selections no goals and makes the first one primary. `with_goals` builds the result,
// so tests get the same normal form that the commands work on.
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
  // The text has five lines, rows 0 to 4, and an end row 5 that is not below the line count. A
  // caret on 5:0 therefore touches nothing, and 3:0 to 5:0 touches 3 and 4. In the first case row
  // 2 is left out by the selection that ends at its column 0 but touched by the one that starts at
  // 2:1, and it is listed once.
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
  // An empty text has no line, so even the default selections touch no row.
  on_both_forms("", [](const ContentSnapshot& s) { EXPECT_TRUE(touched_rows(s, Selections()).empty()); });
}

TEST(EditOutcome, ExtentOfPlacedText) {
  // An empty text ends where it starts.
  EXPECT_EQ(extent_at(P(2, 3), ""), P(2, 3));
  // Without a line feed the byte count is added to the column: 3 + 4 = 7, the last character
  // taking two bytes.
  EXPECT_EQ(extent_at(P(2, 3), "ab\xC3\xA9"), P(2, 7));
  // Two line feeds lead from row 2 to row 4. The column then starts again from 0 and counts the
  // three bytes of "efg"; the starting column 3 plays no part.
  EXPECT_EQ(extent_at(P(2, 3), "ab\ncd\nefg"), P(4, 3));
  // The CR belongs to the row that is left, so nothing stands after the line feed and the column
  // is 0.
  EXPECT_EQ(extent_at(P(2, 3), "x\r\n"), P(3, 0));
  // Sums saturate instead of wrapping to small columns and rows.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // Unsaturated, kMax - 1 + 3 would wrap around to column 1.
  EXPECT_EQ(extent_at(P(2, kMax - 1), "abc"), P(2, kMax));
  // The row is already the largest and stays there, while the column still counts the one byte
  // after the line feed.
  EXPECT_EQ(extent_at(P(kMax, 3), "a\nb"), P(kMax, 1));
}

TEST(EditOutcome, EditsShareAValidText) {
  // 0xFF occurs nowhere in valid UTF-8 and is replaced by the three bytes of U+FFFD. The literal
  // is split because a "b" right after the escape would be read as another hex digit.
  TextEdit e = TextEdit::make({3, 5}, "a\xFF" "b");
  EXPECT_EQ(e.replacement(), "a\xEF\xBF\xBD" "b");
  TextEdit copy = e;
  EXPECT_EQ(copy.text.get(), e.text.get());  // one text, shared
  // Equality goes by range and replacement text. The pointers need not match, which lets the
  // tables below compare edits they build themselves.
  EXPECT_EQ(TextEdit::shared({3, 5}, e.text), e);
  EXPECT_NE(TextEdit::make({3, 6}, "a"), TextEdit::make({3, 5}, "a"));
  EXPECT_EQ(IndentStyle::spaces(4).width, 4u);
  EXPECT_NE(IndentStyle::tabs(), IndentStyle::spaces(4));
}

using core::line_convert::LineConversion;
using testing::applied;
using testing::MonoCaretRows;
using testing::MonoRows;
using testing::set_of;

Selection C(Point at) { return Selection::caret_at(at); }
// The anchor comes first, so a selection whose head lies before its anchor is a reversed one.
Selection S(Point anchor, Point head) { return {anchor, head}; }

// One command on one text, checked as a user meets it: the text after the
// edits and the selections after them; `edits` pins the edit list where the
// ranges themselves matter.
struct CommandCase {
  // Names the case in the trace of a failure.
  const char* what;
  std::string text;
  std::vector<Selection> sels;
  EditCommand command;
  std::string want_text;
  std::vector<Selection> want_sels;
  // Left out, the edit list is not checked. An empty vector is a stricter demand: the command must
  // return no edit at all.
  std::optional<std::vector<TextEdit>> edits = std::nullopt;
};

// An edit by byte offsets into the text before the command, not by row and column.
TextEdit E(uint64_t start, uint64_t end, std::string_view text) { return TextEdit::make({start, end}, text); }

// `SortLines` keeps a reference to its keys, so they must outlive the commands stored in the
// table.
const PlainKeys kPlainKeys;

// Moves run here with `AllRows`, which has no screen rows, so `Rows` goes by lines. A count too
// large for the text stops on the end row or on row 0 instead of overflowing: from 0:2 in
// "ab\ncd\n", the largest count ends on 2:0, as the end row is empty.
TEST(EditCommands, EveryCommandOnItsEdgeCases) {
  // At a caret the width is a stop to reach, not an amount to add: at column 3 one space leads to
  // column 4, while at column 0 four are needed. Outdent takes a shorter run of blanks whole, so "
  // x" loses both its spaces.
  const IndentStyle four = IndentStyle::spaces(4);
  // In "abc defg" the word deletes at columns 5 and 6 both reach back to 4; ranges 4-5 and 4-6
  // overlap and become one edit 4-6, with one caret at 4. A case change that alters a word's
  // length sends its caret to the word's end: the four bytes at 2-6 become "AIB", and the caret
  // goes from 3 to 5. With the length unchanged the caret stays. A caret that would come to rest
  // between a CR and an LF is put before the CR, as in "a\r\nc", where it stands at column 1.
  const std::vector<CommandCase> cases = {
      // Moves and select-all change no text.
      {"left collapses a selection to its start", "abcdef", {S(P(0, 1), P(0, 4))},
       cmd::Move{false, motion::Left{}}, "abcdef", {C(P(0, 1))}, std::vector<TextEdit>{}},
      {"left with extend moves the head only", "abcdef", {S(P(0, 1), P(0, 4))}, cmd::Move{true, motion::Left{}},
       "abcdef", {S(P(0, 1), P(0, 3))}},
      {"right collapses to the end", "abcdef", {S(P(0, 4), P(0, 1))}, cmd::Move{false, motion::Right{}}, "abcdef",
       {C(P(0, 4))}},
      {"a row down through every line keeps the column, clamped", "abcdefgh\nxyz", {C(P(0, 7))},
       cmd::Move{false, motion::Rows{1}}, "abcdefgh\nxyz", {C(P(1, 3))}},
      {"rows beyond the text stop on the end row", "ab\ncd\n", {C(P(0, 2))},
       cmd::Move{false, motion::Rows{std::numeric_limits<int64_t>::max()}}, "ab\ncd\n", {C(P(2, 0))}},
      {"the most negative count stops on row 0", "ab\ncd\n", {C(P(1, 1))},
       cmd::Move{false, motion::Rows{std::numeric_limits<int64_t>::min()}}, "ab\ncd\n", {C(P(0, 1))}},
      {"word motions", "foo bar", {C(P(0, 1))}, cmd::Move{true, motion::WordRight{}}, "foo bar",
       {S(P(0, 1), P(0, 3))}},
      {"word left", "foo bar", {C(P(0, 6))}, cmd::Move{false, motion::WordLeft{}}, "foo bar", {C(P(0, 4))}},
      {"smart line start", "  foo", {C(P(0, 4))}, cmd::Move{false, motion::SmartLineStart{}}, "  foo",
       {C(P(0, 2))}},
      {"line end on a CRLF row", "ab\r\ncd", {C(P(0, 0))}, cmd::Move{false, motion::LineEnd{}}, "ab\r\ncd",
       {C(P(0, 2))}},
      {"line end on the end row", "ab\n", {C(P(1, 0))}, cmd::Move{false, motion::LineEnd{}}, "ab\n", {C(P(1, 0))}},
      {"text start and end, merging the carets", "ab\ncd", {C(P(0, 1)), C(P(1, 1))},
       cmd::Move{false, motion::TextEnd{}}, "ab\ncd", {C(P(1, 2))}},
      {"text start with extend", "ab\ncd", {C(P(1, 1))}, cmd::Move{true, motion::TextStart{}}, "ab\ncd",
       {S(P(1, 1), P(0, 0))}},
      {"select all ends on the end row", "a\nb\n", {C(P(0, 1)), C(P(1, 0))}, cmd::SelectAll{}, "a\nb\n",
       {S(P(0, 0), P(2, 0))}},
      {"select all of nothing is a caret", "", {}, cmd::SelectAll{}, "", {C(P(0, 0))}},

      // Typing, cut and paste.
      {"no selection at all acts as a caret at 0:0", "ab", {}, cmd::Insert{"x"}, "xab", {C(P(0, 1))}},
      {"insert over a selection", "abcd", {S(P(0, 1), P(0, 3))}, cmd::Insert{"xy"}, "axyd", {C(P(0, 3))},
       std::vector{E(1, 3, "xy")}},
      {"cut: an empty insert over a selection", "abcd", {S(P(0, 3), P(0, 1))}, cmd::Insert{""}, "ad",
       {C(P(0, 1))}},
      {"a typed text with a line feed puts the caret on its last row", "", {C(P(0, 0))}, cmd::Insert{"a\nbc"},
       "a\nbc", {C(P(1, 2))}},
      {"typed text is not converted to the row's breaks", "x\r\n", {C(P(0, 1))}, cmd::Insert{"a\nb"},
       "xa\nb\r\n", {C(P(1, 1))}},
      {"typed invalid UTF-8 goes in replaced", "", {C(P(0, 0))}, cmd::Insert{"a\xFF"}, "a\xEF\xBF\xBD",
       {C(P(0, 4))}},
      {"carets on later rows follow an insert's line feeds", "ab\ncd", {C(P(0, 1)), C(P(1, 1))},
       cmd::Insert{"\n"}, "a\nb\nc\nd", {C(P(1, 0)), C(P(3, 0))}},
      {"an insert over text equal to it changes nothing", "abc", {S(P(0, 1), P(0, 2))}, cmd::Insert{"b"}, "abc",
       {C(P(0, 2))}, std::vector<TextEdit>{}},
      {"newline keeps the indentation", "    foo", {C(P(0, 6))}, cmd::Newline{}, "    fo\n    o", {C(P(1, 4))},
       std::vector{E(6, 6, "\n    ")}},
      {"newline takes the blanks before the caret only", "    foo", {C(P(0, 2))}, cmd::Newline{},
       "  \n    foo", {C(P(1, 2))}},
      {"newline on a CRLF row", "ab\r\ncd", {C(P(0, 1))}, cmd::Newline{}, "a\r\nb\r\ncd", {C(P(1, 0))}},
      {"newline on a last line takes the break above", "a\r\nb", {C(P(1, 1))}, cmd::Newline{}, "a\r\nb\r\n",
       {C(P(2, 0))}},
      {"paste split over two carets", "a\nb", {C(P(0, 1)), C(P(1, 1))}, cmd::Paste{"one\ntwo\n"},
       "aone\nbtwo", {C(P(0, 4)), C(P(1, 4))}},
      {"paste split from CRLF lines", "a\nb", {C(P(0, 1)), C(P(1, 1))}, cmd::Paste{"one\r\ntwo\r\n"},
       "aone\nbtwo", {C(P(0, 4)), C(P(1, 4))}},
      {"paste not split over three carets", "a\nb\nc", {C(P(0, 1)), C(P(1, 1)), C(P(2, 1))},
       cmd::Paste{"one\ntwo\n"}, "aone\ntwo\n\nbone\ntwo\n\ncone\ntwo\n", {C(P(2, 0)), C(P(5, 0)), C(P(8, 0))}},
      {"paste into a CRLF row takes its breaks", "x\r\n", {C(P(0, 1))}, cmd::Paste{"a\nb"}, "xa\r\nb\r\n",
       {C(P(1, 1))}},
      {"a split paste into rows of both breaks", "a\r\nb\n", {C(P(0, 1)), C(P(1, 1))}, cmd::Paste{"x\ny\n"},
       "ax\r\nby\n", {C(P(0, 2)), C(P(1, 2))}},
      {"a lone CR stays in a paste", "", {C(P(0, 0))}, cmd::Paste{"a\rb"}, "a\rb", {C(P(0, 3))}},
      {"a CR pasted before an LF makes a break: the caret stays before it", "x\ny", {C(P(0, 1))},
       cmd::Paste{"a\r"}, "xa\r\ny", {C(P(0, 2))}},
      {"a CR typed at the end of the text is a break too", "x", {C(P(0, 1))}, cmd::Insert{"\r"}, "x\r",
       {C(P(0, 1))}},

      // Indentation.
      {"indent at carets to the next multiple of the width", "ab\nabcdef", {C(P(0, 0)), C(P(1, 3))},
       cmd::Indent{4, four}, "    ab\nabc def", {C(P(0, 4)), C(P(1, 4))},
       std::vector{E(0, 0, "    "), E(6, 6, " ")}},
      {"indent at a caret after a tab", "\tx", {C(P(0, 1))}, cmd::Indent{8, IndentStyle::spaces(4)},
       "\t    x", {C(P(0, 5))}},
      {"indent at a caret with tabs", "ab", {C(P(0, 1))}, cmd::Indent{4, IndentStyle::tabs()}, "a\tb",
       {C(P(0, 2))}},
      {"indent width 0 counts as 1", "ab", {C(P(0, 1))}, cmd::Indent{4, IndentStyle::spaces(0)}, "a b",
       {C(P(0, 2))}},
      {"indent over rows leaves an end at column 0", "ab\ncd\nef", {S(P(0, 2), P(2, 0))},
       cmd::Indent{4, IndentStyle::tabs()}, "\tab\n\tcd\nef", {S(P(0, 3), P(2, 0))}},
      {"indent over rows skips empty rows; column 0 stays", "ab\n\ncd", {S(P(0, 0), P(2, 1))},
       cmd::Indent{4, IndentStyle::spaces(2)}, "  ab\n\n  cd", {S(P(0, 0), P(2, 3))},
       std::vector{E(0, 0, "  "), E(4, 4, "  ")}},
      {"indent over rows with width 0 inserts one space", "a\nb", {S(P(0, 1), P(1, 1))},
       cmd::Indent{4, IndentStyle::spaces(0)}, " a\n b", {S(P(0, 2), P(1, 2))}},
      {"outdent removes a short run of spaces", "  x", {C(P(0, 1))}, cmd::Outdent{4, four}, "x", {C(P(0, 0))},
       std::vector{E(0, 2, "")}},
      {"outdent of a tab, and nothing on an unindented row", "\tab\ncd", {S(P(0, 2), P(1, 1))},
       cmd::Outdent{4, four}, "ab\ncd", {S(P(0, 1), P(1, 1))}},
      {"outdent of unindented rows gives no edit", "ab\ncd", {S(P(0, 0), P(1, 2))}, cmd::Outdent{4, four},
       "ab\ncd", {S(P(0, 0), P(1, 2))}, std::vector<TextEdit>{}},

      // The line operations and conversions, handed on.
      {"delete line", "a\nb\nc", {C(P(1, 0))}, cmd::DeleteLine{}, "a\nc", {C(P(1, 0))}},
      {"copy line up", "a\nb", {C(P(1, 1))}, cmd::CopyLineUp{}, "a\nb\nb", {C(P(1, 1))}},
      {"copy line down", "a\nb", {C(P(0, 1))}, cmd::CopyLineDown{}, "a\na\nb", {C(P(1, 1))}},
      {"move line up", "a\nb\n", {C(P(1, 1))}, cmd::MoveLineUp{}, "b\na\n", {C(P(0, 1))}},
      {"move line down", "a\nb\n", {C(P(0, 1))}, cmd::MoveLineDown{}, "b\na\n", {C(P(1, 1))}},
      {"join lines", "a\n  b", {C(P(0, 0))}, cmd::JoinLines{}, "a b", {C(P(0, 1))}},
      {"sort lines", "b\nc\na\n", {S(P(0, 0), P(2, 1))}, cmd::SortLines{false, kPlainKeys}, "a\nb\nc\n",
       {S(P(0, 0), P(2, 1))}},
      {"sort lines descending", "b\nc\na\n", {C(P(0, 0))}, cmd::SortLines{true, kPlainKeys}, "c\nb\na\n",
       {C(P(0, 0))}},
      {"convert line endings", "a\nb", {C(P(1, 1))}, cmd::Convert{LineConversion::LineEndingsToCrlf, 4},
       "a\r\nb", {C(P(1, 1))}},

      // Case.
      {"upper case at a caret in a word with the dotless i", "x a\xC4\xB1" "b y", {C(P(0, 3))},
       cmd::ChangeCase{false}, "x AIB y", {C(P(0, 5))}, std::vector{E(2, 6, "AIB")}},
      {"upper case of a same-length word keeps the caret", "abc", {C(P(0, 1))}, cmd::ChangeCase{false}, "ABC",
       {C(P(0, 1))}},
      {"two carets in one word convert it once", "abc de", {C(P(0, 1)), C(P(0, 2))}, cmd::ChangeCase{false},
       "ABC de", {C(P(0, 1)), C(P(0, 2))}, std::vector{E(0, 3, "ABC")}},
      {"a reversed selection keeps its direction as it shrinks", "ab x\xC4\xB1y", {S(P(0, 7), P(0, 3))},
       cmd::ChangeCase{false}, "ab XIY", {S(P(0, 6), P(0, 3))}},
      {"later selections shift by the change before them", "\xC4\xB1 x", {C(P(0, 0)), C(P(0, 3))},
       cmd::ChangeCase{false}, "I X", {C(P(0, 1)), C(P(0, 2))}},
      {"a letter that grows: the caret goes to the word's end", "\xC5\x89", {C(P(0, 0))},
       cmd::ChangeCase{false}, "\xCA\xBCN", {C(P(0, 3))}},
      {"lower case of what is lower already gives no edit", "abc", {S(P(0, 0), P(0, 3))}, cmd::ChangeCase{true},
       "abc", {S(P(0, 0), P(0, 3))}, std::vector<TextEdit>{}},
      {"a caret on an empty row converts nothing", "\nab", {C(P(0, 0))}, cmd::ChangeCase{false}, "\nab",
       {C(P(0, 0))}, std::vector<TextEdit>{}},

      // Deletions.
      {"backspace at 0:0 gives nothing", "abc", {C(P(0, 0))}, cmd::DeleteBackward{}, "abc", {C(P(0, 0))},
       std::vector<TextEdit>{}},
      {"delete at the end gives nothing", "abc", {C(P(0, 3))}, cmd::DeleteForward{}, "abc", {C(P(0, 3))},
       std::vector<TextEdit>{}},
      {"backspace at neighbouring carets: two edits, one caret", "abc", {C(P(0, 1)), C(P(0, 2))},
       cmd::DeleteBackward{}, "c", {C(P(0, 0))}, std::vector{E(0, 1, ""), E(1, 2, "")}},
      {"backspace over a character of two bytes", "a\xC3\xA9", {C(P(0, 3))}, cmd::DeleteBackward{}, "a",
       {C(P(0, 1))}},
      {"backspace at a row start joins over CRLF", "ab\r\ncd", {C(P(1, 0))}, cmd::DeleteBackward{}, "abcd",
       {C(P(0, 2))}, std::vector{E(2, 4, "")}},
      {"a deletion joining a lone CR and an LF leaves the caret before them", "a\rb\nc", {C(P(0, 3))},
       cmd::DeleteBackward{}, "a\r\nc", {C(P(0, 1))}},
      {"delete a selection", "abcd", {S(P(0, 3), P(0, 1))}, cmd::DeleteForward{}, "ad", {C(P(0, 1))}},
      {"delete forward at a caret", "abc", {C(P(0, 1))}, cmd::DeleteForward{}, "ac", {C(P(0, 1))}},
      {"overlapping word deletes fold into one edit", "abc defg", {C(P(0, 5)), C(P(0, 6))},
       cmd::DeleteWordBackward{}, "abc fg", {C(P(0, 4))}, std::vector{E(4, 6, "")}},
      {"word delete forward", "abc defg", {C(P(0, 3))}, cmd::DeleteWordForward{}, "abc", {C(P(0, 3))}},
      {"to the line start at column 0 takes the break above", "ab\ncd", {C(P(1, 0))}, cmd::DeleteToLineStart{},
       "abcd", {C(P(0, 2))}, std::vector{E(2, 3, "")}},
      {"to the line start inside a row", "ab\ncd", {C(P(1, 1))}, cmd::DeleteToLineStart{}, "ab\nd", {C(P(1, 0))}},
      {"to the line end at a CRLF takes both bytes", "ab\r\ncd", {C(P(0, 2))}, cmd::DeleteToLineEnd{}, "abcd",
       {C(P(0, 2))}, std::vector{E(2, 4, "")}},
      {"to the line end inside a row", "ab\r\ncd", {C(P(0, 1))}, cmd::DeleteToLineEnd{}, "a\r\ncd", {C(P(0, 1))}},
      {"an untied caret follows the edits before it", "ab\ncd", {C(P(0, 2)), C(P(1, 2))}, cmd::DeleteForward{},
       "abcd", {C(P(0, 2)), C(P(0, 4))}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    on_both_forms(c.text, [&](const ContentSnapshot& snap) {
      Selections sels = set_of(c.sels);
      // A truly empty list is passed when the case names no selections, so that `apply` itself has
      // to supply the caret at 0:0.
      if (c.sels.empty()) sels.items.clear(), sels.goals.clear();
      const EditOutcome out = apply(snap, sels, c.command, AllRows());
      // Comparing the resulting text leaves a command free in how it divides its edits; the cases
      // that care about the division pin the list below.
      EXPECT_EQ(applied(c.text, out), c.want_text);
      EXPECT_EQ(out.selections.items, c.want_sels);
      if (c.edits) EXPECT_EQ(out.edits, *c.edits);
    });
  }
}

// Compares the pointers rather than the contents, because equal copies would pass every other test
// while holding the text once per caret.
TEST(EditCommands, OneTextSharedByEveryEdit) {
  // Row 0 ends in CRLF and the other two in LF, so a text converted to the row's breaks needs two
  // forms here.
  on_both_forms("ab\r\ncd\nef\n", [](const ContentSnapshot& snap) {
    const Selections three = set_of({C(P(0, 1)), C(P(1, 1)), C(P(2, 1))});
    // Neither text needs converting: typed text keeps its line feed as it is, and the paste
    // contains none. One string therefore serves all three rows in spite of their different
    // breaks.
    for (const EditCommand& command : {EditCommand(cmd::Insert{"x\ny"}), EditCommand(cmd::Paste{"xyz"})}) {
      const EditOutcome out = apply(snap, three, command, AllRows());
      // Asserted rather than expected, since the lines after it index the list.
      ASSERT_EQ(out.edits.size(), 3u);
      EXPECT_EQ(out.edits[0].text.get(), out.edits[1].text.get());
      EXPECT_EQ(out.edits[1].text.get(), out.edits[2].text.get());
    }
    // Rows of one break share that break's form of the text.
    const EditOutcome pasted = apply(snap, three, cmd::Paste{"x\ny"}, AllRows());
    // Two pasted lines do not match three carets, so each caret gets the whole text. Row 0 gets it
    // with CRLF, and rows 1 and 2 share the LF form.
    ASSERT_EQ(pasted.edits.size(), 3u);
    EXPECT_EQ(pasted.edits[0].replacement(), "x\r\ny");
    EXPECT_EQ(pasted.edits[1].text.get(), pasted.edits[2].text.get());
  });
}

TEST(EditCommands, GoalsAfterCommands) {
  on_both_forms("abcdef\nab\nabcdef", [](const ContentSnapshot& snap) {
    Selections sels = set_of({C(P(0, 4)), C(P(2, 4))});
    // The goals are set directly on the list, one for each selection and in the same order.
    sels.goals = {Goal::x(640), Goal::x(640)};
    const EditOutcome typed = apply(snap, sels, cmd::Insert{"z"}, AllRows());
    // Typing gives the caret a new column of its own, so the old goal must not pull a later
    // vertical move back to it.
    EXPECT_EQ(typed.selections.goals, (std::vector<std::optional<Goal>>{std::nullopt, std::nullopt}));
    // Through every line the goal is dropped.
    const EditOutcome down = apply(snap, sels, cmd::Move{false, motion::Rows{1}}, AllRows());
    // The first caret goes from column 4 to the end of the two-byte row below. The second is on
    // the last row already and stays where it is.
    EXPECT_EQ(down.selections.items, (std::vector{C(P(1, 2)), C(P(2, 4))}));
    EXPECT_EQ(down.selections.goals, (std::vector<std::optional<Goal>>{std::nullopt, std::nullopt}));
  });
  // Selections and goals are paired index by index: the shorter list decides.
  on_both_forms("abc", [](const ContentSnapshot& snap) {
    Selections sels = set_of({C(P(0, 0)), C(P(0, 2))});
    // With one goal for two selections a single pair is left, so the caret at column 2 is dropped
    // and just one "x" goes in.
    sels.goals = {Goal::x(5)};
    EXPECT_EQ(apply(snap, sels, cmd::Insert{"x"}, AllRows()).selections.items, std::vector{C(P(0, 1))});
  });
  // A primary index past the list is cut to the last selection.
  on_both_forms("abc", [](const ContentSnapshot& snap) {
    Selections sels = set_of({C(P(0, 0)), C(P(0, 2))});
    sels.primary = 9;
    // Inserts at columns 0 and 2 leave two separate carets, so the last valid index is 1.
    EXPECT_EQ(apply(snap, sels, cmd::Insert{"x"}, AllRows()).selections.primary, 1u);
  });
}

// The first caret, inside the two-byte character, goes back to its start at 1:0. The second goes
// to the end of the text at 1:2. After both inserts row 1 holds x, the character and x, with the
// carets at 1 and at 1 + 2 + 1 = 4.
TEST(EditCommands, PointsOutsideTheTextAreClampedFirst) {
  on_both_forms("ab\n\xC3\xA9", [](const ContentSnapshot& snap) {
    // Mid-character and past the text: the edits never cut a character.
    const Selections sels = set_of({C(P(1, 1)), C(P(9, 9))});
    const EditOutcome out = apply(snap, sels, cmd::Insert{"x"}, AllRows());
    EXPECT_EQ(applied("ab\n\xC3\xA9", out), "ab\nx\xC3\xA9x");
    EXPECT_EQ(out.selections.items, (std::vector{C(P(1, 1)), C(P(1, 4))}));
  });
}

TEST(EditCommands, SelectedText) {
  on_both_forms("abc\r\ndef", [](const ContentSnapshot& snap) {
    // No value rather than an empty string, so a caller can tell that nothing is selected.
    EXPECT_EQ(selected_text(snap, set_of({C(P(0, 1))})), std::nullopt);
    // The caret between the two selections adds neither text nor a separator. The parts are joined
    // with "\n" although the text breaks its lines with CRLF, and the reversed selection yields
    // its text in reading order.
    EXPECT_EQ(selected_text(snap, set_of({S(P(0, 0), P(0, 2)), C(P(0, 3)), S(P(1, 1), P(1, 0))})), "ab\nd");
    // Overlapping selections are merged before their text is taken.
    EXPECT_EQ(selected_text(snap, set_of({S(P(0, 0), P(0, 2)), S(P(0, 1), P(1, 1))})), "abc\r\nd");
  });
  // Uses the bytes form alone, with a byte that is not valid UTF-8 in the text. The copied text
  // has U+FFFD in its place.
  EXPECT_EQ(selected_text(testing::bytes_snapshot("a\xFF" "b"), set_of({S(P(0, 0), P(0, 3))})), "a\xEF\xBF\xBD" "b");
}

TEST(EditCommands, WithLineBreaks) {
  const std::string_view plain = "abc\rd";
  const core::CowBytes same = with_line_breaks(plain, "\r\n");
  // Without a "\n" there is nothing to replace, so the result is a view of the caller's bytes and
  // depends on them staying alive. The lone CR does not count as a break.
  EXPECT_FALSE(same.is_owned());
  EXPECT_EQ(same.view().data(), plain.data());  // the input itself, borrowed
  // Existing CRLFs are replaced whole, so converting to CRLF does not double their CR: "a\r\nb\nc"
  // becomes "a\r\nb\r\nc". In "a\r\r\nb" the LF takes the second CR with it and the first remains
  // as content.
  const struct {
    std::string_view text, line_break, want;
  } cases[] = {
      {"a\r\nb\nc", "\n", "a\nb\nc"},
      {"a\r\nb\nc", "\r\n", "a\r\nb\r\nc"},
      {"\n\r\n", "\r\n", "\r\n\r\n"},
      {"a\r\r\nb", "\n", "a\r\nb"},  // only one CR goes with the LF
      {"x\n", "\r\n", "x\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_line_breaks(c.text, c.line_break).view(), c.want) << c.text;
}

// The measure follows the ranges a command rewrites, which can be wider than the selections: a
// caret selects no bytes, yet its whole word is converted.
TEST(EditCommands, RewriteBytesMeasureWhatTheCommandRewrites) {
  on_both_forms("abc def\nx\ny\nz\n", [](const ContentSnapshot& snap) {
    const cmd::ChangeCase upper{false};
    // A caret counts its word; two carets in one word count it once.
    EXPECT_EQ(rewrite_bytes(snap, set_of({C(P(0, 1)), C(P(0, 2))}), upper), 3u);
    // The selection covers the eight bytes of row 0 with its break and the "x" of row 1, nine in
    // all. The caret on row 2 adds the one-byte word "y".
    EXPECT_EQ(rewrite_bytes(snap, set_of({S(P(0, 0), P(1, 1)), C(P(2, 0))}), upper), 10u);
    // A sort without a selection over rows rewrites the whole text.
    const cmd::SortLines sort{false, kPlainKeys};
    // A caret marks no rows to sort, so the sort covers the whole text and the measure is its full
    // length.
    EXPECT_EQ(rewrite_bytes(snap, set_of({C(P(0, 1))}), sort), snap.len_bytes());
    // The sort takes whole rows with their breaks: "x\ny\n" is four bytes, although the selection
    // itself covers three.
    EXPECT_EQ(rewrite_bytes(snap, set_of({S(P(1, 0), P(2, 1))}), sort), 4u);
    // An insert over many rows still gives 0, since it is neither a case change nor a sort.
    EXPECT_EQ(rewrite_bytes(snap, set_of({S(P(0, 0), P(3, 0))}), cmd::Insert{"x"}), 0u);
  });
}

// A screen where line 0 wraps, three fillers stand above line 2, lines 3 to
// 4 are folded and a tail row closes the text.
TEST(EditCommands, MovesThroughScreenRows) {
  const std::string text = "0123456789abcdefghij\nshort\nthird line\nfourth\nfifth\nsixth line\n";
  on_both_forms(text, [](const ContentSnapshot& snap) {
    const MonoRows screen(snap, {.width = 10, .fillers_before = {{2, 3}}, .folds = {{3, 5}}, .tail = true});
    const MonoCaretRows rows(screen);
    struct Case {
      const char* what;
      Selection sel;
      std::optional<Goal> goal;
      Motion motion;
      bool extend;
      // Both the selection and the goal are compared, because a goal wrongly kept or lost would
      // show only in a later move.
      MovedSelection want;
    };
    // A column is 10 px wide and goals are in 1/64 px, so column 3 gives 30 * 64 and one row down
    // lands on 10 + 3 = 13 of the same line. A row may be too short for the goal: from 2:7 the
    // caret stops at 3:6, the end of "fourth", while the goal stays 70 * 64. Other motions land as
    // well: left from 5:0 reaches 4:5, inside the fold, and is moved to 3:5, keeping the column
    // but giving up any goal.
    const Case cases[] = {
        {"a wrap boundary belongs to the later row", C(P(0, 10)), std::nullopt, motion::Rows{1}, false,
         {C(P(1, 0)), Goal::x(0)}},
        {"down within a wrapped line", C(P(0, 3)), std::nullopt, motion::Rows{1}, false, {C(P(0, 13)), Goal::x(30 * 64)}},
        {"up from the first row: 0:0, the goal kept", C(P(0, 4)), Goal::x(77), motion::Rows{-1}, false,
         {C(P(0, 0)), Goal::x(77)}},
        {"down from the last row: the end", C(P(6, 0)), std::nullopt, motion::Rows{1}, true,
         {C(P(6, 0)), Goal::x(0)}},
        {"three fillers are passed", C(P(1, 4)), std::nullopt, motion::Rows{1}, false, {C(P(2, 4)), Goal::x(40 * 64)}},
        {"onto the fold row: its first line", C(P(2, 7)), std::nullopt, motion::Rows{1}, false,
         {C(P(3, 6)), Goal::x(70 * 64)}},
        {"a chars goal is not an x goal", C(P(1, 2)), Goal::chars(9), motion::Rows{-1}, false,
         {C(P(0, 12)), Goal::x(20 * 64)}},
        {"extend keeps the anchor", S(P(1, 0), P(1, 2)), std::nullopt, motion::Rows{1}, true,
         {S(P(1, 0), P(2, 2)), Goal::x(20 * 64)}},
        // The source's own landing applies to every motion.
        {"right off a fold's first line goes past the fold", C(P(3, 6)), std::nullopt, motion::Right{}, false,
         {C(P(5, 0)), std::nullopt}},
        {"left into a fold from below stops on its first line", C(P(5, 0)), std::nullopt, motion::Left{}, false,
         {C(P(3, 5)), std::nullopt}},
        {"a collapse lands too", S(P(4, 2), P(2, 1)), std::nullopt, motion::Right{}, false,
         {C(P(3, 2)), std::nullopt}},
        {"line end", C(P(5, 1)), Goal::x(5), motion::LineEnd{}, false, {C(P(5, 10)), std::nullopt}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(moved(snap, c.sel, c.goal, c.motion, c.extend, rows), c.want);
    }

    // The goal is kept through a chain of moves: down from column 8 through
    // a short row and on to a longer one.
    Selections sels = set_of({C(P(1, 5))});
    // The goal lies at column 8, past the five characters of "short", as if the caret had come
    // from a longer row.
    sels.goals = {Goal::x(80 * 64)};
    for (Point want : {P(2, 8), P(3, 6), P(5, 8)}) {
      // The whole result is fed into the next move, goals included. From 2:8 the caret is held at
      // 3:6 by the shorter line, then passes the fold and is back in column 8 on row 5. Had the
      // goal been taken anew from 3:6, it would end up in column 6.
      sels = apply(snap, sels, cmd::Move{false, motion::Rows{1}}, rows).selections;
      EXPECT_EQ(sels.items, std::vector{C(want)});
      EXPECT_EQ(sels.goals, std::vector<std::optional<Goal>>{Goal::x(80 * 64)});
    }
  });
}

}  // namespace
}  // namespace quibra::view::text_cursor::command
