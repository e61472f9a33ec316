#include "view/text_cursor/carets.h"

#include <gtest/gtest.h>

#include <string>

#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::carets {
namespace {

using selections::Goal;
using selections::GoalPair;
using selections::Selection;
using testing::on_both_forms;

Point P(uint32_t row, uint32_t column) { return {row, column}; }
Selection S(Point anchor, Point head) { return {anchor, head}; }
Selection C(Point at) { return Selection::caret_at(at); }
Selections set(std::vector<Selection> items, size_t primary) {
  std::vector<GoalPair> list;
  for (const auto& s : items) list.emplace_back(s, std::nullopt);
  return Selections::with_goals(std::move(list), primary);
}

TEST(Carets, ColumnForCount) {
  on_both_forms("a\xC3\xA9z\n\nxyz", [](const ContentSnapshot& s) {
    EXPECT_EQ(column_for_count(s, 0, 0), 0u);
    EXPECT_EQ(column_for_count(s, 0, 2), 3u);   // after the two-byte character
    EXPECT_EQ(column_for_count(s, 0, 9), 4u);   // short row: its length
    EXPECT_EQ(column_for_count(s, 1, 3), 0u);
    EXPECT_EQ(column_for_count(s, 7, 3), 0u);   // no line
  });
  EXPECT_EQ(count_before("\xC3\xA9" "1", 3), 2u);
  EXPECT_EQ(count_before("ab", 9), 2u);
}

TEST(Carets, AddCarets) {
  on_both_forms("abcdefg\nab\nabcdefg", [](const ContentSnapshot& s) {
    Selections first = add_carets(s, Selections::caret(P(0, 5)), true);
    EXPECT_EQ(first.items, (std::vector<Selection>{C(P(0, 5)), C(P(1, 2))}));
    EXPECT_EQ(first.goals, (std::vector<std::optional<Goal>>{Goal::chars(5), Goal::chars(5)}));
    EXPECT_EQ(first.primary, 1u);
    // The goal carries the column over the short row.
    Selections second = add_carets(s, first, true);
    EXPECT_EQ(second.items, (std::vector<Selection>{C(P(0, 5)), C(P(1, 2)), C(P(2, 5))}));
    EXPECT_EQ(second.primary, 2u);
    // Going back up merges into the carets already there; equal goals stay.
    Selections up = add_carets(s, second, false);
    EXPECT_EQ(up.items, second.items);
    EXPECT_EQ(up.goals, (std::vector<std::optional<Goal>>(3, Goal::chars(5))));
    // An X goal is not a character count: the head's own count is used.
    Selections with_x = Selections::with_goals({{C(P(0, 3)), Goal::x(6400)}}, 0);
    EXPECT_EQ(add_carets(s, with_x, true).items, (std::vector<Selection>{C(P(0, 3)), C(P(1, 2))}));
    // Above row 0 nothing is added, and the caret keeps its primary.
    Selections top = add_carets(s, Selections::caret(P(0, 2)), false);
    EXPECT_EQ(top.items, std::vector<Selection>{C(P(0, 2))});
    EXPECT_EQ(top.goals[0], Goal::chars(2));
    // A selection adds a caret for its head.
    Selections range = add_carets(s, Selections::single(S(P(1, 0), P(1, 2))), false);
    EXPECT_EQ(range.items, (std::vector<Selection>{C(P(0, 2)), S(P(1, 0), P(1, 2))}));
    EXPECT_EQ(range.primary, 0u);
  });
  on_both_forms("a\n", [](const ContentSnapshot& s) {
    EXPECT_EQ(add_carets(s, Selections::caret(P(0, 1)), true).items, std::vector<Selection>{C(P(0, 1))});
    // From the end row upwards there is a line.
    EXPECT_EQ(add_carets(s, Selections::caret(P(1, 0)), false).items,
              (std::vector<Selection>{C(P(0, 0)), C(P(1, 0))}));
  });
  on_both_forms("\xC3\xA9" "1\nxyz", [](const ContentSnapshot& s) {
    Selections below = add_carets(s, Selections::caret(P(0, 3)), true);
    EXPECT_EQ(below.items, (std::vector<Selection>{C(P(0, 3)), C(P(1, 2))}));
    EXPECT_EQ(below.goals[1], Goal::chars(2));
  });
}

TEST(Carets, ToggleCaret) {
  on_both_forms("abcdefghij", [](const ContentSnapshot& s) {
    Selections only = Selections::with_goals({{C(P(0, 3)), Goal::x(7)}}, 0);
    EXPECT_EQ(toggle_caret(s, only, P(0, 3)), only);  // goals included
    Selections two = set({C(P(0, 1)), C(P(0, 4))}, 0);
    Selections removed = toggle_caret(s, two, P(0, 1));
    EXPECT_EQ(removed.items, std::vector<Selection>{C(P(0, 4))});
    EXPECT_EQ(removed.primary, 0u);
    // Removing a caret before the primary keeps the same selection primary.
    Selections three = set({C(P(0, 1)), C(P(0, 4)), C(P(0, 6))}, 2);
    Selections minus_first = toggle_caret(s, three, P(0, 1));
    EXPECT_EQ(minus_first.primary_selection(), C(P(0, 6)));
    // Removing the last one while it is primary: the index is cut.
    Selections minus_last = toggle_caret(s, three, P(0, 6));
    EXPECT_EQ(minus_last.primary_selection(), C(P(0, 4)));
    Selections added = toggle_caret(s, two, P(0, 20));  // clamped to 0:10
    EXPECT_EQ(added.items, (std::vector<Selection>{C(P(0, 1)), C(P(0, 4)), C(P(0, 10))}));
    EXPECT_EQ(added.primary, 2u);
    // Inside a reversed selection: merged, primary, in the caret's forward direction.
    Selections inside = toggle_caret(s, set({S(P(0, 8), P(0, 2)), C(P(0, 9))}, 1), P(0, 5));
    EXPECT_EQ(inside.items, (std::vector<Selection>{S(P(0, 2), P(0, 8)), C(P(0, 9))}));
    EXPECT_EQ(inside.primary, 0u);
  });
}

TEST(Carets, Needle) {
  struct Case {
    std::string text;
    Selection sel;
    std::optional<Needle> want;
  };
  const Case cases[] = {
      {"a foo b", S(P(0, 2), P(0, 5)), Needle{"foo", true}},
      {"a foo b", S(P(0, 5), P(0, 2)), Needle{"foo", true}},  // reversed
      {"afoo b", S(P(0, 1), P(0, 4)), Needle{"foo", false}},
      {"a foo b", S(P(0, 4), P(0, 7)), Needle{"o b", false}},
      {"foo", S(P(0, 0), P(0, 3)), Needle{"foo", true}},      // line edges count as non-word
      {"a foo b", C(P(0, 3)), std::nullopt},
      {"foo\nbar", S(P(0, 1), P(1, 1)), std::nullopt},
  };
  for (const auto& c : cases) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) {
      EXPECT_EQ(needle(s, Selections::single(c.sel)), c.want) << c.sel;
    });
  }
}

TEST(Carets, MatchesOn) {
  struct Case {
    std::string line;
    std::string needle;
    bool whole;
    std::vector<ColumnRange> want;
  };
  const Case cases[] = {
      {"aaaa", "aa", false, {{0, 2}, {2, 4}}},
      {"aaa", "aa", false, {{0, 2}}},
      {"foo foobar foo", "foo", true, {{0, 3}, {11, 14}}},
      {"foo foobar foo", "foo", false, {{0, 3}, {4, 7}, {11, 14}}},
      // A rejected match goes on one byte later, so a later whole word is found.
      {"xaaa aa", "aa", true, {{5, 7}}},
      {"caf\xC3\xA9 caf", "caf", true, {{6, 9}}},  // a non-ASCII byte is a word byte
      {"Foo foo", "foo", false, {{4, 7}}},          // case-sensitive
      {"foo\r", "foo", true, {{0, 3}}},              // the break is not content
      {"", "x", false, {}},
  };
  for (const auto& c : cases) {
    on_both_forms(c.line + "\nnext", [&](const ContentSnapshot& s) {
      EXPECT_EQ(matches_on(s, 0, c.needle, c.whole), c.want) << c.line << " / " << c.needle;
      EXPECT_TRUE(matches_on(s, 5, c.needle, c.whole).empty());
    });
  }
}

TEST(Carets, AddNextOccurrence) {
  // Carets are first expanded to their words; nothing is searched.
  on_both_forms("foo bar\n\nfoo", [](const ContentSnapshot& s) {
    auto words = add_next_occurrence(s, set({C(P(0, 1)), S(P(2, 0), P(2, 2))}, 0));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->items, (std::vector<Selection>{S(P(0, 0), P(0, 3)), S(P(2, 0), P(2, 2))}));
    EXPECT_FALSE(add_next_occurrence(s, Selections::caret(P(1, 0))));  // an empty line: no change
  });
  const std::string rows = "x\nx\nfoo\nx\nx\nfoo foo\nx";
  on_both_forms(rows, [](const ContentSnapshot& s) {
    // From the second 'foo' on row 5 the search wraps to row 2.
    Selections on_five = set({S(P(5, 4), P(5, 7))}, 0);
    auto next = add_next_occurrence(s, on_five);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->items, (std::vector<Selection>{S(P(2, 0), P(2, 3)), S(P(5, 4), P(5, 7))}));
    EXPECT_EQ(next->primary, 0u);
    // From the first one, the one after it on the same row comes first.
    auto same_row = add_next_occurrence(s, set({S(P(5, 0), P(5, 3))}, 0));
    ASSERT_TRUE(same_row);
    EXPECT_EQ(same_row->primary_selection(), S(P(5, 4), P(5, 7)));
    // With row 2 taken, the wrap reaches row 5 again: its earlier match is taken.
    auto last = add_next_occurrence(s, set({S(P(2, 0), P(2, 3)), S(P(5, 4), P(5, 7))}, 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->items.size(), 3u);
    EXPECT_EQ(last->primary_selection(), S(P(5, 0), P(5, 3)));
    // Every occurrence taken: none.
    EXPECT_FALSE(add_next_occurrence(s, set({S(P(2, 0), P(2, 3)), S(P(5, 0), P(5, 3)), S(P(5, 4), P(5, 7))}, 2)));
  });
  on_both_forms("x\nx\nbar\nx\nx\nfoo\nx", [](const ContentSnapshot& s) {
    EXPECT_FALSE(add_next_occurrence(s, set({S(P(5, 0), P(5, 3))}, 0)));  // only on row 5
  });
  on_both_forms("ab\ncd", [](const ContentSnapshot& s) {
    EXPECT_FALSE(add_next_occurrence(s, set({S(P(0, 1), P(1, 1))}, 0)));  // spans rows: no needle
  });
}

TEST(Carets, SelectAllOccurrences) {
  on_both_forms("bar barn bar", [](const ContentSnapshot& s) {
    auto all = select_all_occurrences(s, Selections::caret(P(0, 10)));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->selections.items, (std::vector<Selection>{S(P(0, 0), P(0, 3)), S(P(0, 9), P(0, 12))}));
    EXPECT_EQ(all->selections.primary, 1u);
    EXPECT_FALSE(all->stopped_early);
    // A needle that is not a whole word matches inside words too.
    auto ar = select_all_occurrences(s, Selections::single(S(P(0, 1), P(0, 3))));
    ASSERT_TRUE(ar);
    EXPECT_EQ(ar->selections.items.size(), 3u);
    EXPECT_EQ(ar->selections.primary, 0u);
  });
  on_both_forms("a . b\n", [](const ContentSnapshot& s) {
    EXPECT_FALSE(select_all_occurrences(s, Selections::caret(P(1, 0))));  // the end row: no word
    auto dot = select_all_occurrences(s, Selections::caret(P(0, 2)));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->selections.items, std::vector<Selection>{S(P(0, 2), P(0, 3))});
  });
  on_both_forms("", [](const ContentSnapshot& s) {
    EXPECT_FALSE(select_all_occurrences(s, Selections()));
  });
}

std::string repeated_rows(size_t rows, std::string_view row) {
  std::string text;
  text.reserve(rows * (row.size() + 1));
  for (size_t i = 0; i < rows; ++i) text.append(row).push_back('\n');
  return text;
}

TEST(Carets, SelectAllOccurrencesLimits) {
  struct Case {
    const char* what;
    std::string_view first;
    size_t more_rows;
    std::string_view row;
    size_t want;
    bool stopped;
  };
  const Case cases[] = {
      {"2,500 matches", "ab ab", 1249, "ab ab", 2000, true},
      {"exactly 2,000 matches", "ab ab", 999, "ab ab", 2000, false},
      {"2,001 matches", "ab", 2000, "ab", 2000, true},
      {"200,000 lines", "ab", 199'999, "x", 1, false},
      {"200,001 lines", "ab", 200'000, "x", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::string(c.first) + "\n" + repeated_rows(c.more_rows, c.row);
    auto check = [&](const ContentSnapshot& s) {
      auto all = select_all_occurrences(s, Selections::caret(P(0, 0)));
      ASSERT_TRUE(all);
      EXPECT_EQ(all->selections.items.size(), c.want);
      EXPECT_EQ(all->stopped_early, c.stopped);
      EXPECT_EQ(all->selections.primary, 0u);
    };
    check(testing::bytes_snapshot(text));
    check(testing::rope_snapshot(text, 4096));
  }
}

}  // namespace
}  // namespace quibra::view::text_cursor::carets
