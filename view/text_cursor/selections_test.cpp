/*
 * Tests for selection sets: how lists of selections are put in normal form, how presses and drags
 * build new sets, and how sets follow a changed text. Most tests are tables of literal points run
 * through one operation and compared item by item, and those that need a text run on both snapshot
 * forms. The merging table, one clamping test and the closing random test also pass their results
 * through a shared check of the normal form. The random test then feeds results back in to show
 * that a normal set stays as it is.
 */
#include "view/text_cursor/selections.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::selections {
namespace {

using testing::on_both_forms;

// Points are row first, then column, both counted from 0; a set bar in the names below, such as
// 0:5, means row 0, column 5.
Point P(uint32_t row, uint32_t column) { return {row, column}; }
Selection S(Point anchor, Point head) { return {anchor, head}; }
Selection C(Point at) { return Selection::caret_at(at); }
GoalPair G(Selection s, std::optional<Goal> g = std::nullopt) { return {s, g}; }

// The invariants every normalised set keeps.
void expect_normal(const Selections& s) {
  // The ASSERT macros leave only this helper when they fail, so the caller goes on to its own
  // checks. The first three guard the loop and any later use of `primary` as an index.
  ASSERT_FALSE(s.items.empty());
  ASSERT_EQ(s.goals.size(), s.items.size());
  ASSERT_LT(s.primary, s.items.size());
  for (size_t i = 1; i < s.items.size(); ++i) {
    const Selection& a = s.items[i - 1];
    const Selection& b = s.items[i];
    ASSERT_LE(std::pair(a.start(), a.end()), std::pair(b.start(), b.end())) << s;
    ASSERT_LE(a.end(), b.start()) << "overlap in " << s;
    // Ranges that touch are legal only when both hold text: 0:0-0:4 beside 0:4-0:8 passes, while a
    // caret at 0:4 beside either one should have been merged into it.
    if (a.end() == b.start()) {
      ASSERT_FALSE(a.empty() || b.empty()) << "an empty selection touches a neighbour in " << s;
    }
  }
}

TEST(Selections, DefaultSingleAndAll) {
  Selections d;
  EXPECT_EQ(d.items, std::vector<Selection>{C(P(0, 0))});
  EXPECT_EQ(d.goals.size(), 1u);
  EXPECT_FALSE(d.goals[0]);
  EXPECT_EQ(d.primary, 0u);
  EXPECT_EQ(Selections::caret(P(2, 3)).items, std::vector<Selection>{C(P(2, 3))});
  on_both_forms("ab\ncd\n", [](const ContentSnapshot& s) {
    EXPECT_EQ(Selections::all(s).items, std::vector<Selection>{S(P(0, 0), P(2, 0))});
  });
  // In an empty text the end point is also 0:0, so selecting everything gives a caret and not an
  // empty list.
  on_both_forms("", [](const ContentSnapshot& s) { EXPECT_EQ(Selections::all(s).items[0], C(P(0, 0))); });
  Selection r = S(P(0, 6), P(0, 2));
  EXPECT_TRUE(r.reversed());
  EXPECT_EQ(r.start(), P(0, 2));
  EXPECT_EQ(r.end(), P(0, 6));
  EXPECT_EQ(r.range(), (PointRange{P(0, 2), P(0, 6)}));
}

// Each row gives a list, the primary's index in that list, and the set expected after sorting and
// merging. `want_primary` counts in the result, so it differs from `primary` wherever entries were
// merged or reordered.
TEST(Selections, WithGoalsMerging) {
  struct Case {
    const char* what;
    std::vector<GoalPair> in;
    size_t primary;
    std::vector<Selection> items;
    std::vector<std::optional<Goal>> goals;
    size_t want_primary;
  };
  // Goal values of this kind are in 1/64 px, so 640 stands for 10 px.
  const Goal x640 = Goal::x(640);
  // Merging takes the union of the ranges and one direction. With 0:6 to 0:2 (reversed) and 0:4 to
  // 0:9 (forward) the union is 0:2-0:9: the head lands on 0:9 when the second is primary and on
  // 0:2 when the first is. If the primary is elsewhere, the one that sorts first decides. A goal
  // outlives a merge only when both sides carry the same one.
  const Case cases[] = {
      {"empty list", {}, 3, {C(P(0, 0))}, {std::nullopt}, 0},
      {"equal carets", {G(C(P(0, 5))), G(C(P(0, 5)))}, 0, {C(P(0, 5))}, {std::nullopt}, 0},
      {"two non-empty touching stay apart",
       {G(S(P(0, 0), P(0, 4))), G(S(P(0, 4), P(0, 8)))},
       1,
       {S(P(0, 0), P(0, 4)), S(P(0, 4), P(0, 8))},
       {std::nullopt, std::nullopt},
       1},
      {"a caret touching a selection merges", {G(S(P(0, 0), P(0, 4))), G(C(P(0, 4)))}, 1,
       {S(P(0, 0), P(0, 4))}, {std::nullopt}, 0},
      {"a caret at a selection's start merges", {G(C(P(0, 2))), G(S(P(0, 2), P(0, 4)))}, 0,
       {S(P(0, 2), P(0, 4))}, {std::nullopt}, 0},
      {"the primary's direction wins", {G(S(P(0, 6), P(0, 2))), G(S(P(0, 4), P(0, 9)))}, 1,
       {S(P(0, 2), P(0, 9))}, {std::nullopt}, 0},
      {"kept reversed when it is the primary", {G(S(P(0, 6), P(0, 2))), G(S(P(0, 4), P(0, 9)))}, 0,
       {S(P(0, 9), P(0, 2))}, {std::nullopt}, 0},
      {"neither primary: the kept one's direction",
       {G(S(P(0, 6), P(0, 2))), G(S(P(0, 4), P(0, 9))), G(C(P(3, 0)))},
       2,
       {S(P(0, 9), P(0, 2)), C(P(3, 0))},
       {std::nullopt, std::nullopt},
       1},
      {"equal goals survive", {G(S(P(0, 0), P(0, 4)), x640), G(S(P(0, 2), P(0, 6)), x640)}, 0,
       {S(P(0, 0), P(0, 6))}, {x640}, 0},
      {"different goals are dropped",
       {G(S(P(0, 0), P(0, 4)), x640), G(S(P(0, 2), P(0, 6)), Goal::chars(10))},
       0,
       {S(P(0, 0), P(0, 6))},
       {std::nullopt},
       0},
      {"a goal against none is dropped", {G(C(P(1, 1)), Goal::chars(1)), G(C(P(1, 1)))}, 0, {C(P(1, 1))},
       {std::nullopt}, 0},
      {"a chain merges into one", {G(S(P(0, 0), P(0, 3))), G(S(P(0, 2), P(0, 5))), G(S(P(0, 4), P(1, 0)))}, 2,
       {S(P(0, 0), P(1, 0))}, {std::nullopt}, 0},
      {"a selection inside another", {G(S(P(0, 0), P(2, 0))), G(S(P(1, 0), P(1, 3)))}, 1,
       {S(P(0, 0), P(2, 0))}, {std::nullopt}, 0},
      {"goals stay with their selections across the sort",
       {G(C(P(5, 0)), Goal::chars(5)), G(C(P(1, 0)), x640)},
       0,
       {C(P(1, 0)), C(P(5, 0))},
       {x640, Goal::chars(5)},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Selections got = Selections::with_goals(c.in, c.primary);
    // Runs on each row before the exact comparison, so a wrong expectation in the table that
    // breaks the normal form shows up as well.
    expect_normal(got);
    EXPECT_EQ(got.items, c.items) << got;
    EXPECT_EQ(got.goals, c.goals) << got;
    EXPECT_EQ(got.primary, c.want_primary) << got;
  }
}

// The index is cut before the sort and flags its pair, so the flag travels
// with the selection that was last in the list, wherever it sorts to.
TEST(Selections, PrimaryPastTheEndIsCutBeforeSorting) {
  Selections sorted = Selections::with_goals({G(C(P(0, 1))), G(C(P(0, 3))), G(C(P(0, 5)))}, 7);
  EXPECT_EQ(sorted.primary_selection(), C(P(0, 5)));
  EXPECT_EQ(sorted.primary, 2u);
  // The index 7 is cut to 2, which flags 0:1, and the sort then carries it to index 0. Cutting
  // after the sort would pick 0:5 instead; the sorted list above can't tell the two orders apart.
  Selections unsorted = Selections::with_goals({G(C(P(0, 5))), G(C(P(0, 3))), G(C(P(0, 1)))}, 7);
  EXPECT_EQ(unsorted.items, (std::vector<Selection>{C(P(0, 1)), C(P(0, 3)), C(P(0, 5))}));
  EXPECT_EQ(unsorted.primary_selection(), C(P(0, 1)));
  EXPECT_EQ(unsorted.primary, 0u);
}

// A line taken with its break ends at column 0 of the next row, so row 1 of "a\nb\nc" is 1:0-2:0.
// The last row has no break to include and ends at its own last column.
TEST(Selections, LineAt) {
  struct Case {
    std::string text;
    Point at;
    Selection want;
  };
  const Case cases[] = {
      {"a\nb\nc", P(1, 0), S(P(1, 0), P(2, 0))},
      {"a\nb\nc", P(2, 1), S(P(2, 0), P(2, 1))},   // the last line without a break
      {"a\n", P(1, 0), C(P(1, 0))},                 // the end row
      {"a\n", P(0, 1), S(P(0, 0), P(1, 0))},        // the next row is the end row
      {"", P(0, 0), C(P(0, 0))},
      {"ab\r\ncd", P(0, 1), S(P(0, 0), P(1, 0))},   // the break is included
      {"a\nb\nc", P(9, 9), S(P(2, 0), P(2, 1))},    // the point is clamped first
  };
  for (const auto& c : cases) {
    // The rope form cuts "ab\r\ncd" into "ab\r" and "\ncd", so the two bytes of the break lie in
    // different chunks.
    on_both_forms(c.text, [&](const ContentSnapshot& s) {
      EXPECT_EQ(Selections::line_at(s, c.at).items, std::vector<Selection>{c.want}) << c.at;
    });
  }
}

TEST(Selections, PressesAndDrags) {
  on_both_forms("foo bar baz\nline two\nend", [](const ContentSnapshot& s) {
    // The primary is the caret at 1:3, the second entry. Extending and dragging start from its
    // anchor, not from the selection in row 0.
    Selections start = Selections::with_goals({G(S(P(0, 2), P(0, 5))), G(C(P(1, 3)), Goal::x(64))}, 1);
    // A press places a caret; shift+press extends from the primary's anchor.
    EXPECT_EQ(start.placed(P(2, 1), false).items, std::vector<Selection>{C(P(2, 1))});
    EXPECT_EQ(start.placed(P(0, 1), true).items, std::vector<Selection>{S(P(1, 3), P(0, 1))});
    // A plain drag sweeps over the other selection and drops goals.
    Selections swept = start.dragged_to(P(0, 1));
    // The sweep from 1:3 back to 0:1 covers 0:2-0:5, so both become one selection, reversed
    // because the primary is.
    EXPECT_EQ(swept.items, std::vector<Selection>{S(P(1, 3), P(0, 1))});
    EXPECT_EQ(swept.goals, std::vector<std::optional<Goal>>{std::nullopt});

    Selections word = Selections::word_at(s, P(0, 5));
    EXPECT_EQ(word.items, std::vector<Selection>{S(P(0, 4), P(0, 7))});
    // The origin is the word "bar" at 0:4-0:7, which stays selected whichever way the drag goes.
    // Moving back to 0:1 puts the anchor on 0:7 and the head on the start of "foo"; moving on to
    // 0:9 anchors at 0:4 and takes "baz" up to 0:11.
    SelectionDrag by_word{DragUnit::Word, {P(0, 4), P(0, 7)}};
    // Dragged back to the first word: anchored at the origin's end.
    EXPECT_EQ(word.dragged(s, by_word, P(0, 1)).items, std::vector<Selection>{S(P(0, 7), P(0, 0))});
    // Forward into the third word: the whole of it.
    EXPECT_EQ(word.dragged(s, by_word, P(0, 9)).items, std::vector<Selection>{S(P(0, 4), P(0, 11))});
    // Inside the origin: the origin stays whole.
    EXPECT_EQ(word.dragged(s, by_word, P(0, 5)).items, std::vector<Selection>{S(P(0, 4), P(0, 7))});

    // The origin is row 1 with its break. Dragging down keeps the anchor at 1:0, dragging up flips
    // it to 2:0 so that row 1 stays covered. Row 2 is the last and has no break, so the head stops
    // at 2:3, also for a point far past the text.
    SelectionDrag by_line{DragUnit::Line, {P(1, 0), P(2, 0)}};
    Selections line = Selections::line_at(s, P(1, 2));
    EXPECT_EQ(line.dragged(s, by_line, P(2, 1)).items, std::vector<Selection>{S(P(1, 0), P(2, 3))});
    EXPECT_EQ(line.dragged(s, by_line, P(0, 1)).items, std::vector<Selection>{S(P(2, 0), P(0, 0))});
    EXPECT_EQ(line.dragged(s, by_line, P(9, 9)).items, std::vector<Selection>{S(P(1, 0), P(2, 3))});

    SelectionDrag by_char{DragUnit::Character, {P(0, 1), P(0, 1)}};
    EXPECT_EQ(Selections::caret(P(0, 1)).dragged(s, by_char, P(7, 7)).items,
              std::vector<Selection>{S(P(0, 1), P(2, 3))});  // clamped
  });
}

TEST(Selections, CollapsedAndClamped) {
  // The second selection is reversed, so both heads are at 0:3. The carets left by collapsing
  // coincide and merge, and the primary index drops from 1 to 0.
  Selections two = Selections::with_goals({G(S(P(0, 0), P(0, 3))), G(S(P(0, 5), P(0, 3)))}, 1);
  // They touch at 0:3 only, both non-empty; collapsing makes them coincide.
  ASSERT_EQ(two.items.size(), 2u);
  Selections collapsed = two.collapsed();
  EXPECT_EQ(collapsed.items, std::vector<Selection>{C(P(0, 3))});
  EXPECT_EQ(collapsed.primary, 0u);

  on_both_forms("ab", [](const ContentSnapshot& s) {
    // The caret at 4:2 lies outside "ab" and is moved to the end, 0:2, which costs it its goal.
    // The one at 0:1 does not move and keeps 100.
    Selections before = Selections::with_goals({G(C(P(0, 1)), Goal::x(100)), G(C(P(4, 2)), Goal::x(200))}, 1);
    Selections after = before.clamped(s);
    EXPECT_EQ(after.items, (std::vector<Selection>{C(P(0, 1)), C(P(0, 2))}));
    EXPECT_EQ(after.goals, (std::vector<std::optional<Goal>>{Goal::x(100), std::nullopt}));
    EXPECT_EQ(after.primary, 1u);
    // Clamped onto one point, two carets merge.
    Selections same = Selections::with_goals({G(C(P(0, 2))), G(C(P(3, 5)))}, 0).clamped(s);
    EXPECT_EQ(same.items, std::vector<Selection>{C(P(0, 2))});
  });
  // Fewer goals than selections: only the pairs count.
  Selections short_goals = Selections::with_goals({G(C(P(0, 1))), G(C(P(0, 3)))}, 1);
  // Breaks the one-goal-per-selection rule by hand. The selection at 0:3 has no partner and is
  // dropped, and the primary index 1 must then be cut to 0 for the normal-form check to pass.
  short_goals.goals.pop_back();
  on_both_forms("abcd", [&](const ContentSnapshot& s) {
    Selections c = short_goals.clamped(s);
    EXPECT_EQ(c.items, std::vector<Selection>{C(P(0, 1))});
    expect_normal(c);
  });
}

// Random lists on random texts normalise to the invariants, and
// normalising the result again changes nothing.
TEST(Selections, NormalFormProperty) {
  // The fixed seed gives the same number sequence on each run, so a failing round can be repeated;
  // the trace below prints its number.
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    int rows = static_cast<int>(rng() % 6);
    for (int r = 0; r < rows; ++r) {
      text += std::string(rng() % 8, "ab \xC3\xA9"[rng() % 3]);
      text += "\n";
    }
    // About half the texts end in a row without a break; the others end in a break or are empty.
    if (rng() % 2) text += "tail";
    auto snap = testing::bytes_snapshot(text);
    // Rows up to 7 and columns up to 9 often fall outside the text. Clamping them here is what
    // lets the last check of the round expect `clamped` to change nothing.
    auto pick = [&] { return position::clamp_point(snap, P(rng() % 8, rng() % 10)); };
    std::vector<GoalPair> list;
    int n = static_cast<int>(rng() % 51);
    for (int i = 0; i < n; ++i) {
      Selection sel = rng() % 3 == 0 ? C(pick()) : S(pick(), pick());
      std::optional<Goal> goal;
      // Only three values per kind, so merged selections often carry equal goals as well as
      // different ones.
      if (rng() % 3 == 0) goal = rng() % 2 ? Goal::x(rng() % 3) : Goal::chars(rng() % 3);
      list.emplace_back(sel, goal);
    }
    // Ranges up to 59 while the list holds at most 50, so the index is regularly past the end.
    size_t primary = rng() % 60;
    Selections once = Selections::with_goals(list, primary);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << once);
    expect_normal(once);
    if (!list.empty()) {
      // The primary covers the selection that was flagged.
      const Selection& flagged = list[std::min(primary, list.size() - 1)].first;
      // Merging can only widen a range, so the primary must still contain the flagged selection.
      // The flag is looked up in the unsorted list, with the same cut to the last index.
      EXPECT_LE(once.primary_selection().start(), flagged.start());
      EXPECT_GE(once.primary_selection().end(), flagged.end());
    }
    EXPECT_EQ(Selections::with_goals(once.pairs(), once.primary), once);
    EXPECT_EQ(once.clamped(snap), once);
  }
}

}  // namespace
}  // namespace quibra::view::text_cursor::selections
