/*
 * Holds the JSON field tables of the font section and the arithmetic behind the zoom commands and
 * the slider. The two zoom functions count a scale in tenths, step to a neighbouring whole tenth
 * and share from_tenths for rounding and limits; the slider rounds and limits by itself. The
 * functions keep no state: a caller passes the current scale and stores the result.
 */
#include "app/settings_font.h"

#include <algorithm>
#include <cmath>

#include "app/settings_text.h"

namespace quibra::app::settings {
namespace {

constexpr float kTenth = 0.1f;
// Keeps a scale that already lies on a tenth from counting as below it.
constexpr float kSlack = 0.001f;

// Going through whole hundredths removes the error of multiplying by kTenth: 11 tenths become 110,
// and 110 / 100 is the float nearest 1.1, so results can be compared exactly.
float from_tenths(float n) {
  // std::round rounds halves away from zero.
  float hundredths = std::round(n * kTenth * 100.0f);
  return std::clamp(hundredths / 100.0f, kMinScale, kMaxScale);
}

float whole_percent(float scale) { return std::round(scale * 100.0f); }

using A = AdaptiveZoomSettings;
// An unset tuning is left out of the file, never written as null.
const auto kAdaptiveFields =
    record("struct AdaptiveZoomSettings", field("enabled", &A::enabled),
           field("panes", &A::panes, kOmitWhenUnset),
           field("min_columns", &A::min_columns, kOmitWhenUnset),
           field("max_columns", &A::max_columns, kOmitWhenUnset),
           field("min_rows", &A::min_rows, kOmitWhenUnset),
           field("max_rows", &A::max_rows, kOmitWhenUnset),
           field("shrink_power", &A::shrink_power, kOmitWhenUnset),
           field("grow_power", &A::grow_power, kOmitWhenUnset),
           field("floor", &A::floor, kOmitWhenUnset), field("ceiling", &A::ceiling, kOmitWhenUnset),
           field("settle_ms", &A::settle_ms, kOmitWhenUnset),
           field("dead_band", &A::dead_band, kOmitWhenUnset));

using F = FontSettings;
const auto kFontFields =
    record("struct FontSettings", field("scale", &F::scale), field("monospace", &F::monospace),
           field("monospace_names", &F::monospace_names),
           field("content_proportional", &F::content_proportional),
           field("content_monospace", &F::content_monospace),
           field("items_proportional", &F::items_proportional),
           field("items_monospace", &F::items_monospace), field("adaptive", &F::adaptive));

}  // namespace

QUIBRA_SETTINGS_RECORD(AdaptiveZoomSettings, kAdaptiveFields)

QUIBRA_SETTINGS_RECORD(FontSettings, kFontFields)

float zoom_in_scale(float scale) {
  // From 1.05 the quotient is about 10.5, so floor gives 10 and the step goes to 11 tenths, 1.1.
  float n = std::floor(scale / kTenth + kSlack) + 1.0f;
  return from_tenths(n);
}

float zoom_out_scale(float scale) {
  // Mirrors zooming in, with the slack subtracted: 1.05 gives ceil 11, then 10 tenths, 1.0.
  // Without it, a quotient slightly above a whole number would round up and the step would go
  // nowhere.
  float n = std::ceil(scale / kTenth - kSlack) - 1.0f;
  return from_tenths(n);
}

std::string_view face_family(std::string_view stored) { return trim_white_space(stored); }

std::optional<float> slider_scale(float current, float value) {
  float next = std::clamp(std::round(value * 100.0f) / 100.0f, kMinScale, kMaxScale);
  // Compares after limiting, so pushing the slider past the end at 2.0 stores nothing, while a
  // current 3.0 still becomes 2.0.
  if (whole_percent(next) == whole_percent(current)) return std::nullopt;
  return next;
}

}  // namespace quibra::app::settings
