#pragma once
// Box-drawing, block and Braille characters drawn as shapes snapped to
// device pixels, so that they join from cell to cell at any zoom.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quibra::ui {

// One stroke of a double-line character on the cell's five-position grid.
struct Seg {
  uint8_t axis = 0;  // 0 horizontal, 1 vertical
  uint8_t across = 0;
  uint8_t from = 0;
  uint8_t to = 0;
  bool operator==(const Seg&) const = default;
};

namespace cell_art {
struct Lines {
  uint8_t dashes = 0;  // 0 solid
  uint8_t up = 0, right = 0, down = 0, left = 0;  // 0 none, 1 light, 2 heavy
  bool operator==(const Lines&) const = default;
};
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};
struct Shade {
  float alpha = 0;
  bool operator==(const Shade&) const = default;
};
struct Quadrants {
  bool upper_left = false, upper_right = false, lower_left = false, lower_right = false;
  bool operator==(const Quadrants&) const = default;
};
struct Double {
  std::vector<Seg> segs;
  bool operator==(const Double&) const = default;
};
struct Arc {
  uint8_t corner = 0;  // 0 right and down, 1 left and down, 2 left and up, 3 right and up
  bool operator==(const Arc&) const = default;
};
struct Braille {
  uint8_t dots = 0;  // bit n: dot n + 1
  bool operator==(const Braille&) const = default;
};
}  // namespace cell_art

using CellArt = std::variant<cell_art::Lines, cell_art::Rect, cell_art::Shade, cell_art::Quadrants,
                             cell_art::Double, cell_art::Arc, cell_art::Braille>;

struct ArtRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ArtRect&) const = default;
};

// One cell: its x span within the row and its height (the line height).
struct ArtCell {
  float left = 0;
  float right = 0;
  float height = 0;
};

namespace terminal_art {

std::optional<CellArt> cell_art(char32_t c);
// U+2550 to U+256C; empty for anything else.
std::vector<Seg> double_segments(char32_t c);
// The rectangles to fill in the foreground colour, and the opacity to fill
// them with. An arc has none: it is drawn by `arc_pixels`.
std::pair<std::vector<ArtRect>, float> art_rects(const CellArt& art, ArtCell cell, float scale);
// Device-pixel squares of a rounded corner with the share of each covered.
std::vector<std::pair<ArtRect, float>> arc_pixels(uint8_t corner, ArtCell cell, float scale);

}  // namespace terminal_art

}  // namespace quibra::ui
