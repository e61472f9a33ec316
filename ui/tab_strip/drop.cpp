/*
 * Finds where a dragged tab would land. Probes laid over the tabs, pills and their areas write
 * bounds into a shared TabLayout, so layout has to run before drop_target can find anything.
 * drop_target picks the zone under the pointer, the pin area first, and place then picks the slot
 * whose middle lies nearest the middle of the dragged entry.
 */
#include "ui/tab_strip/drop.h"

#include <cmath>
#include <vector>

#include "ui/frame/ui_root.h"

namespace quibra::ui::tab_drag {

using toolkit::Bounds;

// Paints nothing. Being absolute and full size, it takes no room from its siblings, and the bounds
// it reports are those of the box it fills.
toolkit::AnyElement layout_probe(std::function<void(const Bounds&)> record) {
  return toolkit::into_any(toolkit::canvas<bool>(
                               [record = std::move(record)](const Bounds& b, toolkit::Window&) {
                                 record(b);
                                 return true;
                               },
                               [](const Bounds&, bool&, toolkit::Window&) {})
                               .absolute()
                               .top(toolkit::px(0))
                               .left(toolkit::px(0))
                               .size_full());
}

// Appends, so the order of the calls becomes the order place relies on, and a layout filled twice
// without being emptied would list each tab twice.
std::function<void(const Bounds&)> record_tab(std::shared_ptr<TabLayout> layout, app::TabId tab) {
  return [layout = std::move(layout), tab](const Bounds& b) { layout->tabs.push_back(TabBounds{tab, b}); };
}
std::function<void(const Bounds&)> record_pill(std::shared_ptr<TabLayout> layout, app::TabId tab) {
  return [layout = std::move(layout), tab](const Bounds& b) { layout->pins.push_back(TabBounds{tab, b}); };
}
// Overwrites, unlike the tab and pill recorders, so the latest bounds stand.
std::function<void(const Bounds&)> record_strip(std::shared_ptr<TabLayout> layout) {
  return [layout = std::move(layout)](const Bounds& b) { layout->strip_area = b; };
}
std::function<void(const Bounds&)> record_pin_area(std::shared_ptr<TabLayout> layout) {
  return [layout = std::move(layout)](const Bounds& b) { layout->pin_area = b; };
}

}  // namespace quibra::ui::tab_drag

namespace quibra::ui::tab_drag::drop {

namespace {

// Ordinary float order, except that -0 sorts below +0.
bool below(float a, float b) {
  if (a == 0 && b == 0) return std::signbit(a) && !std::signbit(b);
  return a < b;
}
bool at_most(float a, float b) { return !below(b, a); }

bool inside(const Bounds& area, toolkit::Point p, float margin) {
  return at_most(area.left() - margin, p.x) && at_most(p.x, area.right() + margin) &&
         at_most(area.top() - margin, p.y) && at_most(p.y, area.bottom() + margin);
}

// The grab point as a share of the dragged extent; the middle without one.
float fraction_of(float grab, float extent) {
  // An extent of zero or less would make the division meaningless. Otherwise a grab at 30 of 120
  // gives 0.25, and one outside the extent is held to 0 or 1.
  if (!below(0.0f, extent)) return 0.5f;
  const float f = grab / extent;
  if (below(f, 0.0f)) return 0.0f;
  if (below(1.0f, f)) return 1.0f;
  return f;
}

float start_of(const Bounds& b, Axis axis) { return axis == Axis::X ? b.origin.x : b.origin.y; }
float size_of(const Bounds& b, Axis axis) { return axis == Axis::X ? b.size.width : b.size.height; }

}  // namespace

// The result counts only the entries other than the dragged one, from 0 to their number. Example:
// entries 100 wide start at 0, 110 and 220, and the first, held by its middle, is at 200. The
// others close up to 0 and 110, and the end slot is 220. Their middles are 50, 160 and 270, so 160
// is nearest and the result is 1.
size_t place(std::span<const TabBounds> entries, app::TabId dragged, Axis axis, float extent, float position,
             float fraction) {
  std::optional<size_t> own;
  for (size_t i = 0; i < entries.size() && !own; ++i)
    if (entries[i].tab == dragged) own = i;
  // An entry already in this list uses its recorded size; the caller's extent serves only for one
  // coming from elsewhere.
  if (own) extent = size_of(entries[*own].bounds, axis);
  // The first two entries stand for all, so even spacing is assumed; with fewer than two the gap
  // is 0.
  const float gap = entries.size() >= 2 ? start_of(entries[1].bounds, axis) - start_of(entries[0].bounds, axis) -
                                              size_of(entries[0].bounds, axis)
                                        : 0.0f;
  const float removed = own ? gap + extent : 0.0f;

  // The starts with the dragged entry's hole closed up, then the slot after
  // the last.
  std::vector<float> candidates;
  candidates.reserve(entries.size() + 1);
  std::optional<size_t> last;
  for (size_t j = 0; j < entries.size(); ++j) {
    if (own && j == *own) continue;
    candidates.push_back(start_of(entries[j].bounds, axis) - (own && j > *own ? removed : 0.0f));
    last = j;
  }
  // No other entry means one possible slot, and candidates is empty, so back() below must not be
  // reached.
  if (!last) return 0;
  candidates.push_back(candidates.back() + size_of(entries[*last].bounds, axis) + gap);

  // The middle of the dragged entry, not the pointer: held at 0.25 of 100, the middle lies 25 past
  // the pointer.
  const float target = position + (0.5f - fraction) * extent;
  size_t best = 0;
  float nearest = std::abs(candidates[0] + extent / 2 - target);
  for (size_t k = 1; k < candidates.size(); ++k) {
    const float d = std::abs(candidates[k] + extent / 2 - target);
    // A strict comparison, so on a tie the earlier slot stays.
    if (below(d, nearest)) {
      best = k;
      nearest = d;
    }
  }
  return best;
}

std::optional<DropAt> drop_target(const TabLayout& layout, app::TabId dragged, toolkit::Point grab,
                                  toolkit::Size dragged_size, float pill_width, toolkit::Point pointer) {
  // Tested first and without a margin, so that the strip's wider reach can't claim a pointer that
  // is over the pins.
  if (layout.pin_area && inside(*layout.pin_area, pointer, 0)) {
    // Pills are placed along X even when the strip is vertical. The grab is a share of the size
    // picked up, then applied to the pill's width.
    const float fraction = fraction_of(grab.x, dragged_size.width);
    return DropAt{place(layout.pins, dragged, Axis::X, pill_width, pointer.x, fraction), DropZone::Pinned};
  }
  // The margin of 8 on every side keeps the strip as the target when the pointer strays slightly
  // past its edge.
  if (layout.strip_area && inside(*layout.strip_area, pointer, 8)) {
    const Axis axis = layout.vertical ? Axis::Y : Axis::X;
    float extent = layout.vertical ? dragged_size.height : dragged_size.width;
    const float fraction = layout.vertical ? fraction_of(grab.y, dragged_size.height)
                                           : fraction_of(grab.x, dragged_size.width);
    // A dragged pill may differ in size from a tab, so the first tab's size is used; the dragged
    // size serves only an empty strip.
    if (!layout.tabs.empty()) extent = size_of(layout.tabs.front().bounds, axis);
    const float position = layout.vertical ? pointer.y : pointer.x;
    return DropAt{place(layout.tabs, dragged, axis, extent, position, fraction), DropZone::Strip};
  }
  return std::nullopt;
}

}  // namespace quibra::ui::tab_drag::drop
