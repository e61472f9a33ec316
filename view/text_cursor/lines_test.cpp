/*
 * Checks whole-line commands by comparing the text and selections they produce with expected ones.
 * The table tests pass each command's edits through `applied` on the source text, so a case fails
 * if the edits, their number or the carets are off. Every table case runs inside `on_both_forms`,
 * so the same expectation must hold for each snapshot it hands over. The last test replaces fixed
 * expectations with rules that must hold for random texts and selections, and uses `runs` and
 * `clamp_point` as its yardsticks.
 */
#include "view/text_cursor/lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "view/text_cursor/test_edits.h"
#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::lines {
namespace {

using command::EditOutcome;
using selections::GoalPair;
using selections::Selection;
using testing::applied;
using testing::on_both_forms;

// Rows count from 0 and columns count bytes, not characters: in a row of two "\xC3\xA9" the
// character starts are columns 0 and 2, and the row ends at 4.
Point P(uint32_t row, uint32_t column) { return {row, column}; }
Selection C(Point at) { return Selection::caret_at(at); }
Selection S(Point anchor, Point head) { return {anchor, head}; }

using Op = std::function<EditOutcome(const ContentSnapshot&, const Selections&)>;

// `want_sels` are points of the new text, after carets that meet have merged, so the list can be
// shorter than `sels`. `edits` counts replacements, not changed rows: a run of several rows
// deleted together is one edit, and 0 demands that the command leaves the text alone.
struct Case {
  const char* what;
  std::string text;
  std::vector<Selection> sels;
  std::string want_text;
  std::vector<Selection> want_sels;
  size_t edits;
};

void run_table(const Op& op, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_both_forms(c.text, [&](const ContentSnapshot& snap) {
      const EditOutcome out = op(snap, testing::set_of(c.sels));
      EXPECT_EQ(out.edits.size(), c.edits);
      EXPECT_EQ(applied(c.text, out), c.want_text);
      EXPECT_EQ(out.selections.items, c.want_sels);
      for (const auto& g : out.selections.goals) EXPECT_FALSE(g.has_value());
    });
  }
}

// The selection from (1,1) to (2,0) touches row 1 only, because it ends at column 0 of row 2. Row
// 0 from the caret and row 1 are neighbours and form {0,1}; untouched row 2 keeps row 3 in a run
// of its own.
TEST(LineRuns, RunsBlocksAndSplitLines) {
  on_both_forms("a\nbb\r\nc\nd", [](const ContentSnapshot& s) {
    EXPECT_EQ(runs(s, testing::set_of({C(P(0, 0)), S(P(1, 1), P(2, 0)), C(P(3, 1))})), (std::vector<RowRun>{{0, 1}, {3, 3}}));
    // A caret touching a selection's end merges with it.
    EXPECT_EQ(runs(s, testing::set_of({S(P(0, 0), P(3, 0)), C(P(3, 0))})), (std::vector<RowRun>{{0, 2}}));
    // One column further makes the difference: the selection now ends inside row 2, so row 2
    // counts as touched and links rows 0 to 1 with the caret's row 3.
    EXPECT_EQ(runs(s, testing::set_of({S(P(0, 0), P(2, 1)), C(P(3, 0))})), (std::vector<RowRun>{{0, 3}}));
    EXPECT_EQ(block(s, 1, 2), "bb\r\nc\n");
    EXPECT_EQ(block(s, 3, 3), "d");
    EXPECT_EQ(split_line(s, 1), (SplitLine{"bb", "\r\n"}));
    EXPECT_EQ(split_line(s, 3), (SplitLine{"d", ""}));
  });
  // The lone 0xFF becomes the three bytes of U+FFFD, so a three-byte row yields a five-byte block.
  // The length of a block therefore can't stand in for the length of its source range.
  EXPECT_EQ(block(testing::bytes_snapshot("a\xFF\n"), 0, 0), "a\xEF\xBF\xBD\n");
}

// Carets keep their column on the row that moves up, cut to its length: column 3 of "bbb" becomes
// column 1 of "c". A last line without a break must take the break above along, or "a\nb" would
// leave "a\n" instead of "a". With rows 0, 2 and 3 deleted, the carets of rows 2 and 3 both land
// on the start of "e", now row 1, and three carets become two.
TEST(LineOps, Delete) {
  run_table(delete_lines,
            {
                {"the middle row", "a\nb\nc\n", {C(P(1, 1))}, "a\nc\n", {C(P(1, 1))}, 1},
                {"the column cut on the row that moves up", "a\nbbb\nc\n", {C(P(1, 3))}, "a\nc\n", {C(P(1, 1))}, 1},
                {"the last line without a break takes the break above", "a\nb", {C(P(1, 1))}, "a", {C(P(0, 1))}, 1},
                {"every line of a text without a final break", "a\nb", {S(P(0, 0), P(1, 1))}, "", {C(P(0, 0))}, 1},
                {"the end row", "a\n", {C(P(1, 0))}, "a\n", {C(P(1, 0))}, 0},
                {"two runs, carets merged where they land", "a\nb\nc\nd\ne\n", {C(P(0, 0)), C(P(2, 0)), C(P(3, 0))},
                 "b\ne\n", {C(P(0, 0)), C(P(1, 0))}, 2},
                {"the last line with a final break", "a\nb\n", {C(P(1, 1))}, "a\n", {C(P(1, 0))}, 1},
                {"a caret on the end row after a deleted run", "a\nb\n", {C(P(0, 0)), C(P(2, 0))}, "b\n",
                 {C(P(0, 0)), C(P(1, 0))}, 1},
            });
}

TEST(LineOps, CopyUpAndDown) {
  auto up = [](const ContentSnapshot& s, const Selections& sel) { return copy_lines(s, sel, true); };
  auto down = [](const ContentSnapshot& s, const Selections& sel) { return copy_lines(s, sel, false); };
  // Going down, a caret moves by its own run's height plus the rows copied above it. In the
  // two-run case the caret on row 2 moves one row for the copy of "a" and one for its own, to row
  // 4. Copying a last line without a break has to supply one between the two, and the result still
  // ends without a break.
  run_table(down, {
                      {"one line without a break", "x", {C(P(0, 1))}, "x\nx", {C(P(1, 1))}, 1},
                      {"two runs", "a\nb\nc\n", {C(P(0, 0)), C(P(2, 1))}, "a\na\nb\nc\nc\n", {C(P(1, 0)), C(P(4, 1))}, 2},
                      {"CRLF breaks are copied", "a\r\nb", {C(P(1, 0))}, "a\r\nb\r\nb", {C(P(2, 0))}, 1},
                      {"a selection over two rows", "a\nb\nc", {S(P(0, 1), P(1, 1))}, "a\nb\na\nb\nc",
                       {S(P(2, 1), P(3, 1))}, 1},
                  });
  // Going up, the caret stays on the upper of the two equal blocks, so its own run adds nothing
  // and only copies above count: row 2 becomes row 3. The caret on the end row has no line to copy
  // but still has to follow the text down.
  run_table(up, {
                    {"one line without a break", "x", {C(P(0, 1))}, "x\nx", {C(P(0, 1))}, 1},
                    {"two runs", "a\nb\nc\n", {C(P(0, 0)), C(P(2, 1))}, "a\na\nb\nc\nc\n", {C(P(0, 0)), C(P(3, 1))}, 2},
                    {"a caret on the end row moves by the rows above", "a\n", {C(P(0, 0)), C(P(1, 0))}, "a\na\n",
                     {C(P(0, 0)), C(P(2, 0))}, 1},
                });
}

TEST(LineOps, MoveUpAndDown) {
  auto up = [](const ContentSnapshot& s, const Selections& sel) { return move_lines(s, sel, true); };
  auto down = [](const ContentSnapshot& s, const Selections& sel) { return move_lines(s, sel, false); };
  // Each run is judged by itself: the run at the top stays where it is while "c" still swaps with
  // "b", giving one edit for two runs. In "a\r\nb\nc" only contents trade places, so row 1 keeps
  // "\n" and row 2 stays without a break.
  run_table(up, {
                    {"at the top nothing moves", "a\nb\n", {C(P(0, 1))}, "a\nb\n", {C(P(0, 1))}, 0},
                    {"the last line without a break", "a\nb", {C(P(1, 1))}, "b\na", {C(P(0, 1))}, 1},
                    {"two runs, one at the top", "a\nb\nc\nd\n", {C(P(0, 0)), C(P(2, 0))}, "a\nc\nb\nd\n",
                     {C(P(0, 0)), C(P(1, 0))}, 1},
                    {"breaks stay with their rows", "a\r\nb\nc", {C(P(2, 0))}, "a\r\nc\nb", {C(P(1, 0))}, 1},
                });
  // A run of two rows moves by one rotation, "a, b, c" to "c, a, b", hence a single edit and both
  // selection ends one row lower. In the last case the selection ends at (2,0), below its line;
  // after the move there is no row 3 to hold that end, so it is cut to (2,2), the end of "bb".
  run_table(down, {
                      {"still without a final break", "a\nb", {C(P(0, 0))}, "b\na", {C(P(1, 0))}, 1},
                      {"at the bottom nothing moves", "a\nb\n", {C(P(1, 0))}, "a\nb\n", {C(P(1, 0))}, 0},
                      {"a run of two rows", "a\nb\nc\n", {S(P(0, 0), P(1, 1))}, "c\na\nb\n", {S(P(1, 0), P(2, 1))}, 1},
                      {"a line's selection ending below it, onto the last line without a break", "a\nbb\nc",
                       {S(P(1, 0), P(2, 0))}, "a\nc\nbb", {S(P(2, 0), P(2, 2))}, 1},
                  });
}

// A caret lands on the joint, in front of the space that was put in: (0,3) in "foo bar". A blank
// or empty next row adds no space, as there is nothing to separate yet, and the following join
// adds it; that is why "foo\n\nbar" takes two edits but gains one space. In the last case rows 0
// to 2 become one, so the caret on row 3 loses two breaks above it and ends on row 1.
TEST(LineOps, Join) {
  run_table(join_lines,
            {
                {"the next row's indent becomes one space", "foo\n   bar\n", {C(P(0, 1))}, "foo bar\n", {C(P(0, 3))}, 1},
                {"no space after a tab", "foo\t\nbar", {C(P(0, 0))}, "foo\tbar", {C(P(0, 4))}, 1},
                {"a blank middle row passes the space on", "foo\n\nbar", {S(P(0, 0), P(2, 1))}, "foo bar",
                 {C(P(0, 3))}, 2},
                {"a row of blanks between", "a\n   \nb", {S(P(0, 0), P(2, 1))}, "a b", {C(P(0, 1))}, 2},
                {"no second space", "a \nb", {C(P(0, 0))}, "a b", {C(P(0, 2))}, 1},
                {"the last line is never joined", "a\nb", {C(P(1, 0))}, "a\nb", {C(P(1, 0))}, 0},
                {"an empty row joined with the next", "\nb\n", {C(P(0, 0))}, "b\n", {C(P(0, 0))}, 1},
                {"a blank next row gives no space", "a\n  \nc\n", {C(P(0, 0))}, "a\nc\n", {C(P(0, 1))}, 1},
                {"joins of neighbouring rows, a later caret carried", "a\n  b\nc\nd\n",
                 {C(P(0, 0)), C(P(1, 3)), C(P(3, 1))}, "a b c\nd\n", {C(P(0, 1)), C(P(0, 3)), C(P(1, 1))}, 2},
            });
}

TEST(LineOps, JoinCarriesPointsOfLaterRows) {
  // Rows 0 and 2 joined by two carets; a selection on row 3 moves up two rows.
  on_both_forms("ab\n  cd\nef\n gh\nij\n", [](const ContentSnapshot& s) {
    const EditOutcome out = join_lines(s, testing::set_of({C(P(0, 0)), C(P(2, 0)), S(P(4, 0), P(4, 2))}));
    EXPECT_EQ(applied("ab\n  cd\nef\n gh\nij\n", out), "ab cd\nef gh\nij\n");
    // Row 4 has two removed breaks above it, so its selection ends on row 2 with both columns
    // kept. The second caret is carried up one row by the first join and then set to the joint
    // behind "ef", at (1,2).
    EXPECT_EQ(out.selections.items, (std::vector<Selection>{C(P(0, 2)), C(P(1, 2)), S(P(2, 0), P(2, 2))}));
  });
}

TEST(LineOps, Sort) {
  PlainKeys keys;
  auto asc = [&](const ContentSnapshot& s, const Selections& sel) { return sort_lines(s, sel, false, keys); };
  auto desc = [&](const ContentSnapshot& s, const Selections& sel) { return sort_lines(s, sel, true, keys); };
  // Order goes by bytes, so "A" comes before "a". Carets don't follow their line: they keep row
  // and column, and the column is cut to the new content, as 3 on "bbb" becomes 1 on "a". Text
  // already in order must give no edit at all.
  run_table(asc, {
                     {"a caret sorts the whole text", "b\nA\na\n", {C(P(0, 1))}, "A\na\nb\n", {C(P(0, 1))}, 1},
                     {"already in order", "a\nb\nc\n", {C(P(1, 0))}, "a\nb\nc\n", {C(P(1, 0))}, 0},
                     {"rows 1 to 3 only", "z\nd\nc\nb\na\n", {S(P(1, 0), P(3, 1))}, "z\nb\nc\nd\na\n",
                      {S(P(1, 0), P(3, 1))}, 1},
                     {"breaks stay on their rows", "b\r\na\nc", {C(P(0, 0))}, "a\r\nb\nc", {C(P(0, 0))}, 1},
                     {"one line", "b", {C(P(0, 1))}, "b", {C(P(0, 1))}, 0},
                     {"the column is cut to the new content", "bbb\na\n", {C(P(0, 3))}, "a\nbbb\n", {C(P(0, 1))}, 1},
                     {"the column moves back to a character start", "b\n\xC3\xA9\xC3\xA9\n", {C(P(1, 3))},
                      "b\n\xC3\xA9\xC3\xA9\n", {C(P(1, 3))}, 0},
                     {"a prefix sorts first", "ab\na\n", {C(P(0, 0))}, "a\nab\n", {C(P(0, 0))}, 1},
                 });
  run_table(desc, {
                      {"a caret sorts the whole text", "b\nA\na\n", {C(P(0, 1))}, "b\na\nA\n", {C(P(0, 1))}, 1},
                  });
  // Sorting by keys other than the content: the keys decide, the content
  // breaks ties.
  struct ByLength final : LineKeys {
    // One byte is enough of a key here, since the lines are 1 to 3 bytes long and give "1" to "3".
    std::string key(std::string_view line) const override { return std::string(1, char('0' + line.size())); }
  };
  ByLength by_length;
  on_both_forms("ccc\nb\nzz\na\n", [&](const ContentSnapshot& s) {
    // "b" and "a" share the key "1", so their contents decide and "a" comes first although "b"
    // stands above it in the text.
    EXPECT_EQ(applied("ccc\nb\nzz\na\n", sort_lines(s, testing::set_of({C(P(0, 0))}), false, by_length)), "a\nb\nzz\nccc\n");
  });
}

TEST(LineOps, SortExtent) {
  on_both_forms("a\nbb\nccc\ndddd\n", [](const ContentSnapshot& s) {
    // Rows 1 to 3 count with their breaks: 3 + 4 + 5 = 12 of the 14 bytes.
    EXPECT_EQ(sort_extent(s, testing::set_of({S(P(1, 0), P(3, 1))})), 3u + 4u + 5u);
    // A triple-clicked line spans rows but touches one: the whole text.
    EXPECT_EQ(sort_extent(s, testing::set_of({S(P(1, 0), P(2, 0))})), s.len_bytes());
    EXPECT_EQ(sort_extent(s, testing::set_of({C(P(4, 0))})), s.len_bytes());
  });
  // A single line has nothing to be reordered with, so the extent is 0 and not its 8 bytes.
  on_both_forms("one line", [](const ContentSnapshot& s) { EXPECT_EQ(sort_extent(s, testing::set_of({C(P(0, 0))})), 0u); });
  // 40 MiB: a triple-clicked line is measured as the whole text.
  std::string big;
  while (big.size() < (40u << 20)) big += std::string(63, 'q') + "\n";
  const auto snap = testing::bytes_snapshot(big);
  EXPECT_EQ(sort_extent(snap, testing::set_of({S(P(1, 0), P(2, 0))})), big.size());
  // The selection ends at column 3 of row 7, so that row counts in full: rows 5, 6 and 7 at 64
  // bytes each give 192, far more than the selection would need at its last row.
  EXPECT_EQ(sort_extent(snap, testing::set_of({S(P(5, 0), P(7, 3))})), 3u * 64u);
}

// Random texts and selections: every operation's edits apply back to front,
// the selections it gives are valid points of the new text, and nothing
// outside the touched region changes.
TEST(LineOps, EditsApplyCleanlyProperty) {
  // The fixed seed makes each run draw the same sequence, so a failing round can be repeated.
  // Adding or reordering a draw changes all the cases after it.
  std::mt19937 rng(58);
  PlainKeys keys;
  const std::vector<std::pair<const char*, Op>> ops{
      {"delete", delete_lines},
      {"copy up", [](const ContentSnapshot& s, const Selections& sel) { return copy_lines(s, sel, true); }},
      {"copy down", [](const ContentSnapshot& s, const Selections& sel) { return copy_lines(s, sel, false); }},
      {"move up", [](const ContentSnapshot& s, const Selections& sel) { return move_lines(s, sel, true); }},
      {"move down", [](const ContentSnapshot& s, const Selections& sel) { return move_lines(s, sel, false); }},
      {"join", join_lines},
      {"sort", [&](const ContentSnapshot& s, const Selections& sel) { return sort_lines(s, sel, false, keys); }},
      {"sort descending", [&](const ContentSnapshot& s, const Selections& sel) { return sort_lines(s, sel, true, keys); }},
  };
  // The mix has blanks for the indents that joins remove, and a two-byte character so that random
  // columns can fall inside one. Each piece is valid UTF-8; the size check for sorts and moves
  // relies on that, since replacing invalid bytes could change the length.
  const char* pieces[] = {"a", "b", " ", "\t", "x y", "\xC3\xA9", "Q"};
  for (int round = 0; round < 150; ++round) {
    const bool crlf = rng() % 2;
    std::string text;
    // Between 0 and 6 rows, so the empty text is drawn too.
    const int rows = int(rng() % 7);
    for (int r = 0; r < rows; ++r) {
      for (int k = int(rng() % 4); k > 0; --k) text += pieces[rng() % std::size(pieces)];
      // The last row gets its break only half the time, which covers texts with an end row and
      // texts without one.
      if (r + 1 < rows || rng() % 2) text += crlf ? "\r\n" : "\n";
    }
    on_both_forms(text, [&](const ContentSnapshot& snap) {
      std::vector<GoalPair> list;
      for (int k = 1 + int(rng() % 3); k > 0; --k) {
        // Rows up to 7 and columns up to 5 can lie outside the text; clamping turns them into
        // valid points, often at the ends of lines or of the text.
        Point a = position::clamp_point(snap, P(rng() % 8, rng() % 6));
        Point b = rng() % 2 ? a : position::clamp_point(snap, P(rng() % 8, rng() % 6));
        list.emplace_back(Selection{a, b}, std::nullopt);
      }
      const Selections sels = Selections::with_goals(std::move(list), rng() % 3);
      const auto touched = runs(snap, sels);
      for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        const EditOutcome out = op(snap, sels);
        const std::string after = applied(text, out);
        const auto next = testing::bytes_snapshot(after);
        // `clamp_point` leaves a valid point as it is, so equality proves that the row exists, the
        // column is within the content and the point isn't inside a character.
        for (const Selection& s : out.selections.items) {
          EXPECT_EQ(position::clamp_point(next, s.anchor), s.anchor) << base::escape_controls(after);
          EXPECT_EQ(position::clamp_point(next, s.head), s.head) << base::escape_controls(after);
        }
        // Carets that merge shorten the list, so the primary index has to be checked against the
        // new size.
        EXPECT_LT(out.selections.primary, out.selections.items.size());
        // The checks below read the first and last edit, which an empty list doesn't have.
        if (out.edits.empty()) continue;
        // The bytes before the first edit and after the last are kept.
        const uint64_t head = out.edits.front().range.start;
        const uint64_t tail = text.size() - out.edits.back().range.end;
        EXPECT_EQ(after.substr(0, head), text.substr(0, head));
        EXPECT_EQ(after.substr(after.size() - tail), text.substr(text.size() - tail));
        // Sorting and moving keep the byte count of their runs.
        const std::string_view kind(name);
        if (kind.starts_with("sort") || kind.starts_with("move")) {
          EXPECT_EQ(after.size(), text.size());
        }
        // Every edit lies in a touched run, widened by the row beside it.
        const bool whole = kind.starts_with("sort") &&
                           std::none_of(touched.begin(), touched.end(), [](const RowRun& r) { return r.first < r.second; });
        if (whole) continue;
        const uint32_t lines = snap.line_count();
        for (const auto& e : out.edits) {
          // The extra row on either side is needed because a move trades places with a neighbour,
          // a join eats the next row's indent, and a delete at the end can take the break above.
          // The bounds stop at row 0 and at the last line.
          const bool inside = std::any_of(touched.begin(), touched.end(), [&](const RowRun& r) {
            const uint64_t from = snap.line_range(r.first > 0 ? r.first - 1 : 0).first;
            const uint64_t to = snap.line_range(std::min(r.second + 1, lines - 1)).second;
            return from <= e.range.start && e.range.end <= to;
          });
          EXPECT_TRUE(inside) << e << " in '" << base::escape_controls(text) << "'";
        }
      }
    });
  }
}

}  // namespace
}  // namespace quibra::view::text_cursor::lines
