/*
 * Turns a terminal snapshot into absolutely positioned elements: its rows, its selection and a
 * small banner. Each row is walked run by run; backgrounds and drawn glyphs are collected as
 * rectangles for one canvas, and the remaining text becomes elements laid over it. Positions come
 * from the column times the cell width and the row times the line height, with the horizontal
 * edges of backgrounds and art rounded to device pixels. Nothing is kept between calls, so the
 * caller passes palette, glyph fit and sizes each time.
 */
#include "ui/terminal_view/terminal_rows.h"

#include <cmath>

#include "toolkit/scene.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace quibra::ui::terminal_view {

namespace {

using toolkit::px;

// Rounds to the nearest device pixel: 10.3 at scale 2 is 20.6 pixels, rounds to 21 and gives 10.5.
// A scale of zero or less returns x unchanged, which avoids dividing by zero.
float snapped(float x, float scale) { return scale > 0 ? std::round(x * scale) / scale : x; }

// Backgrounds and art of one row, painted by one canvas rather than an
// element each: a screen of art is tens of thousands of rectangles.
struct Fill {
  // Relative to the row's own canvas; the canvas origin is added only when painting.
  ArtRect rect;
  toolkit::Rgba color;
};
using Fills = std::vector<Fill>;

void filled(Fills& out, float x, float y, float w, float h, toolkit::Rgba color) {
  out.push_back({{x, y, w, h}, color});
}

// Counts code points, not bytes or cells: "é" as one code point takes two bytes and counts once.
// The loop has no step of its own and relies on decode_utf8 to move i forward.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    toolkit::decode_utf8(text, i);
    ++n;
  }
  return n;
}

toolkit::Hsla text_color(const terminal::CellRun& run, const TerminalPalette& palette) {
  using K = terminal::RunColor::Kind;
  toolkit::Hsla color = palette.hsla(run.fg);
  // Only the first sixteen table colors may be adjusted for contrast; other colors a program
  // picked are kept exactly.
  bool table = (run.fg.kind == K::Ansi || run.fg.kind == K::Indexed) && run.fg.index < 16;
  if (table && run.bg.kind != K::DefaultBackground) {
    toolkit::Hsla bg = palette.hsla(run.bg);
    // Text in the very color of its background is left alone, so what was made invisible that way
    // stays invisible.
    if (!(color == bg)) color = terminal_colors::readable_on(color, bg);
  }
  // Dimming comes last, so contrast is judged on the full color and the fade is applied to the
  // result.
  if (run.dim) color.a *= 0.55f;
  return color;
}

void draw_art(const CellArt& art, unsigned column, toolkit::Hsla color, float cell_width, float line_height,
              float scale, Fills& out) {
  // Both edges are rounded from column positions, not a rounded width added to the left edge, so
  // neighboring cells share an edge. With cells 8.4 wide at scale 1, the columns run 0 to 8, 8 to
  // 17 and 17 to 25, with no gap or overlap.
  ArtCell cell{snapped(cell_width * float(column), scale), snapped(cell_width * float(column + 1), scale),
               line_height};
  if (auto* arc = std::get_if<cell_art::Arc>(&art)) {
    // Each piece of an arc has its own coverage, multiplied into the alpha for a smooth edge: half
    // coverage of a dimmed 0.55 gives 0.275.
    for (auto [r, coverage] : terminal_art::arc_pixels(arc->corner, cell, scale)) {
      toolkit::Hsla c = color;
      c.a *= coverage;
      filled(out, r.x, r.y, r.width, r.height, toolkit::to_rgba(c));
    }
    return;
  }
  auto [rects, shade] = terminal_art::art_rects(art, cell, scale);
  toolkit::Hsla c = color;
  if (shade < 1) c.a = shade;
  toolkit::Rgba rgba = toolkit::to_rgba(c);
  for (const ArtRect& r : rects) filled(out, r.x, r.y, r.width, r.height, rgba);
}

}  // namespace

// The box is one line high and never wraps, so a long run can't spill into the row below. It has
// no width of its own, only a left edge.
toolkit::AnyElement terminal_text(std::string text, toolkit::Rgba color, TextFlags flags, float x,
                                  float line_height) {
  auto d = toolkit::div().absolute().left(px(x)).top(px(0)).h(px(line_height)).line_height(px(line_height));
  d.whitespace_nowrap();
  d.text_color(color);
  if (flags.bold) d.font_weight(700);
  if (flags.italic) d.italic();
  if (flags.underline) d.underline();
  if (flags.strikethrough) d.style().text.strikethrough = true;
  return toolkit::into_any(std::move(d).child(toolkit::text(std::move(text))));
}

// A row becomes one element holding a canvas and its texts. Rows without runs produce none, so the
// result can be shorter than the snapshot and its positions are not row numbers.
std::vector<toolkit::AnyElement> terminal_rows(const terminal::TerminalSnapshot& snapshot,
                                               const TerminalPalette& palette, const GlyphFit& glyphs,
                                               float cell_width, float line_height, float scale) {
  std::vector<toolkit::AnyElement> rows;
  auto draw_row = [&](const terminal::SnapshotRow& row, int index) {
    if (row.runs.empty()) return;
    // The first child is kept free for the canvas, which is complete only after the last run; in
    // first place it is painted beneath the text.
    std::vector<toolkit::AnyElement> children(1);
    Fills fills;
    for (const auto& run : row.runs) {
      float x0 = cell_width * run.column, x1 = cell_width * float(run.column + run.width);
      if (run.bg.kind != terminal::RunColor::Kind::DefaultBackground) {
        float a = snapped(x0, scale), b = snapped(x1, scale);
        filled(fills, a, 0, b - a, line_height, toolkit::to_rgba(palette.hsla(run.bg)));
      }
      // Skipped only after the background was added, so hidden text still shows its colored cells.
      if (run.hidden) continue;
      toolkit::Hsla color = text_color(run, palette);
      toolkit::Rgba rgba = toolkit::to_rgba(color);
      TextFlags flags{run.bold, run.italic, run.underline, run.strikeout};
      // Splitting a run by columns needs one character per cell. Two double-width characters fill
      // four cells but count as two, so such a run is drawn whole from its first column.
      if (char_count(run.text) != run.width) {
        children.push_back(terminal_text(run.text, rgba, flags, x0, line_height));
        continue;
      }
      for (auto& piece : terminal_glyphs::run_pieces(run.column, run.text, glyphs)) {
        if (auto* t = std::get_if<run_piece::Text>(&piece))
          children.push_back(terminal_text(std::move(t->text), rgba, flags, cell_width * float(t->column), line_height));
        else if (auto* a = std::get_if<run_piece::Art>(&piece))
          draw_art(a->art, a->column, color, cell_width, line_height, scale, fills);
      }
    }
    // The fills move into the closure because painting happens later, after this function has
    // returned.
    children[0] = toolkit::into_any(
        toolkit::canvas([fills = std::move(fills)](const toolkit::Bounds& b, toolkit::Window& w) {
          for (const Fill& f : fills)
            w.scene().quad(toolkit::Quad{{{b.origin.x + f.rect.x, b.origin.y + f.rect.y}, {f.rect.width, f.rect.height}},
                                         f.color});
        })
            .absolute()
            .left(px(0))
            .top(px(0))
            .size_full());
    rows.push_back(toolkit::into_any(toolkit::div()
                                         .absolute()
                                         .left(px(0))
                                         .top(px(line_height * float(index)))
                                         .w_full()
                                         .h(px(line_height))
                                         .children(std::move(children))));
  };
  // Index -1 puts the extra row at minus one line height, directly above the first.
  if (snapshot.above) draw_row(*snapshot.above, -1);
  for (size_t i = 0; i < snapshot.rows.size(); ++i) draw_row(snapshot.rows[i], int(i));
  return rows;
}

// The end column is exclusive: a span from 3 to 7 with cells 8 wide starts at 24 and is 32 wide.
// Empty or reversed spans are skipped, so no width is zero or negative.
std::vector<toolkit::AnyElement> selection_rects(const terminal::TerminalSnapshot& snapshot,
                                                 const TerminalPalette& palette, float cell_width,
                                                 float line_height) {
  std::vector<toolkit::AnyElement> out;
  toolkit::Rgba color = toolkit::to_rgba(palette.selection);
  for (const auto& span : snapshot.selection) {
    if (span.end <= span.start) continue;
    out.push_back(toolkit::into_any(toolkit::div()
                                        .absolute()
                                        .left(px(cell_width * span.start))
                                        .top(px(line_height * span.row))
                                        .w(px(cell_width * float(span.end - span.start)))
                                        .h(px(line_height))
                                        .bg(color)));
  }
  return out;
}

// Here scale enlarges only the text, 11 becoming 16.5 at 1.5, while the offsets and padding stay
// fixed.
toolkit::AnyElement terminal_banner(std::string text, float scale, const toolkit::Theme& theme) {
  return toolkit::into_any(toolkit::div()
                               .absolute()
                               .top(px(4))
                               .right(px(8))
                               .pad_x(px(6))
                               .pad_y(px(2))
                               .rounded(theme.radius)
                               .bg(theme.colors.tooltip_background)
                               .text_color(theme.colors.tooltip_foreground)
                               .text_size(px(11 * scale))
                               .whitespace_nowrap()
                               .child(toolkit::text(std::move(text))));
}

}  // namespace quibra::ui::terminal_view
