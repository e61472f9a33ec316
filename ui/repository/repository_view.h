#pragma once
// The Repository tab's measures and its lane graph as plain values, apart
// from the window that draws them: the frame's sizes and pans, the graph's
// boxes for one history row, and the lane and selection colours.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/geometry.h"
#include "view/repo_history.h"

namespace quibra::toolkit {
struct GlobalTheme;
}

namespace quibra::ui {
// A text from the repository on one line, its controls made harmless.
std::string repository_shown_text(std::string_view text);
// The syntax theme's editor background where it has one, else the
// interface's: the tab's panes and hollow nodes are drawn on it.
toolkit::Rgba repository_background(const toolkit::GlobalTheme& theme);
}  // namespace quibra::ui

namespace quibra::ui::repository_view {

// --- the frame ---

// The history's graph column for a largest lane count of `lanes`; lanes
// past the eighth add only the room of the overflow label.
float graph_width(std::size_t lanes, float s);
// History rows that make a page between the pane's top and the detail pane.
std::uint64_t history_page_rows(float avail, float detail_height, float s);
// A pan as drawn: on whole device pixels once the scale factor is known.
float snap_pan(float pan, float scale_factor);
// The pan clamped to [0, largest], with the largest.
std::pair<float, float> clamp_pan(float pan, float largest);

// --- the lane graph ---

// One box of a row's graph, in the row's coordinates. Bars and dots are
// filled with the lane colour; a quarter is a square whose border on the
// two sides meeting at `corner` (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right) is rounded by the square's side; a circle is filled with
// the lane colour or, when `hollow`, with the background.
struct GraphShape {
  enum class Kind : std::uint8_t { Bar, Dot, Quarter, Circle };
  Kind kind = Kind::Bar;
  float left = 0, top = 0, width = 0, height = 0;
  view::repo::Slot slot = 0;
  std::uint8_t corner = 0;
  float border = 0;
  bool hollow = false;
  bool operator==(const GraphShape&) const = default;
};

// What the graph needs to know of the row's neighbours.
struct GraphFlags {
  // The node lane of the unstaged working-copy row just above, if that is
  // the row above: its lines down to this row are dotted.
  std::optional<std::size_t> unstaged_above;
  // This row is the unstaged working-copy row: its line down is dotted.
  bool unstaged = false;
};

// The graph canvas's width: lanes past the eighth are clipped away.
inline float graph_canvas_width(float s) { return 132 * s; }

// The row's graph at scale `s` on a display of `scale_factor`, in drawing
// order. Marks in lanes above 7 draw nothing.
std::vector<GraphShape> history_graph_shapes(const view::repo::LaneRow& row, const GraphFlags& flags, float s,
                                             float scale_factor);
// The layout a row shows while the list holds only find matches: its node
// alone in lane 0, no lines.
view::repo::LaneRow flattened(const view::repo::LaneRow& row);
// "+{}" for the lanes past the eighth; none within eight.
std::optional<std::string> lane_overflow_label(const view::repo::LaneRow& row);

// --- colours ---

toolkit::Rgba lane_colour(view::repo::Slot slot, bool dark);
// A painted row's colours for a background of lightness `l`; side 1 is
// the newer side of the selection, 2 the older.
struct RowPaint {
  toolkit::Rgba background;
  toolkit::Rgba hover;
  toolkit::Rgba bar;
};
RowPaint row_paint(std::uint8_t side, float l);

}  // namespace quibra::ui::repository_view
