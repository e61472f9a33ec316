#pragma once
// What the window's frame decides of the location row: the control between
// the two sides and the sides' width.
#include <string>

#include "ui/explorer/state.h"

namespace quibra::ui::location_row {

inline constexpr float kRowHeight = 30;
inline constexpr float kMiddleWidth = 30;

struct LocationButton {
  std::string id;
  std::string icon;
  std::string tooltip;
  bool enabled = true;
  bool operator==(const LocationButton&) const = default;
};

// The open-panel button while a panel is closed, else the sync button of the
// focused panel.
LocationButton explorer_middle(const ExplorerTabState& state);
LocationButton compare_middle();
// Each side's width; the viewport is the whole window's, whatever the tabs.
float side_width(float viewport_width, float scale, bool two_sides);

}  // namespace quibra::ui::location_row
