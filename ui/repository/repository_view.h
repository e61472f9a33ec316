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

#include "core/repo/commits.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "view/list_nav.h"
#include "view/repo_history.h"
#include "view/repo_panel.h"

namespace quibra::toolkit {
struct GlobalTheme;
class Window;
}

namespace quibra::ui {
// A text from the repository on one line, its controls made harmless.
std::string repository_shown_text(std::string_view text);
// The syntax theme's editor background where it has one, else the
// interface's: the tab's panes and hollow nodes are drawn on it.
toolkit::Rgba repository_background(const toolkit::GlobalTheme& theme);
// What a history row selects: its commit, or its worktree's staged or
// unstaged part.
view::repo::RowId repository_row_id(const view::repo::HistoryRow& row);

// The refs tree's rows as the shared list moves see them: headers, remotes
// and folders fold; a row's parent is the nearest row above it with a
// smaller depth.
class RefTreeRows final : public view::list_nav::ListRows {
 public:
  explicit RefTreeRows(const std::vector<view::repo::RefRow>& rows) : rows_(rows) {}
  std::uint64_t row_count() const override;
  std::optional<bool> is_collapsed(std::uint64_t row) const override;
  std::optional<std::uint64_t> parent_row(std::uint64_t row) const override;
  bool has_child_below(std::uint64_t row) const override;
  // Whether the row below `index` exists within `count` and lies deeper.
  static bool has_child_below(const std::vector<view::repo::RefRow>& rows, std::size_t count, std::size_t index);

 private:
  const std::vector<view::repo::RefRow>& rows_;
};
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
// The fill of a branch chip and of a worktree's head chip.
toolkit::Rgba chip_colour(view::repo::Slot slot, bool dark);
// A painted row's colours for a background of lightness `l`; side 1 is
// the newer side of the selection, 2 the older.
struct RowPaint {
  toolkit::Rgba background;
  toolkit::Rgba hover;
  toolkit::Rgba bar;
};
RowPaint row_paint(std::uint8_t side, float l);

// --- the hover card and find marks ---

// "parent 1234567", "parents 1234567 89abcde" or "no parent (root)".
std::string parents_text(const core::repo::CommitInfo& commit);
// The message as the card shows it: trailing white space gone, one entry a
// line, each made one printable line; an empty entry is a paragraph gap.
// At most `most` lines, then "…".
std::vector<std::string> message_lines(std::string_view message, std::size_t most = 200);
// The card: the full id with the parents, the author line and the message
// (the summary until the message is read).
toolkit::AnyElement commit_hover(const core::repo::CommitInfo& commit, const std::optional<std::string>& message,
                                 const std::string& monospace_family, toolkit::Window& window);
// The text with the ranges that fit it highlighted; a range that overlaps
// the one before, runs past the end or cuts a character is skipped.
toolkit::AnyElement match_spans(std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                                bool current, toolkit::Window& window);
// The pieces `match_spans` draws: text and whether it is highlighted.
std::vector<std::pair<std::string, bool>> span_pieces(
    std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);

}  // namespace quibra::ui::repository_view
