// The adaptive zoom of a real root view on the test platform: resizes, the
// settle delay, the settings switch, and the window's zoom entry.
#include "ui/shell/shell_testing.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using testing::ShellTest;

TEST_F(ShellTest, TheAdaptiveFactorFollowsTheWindowSize) {
  install();
  auto root = open();
  auto& tw = platform_window(root.get());
  tw.simulate_resize({1200, 800}, 1);
  platform.run_until_idle();
  EXPECT_FLOAT_EQ(root->adaptive_zoom.factor, 1.0f);
  float wide_columns = root->adaptive_zoom.columns;
  EXPECT_GT(wide_columns, 55);

  // Halving the width halves the column count because the measured cell leaves out the adaptive
  // factor. If the shrunken text were measured instead, each result would change the next one.
  tw.simulate_resize({600, 500}, 1);
  platform.run_until_idle();
  EXPECT_LT(root->adaptive_zoom.factor, 1.0f);
  EXPECT_NEAR(root->adaptive_zoom.columns, wide_columns / 2, 0.01);
  // The factor is columns over 55, so 44 columns would give 0.8. The width limits it here, not the
  // height of 500.
  EXPECT_NEAR(root->adaptive_zoom.factor, root->adaptive_zoom.columns / 55, 1e-4);
  EXPECT_FLOAT_EQ(root->effective_zoom(), root->adaptive_zoom.factor);
  // The frame scales the rem and publishes the zoom.
  EXPECT_FLOAT_EQ(root->window().rem_size(), root->base_text_size * root->effective_zoom());
  EXPECT_FLOAT_EQ(Zoom::of(root->window_id(), application->app()), root->effective_zoom());

  // The previous factor is an input to the next one, so growing back must be shown to restore
  // exactly 1.
  tw.simulate_resize({1200, 800}, 1);
  platform.run_until_idle();
  EXPECT_FLOAT_EQ(root->adaptive_zoom.factor, 1.0f);
  EXPECT_FLOAT_EQ(root->window().rem_size(), root->base_text_size);
}

TEST_F(ShellTest, ABurstOfResizesIsMeasuredOnceAfterTheSettleDelay) {
  install(R"({"font": {"adaptive": {"settle_ms": 200}}})");
  auto root = open();
  auto& tw = platform_window(root.get());
  platform.run_until_idle();
  // Building the view already measures once, so later counts are compared with this one and not
  // with zero.
  uint64_t before = root->adaptive_measurements;
  // The resizes fall at 0, 50 and 100 ms, so their timers are due at 200, 250 and 300 ms. The
  // clock stands at 150 after the loop and at 290 after the next advance. By then the first two
  // timers have fired, found a newer generation and measured nothing.
  for (float w : {900.0f, 800.0f, 700.0f}) {
    tw.simulate_resize({w, 500}, 1);
    platform.advance_clock(50ms);
  }
  EXPECT_EQ(root->adaptive_measurements, before);
  platform.advance_clock(140ms);  // 190 ms after the third
  EXPECT_EQ(root->adaptive_measurements, before);
  platform.advance_clock(10ms);
  EXPECT_EQ(root->adaptive_measurements, before + 1);
  platform.advance_clock(1000ms);
  EXPECT_EQ(root->adaptive_measurements, before + 1);
  EXPECT_LT(root->adaptive_zoom.factor, 1.0f);  // the last size, 700 wide, was measured
}

TEST_F(ShellTest, DisabledAdaptiveZoomLeavesTheUserZoom) {
  install(R"({"font": {"scale": 1.25, "adaptive": {"enabled": false}}})");
  auto root = open();
  auto& tw = platform_window(root.get());
  tw.simulate_resize({400, 300}, 1);
  platform.run_until_idle();
  // The reading equals the default, so only the user's scale of 1.25 is left in the effective
  // zoom.
  EXPECT_EQ(root->adaptive_zoom, AdaptiveZoomReading{});
  EXPECT_FLOAT_EQ(root->effective_zoom(), 1.25f);
  EXPECT_FLOAT_EQ(root->window().rem_size(), root->base_text_size * 1.25f);
}

TEST_F(ShellTest, AClosedWindowLeavesTheZoomTable) {
  install();
  auto root = open();
  platform.run_until_idle();
  toolkit::WindowId id = root->window_id();
  ASSERT_TRUE(application->app().global<WindowZooms>());
  // The entry must exist before the close, or its absence afterwards would prove nothing.
  EXPECT_TRUE(application->app().global<WindowZooms>()->zooms.contains(id));
  application->close_window(id);
  platform.run_until_idle();
  EXPECT_FALSE(application->app().global<WindowZooms>()->zooms.contains(id));
}

}  // namespace
}  // namespace quibra::ui
