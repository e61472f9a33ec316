#pragma once
// Vector paths flattened to polylines and turned into triangles for filling
// or stroking (with dashes).
#include <vector>

#include "toolkit/geometry.h"

namespace quibra::toolkit {

struct StrokeStyle {
  float width = 1;
  // Alternating on and off lengths; empty for a solid line. An odd count
  // repeats the pattern, as an SVG stroke would.
  std::vector<float> dashes;
  float dash_offset = 0;
};

class Path {
 public:
  Path& move_to(Point p);
  Path& line_to(Point p);
  Path& quadratic_to(Point control, Point to);
  // An arc around `center` from angle `start` to `end` (radians, y down,
  // clockwise when end > start); joins the current point with a line.
  Path& arc(Point center, float radius, float start, float end);
  Path& close();
  // A rectangle with per-corner radii, clockwise from the top left.
  static Path rounded_rect(const Bounds& b, const Corners& radii);

  // Polylines with their closed flag; curves flattened to within
  // `tolerance` logical pixels.
  struct Contour {
    std::vector<Point> points;
    bool closed = false;
  };
  const std::vector<Contour>& contours() const { return contours_; }
  bool empty() const { return contours_.empty(); }

 private:
  Contour& current();
  std::vector<Contour> contours_;
  float tolerance_ = 0.25f;
};

// A triangle fan per contour: a point is inside the fill (even-odd) when an
// odd number of the triangles cover it.
std::vector<Point> fill_triangles(const Path& path);
// Triangles covering the stroke of every contour.
std::vector<Point> stroke_triangles(const Path& path, const StrokeStyle& style);
// The dash pieces of one polyline: the parts that are "on".
std::vector<std::vector<Point>> dash_polyline(const std::vector<Point>& points, bool closed,
                                              const std::vector<float>& dashes, float offset);

}  // namespace quibra::toolkit
