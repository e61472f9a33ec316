#pragma once
// One displayed row of one side of a text file: the gutter with its number
// and severity band, the segment's text coloured and dimmed, and the layers
// drawn from x positions around it (change tints, find hits, query matches,
// selections, whitespace marks, line-ending badges, carets and the input
// method's anchor). Used by the compare view's pair rows for both sides and
// by the explorer's inline files. A pure function of its inputs: it installs
// no handlers and keeps nothing between frames.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_editor.h"
#include "core/text/highlight_tree.h"
#include "core/text/search_query.h"
#include "core/text/snapshot.h"
#include "toolkit/element.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_view_ink.h"
#include "ui/compare_view/text_measure.h"
#include "ui/editing/editor_state.h"
#include "view/pair_view.h"
#include "view/text_cursor/position.h"

namespace quibra::ui {

using view::text_cursor::PointRange;

// The carets and selections of one side as the row draws them; positions
// are file positions (line, byte column).
struct PaneCaret {
  std::vector<core::rope::Point> heads;
  // Ordered, non-empty selections only.
  std::vector<PointRange> ranges;
  core::rope::Point primary;
  std::optional<std::string> composition;
  BodyBounds body_bounds;
  bool visible = true;

  // From the side's selections and composition; the primary index must name
  // a selection.
  static PaneCaret of(const EditorState& side, bool visible, BodyBounds body_bounds);
};

// What one row shows. The references are only read while the row is built.
struct ContentRowInput {
  ContentRowInput(view::pair_view::RowSlot slot, const core::content::ContentSnapshot& snapshot,
                  const GutterMetrics& gutter, const TextShaper& measure)
      : slot(slot), snapshot(snapshot), gutter(gutter), measure(measure) {}

  // Copied: a slot is a few words, and a temporary one is a common call.
  view::pair_view::RowSlot slot;
  const core::content::ContentSnapshot& snapshot;
  const GutterMetrics& gutter;
  const TextShaper& measure;

  // 2: no find hits for this row; 0: `hits` and none current; 1: with
  // `current_hit`.
  uint8_t hit_state = 2;
  ByteRange current_hit;
  std::vector<ByteRange> hits;
  // The segment's text without its line ending.
  std::string text;
  std::vector<ByteRange> changed_spans;
  std::optional<PaneCaret> caret;
  // From this line on, lines without a format take the lexical format.
  std::optional<uint32_t> lexical_from;
  uint32_t side = 0;
  const core::highlight::FileHighlights* highlights = nullptr;
  // Set when `highlights` are of another revision: the content they were
  // made for and the row's line there.
  const core::content::ContentSnapshot* highlight_content = nullptr;
  uint32_t highlight_line = 0;
  const core::search_query::CompiledQuery* match_query = nullptr;
  // Null when absent.
  toolkit::AnyElement trailing;
  toolkit::AnyElement gutter_extra;
  std::optional<toolkit::Rgba> background;
  float scroll_x = 0;
  float gutter_width = 0;
  float row_height = 0;
  // 2 none, 1 this row starts the block, 0 a later row.
  uint8_t block_outline = 2;
  bool block_outline_last = false;
  uint8_t edit_outline = 2;
  bool edit_outline_last = false;
  bool show_whitespace = false;
  bool dim_whole_line = false;
  bool content_selected = false;
  bool active = true;
  bool eof_elsewhere = false;
  aligned_view::HighlightMode highlight_mode = aligned_view::HighlightMode::Color;
  app::settings::DimScope dim_scope = app::settings::DimScope::Off;
  // The other side's line ending here (0 none, 1 LF, 2 CRLF), 255 without
  // another side.
  uint8_t other_line_ending = 255;
  // The file's line format, 255 for none.
  uint8_t line_format = 255;
};

namespace content_pane {

// How far past the scroll position whitespace is marked.
inline constexpr float kWhitespaceReach = 8192;

// The change tint of a side over an editor background of lightness `l`.
toolkit::Rgba change_tint(uint32_t side, float l);

// `r` cut at `len`; none when it is then empty or an end falls inside a
// UTF-8 character of `text`.
std::optional<ByteRange> kept_range(std::string_view text, ByteRange r);

toolkit::AnyElement content_pane_row(ContentRowInput input, toolkit::Window& cx, float scale);

}  // namespace content_pane
}  // namespace quibra::ui
