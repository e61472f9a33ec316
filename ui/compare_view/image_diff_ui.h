#pragma once
// How the differences of an image pair are shown: the three modes that the
// chooser under each picture, the image diff menu and the commands share,
// and the arithmetic of a zoomed picture.
#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/geometry.h"
#include "view/image_view.h"

namespace quibra::ui::image_diff_ui {

struct ModeRow {
  uint8_t mode;
  std::string_view suffix;   // of the menu row's element id
  std::string_view command;  // what the chip and the menu row run
  std::string_view short_label;
  std::string_view title;
};
inline constexpr std::array<ModeRow, 3> kModes = {{
    {0, "off", "view.image_diff.off", "Off", "Image Diff Off"},
    {1, "heat-map", "view.image_diff.heat_map", "Heat map", "Heat Map"},
    {2, "onion-skin", "view.image_diff.onion_skin", "Onion skin", "Onion Skin"},
}};
// The mode a command sets; none for another id.
std::optional<uint8_t> mode_of_command(std::string_view id);

// The zoom factor of a wheel turn of `delta` px: (1 + |d|/100) to the
// power of d's sign, so that turning back undoes it.
float wheel_zoom_factor(float delta);

// Where a fitted picture of size `frame` draws its image when zoomed: the
// zoom centre lies at the frame's centre.
struct Placement {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Placement&) const = default;
};
Placement place_image(toolkit::Size frame, view::image_view::ImageZoom zoom);

// The row tint of a side of an image block: 255 without a file, 2 or 3
// when only that side has one, 1 when the two differ, else 0.
uint8_t side_tint(bool has_file, bool other_has_file, uint8_t side, bool differs);

}  // namespace quibra::ui::image_diff_ui
