#pragma once
// The `font` section: the user zoom, the monospace switches, the four faces
// and the adaptive zoom with its optional tunings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings_json.h"

namespace quibra::app::settings {

// What the user wrote, unchanged: an unset tuning leaves the adaptive zoom's
// own value in force, and no limit is applied here.
struct AdaptiveZoomSettings {
  bool enabled = true;
  std::optional<float> panes;
  std::optional<float> min_columns;
  std::optional<float> max_columns;
  std::optional<float> min_rows;
  std::optional<float> max_rows;
  std::optional<float> shrink_power;
  std::optional<float> grow_power;
  std::optional<float> floor;
  std::optional<float> ceiling;
  std::optional<std::uint32_t> settle_ms;
  std::optional<float> dead_band;

  bool operator==(const AdaptiveZoomSettings&) const = default;
};

// Members in written order. A face is a family name as stored (blanks kept);
// the empty name stands for the theme's face.
struct FontSettings {
  float scale = 1.0f;
  bool monospace = true;
  bool monospace_names = false;
  std::string content_proportional;
  std::string content_monospace;
  std::string items_proportional;
  std::string items_monospace;
  AdaptiveZoomSettings adaptive;

  bool operator==(const FontSettings&) const = default;
};

// The family a stored face asks for: the name without the white space around
// it. Empty stands for the theme's face of the same kind.
std::string_view face_family(std::string_view stored);

// The user zoom's limits, kept by the zoom commands and the slider. Reading
// the file applies none of them.
inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 2.0f;

// Zoom arithmetic, all in single precision: the next tenth above or below,
// rounded to hundredths and limited to kMinScale..kMaxScale.
float zoom_in_scale(float scale);
float zoom_out_scale(float scale);
inline constexpr float zoom_reset_scale() { return 1.0f; }

// The scale a slider position stores: rounded to hundredths and limited, or
// nothing when it shows the same whole percentage as the current scale.
std::optional<float> slider_scale(float current, float value);

QUIBRA_DECLARE_SETTINGS_RECORD(AdaptiveZoomSettings);
QUIBRA_DECLARE_SETTINGS_RECORD(FontSettings);

}  // namespace quibra::app::settings
