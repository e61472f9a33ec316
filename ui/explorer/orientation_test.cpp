// The orientation card of an empty side: its cards in a row or stacked by
// the window's width, its actions, and the history panel behind it.
#include <gmock/gmock.h>

#include "app/history.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/orientation.h"
#include "ui/settings_view/state.h"

namespace quibra::ui::testing {
namespace {

// With the margins taken off, 1136 leaves 1120, half of which is exactly 560, so the limit itself
// counts as a row and 1135 (559.5) does not. At 1.5 each half needs 840, which moves the limit to
// 2 * 840 + 16 = 1696. The margins do not scale.
TEST(OrientationCards, StandInARowOnceHalfTheWindowHas560ScaledPixels) {
  struct Case {
    float width, scale;
    bool row;
  } cases[] = {{1135, 1, false}, {1136, 1, true}, {1695, 1.5f, false}, {1696, 1.5f, true}, {400, 0.5f, false}};
  for (const Case& c : cases)
    EXPECT_EQ(orientation::cards_in_row(c.width, c.scale), c.row) << c.width << " at " << c.scale;
}

class OrientationTest : public ExplorerShellTest {
 protected:
  // Waits on both sides, since an action on one can start a probe for the other. Callers assert
  // the result, so a root that stays pending fails there and not at a later read of a panel that
  // is not mounted.
  bool settled() {
    return run_until([&] { return !ex().pending_roots[0] && !ex().pending_roots[1]; });
  }
  // Entries are keyed by the URI of the whole pair, so left and right are not interchangeable. The
  // result can be null and is asserted before its fields are read.
  const app::history::SessionHistoryEntry* in_history(std::optional<fs::path> left, std::optional<fs::path> right) {
    return shell->get().history->entry(app::QuibraURI{app::QuibraURI::Explore{left, right}}.to_uri_string());
  }
  // An empty result is how these tests tell that an element is not shown. It reflects the last
  // frame, so a frame has to run between a change and the check.
  std::optional<toolkit::Bounds> bounds(const std::string& id) { return r().window().element_bounds(id); }
  void resize(float width, float height = 800) {
    platform_window(r()).simulate_resize({width, height}, 1);
    frame(r());
  }
};

TEST_F(OrientationTest, TheCardsStackInANarrowWindowAndStandInARowOnePixelWider) {
  open_explorer(folder("a"));
  const float s = r().effective_zoom();
  // Taken from the effective zoom so that the test holds at whatever zoom the fixture runs. At a
  // zoom of 1 the two widths tried are 1135 and 1136.
  const float threshold = 2 * 560 * s + 16;
  resize(threshold - 1);
  auto settings = bounds("explorer-orientation-card[4096]"), open_right = bounds("explorer-orientation-card[4098]");
  ASSERT_TRUE(settings && open_right);
  EXPECT_GT(open_right->top(), settings->bottom()) << "stacked";
  resize(threshold);
  settings = bounds("explorer-orientation-card[4096]"), open_right = bounds("explorer-orientation-card[4098]");
  ASSERT_TRUE(settings && open_right);
  EXPECT_GT(open_right->left(), settings->right()) << "side by side";
  // Lying further right would also be true of a card placed diagonally below, so the vertical
  // extents must overlap as well.
  EXPECT_LT(open_right->top(), settings->bottom());
}

TEST_F(OrientationTest, OpenTheRightPanelBesideThePickerTurnsTheRightSideIntoAPicker) {
  open_explorer(std::nullopt);
  ASSERT_EQ(ex().empty_mode[1], EmptyPanelMode::Orientation);
  // The left side has no root here, so there is no folder to open on the right. The side only
  // changes its mode, and the pending roots checked below show that no probe was started.
  r().explorer_orientation_open_right(tab);
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::Picker);
  EXPECT_FALSE(ex().pending_roots[0]);
  EXPECT_FALSE(ex().pending_roots[1]);
}

TEST_F(OrientationTest, OpenTheRightPanelOpensTheLeftFolderAtItsPlaceAndRecordsTheTabOnce) {
  const fs::path a = folder("a");
  // Made before the explorer opens, so that the listing awaited below already contains sub.
  folder("a/sub/inner");
  open_explorer(a);
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  // Expanding a folder makes the left place differ from that of a freshly opened panel. Without it
  // the comparison of expanded folders at the end would hold even if only the root had been
  // carried over.
  r().explorer_toggle(tab, 0, folder_named(0, "sub").index());
  const auto place = model(0).capture_place();
  ASSERT_THAT(place.expanded, ::testing::Contains("sub"));
  // The button itself, as the user meets it, in a window that shows it.
  resize(1400, 1000);
  click(r(), "explorer-orientation-card[4098]");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(ex().panels[1]);
  EXPECT_EQ(ex().panels[1]->place, a);
  // A mounted root does not yet mean listed rows or restored folders, so this waits a second time,
  // for the listing and for the same expanded set as on the left.
  EXPECT_TRUE(run_until([&] { return listed(tab, 1) && model(1).capture_place().expanded == place.expanded; }))
      << "the left panel's place";
  const auto* recorded = in_history(a, a);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->opens, 1u);
}

TEST_F(OrientationTest, HistoryThenBackReturnsToTheCardsOnThatSideOnly) {
  open_explorer(folder("a"));
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  resize(1400, 1000);
  click(r(), "explorer-orientation-history[1]");
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::History);
  // The mode changes with the click, but the elements appear only once the next frame is built.
  frame(r());
  EXPECT_TRUE(bounds("explorer-history[1]"));
  EXPECT_TRUE(bounds("session-history")) << "the history list inside";
  EXPECT_TRUE(bounds("explorer-tree[0]")) << "the left panel stays";
  click(r(), "explorer-history-back[1]");
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::Orientation);
  EXPECT_TRUE(ex().panels[0]);
  frame(r());
  EXPECT_TRUE(bounds("explorer-orientation[1]"));
  EXPECT_FALSE(bounds("explorer-history[1]"));
}

TEST_F(OrientationTest, SettingsFileManagerOpensTheSettingsTabOnItsFirstPage) {
  open_explorer(folder("a"));
  const app::TabId explorer = tab;
  // The settings tab is opened beforehand on another page. The same id at the end then proves that
  // the tab was reused, and the page General proves that the click changed it.
  const app::TabId settings = r().open_settings_tab(SettingsPage{SettingsPage::Appearance});
  // Opening the settings may leave their tab in front. The explorer has to be the active tab for
  // its card to be clickable and for the final check of the active tab to mean something.
  r().state.activate_tab(explorer);
  frame(r());
  click(r(), "explorer-orientation-card[4096]");
  EXPECT_EQ(r().state.tabs().active_tab().id, settings) << "the open settings tab, not a second one";
  EXPECT_EQ(r().settings_tabs.at(settings).page, SettingsPage{SettingsPage::General});
}

TEST_F(OrientationTest, TheMoreButtonOpensTheLocationSyntaxPopover) {
  open_explorer(folder("a"));
  frame(r());
  click(r(), "explorer-orientation-more[1]");
  frame(r());
  EXPECT_TRUE(bounds("explorer-orientation-more[8193]"));
  EXPECT_TRUE(painted(r(), "the archive as a folder"));
  EXPECT_TRUE(bounds("path-hints-example[0]"));
  // A press outside closes it.
  click(r(), "explorer-panel[0]");
  frame(r());
  EXPECT_FALSE(bounds("explorer-orientation-more[8193]"));
}

TEST_F(OrientationTest, TheLocationSyntaxPopoverClosesOnASecondPressOfItsButtonAndOnEscape) {
  open_explorer(folder("a"));
  frame(r());
  // Looks the popover up again on each call, so every use below follows a frame.
  const auto shown = [&] { return bounds("explorer-orientation-more[8193]").has_value(); };
  click(r(), "explorer-orientation-more[1]");
  frame(r());
  ASSERT_TRUE(shown());
  // The button sits low in the window: the panel opens above it.
  const auto button = bounds("explorer-orientation-more[1]"), panel = bounds("explorer-orientation-more[8193]/path-hints");
  ASSERT_TRUE(button && panel);
  EXPECT_LE(panel->bottom(), button->top());
  // The press on the button reaches the layer over it too, which must
  // leave it to the button: closed there first, the click reopened it.
  click(r(), "explorer-orientation-more[1]");
  frame(r());
  EXPECT_FALSE(shown()) << "the second press closes it";
  click(r(), "explorer-orientation-more[1]");
  frame(r());
  ASSERT_TRUE(shown()) << "and a third opens it again";
  // Sent through the platform window as a key press, so the test covers the key's way to the
  // popover and not just the closing itself.
  platform_window(r()).simulate_input(toolkit::KeyDownEvent{*toolkit::Keystroke::parse("escape"), false});
  frame(r());
  EXPECT_FALSE(shown()) << "Escape closes it";
}

}  // namespace
}  // namespace quibra::ui::testing
