#pragma once
// Pinned tabs as small pills in the title bar: each pill's mark and text,
// its estimated width, and the dashed outline of an empty pin area during a
// drag.
#include <vector>

#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui::tab_pins {

inline constexpr float kPillHeight = 26;
inline constexpr float kPillMax = 220;
inline constexpr float kPillSpacing = 4;
inline constexpr size_t kShortenedTo = 14;

// The first folder mark, and the text of the caption's one or two main lines
// (two shortened together and joined by " ↔ "); empty otherwise.
PillSpec pill_text(const LabelLines& caption);
// The pill's own width, logical pixels before the scale.
float pill_width(const PillSpec& spec);
// The pill's estimated width at the scale: what a pill dragged over the pin
// area takes there.
float pill_width_of(const LabelLines& caption, float scale);
// The pinned tabs' pills with what each reserves (its width and spacing).
PillSpecs pill_specs(const std::vector<std::pair<app::Tab, TabCaptionRecord>>& pinned, app::TabId active,
                     float scale);

// A canvas over its parent stroking a dashed rounded rectangle.
toolkit::AnyElement placeholder_outline(toolkit::Rgba color, float scale);

}  // namespace quibra::ui::tab_pins
