// The matching popover: its slider scale as a table and a round trip, the
// words and badges of a value, and the popover over a real comparison in
// a profile folder of its own, whose settings file is read back.
#include <gmock/gmock.h>

#include <cmath>

#include "ui/chrome/tool_button.h"
#include "ui/compare_view/matching_menu.h"
#include "ui/shell/slider_scales.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using app::settings::MatchingItemsDisplaySetting;
using view::fold_map::ElisionMode;

// Values are compared as text so that a failed check prints something readable such as "all" or
// "20".
std::string text_of(Kept k) {
  switch (k.kind) {
    case Kept::Kind::Nothing: return "nothing";
    case Kept::Kind::All: return "all";
    case Kept::Kind::Count: break;
  }
  return std::to_string(k.count);
}

// Probes both sides of each threshold and positions beyond the slider's ends, which clamp: −2
// reads as 0 and 7 as 1.
TEST(MatchingScale, SliderPositionsGiveTheirValues) {
  struct Case {
    bool items;
    double position;
    Kept kept;
  };
  // The exact position of content count 3, about 0.246, worked out here independently of
  // position().
  const double three = 0.94 * std::log(4.0) / std::log(201.0);
  const Case cases[] = {
      {true, 0.03, Kept::nothing()}, {true, 0.049, Kept::nothing()}, {true, 0.05, Kept::of(0)},
      {true, 0.1, Kept::of(0)},      {true, 0.94, Kept::of(50)},     {true, 0.97, Kept::of(50)},
      {true, 0.98, Kept::all()},     {true, -2, Kept::nothing()},    {true, 7, Kept::all()},
      // Content has no "nothing": its left end is collapsed.
      {false, 0, Kept::of(0)},       {false, -1, Kept::of(0)},       {false, 0.03, Kept::of(0)},
      {false, three, Kept::of(3)},   {false, 0.94, Kept::of(200)},   {false, 0.971, Kept::all()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(matching_menu::value_at(c.items, c.position)), text_of(c.kept))
        << (c.items ? "items " : "content ") << c.position;
}

// Each count up to the scale's top must survive the trip to a position and back. This holds only
// while the counted stretch stays clear of the thresholds: items 0 sits at 0.1, above 0.05, and
// both tops sit at 0.94, below 0.97.
TEST(MatchingScale, EveryValueSitsWhereItReadsBackAndTheMarksWhereTheTableSays) {
  for (bool items : {true, false}) {
    const matching_menu::Scale& s = matching_menu::scale(items);
    for (int n = 0; n <= s.max; ++n) {
      const double p = matching_menu::position(items, Kept::of(uint8_t(n)));
      EXPECT_EQ(text_of(matching_menu::value_at(items, p)), std::to_string(n)) << items << " " << n;
      EXPECT_TRUE(matching_menu::stands_for(items, p, Kept::of(uint8_t(n))));
    }
  }
  EXPECT_DOUBLE_EQ(matching_menu::position(true, Kept::nothing()), 0);
  EXPECT_DOUBLE_EQ(matching_menu::position(true, Kept::of(0)), 0.1);
  EXPECT_DOUBLE_EQ(matching_menu::position(true, Kept::all()), 1);
  EXPECT_DOUBLE_EQ(matching_menu::position(false, Kept::of(0)), 0);
  EXPECT_DOUBLE_EQ(matching_menu::position(false, Kept::of(20)), 0.94 * std::log(21.0) / std::log(201.0));
  // Above the top: shown at the top.
  EXPECT_DOUBLE_EQ(matching_menu::position(false, Kept::of(250)), matching_menu::position(false, Kept::of(200)));
  EXPECT_DOUBLE_EQ(matching_menu::position(true, Kept::of(90)), 0.94);
  // The labels are gathered items first, then content, so the expected list is three item marks
  // followed by four content marks.
  std::vector<std::string> labels;
  for (bool items : {true, false})
    for (Kept k : matching_menu::scale(items).marks) labels.push_back(slider_scales::count_label(k));
  EXPECT_THAT(labels, ::testing::ElementsAre("∅", "0", "All", "0", "3", "20", "All"));
}

// Covers the singular forms, both axes' words, and a count above the content scale's top, which is
// worded and badged as 250 rather than cut to 200.
TEST(MatchingScale, WordsAndBadges) {
  struct Case {
    bool items;
    Kept kept;
    const char* words;
    std::optional<std::string> badge;
  };
  const Case cases[] = {
      {true, Kept::nothing(), "differences only", "∅"}, {false, Kept::of(0), "collapsed", "0"},
      {true, Kept::of(1), "1 entry", "1"},              {false, Kept::of(1), "1 line", "1"},
      {true, Kept::of(2), "2 entries", "2"},            {false, Kept::of(250), "250 lines", "250"},
      {true, Kept::all(), "all shown", std::nullopt},   {false, Kept::all(), "all shown", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matching_menu::describe(c.items, c.kept), c.words);
    EXPECT_EQ(matching_menu::badge(c.kept), c.badge) << c.words;
  }
}

// Opens a real comparison of two folders and drives the popover through the root's own methods.
// The helpers change the slider as a drag would and read settings back from disk.
class MatchingMenus : public testing::CompareTabTest {
 protected:
  void SetUp() override {
    CompareTabTest::SetUp();
    std::string same;
    // Sixty equal lines on each side of one differing line give the pair matching content to fold,
    // while the two equal file pairs give the tree matching items.
    for (int i = 0; i < 60; ++i) same += "same " + std::to_string(i) + "\n";
    write(dir / "a/t.txt", same + "left\n" + same);
    write(dir / "b/t.txt", same + "right\n" + same);
    write(dir / "a/same1.txt", "1\n");
    write(dir / "b/same1.txt", "1\n");
    write(dir / "a/same2.txt", "2\n");
    write(dir / "b/same2.txt", "2\n");
    ASSERT_NO_FATAL_FAILURE(open_compare());
    // The assets are registered before the frame is drawn, so that drawing can find them.
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    frame();
  }
  // The settings as the disk holds them.
  app::settings::EditorSettings stored() {
    EXPECT_TRUE(r().settings.save_now());
    return app::settings_store::SettingsStore::load_with_path(dir / "settings.json").snapshot().editor;
  }
  // The handler is called directly with the new position, then the thumb is set to it and a frame
  // is drawn. The value is therefore already in force when the frame compares it with the thumb. A
  // failed assertion here leaves the helper, not the calling test.
  void drag_to(double p) {
    ASSERT_TRUE(r().matching_menu);
    r().matching_slider_changed(p);
    r().matching_menu->slider.set_value(p);
    frame();
  }
};

TEST_F(MatchingMenus, ContentCountsAreWrittenOnceAndOnlyForAPreview) {
  const uint8_t before = stored().matching_preview_lines;
  // If the stored count were already 7, the drag would write nothing and the revision check below
  // would fail for the wrong reason.
  ASSERT_NE(before, 7);
  r().toggle_matching_menu(false);
  // Taken after the popover opens, so that the difference counts the drag's writes alone.
  const uint64_t revision = r().settings.revision();
  // Every event of a drag across the same count: one write.
  for (double d : {0.0, 0.0004, 0.0008}) drag_to(matching_menu::position(false, Kept::of(7)) + d);
  EXPECT_EQ(r().settings.revision(), revision + 1);
  EXPECT_EQ(stage().fold_mode, ElisionMode::Preview);
  EXPECT_EQ(stage().fold_count, 7);
  EXPECT_EQ(state().view_value_marks[CompareTabState::MatchingDisplay], CompareTabState::kSetHere);
  EXPECT_EQ(stored().matching_preview_lines, 7);
  // Collapsed and all change the tab and write nothing.
  drag_to(0);
  EXPECT_EQ(stage().fold_mode, ElisionMode::Collapse);
  // Anything above 0.97 stands for all, which the tab holds as Show.
  drag_to(0.99);
  EXPECT_EQ(stage().fold_mode, ElisionMode::Show);
  EXPECT_EQ(stored().matching_preview_lines, 7);
}

TEST_F(MatchingMenus, ItemsFollowTheSliderAndEscapeRestoresTheOpeningValue) {
  // Set before opening, so that 4 is both the opening value and the stored context.
  r().set_matching_value(true, Kept::of(4));
  r().toggle_matching_menu(true);
  ASSERT_TRUE(r().matching_menu);
  EXPECT_EQ(r().matching_menu->opened_with, Kept::of(4));
  drag_to(0.03);
  EXPECT_EQ(stage().matching_mode, uint8_t(MatchingItemsDisplaySetting::DifferencesOnly));
  // 0.07 lies past the nothing threshold but before the counted stretch starts at 0.1, so it
  // clamps to a count of 0, held as Collapse.
  drag_to(0.07);
  EXPECT_EQ(stage().matching_mode, uint8_t(MatchingItemsDisplaySetting::Collapse));
  EXPECT_EQ(stored().matching_items_context, 4) << "collapsed writes nothing";
  // Cancelling must bring back the mode and the count together, since the drag had replaced both.
  EXPECT_TRUE(r().cancel_matching_menu());
  EXPECT_FALSE(r().matching_menu);
  EXPECT_EQ(stage().matching_mode, uint8_t(MatchingItemsDisplaySetting::Preview));
  EXPECT_EQ(stage().matching_context, 4);
  EXPECT_FALSE(r().cancel_matching_menu()) << "nothing open";
}

// Switching tabs closes the popover on the next frame without restoring, and a later cancel finds
// nothing open and so cannot write to the new tab.
TEST_F(MatchingMenus, AfterATabSwitchNeitherTabIsTouched) {
  r().set_matching_value(false, Kept::of(3));
  r().toggle_matching_menu(false);
  drag_to(0.99);
  const app::QuibraURI other{app::QuibraURI::Compare{folder("c"), folder("d")}};
  const app::TabId second = r().state.add_tab(other, app::SessionContext::from_uri(other));
  r().state.activate_tab(second);
  // The close happens while the overlay is drawn, so a frame is needed before the check.
  frame();
  EXPECT_FALSE(r().matching_menu) << "the popover belongs to its tab";
  EXPECT_FALSE(r().cancel_matching_menu());
  EXPECT_EQ(stage().fold_mode, ElisionMode::Show) << "the dragged value stays";
}

TEST_F(MatchingMenus, OpeningTheOtherKindReplacesWithoutRestoringAndClosesTheSortMenu) {
  // The sort menu is put in place directly, so that opening the matching popover has something to
  // close.
  r().sort_menu = UiRoot::SortMenu{tab, {10, 10}};
  r().set_matching_value(true, Kept::of(2));
  r().toggle_matching_menu(true);
  EXPECT_FALSE(r().sort_menu);
  drag_to(0.99);
  // Asking for the content axis while items is open replaces the popover without passing through
  // cancel, so the items value set by the drag remains.
  r().toggle_matching_menu(false);
  ASSERT_TRUE(r().matching_menu);
  EXPECT_FALSE(r().matching_menu->items);
  EXPECT_EQ(stage().matching_mode, uint8_t(MatchingItemsDisplaySetting::Show)) << "not restored";
  r().toggle_matching_menu(false);
  EXPECT_FALSE(r().matching_menu) << "the same kind closes";
}

// The stored value must stay 250 even though the thumb can show no more than the top, 200.
TEST_F(MatchingMenus, ACountAboveTheTopSitsAtTheTopAndKeepsItsCount) {
  r().set_matching_value(false, Kept::of(250));
  r().toggle_matching_menu(false);
  frame();
  // The top position of 0.94, taken to the slider's step of 0.001.
  EXPECT_DOUBLE_EQ(r().matching_menu->slider.value(), std::round(940.0) / 1000);
  EXPECT_EQ(stage().fold_count, 250);
  EXPECT_EQ(r().current_value(false), Kept::of(250));
  // The frame leaves it alone: no redraw asked every frame.
  EXPECT_FALSE(platform_window(r()).frame_requested());
}

// Follows one value through its ways of changing: set directly, by a mark, and left alone by the
// backdrop. The badge is read from what is drawn each time.
TEST_F(MatchingMenus, MarksApplyTheirValuesAndTheBadgeFollows) {
  r().set_matching_value(true, Kept::of(5));
  // The button on a window of its own, as the toolbar will place it.
  auto badge = [&] {
    // Each call opens a new window holding just the button, or an empty box if there is none.
    const toolkit::WindowId id = application->open_window({}, [this](toolkit::Window&) {
      std::optional<toolkit::AnyElement> b = r().session_toolbar_matching_button(true);
      return b ? std::move(*b) : toolkit::into_any(toolkit::div());
    });
    platform.run_until_idle();
    std::string shown;
    // All drawn text is joined into one string, so an empty result means that no badge was
    // painted.
    for (const auto& item :
         static_cast<toolkit::TestWindow&>(application->window(id)->platform_window()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) shown += t->line->text;
    return shown;
  };
  EXPECT_EQ(badge(), "5");
  // Stands in for the press that would record the anchor on the toolbar.
  r().matching_button_anchor = {60, 40};
  r().toggle_matching_menu(true);
  frame();
  ASSERT_TRUE(r().matching_menu);
  const auto panel = r().window().element_bounds("matching-menu-panel");
  ASSERT_TRUE(panel);
  EXPECT_GE(panel->origin.y, 40 + 18) << "under its anchor";
  // Index 0 is the first item mark, nothing, whose position is the slider's left end.
  click(r(), "matching-label[0]");
  EXPECT_EQ(r().current_value(true), Kept::nothing());
  EXPECT_DOUBLE_EQ(r().matching_menu->slider.value(), 0);
  EXPECT_TRUE(r().matching_menu) << "a mark keeps the popover open";
  // The backdrop closes it and keeps the value.
  click(r(), "view-box");
  EXPECT_FALSE(r().matching_menu);
  EXPECT_EQ(r().current_value(true), Kept::nothing());
  EXPECT_EQ(badge(), "∅");
  r().set_matching_value(true, Kept::all());
  EXPECT_EQ(badge(), "") << "all shows no badge";
}

}  // namespace
}  // namespace quibra::ui
