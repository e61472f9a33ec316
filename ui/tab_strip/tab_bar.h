#pragma once
// The horizontal tab bar's rules: which unpinned tabs the strip shows and
// which go to the overflow list, each tab's width class and character
// budget, the record a tab element is drawn from, and caption drawing.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme.h"
#include "ui/tab_strip/state.h"
#include "ui/tab_strip/tab_labels.h"

namespace quibra::ui {

// How one tab element is drawn.
struct TabLook {
  float width = 0;  // logical pixels, before the scale
  float scale = 1;
  TabFit fit = TabFit::Full;
  TabKind kind = TabKind::Explore;
  bool active = false;
  bool dirty = false;
  bool drag_source = false;  // the drag's slot, dimmed
  bool drag_active = false;  // a tab drag exists
  bool image = false;        // the picture of a dragged tab
  bool side_list = false;
};

}  // namespace quibra::ui

namespace quibra::ui::tab_bar {

// A tab dragged in from another window shows under this id.
inline constexpr app::TabId kPlaceholder{~uint64_t{0}};

inline constexpr float kTabHeight = 40;
inline constexpr float kCharWidth = 6.3f;
inline constexpr float kCloseRoom = 28;

// Indices into the unpinned tabs.
struct OverflowSplit {
  std::vector<size_t> shown;
  std::vector<size_t> overflow;
  bool operator==(const OverflowSplit&) const = default;
};

// The first tabs that fit at 40 each, at least one, with the active one
// taking the last place when it would not be among them.
OverflowSplit overflow_split(size_t count, std::optional<size_t> active, float available);

TabFit fit_for(float width);

// Characters a tab's caption may take: the text room less the close
// button's, at 6.3 a character, at least one.
size_t char_budget(float width, TabFit fit, bool active);

// One line as text; a caption on one line ("left ↔ right", "name  ·  detail").
std::string line_text(const LabelLine& line);
std::string caption_text(const LabelLines& lines);

// A folder mark's chip colours against the tab's background.
std::pair<toolkit::Rgba, toolkit::Rgba> mark_colors(uint8_t tone, toolkit::Rgba background);

// Which parts a tab element has for its look and folder mark.
struct TabParts {
  bool icon_chip = false;   // the icon on the mark's colours, centred
  bool mark_chip = false;   // the mark's text in place of the caption
  bool caption = false;
  bool corner_dot = false;  // the unsaved dot of an icon-only tab
  bool close = false;
  bool close_dot = false;   // the unsaved dot where the × shows on hover
  bool operator==(const TabParts&) const = default;
};
TabParts tab_parts(const TabLook& look, bool has_mark);

// The strip's colours by role, from the theme.
struct TabColors {
  toolkit::Rgba strip, active, border, accent, text_active, text_inactive, muted, unsaved, warning, button_hover,
      hover;
};
TabColors tab_colors(const toolkit::Theme& theme);
const char* kind_icon(TabKind kind);

toolkit::AnyElement caption_line(const LabelLine& line, toolkit::Rgba text, toolkit::Rgba muted,
                                 toolkit::Rgba background, float scale);

}  // namespace quibra::ui::tab_bar
