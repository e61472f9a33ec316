// The toolbar layout as a table: rows, splits, jump places and the order in
// which view options fold, over the groups of a compare tab and small
// hand-made ones.
#include "ui/chrome/toolbar_layout.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>

namespace quibra::ui::toolbar_layout {
namespace {

using Refs = std::vector<SlotRef>;

Slot fixed(uint32_t units = 1) { return {0, 9, units, false}; }
Slot view(uint32_t rank, uint32_t uses = 0) { return {uses, rank, 1, true}; }

// A compare tab: actions (save, profile of 4, refresh, swap, filter, find),
// the difference steps, the layout/sort/matching-items options and the
// text options, 20 units in all. One row is 839 wide.
std::vector<Group> compare_groups() {
  return {
      {fixed(), fixed(4), fixed(), fixed(), fixed(), fixed()},
      {fixed(), fixed()},
      {view(4), view(3), view(5), view(2)},
      {view(8), view(7), view(6), view(1), view(0)},
  };
}
constexpr size_t kMoreGroup = 3;
// The compare tab's "Explore" jump.
constexpr JumpWidths kExplore{true, 6 * 7 + 40 + 16, 16 + 32};

TEST(ToolbarLayout, PlansForWidths) {
  struct Case {
    std::string name;
    std::vector<Group> groups;
    size_t more_group;
    JumpWidths jumps;
    float width;
    ToolbarPlan plan;
  };
  const std::vector<Group> cmp = compare_groups();
  const Refs all_nine{{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
  const Case cases[] = {
      {"a single group never wraps or folds", {{view(0), view(1), fixed(30)}}, 0, {}, 10, {}},
      {"a single group with jumps keeps them as icons", {{view(0), fixed(30)}}, 0, kExplore, 10,
       {.jump_place = JumpPlace::Icons}},
      {"everything fits: labelled jumps", cmp, kMoreGroup, kExplore, 937, {.jump_place = JumpPlace::Labelled}},
      {"slightly narrower: icon jumps on one row", cmp, kMoreGroup, kExplore, 936, {.jump_place = JumpPlace::Icons}},
      {"the icon row exactly", cmp, kMoreGroup, kExplore, 887, {.jump_place = JumpPlace::Icons}},
      {"narrower still: two rows where the wider row is narrowest", cmp, kMoreGroup, kExplore, 886,
       {.split = 1, .jump_place = JumpPlace::Labelled}},
      {"without jumps one row while it fits", cmp, kMoreGroup, {}, 839, {}},
      {"without jumps two rows below", cmp, kMoreGroup, {}, 838, {.split = 1}},
      // [3] [hidden] [2]: both splits cost 154.
      {"a tie goes to the smaller split", {{fixed(3)}, {fixed(0)}, {fixed(2)}}, 2, {}, 200, {.split = 1}},
      {"labelled jumps move to the second row", {{fixed(6)}, {fixed(1)}}, 1, kExplore, 300,
       {.split = 1, .jump_row = 1, .jump_place = JumpPlace::Labelled}},
      // 190 + 98 fits 300, but not with the second row's 16.
      {"the second row's jumps need 16 more", {{fixed(6)}, {fixed(5)}}, 1, kExplore, 300,
       {.split = 1, .jump_row = 1, .jump_place = JumpPlace::Icons}},
      {"everything folded and still too wide: icons in the first row", cmp, kMoreGroup, kExplore, 100,
       {.split = 1, .folded = all_nine, .jump_row = 0, .jump_place = JumpPlace::Icons}},
      {"everything folded without jumps", cmp, kMoreGroup, {}, 100, {.split = 1, .folded = all_nine}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layout(c.groups, c.more_group, {}, c.jumps, c.width), c.plan) << c.name;
}

TEST(ToolbarLayout, ANotANumberRowIsPassedOver) {
  ToolbarMetrics m;
  m.lead = std::numeric_limits<float>::quiet_NaN();
  // The second rows are 165 and 114: the split after two groups wins and fits.
  const std::vector<Group> groups{{fixed()}, {fixed()}, {fixed(3)}};
  EXPECT_EQ(layout(groups, 2, m, {}, 150), (ToolbarPlan{.split = 2}));
}

TEST(ToolbarLayout, TheOverflowButtonCountsInItsGroupsRowOnceAnythingFolds) {
  const std::vector<Group> cmp = compare_groups();
  const Refs text{{3, 4}};
  EXPECT_EQ(split_rows(cmp, {}, kMoreGroup, 1, {}), std::pair(382.f, 444.f));
  EXPECT_EQ(split_rows(cmp, text, kMoreGroup, 1, {}), std::pair(382.f, 444.f - 38 + 36));
  EXPECT_EQ(split_rows(cmp, text, 0, 1, {}), std::pair(382.f + 36, 444.f - 38));
  // A group whose every unit folded no longer counts a divider.
  const std::vector<Group> two{{fixed()}, {view(0)}, {fixed()}};
  EXPECT_EQ(split_rows(two, Refs{{1, 0}}, 1, 1, {}), std::pair(78.f, 36.f + 38));
}

// Whether at every width from wide to none the folded slots are the first
// ones of `order`, and at the end all of them.
::testing::AssertionResult folds_in_order(const std::vector<Group>& groups, size_t more_group, const Refs& order) {
  for (float w = 1200; w >= 0; w -= 1) {
    Refs folded = layout(groups, more_group, {}, kExplore, w).folded;
    Refs first(order.begin(), order.begin() + std::min(folded.size(), order.size()));
    std::ranges::sort(first);
    if (folded != first) return ::testing::AssertionFailure() << "at width " << w;
    if (w == 0 && folded.size() != order.size()) return ::testing::AssertionFailure() << "not all folded";
  }
  return ::testing::AssertionSuccess();
}

TEST(ToolbarLayout, FoldOrderFollowsRecentUseThenRank) {
  struct Case {
    std::string name;
    std::vector<Group> groups;
    Refs order;
  };
  std::vector<Group> used = compare_groups();
  used[3][4].recent_uses = 3;  // Text, three times lately
  used[3][0].recent_uses = 1;  // matching content, once
  std::vector<Group> wrap_before_text = compare_groups();
  wrap_before_text[3][4].recent_uses = 1;
  const Case cases[] = {
      {"no history: Text, line numbers, matching items, list, tree, sort, whitespace, wrap, content",
       compare_groups(),
       {{3, 4}, {3, 3}, {2, 3}, {2, 1}, {2, 0}, {2, 2}, {3, 2}, {3, 1}, {3, 0}}},
      {"a command used three times stays longer than one used once",
       used,
       {{3, 3}, {2, 3}, {2, 1}, {2, 0}, {2, 2}, {3, 2}, {3, 1}, {3, 0}, {3, 4}}},
      {"a never-used soft wrap folds before a Text used once",
       wrap_before_text,
       {{3, 3}, {2, 3}, {2, 1}, {2, 0}, {2, 2}, {3, 2}, {3, 1}, {3, 0}, {3, 4}}},
      {"sort and Text never used: Text first, wherever they stand",
       {{fixed(8)}, {view(5)}, {view(0)}},
       {{2, 0}, {1, 0}}},
      {"equal keys fold in toolbar order",
       {{fixed(8)}, {view(9), fixed()}, {fixed(), view(9)}},
       {{1, 0}, {2, 1}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(folds_in_order(c.groups, c.groups.size() - 1, c.order)) << c.name;
}

}  // namespace
}  // namespace quibra::ui::toolbar_layout
