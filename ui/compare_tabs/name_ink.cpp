/*
 * Draws a name in two layers that share one measure of the line. UiRoot::name_ink lays out the
 * text in normal flow and covers marked pieces with chips, while UiRoot::name_marker_overlays_in
 * returns absolutely placed waves, dots and arrows for the caller to put over that text in a
 * positioned box. Both read the whitespace setting for themselves, so they belong in the same
 * frame with the same name. For wrapped headers, header_side_width gives the side's width,
 * wrap_segments cuts the name by the width in its layout, and box_probe reports the laid-out
 * height and asks for another frame when it moved.
 */
#include "ui/compare_tabs/name_ink.h"

#include <algorithm>
#include <cmath>

#include "toolkit/theme/theme_registry.h"
#include "ui/frame/ui_root.h"
#include "view/name_marks.h"

namespace quibra::ui {

using toolkit::AnyElement;
using toolkit::Bounds;
using toolkit::Div;
using toolkit::Point;
using toolkit::Rgba;
using toolkit::Window;

// With fixed_small 8, text_size 14 and quarter_step 4 this is 8 + 2 * 18 = 44 px.
float HeaderLayoutMetrics::leading() const {
  return chrome.fixed_small + 2 * (chrome.text_size + chrome.quarter_step);
}

// With no column shown there are no gaps to add. Otherwise there is one gap more than there are
// columns: a combined width of 7, a size column of 60 and a step of 4 keep 7 + 60 + 2 * 4 = 75 px.
float HeaderLayoutMetrics::trailing() const {
  float kept = chrome.combined_width;
  const int shown = int(chrome.show_size_column) + int(chrome.show_modified_column);
  if (shown == 0) return kept;
  if (chrome.show_size_column) kept += chrome.size_column_width;
  if (chrome.show_modified_column) kept += chrome.modified_column_width;
  return kept + chrome.trailing_step * float(shown + 1);
}

namespace compare_tab {

// A 15.2 px name gets a 2.28 px dot; at 10 px and below the floor of 1.5 holds, and from 20 px up
// the cap of 3.
float mark_dot_size(float name_font_size) { return std::clamp(0.15f * name_font_size, 1.5f, 3.0f); }

// The transparent fill makes the longer overload leave the background unset.
AnyElement marker_chip(std::string label, float font_size, Rgba color) {
  return marker_chip(std::move(label), font_size, color, Rgba{0, 0, 0, 0}, color);
}

AnyElement marker_chip(std::string label, float font_size, Rgba border, Rgba fill, Rgba label_color) {
  const float size = 0.7f * font_size;
  // The line height follows the reduced label size, not the name's: a 15.2 px name gives a 10.64
  // px label on a line of about 13.8 px.
  return toolkit::into_any(toolkit::div()
      .id("name-mark-chip")
      .flex_row()
      .items_center()
      .border(1)
      .border_color(border)
      .when(!fill.transparent(), [&](Div& d) { d.bg(fill); })
      .rounded(2)
      .pad_x(toolkit::px(3))
      .child(toolkit::text(std::move(label))
                 .text_size(toolkit::px(size))
                 .line_height(toolkit::px(1.3f * size))
                 .text_color(label_color)
                 .whitespace_nowrap())
      );
}

// From origin (10, 20) the middle is 21.75, and the first curve runs through control point (11.25,
// 24.25) to (12.5, 21.75). A quadratic curve reaches half its control point's offset, so the wave
// swings 1.25 px; with half of the 1 px pen added that is 1.75 px each way, which just fills
// kWaveHeight. A larger lift needs a taller box.
toolkit::Path wave_path(Point origin) {
  const float mid = origin.y + kWaveHeight / 2;
  toolkit::Path path;
  path.move_to({origin.x, mid});
  // Below, above, below, above: y grows downwards.
  const float lift[] = {2.5f, -2.5f, 2.5f, -2.5f};
  float x = origin.x;
  for (float dy : lift) {
    path.quadratic_to({x + 1.25f, mid + dy}, {x + 2.5f, mid});
    x += 2.5f;
  }
  return path;
}

AnyElement name_wave_canvas(Rgba color) {
  // Painting needs nothing from the first pass, so the state is a dummy bool. The wave starts at
  // the canvas's own origin, so layout alone decides where it appears.
  return toolkit::into_any(toolkit::canvas<bool>([](const Bounds&, Window&) { return true; },
                               [color](const Bounds& b, bool&, Window& w) {
                                 w.scene().stroke_path(wave_path(b.origin), toolkit::StrokeStyle{1}, color);
                               })
      .id("name-mark-wave")
      .w(toolkit::px(kWaveWidth))
      .h(toolkit::px(kWaveHeight))
      );
}

// The left edge goes to the parent's middle and the negative margin pulls it back by half the
// wave: in a 40 px parent it starts at 20 - 6.25 = 13.75. The parent must be positioned, or the
// offsets refer to some other box.
AnyElement name_wave_under(Rgba color) {
  return toolkit::into_any(toolkit::div()
      .absolute()
      .left(toolkit::pct(50))
      .ml(toolkit::px(-kWaveWidth / 2))
      .bottom(toolkit::px(-1))
      .w(toolkit::px(kWaveWidth))
      .h(toolkit::px(kWaveHeight))
      .child(name_wave_canvas(color))
      );
}

std::vector<std::string> wrap_segments(std::string_view name, const HeaderLayoutMetrics* layout, uint16_t depth) {
  if (!layout || !layout->measure) return {std::string(name)};
  // The 40 px floor keeps the width positive when deep indents or wide columns use up the side.
  const float width = std::max(layout->side_width - layout->leading() - layout->indent() * float(depth) -
                                   layout->trailing(),
                               40.0f);
  std::vector<std::string> out;
  size_t cut = 0;
  // For "aéxyz", 6 bytes long, the breaks 0, 2, 3, 3, 5, 40 give "aé", "xy" and "z": 0 and the
  // second 3 do not pass the last cut, 2 is inside the é, and 40 is past the end.
  for (uint32_t b : layout->measure->wrap_boundaries(name, width)) {
    if (b <= cut || b >= name.size()) continue;
    if ((static_cast<unsigned char>(name[b]) & 0xC0) == 0x80) continue;  // inside a character
    out.emplace_back(name.substr(cut, b - cut));
    cut = b;
  }
  // The tail is added even when no break was used, so the result has at least one segment, and the
  // segments joined give the name back byte for byte.
  out.emplace_back(name.substr(cut));
  return out;
}

AnyElement box_probe(std::shared_ptr<std::optional<Bounds>> cell, float previous_height) {
  // The canvas holds the cell weakly, so an element that outlives the cell's owner neither keeps
  // it alive nor writes to freed memory.
  std::weak_ptr<std::optional<Bounds>> weak = cell;
  return toolkit::into_any(toolkit::canvas<bool>(
             [weak, previous_height](const Bounds& b, Window& w) {
               if (auto c = weak.lock()) *c = b;
               // The caller should pass the height stored last, or every frame asks for another.
               // At a height of 50, a previous 50.4 settles and 50.6 draws again.
               if (std::abs(b.size.height - previous_height) > 0.5f) w.refresh();
               return true;
             },
             [](const Bounds&, bool&, Window&) {})
      .id("box-probe")
      .absolute()
      .top(toolkit::px(0))
      .left(toolkit::px(0))
      .size_full()
      );
}

float header_side_width(const CompareTabState* state) {
  if (!state) return 40;
  // Both the pointer and the optional it points to may be empty until a body has been measured.
  if (state->body_probe && *state->body_probe) {
    const BodyProbe& probe = **state->body_probe;
    // A body of 203 with a gap of 3 gives 100 per side.
    return std::max((probe.body.size.width - probe.gap) / 2, 40.0f);
  }
  return state->side_widths[0];
}

}  // namespace compare_tab

namespace {
const toolkit::Theme& theme_of(Window& window) { return toolkit::theme::global(window.app()).active; }
Rgba mark_color(Window& window) { return theme_of(window).colors.muted_foreground; }
Rgba wave_color(Window& window) { return theme_of(window).colors.warning; }
}  // namespace

AnyElement UiRoot::name_ink(std::string_view name, float font_size, Window& window) const {
  // A name with nothing to mark is one piece whatever the settings say:
  // the settings are read only for the others.
  const bool plain = std::ranges::all_of(name, [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
  // Spaces count as plain above, since their dots come from name_marker_overlays_in and not from
  // the pieces.
  const bool show = !plain && settings.snapshot().editor.show_whitespace;
  std::vector<NamePiece> pieces = name_pieces(name, show);
  // A single piece that carries a mark still needs the row below, for its chip.
  if (pieces.size() == 1 && !pieces.front().mark)
    return toolkit::into_any(toolkit::text(std::move(pieces.front().text)).id("name-text").whitespace_nowrap());
  const Rgba chip_color = mark_color(window).with_alpha(mark_color(window).a * 0.5f);
  Div row = toolkit::div().id("name-ink").flex_row().items_center();
  uint64_t chip = 0;
  for (NamePiece& piece : pieces) {
    if (!piece.mark) {
      row.child(toolkit::text(std::move(piece.text)).id("name-text").whitespace_nowrap());
      continue;
    }
    // The label in clear text keeps the piece as wide as the label; the chip
    // lies over it.
    std::string label = piece.text;
    // The label was copied first because the piece's text is moved away here. The relative parent
    // anchors the absolute chip, and the counter keeps sibling ids distinct.
    row.child(toolkit::div()
                  .id({"name-chip-piece", chip++})
                  .relative()
                  .child(toolkit::text(std::move(piece.text)).text_color(Rgba{0, 0, 0, 0}).whitespace_nowrap())
                  .child(toolkit::div()
                             .absolute()
                             .inset(toolkit::px(0))
                             .flex_row()
                             .items_center()
                             .justify_center()
                             .child(compare_tab::marker_chip(std::move(label), font_size, chip_color))));
  }
  return toolkit::into_any(std::move(row));
}

std::vector<AnyElement> UiRoot::name_marker_overlays_in(std::string_view name, std::string_view segment,
                                                        size_t segment_offset, const NameMeasure& measure,
                                                        float line_height, Window& window) const {
  std::vector<AnyElement> out;
  // Nothing revealed with whitespace shown is nothing without it either,
  // and that needs no read of the settings.
  if (!view::name_marks::has_revealable_chars(name, true)) return out;
  const bool show = settings.snapshot().editor.show_whitespace;
  if (!view::name_marks::has_revealable_chars(name, show)) return out;
  const float dot = compare_tab::mark_dot_size(measure.size());
  const Rgba mark = mark_color(window);
  const Rgba muted = mark.with_alpha(mark.a * 0.5f);
  // Marks are found in the whole name, so a space at a wrap point is judged by its place in the
  // name and not in the segment. The negative offset then shifts them to the segment's own
  // positions.
  const std::vector<NameMark> marks = view::name_marks::name_marks(name, show);
  const std::vector<MarkSpan> spans = measure.marker_spans_in(marks, name, -static_cast<int64_t>(segment_offset),
                                                               segment, segment.size());
  uint64_t n = 0;
  for (const MarkSpan& s : spans) {
    const float centre = (s.x0 + s.x1) / 2;
    // This branch comes before the test for Hidden, so with whitespace off a hidden character gets
    // a wave in place of its chip.
    if (!show) {
      // On a 20 px line the wave box spans 14.5 to 18, leaving 2 px below it.
      out.push_back(toolkit::into_any(toolkit::div()
                        .id({"name-mark-wave-box", n++})
                        .absolute()
                        .left(toolkit::px(centre - compare_tab::kWaveWidth / 2))
                        .top(toolkit::px(line_height - 5.5f))
                        .w(toolkit::px(compare_tab::kWaveWidth))
                        .h(toolkit::px(compare_tab::kWaveHeight))
                        .child(compare_tab::name_wave_canvas(wave_color(window)))
                        ));
      continue;
    }
    if (s.marker == NameMarker::Hidden) continue;  // its chip is in the text
    // In " a b" the leading space gets the full colour and the inner one half its opacity.
    const Rgba color = s.marker == NameMarker::EdgeWhitespace ? mark : muted;
    if (s.tab) {
      out.push_back(toolkit::into_any(toolkit::div()
                        .id({"name-mark-arrow", n++})
                        .absolute()
                        .left(toolkit::px(s.x0))
                        .top(toolkit::px(0))
                        .h(toolkit::px(line_height))
                        .flex_row()
                        .items_center()
                        .child(toolkit::text("\u2192").text_color(color).text_size(toolkit::px(measure.size())))
                        ));
      continue;
    }
    out.push_back(toolkit::into_any(toolkit::div()
                      .id({"name-mark-dot", n++})
                      .absolute()
                      .left(toolkit::px(centre - dot / 2))
                      .top(toolkit::px((line_height - dot) / 2))
                      .size(toolkit::px(dot))
                      .rounded(9999)
                      .bg(color)
                      ));
  }
  return out;
}

}  // namespace quibra::ui
