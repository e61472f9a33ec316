#pragma once
// Names with their marks: the chip of a hidden character, the wave under a
// suspicious one, the cutting of a long name into lines, and the probe that
// measures the box a name is laid out in. The root view's name_ink and
// name_marker_overlays_in draw with these.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/element.h"
#include "ui/compare_view/text_measure.h"
#include "ui/shell/typography.h"
#include "ui/compare_tabs/state.h"

namespace quibra::ui {

// What a header row wraps its names by while the tab soft-wraps.
struct HeaderLayoutMetrics {
  std::string family;
  std::shared_ptr<const TextMeasure> measure;
  EntryRowChrome chrome;
  float side_width = 40;
  bool operator==(const HeaderLayoutMetrics&) const = default;

  // Before the name at depth 0: the left padding, the chevron and the icon
  // with their gaps.
  float leading() const;
  float indent() const { return chrome.fixed_large; }
  // Kept free after the name: the trailing width and the shown columns with
  // their gaps.
  float trailing() const;
};

namespace compare_tab {

// The name's font size and the dot of a whitespace mark, limited to 1.5 to
// 3 px.
float mark_dot_size(float name_font_size);

// A labelled box: 1 px border, 2 px radius, 3 px on either side, the label
// at 0.7 of the font size.
toolkit::AnyElement marker_chip(std::string label, float font_size, toolkit::Rgba color);
// The same box filled, with its own label colour.
toolkit::AnyElement marker_chip(std::string label, float font_size, toolkit::Rgba border, toolkit::Rgba fill,
                                toolkit::Rgba label_color);

// The 12.5 × 3.5 px wave: one 1 px stroke of four quadratic curves.
inline constexpr float kWaveWidth = 12.5f;
inline constexpr float kWaveHeight = 3.5f;
toolkit::Path wave_path(toolkit::Point origin);
toolkit::AnyElement name_wave_canvas(toolkit::Rgba color);
// The wave centred under its parent, reaching 1 px below it.
toolkit::AnyElement name_wave_under(toolkit::Rgba color);

// The name's lines under the layout; the whole name while there is none.
// A break inside a character, at or past the end, or not past the last cut
// is skipped.
std::vector<std::string> wrap_segments(std::string_view name, const HeaderLayoutMetrics* layout, uint16_t depth);

// A canvas that fills its parent, stores its bounds in `cell` before it
// paints, and asks for another frame when the height moved by more than
// 0.5 px from `previous_height`.
toolkit::AnyElement box_probe(std::shared_ptr<std::optional<toolkit::Bounds>> cell, float previous_height);

// The side width header names wrap in: half the measured body less its gap
// (at least 40 px), else the tab's remembered width, 40 px without a tab.
float header_side_width(const CompareTabState* state);

}  // namespace compare_tab
}  // namespace quibra::ui
