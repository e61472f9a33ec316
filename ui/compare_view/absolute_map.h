#pragma once
// The overview strip beside the compare view: the whole comparison tree as
// two columns of weighted status colours, whatever is collapsed or
// scrolled, a click that jumps to the file at that height, and the scale of
// its full height as a small label at the bottom.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/geometry.h"
#include "ui/compare_view/scroll_map.h"
#include "view/absolute_map.h"

namespace quibra::ui {
class UiRoot;
}  // namespace quibra::ui

namespace quibra::ui::absolute_map {

struct Colours {
  toolkit::Rgba background;
  toolkit::Rgba neutral;
  toolkit::Rgba gap_mark;
  std::array<toolkit::Rgba, 2> sides;  // the left column's red, the right's green
  toolkit::Rgba amber;
  toolkit::Rgba label;
};

// Everything the strip paints, in order: the background, then per row and
// column the weights' quads and the gap mark.
std::vector<scroll_map::Quad> quads(const view::absolute_map::AbsoluteMapView& map, toolkit::Bounds strip,
                                    const Colours& colours);
void paint_absolute_map(const view::absolute_map::AbsoluteMapView& map, toolkit::Bounds strip, const Colours& colours,
                        toolkit::Window& window);

// The fraction of the strip's height at the pointer; none outside it or
// on a strip with no height.
std::optional<float> click_fraction(toolkit::Bounds strip, toolkit::Point pointer);
void register_click_listener(toolkit::Window& window, toolkit::WeakEntity<UiRoot> root, app::TabId tab,
                             toolkit::Bounds strip, uint64_t hitbox);

// The number above the unit: split at the first space.
std::vector<std::string> label_lines(const std::string& label);
toolkit::AnyElement unit_label_overlay(const std::string& label, toolkit::Rgba halo, toolkit::Rgba text, float unit);

}  // namespace quibra::ui::absolute_map
