#pragma once
// The small rules of an inline file's block that need no window.
#include <cstdint>
#include <optional>

#include "core/compare/analysis.h"
#include "core/text/highlight_tree.h"
#include "core/text/line_format.h"
#include "ui/compare_view/aligned_view.h"
#include "view/explorer.h"
#include "view/wrap_map.h"

namespace quibra::ui::explorer_view {

// The wrap width of inline text: the panel less the gutter and 2 px, never
// under 40 px; none without soft wrap or a measured panel.
view::wrap_map::WrapWidth inline_wrap_width(bool soft_wrap, std::optional<float> panel_width, float gutter_width);

// The line format an inline text is drawn with, from how it is read and its
// highlight result.
std::optional<core::line_format::LineFormat> inline_line_format(const core::vanguard::FileAnalysis* reading,
                                                                 const core::highlight::FileHighlights* highlights);
// Whether the syntax spans are drawn: a language read, and spans to draw.
bool inline_syntax_spans(const core::vanguard::FileAnalysis* reading,
                         const core::highlight::FileHighlights* highlights);

// The display rows the focus's cursor marks: every row of the cursor's line
// when the view resolves it, else the cursor row alone.
struct CursorRows {
  const view::solo_view::SoloView* view = nullptr;
  std::optional<uint32_t> cursor;
  std::optional<uint32_t> line;
  CursorRows(const view::solo_view::SoloView* view, const std::optional<view::explorer::ContentFocus>& focus,
             core::model::FileId file);
  bool contains(uint32_t row) const;
  // The ring's edges on a cursor row: the top on the first of the cursor's
  // rows, the bottom on the last, in a file of `total` display rows.
  bool top_edge(uint32_t row) const { return row == 0 || !contains(row - 1); }
  bool bottom_edge(uint32_t row, uint32_t total) const { return row + 1 >= total || !contains(row + 1); }
};

// The inline file menu's rows: the edit form's eight (the discard row only
// while unsaved) or the view form's Copy and Select All; Cut and Copy need
// a selection.
std::vector<aligned_view::MenuRowSpec> leaf_menu_rows(bool edit_form, bool has_selection, bool unsaved);

}  // namespace quibra::ui::explorer_view
