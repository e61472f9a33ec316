#pragma once
// The about card's pieces that do not need a window.
#include <string>
#include <string_view>
#include <vector>

namespace quibra::ui::about_dialog {

// The note about this process's instance, at most three lines.
struct AboutInstanceLines {
  std::vector<std::string> lines;
  static AboutInstanceLines of(bool guest, bool has_endpoint);
};

// The icon's image for the card's interface scale and the display's factor.
std::string_view icon_path(float scale, float display_scale_factor);

// The selectable fields that keep their selection, in order; the maker's
// lines come last.
std::vector<std::string> field_ids(size_t maker_lines);

}  // namespace quibra::ui::about_dialog
