#pragma once
// The inner parts of the content pane row: its colours read once, the map
// from segment bytes to tab-expanded bytes, the ruler that places byte
// offsets, and the builders of the layers over and under the text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/text.h"
#include "ui/compare_tabs/content_pane.h"

namespace quibra::toolkit {
struct GlobalTheme;
}

namespace quibra::ui::content_pane {

// Both clamp their argument to [0, 1].
toolkit::Rgba at_alpha(toolkit::Rgba c, float a);
toolkit::Rgba at_opacity(toolkit::Rgba c, float f);
float lightness(toolkit::Rgba c);

// The theme's roles as one row reads them.
struct RowColors {
  toolkit::Rgba background, foreground, muted, primary, ring, selection, warning, red, yellow;
  std::optional<toolkit::Rgba> syntax_error, syntax_warning;
  float editor_lightness = 0;
  toolkit::Rgba change_tint;
  // Whitespace marks and unflagged badges.
  toolkit::Rgba marker;
  static RowColors of(const toolkit::GlobalTheme& theme, uint32_t side);
};

// Byte offsets of a segment in its tab-expanded form; only the tabs are
// kept, so a line without tabs costs nothing.
class TabMap {
 public:
  TabMap(std::string_view text, uint32_t tab_size);
  uint64_t expanded(uint64_t offset) const;
  bool empty() const { return after_tab_.empty(); }

 private:
  // (offset just past a tab, bytes added by the tabs up to it)
  std::vector<std::pair<uint64_t, uint64_t>> after_tab_;
};

// Places segment offsets on the shaped line the text is drawn from.
struct Ruler {
  const toolkit::ShapedLine* line = nullptr;
  const TabMap* tabs = nullptr;
  // The text's left margin.
  float shift = 0;
  // From the text's start.
  float x(uint64_t offset) const { return line ? line->x_for_index(tabs->expanded(offset)) : 0; }
  // In the text area.
  float xp(uint64_t offset) const { return x(offset) + shift; }
};

struct RowLayers {
  std::vector<toolkit::AnyElement> tints, hit_bands, selections, hit_outlines, matches, whitespace, carets;
  toolkit::AnyElement badges;
  toolkit::AnyElement anchor;
};

RowLayers build_layers(ContentRowInput& in, const RowColors& colors, const Ruler& ruler,
                       const std::vector<ByteRange>& changed, toolkit::Window& cx);

}  // namespace quibra::ui::content_pane
