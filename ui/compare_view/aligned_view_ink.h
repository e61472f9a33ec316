#pragma once
// The ink of content text: which style a highlight kind takes under the
// display's highlight mode, the parts of a line outside a set of ranges, and
// the fading of styled runs inside given ranges. Pure functions, run while a
// row is built.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/settings_editor.h"
#include "core/text/highlight_query.h"
#include "toolkit/geometry.h"
#include "toolkit/text.h"

namespace quibra::toolkit {
struct GlobalTheme;
class App;
}  // namespace quibra::toolkit

namespace quibra::ui {

// Bytes [start, end) of a segment's text.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool empty() const { return end <= start; }
  bool operator==(const ByteRange&) const = default;
};

namespace aligned_view {

using core::highlight::HighlightKind;

// How the display shows syntax. The settings' "monochrome" (bold and italic
// alone) is shown as FontStyle; Monochrome here draws plain text without
// even the section band.
enum class HighlightMode : uint8_t { Color, FontStyle, Monochrome, Off };

HighlightMode display_mode(app::settings::HighlightMode setting);

// A text highlight style; unset parts keep the text's own ink.
struct InkStyle {
  std::optional<toolkit::Rgba> color;
  std::optional<float> weight;
  std::optional<toolkit::FontStyle> slant;
  // The part of the ink's opacity taken away: 0.6 paints at 40 %.
  std::optional<float> fade_out;
  bool empty() const { return !color && !weight && !slant && !fade_out; }
  bool operator==(const InkStyle&) const = default;
};

// A styled byte range of a line; runs are sorted and disjoint.
struct InkRun {
  uint64_t start = 0;
  uint64_t end = 0;
  InkStyle style;
  bool operator==(const InkRun&) const = default;
};

inline constexpr float kFadeOut = 0.6f;

// None: the span stays in the default ink.
std::optional<InkStyle> highlight_style(HighlightKind kind, HighlightMode mode, const toolkit::GlobalTheme& theme);
std::optional<InkStyle> highlight_style(HighlightKind kind, HighlightMode mode, toolkit::App& app);

// The colour of a log severity level (0 to 3, higher counts as 3): the
// syntax theme's where it has one, else the base theme's.
toolkit::Rgba severity_color(uint8_t level, const toolkit::GlobalTheme& theme);

// The parts of [0, length) that none of `ranges` (sorted by start) covers.
std::vector<ByteRange> complementary_ranges(std::span<const ByteRange> ranges, uint64_t length);

// `runs` split at every run and range boundary; parts inside a range get the
// fade-out, parts in neither are left out.
std::vector<InkRun> fade_ink_runs(std::span<const InkRun> runs, std::span<const ByteRange> ranges);

}  // namespace aligned_view
}  // namespace quibra::ui
