#pragma once
// A terminal's grid drawn from its snapshot: one element per row with runs,
// backgrounds snapped to device pixels, art characters as shapes.
#include <string>
#include <vector>

#include "terminal/snapshot.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme.h"
#include "ui/terminal_view/terminal_colors.h"
#include "ui/terminal_view/terminal_glyphs.h"

namespace quibra::ui::terminal_view {

struct TextFlags {
  bool bold = false, italic = false, underline = false, strikethrough = false;
};

// One run of text `x` from the row's left edge, one line tall, not wrapped.
toolkit::AnyElement terminal_text(std::string text, toolkit::Rgba color, TextFlags flags, float x,
                                  float line_height);

std::vector<toolkit::AnyElement> terminal_rows(const terminal::TerminalSnapshot& snapshot,
                                               const TerminalPalette& palette, const GlyphFit& glyphs,
                                               float cell_width, float line_height, float scale);

// One rectangle per selected span of the snapshot, in the selection colour.
std::vector<toolkit::AnyElement> selection_rects(const terminal::TerminalSnapshot& snapshot,
                                                 const TerminalPalette& palette, float cell_width,
                                                 float line_height);

// A one-line label over the grid's top right corner, its text 11 × `scale`.
toolkit::AnyElement terminal_banner(std::string text, float scale, const toolkit::Theme& theme);

}  // namespace quibra::ui::terminal_view
