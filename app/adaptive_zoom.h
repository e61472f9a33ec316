#pragma once
// The adaptive zoom reading: how many text columns and rows a window holds,
// and the factor that shrinks text where too few fit or grows it where many
// do. The caller resolves every unset tuning before it asks.
#include "app/settings_font.h"

namespace quibra::app::adaptive_zoom {

struct Reading {
  float columns = 0;  // across one pane
  float rows = 0;
  float column_factor = 1;
  float row_factor = 1;
  float zoom = 1;
  bool operator==(const Reading&) const = default;
};

// Width, height, column width and row height in one pixel unit. Tunings
// still unset count as off: no limit, power 0, one pane, the widest bounds.
Reading reading(const settings::AdaptiveZoomSettings& tunings, float width, float height, float column_width,
                float row_height);

}  // namespace quibra::app::adaptive_zoom
