#pragma once
// The clean-up rows' name lines apart from a window: the parts a line is
// made of, the widths of those parts summed as the layout sums them, the
// row indents, the widest name over every row and the middle cut of a text
// too long for its room.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/repository_delete.h"

namespace quibra::toolkit {
class LineWrapper;
}

namespace quibra::ui {
struct Measures;
}

namespace quibra::ui::repository_delete_names {

namespace rd = view::repository_delete;

// Sizes of a name line in pixels, the scale applied.
struct LineSizes {
  float normal = 13;  // the name itself
  float small = 12;   // the trail after a worktree's or a stash's name
  float branch = 12.5f;
  float gap = 8;      // between the parts of a line
  float and_gap = 8;  // inside the "and" group
  float box = 14;     // a tick box
  static LineSizes at(float scale, float text_size);
};

enum class PartLook : std::uint8_t { Name, Muted, Plain, Warning };

// One part of a name line. An "and" part is the group of a tick box, the
// word "and" and `text`, the branch.
struct LinePart {
  std::string text;
  float size = 0;
  PartLook look = PartLook::Name;
  bool strike = false;
  bool cut = true;  // cut in the middle when short of room
  bool and_group = false;
  bool trail = false;   // gives way before the name when short of room
  bool ticked = false;  // the "and" group's box
  std::string branch;   // the "and" group's branch as the model names it
};

std::vector<LinePart> line_parts(const rd::DeleteRow& row, const LineSizes& sizes);

// The width of a text on one line at a size, as the layout measures it.
using TextWidth = std::function<float(std::string_view text, float size)>;

float part_width(const LinePart& part, const LineSizes& sizes, const TextWidth& width);
// The natural width of the row's name line: nothing shrinks or is cut.
float line_width(const rd::DeleteRow& row, const LineSizes& sizes, const TextWidth& width);

// In units of the scale; 0 for group and folder rows, which have no name cell.
float indent_units(const rd::DeleteRow& row);
// What tells a row apart from the others of its dialog; empty for folders.
std::string row_key(const rd::DeleteRow& row);

// The widest indent plus natural name width over `rows`, and each row's
// natural width by its key, into `measures`.
void measure_all(std::span<const rd::DeleteRow> rows, const LineSizes& sizes, float scale, const TextWidth& width,
                 Measures& measures);

// The cells follow the displayed rows: extra entries go, new ones are zero.
void fit_cells(Measures& measures, std::size_t rows);

// `text` with its middle replaced by "…" so that it fits `width`; whole
// when it fits, empty when not even the ellipsis does.
std::string cut_middle(toolkit::LineWrapper& wrapper, std::string_view text, float width);

}  // namespace quibra::ui::repository_delete_names
