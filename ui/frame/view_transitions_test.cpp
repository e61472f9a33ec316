// The view-option rules, row by row.
#include "ui/frame/view_transitions.h"

#include <gtest/gtest.h>

namespace quibra::ui::view_transitions {
namespace {

using MC = MatchingDisplaySetting;
using MI = MatchingItemsDisplaySetting;

// These bytes fit the matching content rule only. The matching items rule puts more context on 3
// and less on 4, so its table spells the bytes out.
constexpr uint8_t kShow = 0, kCollapse = 1, kMore = 2, kLess = 3;

// Each step starts from the result of the one before, and dereferencing the optional relies on
// both bytes giving a value in every mode.
TEST(MatchingContentRule, MoreWalksUpToShowAllAndLessWalksBackToCollapse) {
  MatchingContent at{MC::Collapse, 3};
  // The fourth row repeats the third: more context at Show is a stop, not a wrap back to Collapse.
  // Show keeps the 20 lines it was reached with.
  const MatchingContent up[] = {{MC::Preview, 3}, {MC::Preview, 20}, {MC::Show, 20}, {MC::Show, 20}};
  for (const MatchingContent& want : up) {
    at = *next_matching_content(at, kMore);
    EXPECT_EQ(at, want);
  }
  // The walk starts from the Show with 20 lines that the first loop left, so the two loops cannot
  // be swapped.
  const MatchingContent down[] = {{MC::Preview, 20}, {MC::Preview, 3}, {MC::Collapse, 3}, {MC::Collapse, 3}};
  for (const MatchingContent& want : down) {
    at = *next_matching_content(at, kLess);
    EXPECT_EQ(at, want);
  }
}

// Counts off the two steps, 3 and 20, move to the nearest step in the asked direction: 2 goes up
// to 3, 19 to 20, 21 down to 20 and 4 to 3. Beyond the last step the mode changes and the count
// stays, so 40 with more gives Show with 40. Show with less is the exception: its 5 is replaced by
// 20.
TEST(MatchingContentRule, EachRequestFromEachKindOfCount) {
  struct Case {
    MatchingContent from;
    uint8_t request;
    std::optional<MatchingContent> to;
  };
  const Case cases[] = {
      {{MC::Preview, 7}, kShow, MatchingContent{MC::Show, 7}},
      {{MC::Show, 7}, kCollapse, MatchingContent{MC::Collapse, 7}},
      {{MC::Preview, 0}, kMore, MatchingContent{MC::Preview, 3}},
      {{MC::Preview, 2}, kMore, MatchingContent{MC::Preview, 3}},
      {{MC::Preview, 19}, kMore, MatchingContent{MC::Preview, 20}},
      {{MC::Preview, 40}, kMore, MatchingContent{MC::Show, 40}},
      {{MC::Preview, 40}, kLess, MatchingContent{MC::Preview, 20}},
      {{MC::Preview, 21}, kLess, MatchingContent{MC::Preview, 20}},
      {{MC::Preview, 20}, kLess, MatchingContent{MC::Preview, 3}},
      {{MC::Preview, 4}, kLess, MatchingContent{MC::Preview, 3}},
      {{MC::Preview, 3}, kLess, MatchingContent{MC::Collapse, 3}},
      {{MC::Preview, 1}, kLess, MatchingContent{MC::Collapse, 1}},
      // No context at all folds away like a small one.
      {{MC::Preview, 0}, kLess, MatchingContent{MC::Collapse, 0}},
      {{MC::Show, 5}, kLess, MatchingContent{MC::Preview, 20}},
      {{MC::Show, 5}, 4, std::nullopt},
      {{MC::Show, 5}, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    // A uint8_t streams as a character, so the casts make the trace print readable numbers.
    SCOPED_TRACE(::testing::Message() << int(c.from.mode) << " " << int(c.from.lines) << " request " << int(c.request));
    EXPECT_EQ(next_matching_content(c.from, c.request), c.to);
  }
}

// More climbs from DifferencesOnly through Collapse to Show, and less goes back down without
// stopping at Preview. Context matters when less is asked of a Preview: with it the result is
// Collapse, without it DifferencesOnly.
TEST(MatchingItemsRule, EveryRowOfTheRules) {
  struct Case {
    MatchingItems from;
    uint8_t request;
    std::optional<MI> to;
  };
  const Case cases[] = {
      {{MI::DifferencesOnly, false}, 0, MI::Show},
      {{MI::Show, false}, 1, MI::Collapse},
      {{MI::Show, false}, 2, MI::DifferencesOnly},
      {{MI::DifferencesOnly, false}, 3, MI::Collapse},
      {{MI::Collapse, false}, 3, MI::Show},
      {{MI::Preview, true}, 3, MI::Show},
      {{MI::Show, false}, 3, MI::Show},
      {{MI::Show, false}, 4, MI::Collapse},
      {{MI::Preview, true}, 4, MI::Collapse},
      {{MI::Preview, false}, 4, MI::DifferencesOnly},
      {{MI::Collapse, false}, 4, MI::DifferencesOnly},
      {{MI::DifferencesOnly, false}, 4, MI::DifferencesOnly},
      {{MI::Show, false}, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.from.mode) << " context " << c.from.context << " request "
                                    << int(c.request));
    EXPECT_EQ(next_matching_items(c.from, c.request), c.to);
  }
}

TEST(ColumnsRule, TheCycleVisitsEveryPairAndTheTogglesFlipOneFlag) {
  ViewColumns at{true, true};
  // Four requests from both columns shown lead back to both, so the last row proves that the cycle
  // closes.
  const ViewColumns cycle[] = {{false, true}, {false, false}, {true, false}, {true, true}};
  for (const ViewColumns& want : cycle) {
    at = *next_columns(at, 2);
    EXPECT_EQ(at, want) << "size " << want.size << " modified " << want.modified;
  }
  // Starting from unequal flags shows that each toggle leaves the other column alone.
  EXPECT_EQ(next_columns({true, false}, 0), (ViewColumns{false, false}));
  EXPECT_EQ(next_columns({true, false}, 1), (ViewColumns{true, true}));
  EXPECT_EQ(next_columns({true, false}, 3), std::nullopt);
}

TEST(HighlightRule, CycleToggleAndSet) {
  using H = HighlightMode;
  // Mind the local names: font_style is H::Monochrome and monochrome is H::Off, so the cycle below
  // runs Color, Monochrome, Off, Color.
  const H color = H::Color, font_style = H::Monochrome, monochrome = H::Off;
  H at = color;
  for (const H want : {font_style, monochrome, color}) {
    at = *next_highlight(at, 3);
    EXPECT_EQ(at, want);
  }
  EXPECT_EQ(next_highlight(color, 4), font_style);
  EXPECT_EQ(next_highlight(font_style, 4), color);
  EXPECT_EQ(next_highlight(monochrome, 4), color);
  // The request byte is cast straight to the mode, so renumbering HighlightMode would change what
  // these requests set.
  for (uint8_t set = 0; set < 3; ++set) EXPECT_EQ(next_highlight(monochrome, set), H(set));
  // A value beyond the three cycles back to the first.
  EXPECT_EQ(next_highlight(H(7), 3), color);
  EXPECT_EQ(next_highlight(color, 5), std::nullopt);
}

TEST(ImageModeRule, CycleAndNamedModes) {
  using I = ImageDiffSetting;
  I at = I::Off;
  for (const I want : {I::HeatMap, I::OnionSkin, I::Off}) {
    at = *next_image_mode(at, 0);
    EXPECT_EQ(at, want);
  }
  // Byte 0 is taken by the cycle, so the named modes start at 1 and 4 is the first byte out of
  // range.
  EXPECT_EQ(next_image_mode(I::HeatMap, 1), I::Off);
  EXPECT_EQ(next_image_mode(I::Off, 2), I::HeatMap);
  EXPECT_EQ(next_image_mode(I::Off, 3), I::OnionSkin);
  EXPECT_EQ(next_image_mode(I::Off, 4), std::nullopt);
}

TEST(ConversionOutcome, CountsLines) {
  // Zero gets a sentence of its own and one the singular.
  EXPECT_EQ(conversion_outcome(0), "Nothing to convert: the file is already so");
  EXPECT_EQ(conversion_outcome(1), "Converted 1 line");
  EXPECT_EQ(conversion_outcome(5), "Converted 5 lines");
}

}  // namespace
}  // namespace quibra::ui::view_transitions
