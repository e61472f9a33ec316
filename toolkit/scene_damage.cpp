/*
 * Finds the areas to repaint when one scene replaces another. The two draw lists are compared item
 * by item, by value, and the reach of each differing item, old and new, goes into a short list of
 * rectangles that is merged as it grows. Nothing is kept between calls. The result holds only
 * while the computed reach is no smaller than what a renderer really paints; otherwise stale
 * pixels would stay on screen.
 */
#include "toolkit/scene_damage.h"

#include <algorithm>

namespace quibra::toolkit {

namespace {

// An empty side adds nothing, so a hull can be gathered starting from an empty box.
Bounds hull(const Bounds& a, const Bounds& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Bounds::from_corners({std::min(a.left(), b.left()), std::min(a.top(), b.top())},
                              {std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())});
}

bool near(const Bounds& a, const Bounds& b) {
  // Two areas closer than this are cheaper to paint as one.
  constexpr float kGap = 16;
  // Growing one box is enough to measure the gap: boxes 10 apart count as near, boxes 20 apart do
  // not.
  return !a.dilate(kGap).intersect(b).empty();
}

bool same_line(const ShapedLine* a, const ShapedLine* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // A line shaped anew is another object with equal content, so differing pointers alone do not
  // mean a repaint.
  return a->font_size == b->font_size && a->runs == b->runs;
}

bool same_primitive(const Quad& a, const Quad& b) {
  return a.bounds == b.bounds && a.background == b.background && a.border_color == b.border_color &&
         a.border_widths == b.border_widths && a.corner_radii == b.corner_radii;
}
bool same_primitive(const Shadow& a, const Shadow& b) {
  return a.bounds == b.bounds && a.corner_radii == b.corner_radii && a.color == b.color &&
         a.blur_radius == b.blur_radius && a.offset == b.offset;
}
bool same_primitive(const TextPaint& a, const TextPaint& b) {
  return a.origin == b.origin && a.run_colors == b.run_colors && same_line(a.line.get(), b.line.get());
}
bool same_primitive(const SvgPaint& a, const SvgPaint& b) {
  // The bytes are compared even when the keys agree, unless both items share one string.
  return a.bounds == b.bounds && a.key == b.key && a.color == b.color &&
         (a.svg == b.svg || (a.svg && b.svg && *a.svg == *b.svg));
}
bool same_primitive(const ImagePaint& a, const ImagePaint& b) {
  // An image's pixels never change under its id.
  return a.bounds == b.bounds && a.opacity == b.opacity && a.corner_radii == b.corner_radii &&
         (a.image == b.image || (a.image && b.image && a.image->id == b.image->id));
}
bool same_primitive(const PathPaint& a, const PathPaint& b) {
  return a.bounds == b.bounds && a.color == b.color && a.fill == b.fill && a.triangles == b.triangles;
}

void add_area(std::vector<Bounds>& areas, Bounds b, size_t max_areas) {
  if (b.empty()) return;
  // With room for one area only, every box joins it, however far away.
  if (areas.size() == 1 && max_areas <= 1) {
    areas[0] = hull(areas[0], b);
    return;
  }
  // Merging may bring the result near another area, so look again.
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = areas.begin(); it != areas.end(); ++it)
      if (near(*it, b)) {
        b = hull(*it, b);
        // Erasing invalidates the iterator, so the scan stops here and starts again with the grown
        // box. Each merge removes one area, so the loop ends.
        areas.erase(it);
        merged = true;
        break;
      }
  }
  areas.push_back(b);
  // With a limit of 4, a fifth separate area turns the list into a single hull.
  if (areas.size() > max_areas) {
    // Too scattered to paint apart: one area round them all from here on.
    Bounds all;
    for (const Bounds& r : areas) all = hull(all, r);
    areas = {all};
  }
}

}  // namespace

Bounds paint_reach(const DrawItem& item) {
  Bounds reach = std::visit(
      [](const auto& p) -> Bounds {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Shadow>) {
          // Blur 8 grows the shifted box by 13 on each side, before the common margin below.
          return p.bounds.offset(p.offset).dilate(3 * (p.blur_radius / 2) + 1);
        } else if constexpr (std::is_same_v<T, TextPaint>) {
          if (!p.line) return {};
          // Glyphs overhang their advances and may sit off the baseline.
          const ShapedLine& l = *p.line;
          float top = p.origin.y - l.ascent, bottom = p.origin.y - l.descent;
          float left = p.origin.x, right = p.origin.x + l.width;
          for (const ShapedRun& r : l.runs)
            for (const ShapedGlyph& g : r.glyphs) {
              // Only the glyph's position is known here, not the extent of its ink; the margin of
              // half the font size, 9 for size 16, allows for that.
              left = std::min(left, p.origin.x + g.x);
              right = std::max(right, p.origin.x + g.x);
              top = std::min(top, p.origin.y + g.y - l.ascent);
              bottom = std::max(bottom, p.origin.y + g.y - l.descent);
            }
          return Bounds::from_corners({left, top}, {right, bottom}).dilate(l.font_size / 2 + 1);
        } else {
          return p.bounds;
        }
      },
      item.primitive);
  // Antialiased edges and pixel rounding reach a little further.
  reach = reach.dilate(2);
  // Clipping comes last so that the margins cannot reach outside the clip. An item wholly outside
  // it yields an empty box, which add_area drops.
  return item.clip ? item.clip->intersect(reach) : reach;
}

bool same_paint(const DrawItem& a, const DrawItem& b) {
  // The same primitive under another clip shows other pixels, so clips count. Equal indexes are
  // also what keeps std::get below from throwing.
  if (a.clip != b.clip || a.primitive.index() != b.primitive.index()) return false;
  return std::visit(
      [&](const auto& pa) {
        using T = std::decay_t<decltype(pa)>;
        return same_primitive(pa, std::get<T>(b.primitive));
      },
      a.primitive);
}

std::vector<Bounds> changed_areas(const Scene& before, const Scene& after, size_t max_areas) {
  const auto& a = before.items();
  const auto& b = after.items();
  std::vector<Bounds> areas;
  const size_t shorter = std::min(a.size(), b.size());
  size_t head = 0;
  while (head < shorter && same_paint(a[head], b[head])) ++head;
  // One item removed and another added elsewhere also lands here. The shifted pairs then count as
  // changed, which may repaint more than needed but misses nothing.
  if (a.size() == b.size()) {
    // Item by item: a colour or text changed in place.
    for (size_t i = head; i < a.size(); ++i)
      if (!same_paint(a[i], b[i])) {
        // The old place has to be uncovered as well as the new one painted.
        add_area(areas, paint_reach(a[i]), max_areas);
        add_area(areas, paint_reach(b[i]), max_areas);
      }
  } else {
    // Items came or went: everything between the equal head and tail.
    size_t tail = 0;
    while (tail < shorter - head && same_paint(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) ++tail;
    // The tail never overlaps the head, so no item is matched twice. From A B to A X B, head and
    // tail are both 1: this range is empty and the next holds only X.
    for (size_t i = head; i < a.size() - tail; ++i) add_area(areas, paint_reach(a[i]), max_areas);
    for (size_t i = head; i < b.size() - tail; ++i) add_area(areas, paint_reach(b[i]), max_areas);
  }
  return areas;
}

}  // namespace quibra::toolkit
