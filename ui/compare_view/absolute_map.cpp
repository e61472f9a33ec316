// The overview strip: painting, the click and the unit label.
#include "ui/compare_view/absolute_map.h"

#include <algorithm>
#include <cmath>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/h_scroll_bar.h"

namespace quibra::ui {

using app::TabId;
using toolkit::Bounds;
using toolkit::DispatchPhase;
using toolkit::Window;
using view::absolute_map::AbsoluteMapView;
using view::absolute_map::MapClass;

namespace absolute_map {

namespace {

// Width of the space between the two side columns, which the presumed marks fill in two halves.
constexpr float kGap = 4;
// The least weight a drawn class is given, so that a tiny share of a bucket still shows.
constexpr float kFloor = 0.15f;

// Scales only the alpha. A weight of 0.02 is raised to 0.15, so with a factor of 0.35 an opaque
// colour ends at about 0.05; a weight above 1 counts as 1. Zero is raised as well, so callers must
// leave out absent classes themselves.
toolkit::Rgba scaled(toolkit::Rgba c, float weight, float factor) {
  return c.with_alpha(c.a * std::clamp(weight, kFloor, 1.0f) * factor);
}

}  // namespace

namespace {
// Hands each quad to `out` in painting order.
template <class Out>
void each_quad(const AbsoluteMapView& map, Bounds strip, const Colours& colours, Out&& out) {
  // Comes before the early return, so a map without buckets still gets its background.
  out(scroll_map::Quad{strip, colours.background});
  const float w = strip.size.width, h = strip.size.height;
  const size_t n = map.buckets.size();
  // Written as a negated comparison so that a height that is not a number is turned away along
  // with zero and negative ones.
  if (!(h > 0) || n == 0) return;
  // Rows are at least one pixel high. For 1000 buckets on 400 pixels the pitch is 0.4 and the rows
  // overlap; for 100 buckets both values are 4.
  const float pitch = h / float(n), height = std::max(pitch, 1.0f);
  // A strip 24 wide gives two columns of 10, with the gap from 10 to 14.
  const float column = (w - kGap) / 2;
  for (size_t r = 0; r < n; ++r) {
    // Multiplied from the row index rather than summed up, so rounding does not add up over a long
    // strip.
    const float y = strip.origin.y + pitch * float(r);
    for (size_t side = 0; side < 2; ++side) {
      const std::array<float, 5>& v = map.buckets[r][side].classes;
      const float x = strip.origin.x + (side == 0 ? 0 : column + kGap);
      const Bounds cell{{x, y}, {column, height}};
      auto weight = [&](MapClass c) { return v[size_t(c)]; };
      // Later quads paint over earlier ones: the order is the blend.
      const std::array<std::tuple<MapClass, toolkit::Rgba, float>, 5> layers{{
          {MapClass::Matching, colours.neutral, 0.35f},
          {MapClass::PresumedMatching, colours.neutral, 0.55f},
          {MapClass::OneSided, colours.sides[side], 1.0f},
          {MapClass::Changed, colours.amber, 1.0f},
          {MapClass::NotSplit, colours.amber, 0.45f},
      }};
      // An absent class must be skipped here, or the floor in scaled() would paint it at 0.15.
      for (const auto& [c, colour, factor] : layers)
        if (weight(c) > 0) out(scroll_map::Quad{cell, scaled(colour, weight(c), factor)});
      // Each side marks its own half of the gap. With columns of 10, the left side fills 10 to 12
      // and the right side 12 to 14.
      if (const float presumed = weight(MapClass::PresumedMatching); presumed > 0)
        out(scroll_map::Quad{Bounds{{strip.origin.x + column + 2 * float(side), y}, {2, height}},
                             scaled(colours.gap_mark, presumed, 1.0f)});
    }
  }
}
}  // namespace

// Gives the quads as plain data from the same generator the painter uses, so what is checked here
// matches what is drawn.
std::vector<scroll_map::Quad> quads(const AbsoluteMapView& map, Bounds strip, const Colours& colours) {
  std::vector<scroll_map::Quad> out;
  each_quad(map, strip, colours, [&](const scroll_map::Quad& q) { out.push_back(q); });
  return out;
}

// Straight into the scene: the strip draws thousands of quads a frame.
void paint_absolute_map(const AbsoluteMapView& map, Bounds strip, const Colours& colours, Window& window) {
  toolkit::Scene& scene = window.scene();
  each_quad(map, strip, colours, [&](const scroll_map::Quad& q) {
    scene.quad(toolkit::Quad{q.bounds, q.colour, {}, {}, toolkit::Corners::all(q.radius)});
  });
}

// Turns a press into a share of the strip's height, measured from the top: at y 300 on a strip
// that starts at 100 and is 400 high, it gives 0.5. An empty strip is ruled out before the
// division.
std::optional<float> click_fraction(Bounds strip, toolkit::Point pointer) {
  if (!(strip.size.height > 0) || !strip.contains(pointer)) return std::nullopt;
  return (pointer.y - strip.origin.y) / strip.size.height;
}

// Called on each paint with that frame's bounds. The listener copies its arguments, so it does not
// depend on the caller's variables.
void register_click_listener(Window& window, toolkit::WeakEntity<UiRoot> weak, TabId tab, Bounds strip,
                             uint64_t hitbox) {
  window.on_mouse_event<toolkit::MouseDownEvent>([=](const toolkit::MouseDownEvent& e, DispatchPhase p, Window& w) {
    // The hover test looks at the hitbox and not just the bounds, so a press on something that
    // covers the strip is not taken for a click on the map.
    if (p != DispatchPhase::Bubble || e.button != toolkit::MouseButton::Left || !w.is_hovered(hitbox)) return;
    const std::optional<float> fraction = click_fraction(strip, e.position);
    if (!fraction) return;
    if (auto root = weak.upgrade()) root->get().absolute_map_clicked(tab, *fraction);
  });
}

// Splits at the first space only: "64 KB each" gives "64" and "KB each". A label without a space
// stays whole, and a trailing space adds no empty second line.
std::vector<std::string> label_lines(const std::string& label) {
  const size_t space = label.find(' ');
  if (space == std::string::npos) return {label};
  std::vector<std::string> out{label.substr(0, space)};
  if (space + 1 < label.size()) out.push_back(label.substr(space + 1));
  return out;
}

toolkit::AnyElement unit_label_overlay(const std::string& label, toolkit::Rgba halo, toolkit::Rgba text, float unit) {
  const std::vector<std::string> lines = label_lines(label);
  // Builds a fresh column per call, as the same lines are needed nine times at different places.
  auto copy = [&](toolkit::Rgba colour) {
    toolkit::Div column = toolkit::div().flex_col().items_center().w_full().text_color(colour);
    for (const std::string& line : lines) column.child(toolkit::text(line));
    return column;
  };
  // Eight copies one unit off in every direction keep it readable over
  // any colour of the map.
  toolkit::Div stack = toolkit::div().relative().w_full();
  static constexpr std::array<std::array<int, 2>, 8> kShifts{
      {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
  for (const auto& [dx, dy] : kShifts)
    stack.child(copy(halo).absolute().left(toolkit::px(float(dx) * unit)).top(toolkit::px(float(dy) * unit)));
  // Added last so it paints over the halo. It is also the one copy in the normal flow, which gives
  // the stack its height; the shifted copies are absolute and add none.
  stack.child(copy(text).id("overview-unit-text"));
  return toolkit::into_any(toolkit::div()
                               .id("overview-unit-label")
                               .absolute()
                               .left(toolkit::px(0))
                               .right(toolkit::px(0))
                               .bottom(toolkit::px(0))
                               .p(toolkit::px(2 * unit))
                               .text_size(toolkit::px(9 * unit))
                               .line_height(toolkit::px(11 * unit))
                               .child(std::move(stack)));
}

}  // namespace absolute_map

// Works without a map too: the strip then shows its background and no label. The paint callback
// shares ownership of the map, so the data lives until it is drawn.
toolkit::AnyElement UiRoot::absolute_map(TabId tab, std::shared_ptr<const AbsoluteMapView> map,
                                         absolute_map::Colours colours, float unit) {
  // The same id goes to the hitbox and to the click listener; if they differed, the listener would
  // test the wrong box and miss presses.
  const uint64_t box = h_scroll_bar::hitbox_id(BarKind::Map, tab, 3);
  toolkit::WeakEntity<UiRoot> weak = weak_self;
  const std::string label = map ? map->scale_label : std::string();
  const toolkit::Rgba halo = colours.background;
  auto canvas = toolkit::canvas<bool>(
      [box](const Bounds& b, Window& w) {
        // The hitbox is entered in the step before painting, so it exists when the listener asks
        // about it.
        w.insert_hitbox(box, b, false);
        return true;
      },
      [map, colours, weak, tab, box](const Bounds& b, bool&, Window& w) {
        // Stands in for a null map, so the painter can take a reference and needs no case of its
        // own.
        static const AbsoluteMapView kEmpty;
        absolute_map::paint_absolute_map(map ? *map : kEmpty, b, colours, w);
        absolute_map::register_click_listener(w, weak, tab, b, box);
      });
  toolkit::Div strip = toolkit::div().id("overview-map").absolute().inset(toolkit::px(0));
  strip.child(std::move(canvas).id("overview-map-canvas").absolute().inset(toolkit::px(0)));
  // Added after the canvas so that the label lies on top of the map.
  if (!label.empty()) strip.child(absolute_map::unit_label_overlay(label, halo, colours.label, unit));
  return toolkit::into_any(std::move(strip));
}

// Picks the theme colours and wraps the strip in a list. The order of status matters: the first
// two entries colour the left and right sides, the third the changed and unsplit parts.
std::vector<toolkit::AnyElement> UiRoot::aligned_overview_map(TabId tab,
                                                              const std::shared_ptr<const AbsoluteMapView>& map,
                                                              const std::array<toolkit::Rgba, 3>& status,
                                                              Window& window) {
  const toolkit::ThemeColors& c = toolkit::theme::global(window.app()).active.colors;
  absolute_map::Colours colours;
  // The scroll map's background and general marker colour, so the two
  // strips read alike.
  colours.background = c.muted_background;
  // This alpha is reduced again per class. An opaque theme colour at full weight ends at 0.6 *
  // 0.35 = 0.21 for matching parts and 0.33 for presumed ones.
  colours.neutral = c.muted_foreground.with_alpha(c.muted_foreground.a * 0.6f);
  colours.gap_mark = c.primary_background;
  colours.sides = {status[0], status[1]};
  colours.amber = status[2];
  colours.label = c.foreground;
  std::vector<toolkit::AnyElement> out;
  out.push_back(absolute_map(tab, map, colours, effective_zoom()));
  return out;
}

}  // namespace quibra::ui
