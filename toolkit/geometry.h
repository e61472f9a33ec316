#pragma once
// Logical-pixel geometry shared by layout, painting and the platform.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quibra::toolkit {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(float s) const { return {x * s, y * s}; }
};

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

struct Bounds {
  Point origin;
  Size size;
  bool operator==(const Bounds&) const = default;

  static Bounds from_corners(Point a, Point b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
  }
  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  bool empty() const { return !(size.width > 0 && size.height > 0); }
  // Half-open: the right and bottom edges belong to the neighbour.
  bool contains(Point p) const {
    return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
  }
  Bounds intersect(const Bounds& o) const {
    float l = std::max(left(), o.left()), t = std::max(top(), o.top());
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
  }
  Bounds inset(float d) const {
    return {{origin.x + d, origin.y + d},
            {std::max(0.f, size.width - 2 * d), std::max(0.f, size.height - 2 * d)}};
  }
  Bounds offset(Point d) const { return {origin + d, size}; }
  Bounds dilate(float d) const { return inset(-d); }
};

// Per-corner values, clockwise from the top left.
struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  static Corners all(float v) { return {v, v, v, v}; }
  bool operator==(const Corners&) const = default;
};

// Per-side values, clockwise from the top.
struct Edges {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  static Edges all(float v) { return {v, v, v, v}; }
  bool any() const { return top > 0 || right > 0 || bottom > 0 || left > 0; }
  bool operator==(const Edges&) const = default;
};

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  bool operator==(const Rgba&) const = default;
  // 0xRRGGBBAA
  static constexpr Rgba hex(uint32_t v) {
    return {float((v >> 24) & 0xff) / 255.f, float((v >> 16) & 0xff) / 255.f,
            float((v >> 8) & 0xff) / 255.f, float(v & 0xff) / 255.f};
  }
  Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
  bool transparent() const { return a <= 0; }
};

// Snaps a length to whole device pixels, never below one device pixel. A scale
// of zero or less (not known yet) leaves the length alone.
inline float snap_to_device(float v, float scale) {
  if (!(scale > 0)) return v;
  return std::max(std::round(v * scale) / scale, 1.f / scale);
}

}  // namespace quibra::toolkit
