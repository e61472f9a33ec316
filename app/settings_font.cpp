#include "app/settings_font.h"

#include <algorithm>
#include <cmath>

namespace quibra::app::settings {
namespace {

constexpr float kTenth = 0.1f;
// Keeps a scale that already lies on a tenth from counting as below it.
constexpr float kSlack = 0.001f;

float from_tenths(float n) {
  // std::round rounds halves away from zero.
  float hundredths = std::round(n * kTenth * 100.0f);
  return std::clamp(hundredths / 100.0f, kMinScale, kMaxScale);
}

float whole_percent(float scale) { return std::round(scale * 100.0f); }

}  // namespace

float zoom_in_scale(float scale) {
  float n = std::floor(scale / kTenth + kSlack) + 1.0f;
  return from_tenths(n);
}

float zoom_out_scale(float scale) {
  float n = std::ceil(scale / kTenth - kSlack) - 1.0f;
  return from_tenths(n);
}

std::optional<float> slider_scale(float current, float value) {
  float next = std::clamp(std::round(value * 100.0f) / 100.0f, kMinScale, kMaxScale);
  if (whole_percent(next) == whole_percent(current)) return std::nullopt;
  return next;
}

}  // namespace quibra::app::settings
