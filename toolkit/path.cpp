/*
 * Builds outlines as lists of points and turns them into triangles, three points to each. Path
 * flattens curves and arcs as they are added, so the later steps see only straight segments.
 * Filling fans each contour from its first point. Stroking lays a quad along each segment and
 * bevels at the joins, after dash_polyline has cut the contour into pieces if the style has
 * dashes. The triangles may overlap, so the drawing step must not blend each one separately.
 */
#include "toolkit/path.h"

#include <cmath>
#include <numbers>

namespace quibra::toolkit {

// Gives line_to and quadratic_to an open contour with at least one point. After close() a new
// contour begins at the closed one's first point; on an empty path it begins at a default Point.
Path::Contour& Path::current() {
  if (contours_.empty() || contours_.back().closed) {
    Point start = contours_.empty() || contours_.back().points.empty()
                      ? Point{}
                      : contours_.back().points.front();
    contours_.push_back({{start}, false});
  }
  return contours_.back();
}

Path& Path::move_to(Point p) {
  // Repeated moves overwrite the lone point, so they leave no one-point contours behind.
  if (!contours_.empty() && !contours_.back().closed && contours_.back().points.size() == 1)
    contours_.back().points[0] = p;
  else
    contours_.push_back({{p}, false});
  return *this;
}

Path& Path::line_to(Point p) {
  current().points.push_back(p);
  return *this;
}

Path& Path::quadratic_to(Point c, Point to) {
  Contour& k = current();
  // Copied by value, since push_back below may reallocate the points.
  Point p0 = k.points.back();
  float dx = p0.x - 2 * c.x + to.x, dy = p0.y - 2 * c.y + to.y;
  // The gap between curve and chord shrinks with the square of n. From (0,0) by (50,100) to
  // (100,0) the hypot is 200; 200 / 2 is 100, its root 10, so n is 20. A control point midway
  // gives 0, raised to one segment.
  int n = std::max(1, int(std::ceil(std::sqrt(std::hypot(dx, dy) / (8 * tolerance_)) * 2)));
  for (int i = 1; i <= n; ++i) {
    float t = float(i) / n, u = 1 - t;
    k.points.push_back({u * u * p0.x + 2 * u * t * c.x + t * t * to.x,
                        u * u * p0.y + 2 * u * t * c.y + t * t * to.y});
  }
  return *this;
}

Path& Path::arc(Point center, float radius, float start, float end) {
  Point first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
  // After a closed contour the arc starts at its own first point, not at the old contour's start
  // as line_to would.
  if (contours_.empty() || contours_.back().closed)
    move_to(first);
  else
    line_to(first);
  // With radius zero the centre has just been added as a single point, which makes a square
  // corner; going on would divide by zero.
  if (radius <= 0) return *this;
  // The angle whose chord strays from the circle by the tolerance. Radius 10 gives 2 *
  // acos(0.975), about 0.448, so a quarter turn takes 4 segments. The lower bounds keep acos in
  // range for tiny radii and the divisor above zero for huge ones.
  float step = 2 * std::acos(std::max(-1.f, 1 - tolerance_ / radius));
  int n = std::max(1, int(std::ceil(std::abs(end - start) / std::max(step, 1e-3f))));
  Contour& k = contours_.back();
  for (int i = 1; i <= n; ++i) {
    float a = start + (end - start) * float(i) / n;
    k.points.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
  }
  return *this;
}

Path& Path::close() {
  if (!contours_.empty()) contours_.back().closed = true;
  return *this;
}

Path Path::rounded_rect(const Bounds& b, const Corners& radii) {
  constexpr float pi = std::numbers::pi_v<float>;
  // Half the shorter side, so neighbouring corners cannot overlap: a radius of 15 on a 100 by 20
  // box becomes 10.
  float limit = std::min(b.size.width, b.size.height) / 2;
  auto r = [&](float v) { return std::clamp(v, 0.f, limit); };
  float tl = r(radii.top_left), tr = r(radii.top_right), br = r(radii.bottom_right),
        bl = r(radii.bottom_left);
  Path p;
  p.move_to({b.left() + tl, b.top()});
  // Each arc first draws a line to its start, and those lines are the straight sides.
  p.arc({b.right() - tr, b.top() + tr}, tr, -pi / 2, 0);
  p.arc({b.right() - br, b.bottom() - br}, br, 0, pi / 2);
  p.arc({b.left() + bl, b.bottom() - bl}, bl, pi / 2, pi);
  p.arc({b.left() + tl, b.top() + tl}, tl, pi, 1.5f * pi);
  p.close();
  return p;
}

// A contour of k points gives k - 2 triangles, so a square gives two; fewer than three points give
// none.
std::vector<Point> fill_triangles(const Path& path) {
  std::vector<Point> out;
  for (auto& c : path.contours()) {
    for (size_t i = 1; i + 1 < c.points.size(); ++i) {
      out.push_back(c.points[0]);
      out.push_back(c.points[i]);
      out.push_back(c.points[i + 1]);
    }
  }
  return out;
}

std::vector<std::vector<Point>> dash_polyline(const std::vector<Point>& pts, bool closed,
                                              const std::vector<float>& dashes_in, float offset) {
  std::vector<std::vector<Point>> out;
  std::vector<float> dashes = dashes_in;
  for (auto& d : dashes) d = std::max(0.f, d);
  // An odd pattern is doubled so that even indexes are on and odd ones off: {4,2,1} becomes
  // {4,2,1,4,2,1}.
  if (dashes.size() % 2 == 1) {
    auto once = dashes;
    dashes.insert(dashes.end(), once.begin(), once.end());
  }
  float period = 0;
  for (float d : dashes) period += d;
  std::vector<Point> poly = pts;
  if (closed && !pts.empty()) poly.push_back(pts.front());
  // A pattern with no length would never advance in the loops below, so the line is returned
  // whole.
  if (dashes.empty() || !(period > 0)) {
    if (poly.size() >= 2) out.push_back(poly);
    return out;
  }
  // Where in the pattern the path starts.
  float phase = std::fmod(offset, period);
  // fmod keeps the sign: offset -2 with period 10 gives -2, moved to 8.
  if (phase < 0) phase += period;
  size_t di = 0;
  // With dashes {6,4} and phase 8, the 6 is taken off, leaving index 1 and phase 2: the path
  // starts in a gap with 2 left.
  while (phase >= dashes[di]) {
    phase -= dashes[di];
    di = (di + 1) % dashes.size();
  }
  float left_in_dash = dashes[di] - phase;
  bool on = di % 2 == 0;
  bool starts_on = on;
  std::vector<Point> piece;
  // Drops a dash whose only two points coincide, but keeps a longer piece that returns to its
  // start.
  auto emit = [&] {
    if (piece.size() >= 2 && piece.front() != piece.back()) out.push_back(piece);
    else if (piece.size() > 2) out.push_back(piece);
    piece.clear();
  };
  if (on && !poly.empty()) piece.push_back(poly[0]);
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    Point a = poly[i], b = poly[i + 1];
    float len = std::hypot(b.x - a.x, b.y - a.y);
    float done = 0;
    // Being strict, this skips zero-length segments, so `t` never divides by zero. A dash that
    // ends exactly on a vertex switches in the next segment.
    while (len - done > left_in_dash) {
      done += left_in_dash;
      float t = done / len;
      Point p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      if (on) {
        piece.push_back(p);
        emit();
      } else {
        piece = {p};
      }
      on = !on;
      di = (di + 1) % dashes.size();
      left_in_dash = dashes[di];
    }
    // The remainder carries over, so the pattern continues around corners.
    left_in_dash -= len - done;
    if (on) piece.push_back(b);
  }
  // Read before emit() clears the piece.
  bool ends_on = on && piece.size() >= 2;
  if (on) emit();
  // A closed contour's last dash runs on into its first.
  if (closed && starts_on && ends_on && out.size() >= 2) {
    // The last piece ends where the first begins, so the first's leading point is skipped when
    // they are joined.
    auto last = std::move(out.back());
    out.pop_back();
    last.insert(last.end(), out.front().begin() + 1, out.front().end());
    out.front() = std::move(last);
  }
  return out;
}

namespace {

// Needs at least two points, which stroke_triangles and dash_polyline ensure; with none, n - 1
// would wrap around.
void stroke_polyline(const std::vector<Point>& pts, bool closed, float hw, std::vector<Point>& out) {
  // A perpendicular of length hw; coinciding points give zero, so their quad collapses.
  auto normal = [&](Point a, Point b) {
    float dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    return l > 0 ? Point{-dy / l * hw, dx / l * hw} : Point{};
  };
  size_t n = pts.size();
  size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    Point a = pts[i], b = pts[(i + 1) % n];
    Point nv = normal(a, b);
    out.insert(out.end(), {a + nv, b + nv, b - nv, a + nv, b - nv, a - nv});
  }
  // Bevel joins on both sides; the stencil keeps overlaps from doubling.
  size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
  // An open line's end points get no join, so its ends are cut off flat.
  for (size_t i = first; i < last; ++i) {
    Point p = pts[i], prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
    Point n0 = normal(prev, p), n1 = normal(p, next);
    // One triangle fills the wedge on the outer side of the turn and the other falls on the inner
    // side, so the turn's direction need not be known.
    out.insert(out.end(), {p, p + n0, p + n1, p, p - n0, p - n1});
  }
}

}  // namespace

std::vector<Point> stroke_triangles(const Path& path, const StrokeStyle& style) {
  std::vector<Point> out;
  float hw = style.width / 2;
  // Written as a negation so that a NaN width also yields nothing.
  if (!(hw > 0)) return out;
  for (auto& c : path.contours()) {
    if (c.points.size() < 2) continue;
    if (style.dashes.empty()) {
      stroke_polyline(c.points, c.closed, hw, out);
      continue;
    }
    for (auto& piece : dash_polyline(c.points, c.closed, style.dashes, style.dash_offset))
      stroke_polyline(piece, false, hw, out);
  }
  return out;
}

}  // namespace quibra::toolkit
