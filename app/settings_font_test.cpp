#include "app/settings_font.h"

#include <gtest/gtest.h>

namespace quibra::app::settings {
namespace {

struct ZoomCase {
  float from;
  float in;
  float out;
};

// Expected values are the float nearest the decimal, which is what the
// commands store after rounding to hundredths.
TEST(Zoom, StepsToTheNextTenthAndStaysWithinLimits) {
  const ZoomCase cases[] = {
      {1.0f, 1.1f, 0.9f},   {1.05f, 1.1f, 1.0f},  {1.1f, 1.2f, 1.0f},  {1.95f, 2.0f, 1.9f},
      {2.0f, 2.0f, 1.9f},   {0.5f, 0.6f, 0.5f},   {0.6f, 0.7f, 0.5f},  {0.7f, 0.8f, 0.6f},
      {3.0f, 2.0f, 2.0f},   {0.2f, 0.5f, 0.5f},   {1.3f, 1.4f, 1.2f},  {0.9f, 1.0f, 0.8f},
      {1.7f, 1.8f, 1.6f},   {1.04f, 1.1f, 1.0f},  {0.0f, 0.5f, 0.5f},  {-1.0f, 0.5f, 0.5f},
      {3.4028235e38f, 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_in_scale(c.from), c.in) << "zoom in from " << c.from;
    EXPECT_EQ(zoom_out_scale(c.from), c.out) << "zoom out from " << c.from;
  }
  EXPECT_EQ(zoom_reset_scale(), 1.0f);
}

TEST(Zoom, EveryTenthStepsOneTenthBothWays) {
  // Walk the whole range: a scale on a tenth must never be taken as below it.
  float scale = kMinScale;
  for (int tenths = 5; tenths < 20; ++tenths) {
    float next = zoom_in_scale(scale);
    EXPECT_EQ(next, static_cast<float>(tenths + 1) / 10.0f) << "from " << scale;
    EXPECT_EQ(zoom_out_scale(next), scale) << "back from " << next;
    scale = next;
  }
  EXPECT_EQ(scale, kMaxScale);
}

TEST(Zoom, SliderRoundsToHundredthsAndSkipsTheSamePercentage) {
  struct Case {
    float current;
    float value;
    std::optional<float> stored;
  };
  const Case cases[] = {
      {1.0f, 1.234f, 1.23f}, {1.0f, 1.235f, 1.24f}, {1.0f, 0.1f, 0.5f},
      {1.0f, 5.0f, 2.0f},    {1.0f, 1.004f, std::nullopt}, {1.0f, 0.996f, std::nullopt},
      {1.5f, 1.5f, std::nullopt}, {2.0f, 9.0f, std::nullopt}, {3.0f, 9.0f, 2.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slider_scale(c.current, c.value), c.stored) << c.current << " -> " << c.value;
}

}  // namespace
}  // namespace quibra::app::settings
