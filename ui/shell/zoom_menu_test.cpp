// The user zoom's rules: whole percents within [0.5, 2], an equal percent
// left alone, and the text menu's slider opening at the zoom in force.
#include <gmock/gmock.h>

#include <cmath>

#include "ui/compare_tabs/panel_testing.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {
namespace {

class ZoomRules : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // Adaptive zoom is off, so the stored scale alone decides the zoom in these tests.
    start(R"({"font": {"adaptive": {"enabled": false}}})");
  }
  float scale() { return r().settings.snapshot().font.scale; }
};

TEST_F(ZoomRules, SetZoomRoundsToPercentsWithinItsRange) {
  struct Case {
    float from, asked, stored;
  };
  // 0.3 and 2.5 end at the limits, 1.006 rounds up to 101 percent and 0.994 down to 99.
  const Case cases[] = {{1, 0.3f, 0.5f}, {1, 2.5f, 2}, {1, 1.006f, 1.01f}, {1.5f, 0.994f, 0.99f}, {1, 1.37f, 1.37f}};
  for (const Case& c : cases) {
    // Written straight to the settings, so each case starts from its own zoom whatever the case
    // before left there.
    r().settings.update([&](app::settings::Settings& s) { s.font.scale = c.from; });
    r().set_zoom(c.asked);
    EXPECT_FLOAT_EQ(scale(), c.stored) << c.asked;
    // The theme's text sizes follow the stored zoom.
    EXPECT_FLOAT_EQ(application->app().global<UserZoom>()->value, c.stored) << c.asked;
  }
}

TEST_F(ZoomRules, AZoomOfTheSamePercentChangesNothing) {
  r().set_zoom(1.0f);
  // Drawing here uses up earlier redraw requests, so the last check sees only what the second
  // set_zoom asks for.
  frame();
  ASSERT_FLOAT_EQ(scale(), 1);
  ASSERT_FALSE(platform_window(r()).frame_requested());
  r().set_zoom(1.004f);
  EXPECT_EQ(scale(), 1.0f) << "not even 1.004 stored";
  EXPECT_FALSE(platform_window(r()).frame_requested()) << "no window asked to redraw";
}

TEST_F(ZoomRules, TheSliderOpensAtTheZoomInForceAndMovesItByWholePercents) {
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.25f; });
  auto [slider, subscription] = r().new_zoom_slider();
  // The inverse of the scale: log(1.25 / 0.5) / log 4 is about 0.66096, and half a step of 0.001
  // is allowed for snapping.
  EXPECT_NEAR(slider.value(), std::log(2.5) / std::log(4.0), 0.0005);
  EXPECT_NEAR(slider.value(), 0.661, 1e-9) << "snapped to the slider's step";
  // 0.5 × 4^0.25 is about 0.7071, stored as 71 percent.
  r().text_zoom_slider_changed(0.25);
  EXPECT_FLOAT_EQ(scale(), 0.71f);
  r().text_zoom_slider_changed(0.5);
  EXPECT_FLOAT_EQ(scale(), 1);
}

}  // namespace
}  // namespace quibra::ui
