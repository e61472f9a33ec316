// The Text popover: its zoom slider's scale and note, and the popover over
// a real comparison: rows that run the real commands, a zoom that changes
// every window while the popover keeps its opening size, and the zoom
// block alone on a settings tab.
#include <gmock/gmock.h>

#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/commands/registry.h"
#include "ui/compare_view/text_menu.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using app::settings::HighlightMode;

TEST(TextZoomScale, PositionsAndZoomsBothWays) {
  struct Case {
    float zoom;
    double position;
  };
  // Outside [0.5, 2] a zoom sits at the nearer end.
  const Case cases[] = {{0.5f, 0}, {1, 0.5}, {2, 1}, {3, 1}, {0.25f, 0}};
  // Positions come out of logarithms, hence a small tolerance instead of equality.
  for (const Case& c : cases) EXPECT_NEAR(text_menu::zoom_position(c.zoom), c.position, 1e-12) << c.zoom;
  EXPECT_FLOAT_EQ(text_menu::zoom_at(0.5), 1);
  EXPECT_FLOAT_EQ(text_menu::zoom_at(0), 0.5f);
  EXPECT_FLOAT_EQ(text_menu::zoom_at(1), 2);
  EXPECT_FLOAT_EQ(text_menu::zoom_at(0.25), 0.71f);
  // There and back: 1.5 sits near 0.79, and rounding to a whole percent removes the error of the
  // log and the power.
  EXPECT_FLOAT_EQ(text_menu::zoom_at(text_menu::zoom_position(1.5f)), 1.5f);
}

TEST(TextZoomScale, TheNoteOnlyForARealReadingThatAdapted) {
  struct Case {
    // The braces start with columns and rows and end with the factor; zoom_note does not read the
    // two values between them.
    AdaptiveZoomReading reading;
    float zoom;
    std::optional<std::string> note;
  };
  // In turn: no columns, so no note even with a factor of 1.25; 0.4 % off on either side, too
  // little to mention; 1 % off, enough; fractions of columns and rows rounded; and a zoom of 125 %
  // brought back to 100 % by its factor, which still gets a note.
  const Case cases[] = {
      {{0, 0, 1, 1, 1.25f}, 1, std::nullopt},
      {{80, 40, 1, 1, 1.004f}, 1, std::nullopt},
      {{80, 40, 1, 1, 0.996f}, 1, std::nullopt},
      {{80, 40, 1, 1, 0.99f}, 1, "Shown at 99%: the window fits 80 columns a side, 40 rows"},
      {{80.4f, 39.6f, 1, 1, 1.25f}, 1, "Shown at 125%: the window fits 80 columns a side, 40 rows"},
      {{120, 50, 1, 1, 0.8f}, 1.25f, "Shown at 100%: the window fits 120 columns a side, 50 rows"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_menu::zoom_note(c.reading, c.zoom), c.note) << c.reading.factor;
}

class TextMenus : public testing::CompareTabTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the directory and the window used below come from it. The
    // two files differ in one digit, so the comparison has a difference to show.
    CompareTabTest::SetUp();
    write(dir / "a/t.txt", "int a = 1;\n");
    write(dir / "b/t.txt", "int a = 2;\n");
    ASSERT_NO_FATAL_FAILURE(open_compare());
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    // Notes the id of each command the dispatcher reports, in order, so a test can tell a command
    // that ran without effect from one that did not run.
    r().dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
    frame();
  }
  // A fatal failure in here only leaves this helper, so tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void open_menu() {
    // Set before the toggle, which copies the anchor into the menu as it opens.
    r().text_button_anchor = {300, 40};
    r().toggle_text_menu();
    // Element bounds are looked up only after a frame has laid the panel out.
    frame();
    ASSERT_TRUE(r().text_menu);
    ASSERT_TRUE(r().window().element_bounds("text-menu-panel"));
  }
  std::vector<std::string> ran;
};

TEST_F(TextMenus, AChoiceRunsItsCommandAndTheChosenOneRunsAgain) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  // Choices count from zero, so this is the second one, Monochrome.
  click(r(), "text-menu-highlight-view/choice[1]");
  EXPECT_EQ(r().settings.snapshot().editor.highlight_view, HighlightMode::Monochrome);
  click(r(), "text-menu-highlight-view/choice[1]");
  EXPECT_EQ(r().settings.snapshot().editor.highlight_view, HighlightMode::Monochrome);
  click(r(), "text-menu-inline-diff/choice[1]");
  EXPECT_EQ(r().settings.snapshot().editor.inline_diff, app::settings::InlineDiffSetting::Chars);
  // Read first and compared with its opposite below, so the test does not depend on the default.
  const bool mono = r().settings.snapshot().font.monospace;
  click(r(), "text-menu-monospace");
  EXPECT_EQ(r().settings.snapshot().font.monospace, !mono);
  // The setting looks the same after the second click on Monochrome; only the repeated entry here
  // proves that its command ran again.
  EXPECT_THAT(ran, ::testing::ElementsAre("editor.highlight.view.monochrome",
                                          "editor.highlight.view.monochrome", "editor.inline_diff.chars",
                                          "editor.monospace.toggle"));
  EXPECT_TRUE(r().text_menu) << "the popover stays open";
  // Escape closes it and puts nothing back.
  EXPECT_TRUE(r().cancel_text_menu());
  EXPECT_FALSE(r().cancel_text_menu());
  EXPECT_EQ(r().settings.snapshot().editor.highlight_view, HighlightMode::Monochrome);
}

TEST_F(TextMenus, ItsSliderZoomsEveryWindowWhileItKeepsItsOpeningSize) {
  auto other = open();
  // Lets the second window finish its opening work, so that the frames counted later come from the
  // zoom.
  platform.run_until_idle();
  ASSERT_NO_FATAL_FAILURE(open_menu());
  EXPECT_NEAR(r().text_menu->slider.value(), 0.5, 1e-9);
  const float width = r().window().element_bounds("text-menu-zoom-slider")->size.width;
  const int other_frames = platform_window(other.get()).frame_count();
  // Calls the slider's change handler directly with the position for 150 %, without a simulated
  // drag.
  r().text_zoom_slider_changed(text_menu::zoom_position(1.5f));
  frame();
  EXPECT_FLOAT_EQ(r().settings.snapshot().font.scale, 1.5f);
  EXPECT_GT(platform_window(other.get()).frame_count(), other_frames) << "the other window redrew";
  EXPECT_FLOAT_EQ(r().window().element_bounds("text-menu-zoom-slider")->size.width, width);
  // Opened again, it takes the new size.
  r().toggle_text_menu();
  // The first toggle closes the menu and this one builds a new one, which takes its size from the
  // zoom now set.
  r().toggle_text_menu();
  frame();
  EXPECT_FLOAT_EQ(r().text_menu->shown_zoom, 1.5f * r().adaptive_zoom.factor);
  // Track widths are rounded to whole pixels at each size, so the ratio holds only to within a
  // pixel.
  EXPECT_NEAR(r().window().element_bounds("text-menu-zoom-slider")->size.width, std::round(1.5f * width), 1);
}

TEST_F(TextMenus, ASettingsTabShowsTheZoomAloneAndTheSliderOpensAtTheClampedZoom) {
  // Beyond the slider's top end on purpose, so that the setting and the thumb cannot agree
  // exactly.
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 3; });
  r().state.activate_tab(
      r().state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}}));
  r().text_button_anchor = {40, 40};
  r().toggle_text_menu();
  frame();
  ASSERT_TRUE(r().text_menu);
  EXPECT_DOUBLE_EQ(r().text_menu->slider.value(), 1);
  // The thumb reads 200 % and the setting 300 %. Compared unclamped they would differ at every
  // frame, and each sync would ask for another.
  EXPECT_FALSE(platform_window(r()).frame_requested()) << "the thumb at the end stays there";
  EXPECT_TRUE(r().window().element_bounds("text-menu-zoom"));
  EXPECT_FALSE(r().window().element_bounds("text-menu-highlight-view"));
  EXPECT_TRUE(painted(r(), "Text and controls, in every window"));
  EXPECT_TRUE(r().window().element_bounds("zoom-reset")) << "the zoom panel keeps its mark";
  // Closed before the zoom changes, so the next opening has to place its slider from the low end
  // by itself; no frame is drawn in between.
  r().toggle_text_menu();
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 0.25f; });
  r().toggle_text_menu();
  EXPECT_DOUBLE_EQ(r().text_menu->slider.value(), 0);
}

TEST_F(TextMenus, TheComparePanelHasItsSectionsInOrderAndEndsWithItsNote) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  const std::string text = painted_text(r());
  std::vector<size_t> at;
  for (const char* s : {"Syntax color", "View mode", "Edit mode", "Differences", "Dim matching", "Inline diff",
                        "Font", "Zoom", "Monospace content", "Monospace file names", "Applies to every window"})
    at.push_back(text.find(s));
  // Checked before the order, because npos is the largest value: a missing last label would still
  // count as sorted.
  EXPECT_THAT(at, ::testing::Each(::testing::Ne(std::string::npos))) << text;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  // A backdrop press closes it.
  click(r(), "view-box");
  EXPECT_FALSE(r().text_menu);
}

TEST_F(TextMenus, AnExplorerTabHasTheSyntaxAndFontSectionsButNoDifferences) {
  app::QuibraURI link{app::QuibraURI::Explore{}};
  // The explorer tab is activated over the comparison that SetUp opened, so the panel must go by
  // the active tab and not by the window's first one.
  r().state.activate_tab(r().state.add_tab(link, app::SessionContext::from_uri(link)));
  frame();
  ASSERT_NO_FATAL_FAILURE(open_menu());
  EXPECT_TRUE(r().window().element_bounds("text-menu-highlight-view"));
  EXPECT_TRUE(r().window().element_bounds("text-menu-monospace"));
  EXPECT_FALSE(r().window().element_bounds("text-menu-dim"));
  EXPECT_FALSE(r().window().element_bounds("text-menu-inline-diff"));
  EXPECT_FALSE(painted(r(), "Differences"));
}

// The colour the "100%" mark's label is painted in.
std::optional<toolkit::Rgba> reset_label_colour(const toolkit::TestWindow& w, const toolkit::Bounds& mark) {
  // The text alone is not enough, as the panel's percentage can also read "100%"; the label must
  // start inside the mark's bounds.
  for (const auto& item : w.last_scene().items())
    if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive);
        t && t->line->text == "100%" && !t->run_colors.empty() && mark.contains(t->origin))
      return t->run_colors.front();
  // An empty result equals no colour, so a label that was not painted fails the comparisons below.
  return std::nullopt;
}

TEST_F(TextMenus, TheHundredMarkIsActiveOnlyAtAHundredAndAClickCentresTheThumb) {
  // Well away from 100 %, so the mark must start out muted and the click has something to change.
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.37f; });
  ASSERT_NO_FATAL_FAILURE(open_menu());
  const toolkit::Theme& theme = toolkit::theme::global(application->app()).active;
  const auto mark = r().window().element_bounds("zoom-reset");
  ASSERT_TRUE(mark);
  EXPECT_EQ(reset_label_colour(platform_window(r()), *mark), theme.colors.muted_foreground);
  // The mark sits over the slider's middle.
  const auto track = r().window().element_bounds("text-menu-zoom-slider");
  ASSERT_TRUE(track);
  EXPECT_NEAR(mark->origin.x + mark->size.width / 2, track->origin.x + track->size.width / 2, 1);

  click(r(), "zoom-reset");
  EXPECT_FLOAT_EQ(r().settings.snapshot().font.scale, 1);
  EXPECT_DOUBLE_EQ(r().text_menu->slider.value(), 0.5);
  EXPECT_TRUE(r().text_menu) << "the press stays in the panel";
  // Colours are read from the last painted scene, so a frame has to follow the click before they
  // are checked again.
  frame();
  const auto again = r().window().element_bounds("zoom-reset");
  ASSERT_TRUE(again);
  EXPECT_EQ(reset_label_colour(platform_window(r()), *again), theme.colors.primary_background);
  // 100.4 % still reads as 100 %.
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.004f; });
  frame();
  EXPECT_EQ(reset_label_colour(platform_window(r()), *r().window().element_bounds("zoom-reset")),
            theme.colors.primary_background);
}

TEST_F(TextMenus, AZoomCommandMovesTheOpenSliderAtTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  ASSERT_NEAR(r().text_menu->slider.value(), 0.5, 1e-9);
  ASSERT_TRUE(r().execute_command(ActionTriggerSource::Keyboard, "view.zoom_in").done());
  const float zoom = r().settings.snapshot().font.scale;
  // Makes sure the command did zoom in; otherwise the slider could pass by having stayed where it
  // was.
  ASSERT_GT(zoom, 1);
  // The thumb is brought along while the frame is made, not by the command itself, so the position
  // is read only afterwards.
  frame();
  EXPECT_NEAR(r().text_menu->slider.value(), text_menu::zoom_position(zoom), 0.001);
  EXPECT_TRUE(painted(r(), fmt::format("{}%", std::lround(zoom * 100))));
}

}  // namespace
}  // namespace quibra::ui
