/*
 * Checks the zoom values with no window or root, on a bare App or on plain structs. The table test
 * walks one window through fallback, publish and forget while counting what observers hear; the
 * others check defaults, the adaptive reading and the dead band.
 */
#include "ui/shell/zoom_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quibra::ui {
namespace {

TEST(ZoomValues, TableAndFallbacks) {
  toolkit::App app;
  EXPECT_FLOAT_EQ(Zoom::of(7, app), 1.0f);  // nothing set yet
  app.set_global(UserZoom{1.25f});
  EXPECT_FLOAT_EQ(Zoom::of(7, app), 1.25f);  // no entry: the user zoom

  int told = 0;
  // Observers count each replacement of the table, so a call that leaves it alone must leave the
  // counter as it was.
  toolkit::Subscription watch = app.observe_global<WindowZooms>([&] { ++told; });
  zoom::publish(7, app, 0.8f);
  zoom::publish(7, app, 0.8f);  // the same value: nobody hears of it
  EXPECT_EQ(told, 1);
  EXPECT_FLOAT_EQ(Zoom::of(7, app), 0.8f);
  zoom::publish(8, app, 1.1f);
  EXPECT_EQ(told, 2);
  zoom::forget(7, app);  // the window closed
  EXPECT_EQ(told, 3);
  EXPECT_FALSE(app.global<WindowZooms>()->zooms.contains(7));
  // With its entry gone, window 7 falls back to the user zoom, while window 8 keeps its own.
  EXPECT_FLOAT_EQ(Zoom::of(7, app), 1.25f);
  EXPECT_FLOAT_EQ(Zoom::of(8, app), 1.1f);
  zoom::forget(7, app);  // nothing left to forget
  EXPECT_EQ(told, 3);
}

TEST(ZoomValues, TuningsTakeTheirDefaults) {
  app::settings::AdaptiveZoomSettings s;
  s.min_columns = 70;
  s.settle_ms = 200;
  AdaptiveTunings t = AdaptiveTunings::from(s);
  EXPECT_EQ(t.min_columns, 70);
  EXPECT_EQ(t.settle_ms, 200u);
  EXPECT_EQ(t.panes, 2.0f);
  EXPECT_EQ(t.grow_power, 0.3f);
  EXPECT_EQ(t.ceiling, 1.3f);
  EXPECT_EQ(t.dead_band, 0.0f);
  EXPECT_EQ(AdaptiveTunings::from({}).settle_ms, 0u);
}

// The factor of the defaults for a window that holds so many columns per
// pane and rows, with cells of 10 by 20.
TEST(ZoomValues, AdaptiveFactorWithTheDefaults) {
  struct Case {
    const char* what;
    float columns, rows;
    float want;
    void (*change)(AdaptiveTunings&);
  };
  // Shrinking: 44 of 55 columns is 0.8 and 10 of 20 rows is 0.5, and the smaller wins. Growing:
  // 360 of 180 is 2 and 100 of 80 is 1.25, each raised to 0.3, and again the smaller wins. 50 rows
  // lie between 20 and 80, so they hold growth back.
  const Case cases[] = {
      {"110 columns and 50 rows", 110, 50, 1, nullptr},
      {"44 columns", 44, 50, 0.8f, nullptr},
      {"growing needs both rules", 360, 50, 1, nullptr},
      {"360 columns and 100 rows", 360, 100, std::min(std::pow(2.0f, 0.3f), std::pow(1.25f, 0.3f)), nullptr},
      {"too few of both: the smaller shrink", 44, 10, 0.5f, nullptr},
      {"disabled", 44, 10, 1, [](AdaptiveTunings& t) { t.enabled = false; }},
      {"floor 0 still gives 0.1", 1, 50, 0.1f, nullptr},
      {"ceiling 0.5 still allows 1", 360, 100, 1, [](AdaptiveTunings& t) { t.ceiling = 0.5f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdaptiveTunings t;
    if (c.change) c.change(t);
    // The 2 stands for the default two panes: 110 columns make a width of 2200, and 50 rows a
    // height of 1000.
    auto r = app::adaptive_zoom::reading(t.resolved(), c.columns * 10 * 2, c.rows * 20, 10, 20);
    EXPECT_NEAR(r.zoom, c.want, 1e-5);
  }
  EXPECT_NEAR(std::min(std::pow(2.0f, 0.3f), std::pow(1.25f, 0.3f)), 1.069, 0.001);
}

TEST(ZoomValues, DeadBand) {
  AdaptiveTunings t;
  t.dead_band = 0.05f;
  EXPECT_FLOAT_EQ(settled_factor(t, 40, 0.9f, 0.93f), 0.9f);
  // 0.06 away from the stored 0.9, so outside the band of 0.05, where 0.93 was inside.
  EXPECT_FLOAT_EQ(settled_factor(t, 40, 0.9f, 0.96f), 0.96f);
  EXPECT_FLOAT_EQ(settled_factor(t, 0, 0.9f, 0.93f), 0.93f);  // nothing real stored yet
  // With adaptive zoom off the band no longer holds the old factor back.
  t.enabled = false;
  EXPECT_FLOAT_EQ(settled_factor(t, 40, 0.9f, 0.93f), 0.93f);
}

}  // namespace
}  // namespace quibra::ui
