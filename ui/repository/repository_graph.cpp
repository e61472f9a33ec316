// The lane graph of one history row as boxes, the frame's measures and the
// Repository tab's colours. Everything is snapped to device pixels so that
// the bars of neighbouring rows meet without seams or blur.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fmt/format.h"
#include "toolkit/theme/color.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui::repository_view {

using view::repo::LaneMark;
using view::repo::LaneRow;
using view::repo::Slot;
using Kind = GraphShape::Kind;

namespace {

// Lanes 0 to 7 are drawn. Marks on later lanes are skipped, and lane_overflow_label counts them
// instead.
constexpr std::size_t kDrawnLanes = 8;
constexpr float kHues[6] = {86, 243, 169, 317, 206, 280};

// The measures of one row at a scale and a device-pixel density.
struct Measures {
  // All lengths are in logical pixels: d is the device pixels in one of them and e the size of one
  // device pixel. P is the radius of a curve's centre line, p the distance between dots, and o the
  // top of the first dot below a node.
  float s = 1, d = 1, e = 1;
  float h = 28;  // row height
  float w = 2, D = 8, r = 4, yc = 14, P = 16, p = 5, o = 20, R = 14, t = 3;

  // The density is held to at least 0.5, so a zero scale factor cannot cause a division by zero
  // here.
  Measures(float scale, float scale_factor) : s(scale), d(std::max(scale_factor, 0.5f)) {
    e = 1 / d;
    h = 28 * s;
    // Line, node and ring sizes are twice a whole number of device pixels, so their halves also
    // fall on the pixel grid. At s 1.25 and d 2, round(2.5) is 3, which gives a width of 3 and a
    // half of 3 device pixels.
    w = 2 * std::max(std::round(s * d), 1.0f) / d;
    D = 2 * std::max(std::round(4 * s * d), 1.0f) / d;
    r = D / 2;
    yc = std::round(14 * s * d) / d;
    P = 16 * s;
    // The pitch is at least two device pixels, so it is above zero and the dot loops end.
    p = std::max(std::round(2.5f * w * d), 2.0f) / d;
    o = yc + r + w;
    R = 2 * std::max(std::round(7 * s * d), 1.0f) / d;
    t = std::max(snap(0.22f * R), e);
  }
  float snap(float v) const { return std::round(v * d) / d; }
  float x(std::size_t lane) const { return snap(4 * s + 16 * s * float(lane) + 8 * s); }
};

struct Builder {
  const Measures& m;
  std::vector<GraphShape> out;

  void bar(Slot slot, float left, float top, float width, float height) {
    out.push_back({Kind::Bar, left, top, width, height, slot});
  }
  // The corners are 0 top left, 1 top right, 2 bottom left and 3 bottom right. The point x, y is
  // that outer corner of the box, and the box extends inwards from it. Its side is radius plus
  // half the width, 17 at scale 1, which puts the centre line on the radius.
  void quarter(std::uint8_t corner, Slot slot, float x, float y, float radius, float width) {
    const float q = radius + width / 2;
    const float left = corner == 1 || corner == 3 ? x - q : x;
    const float top = corner >= 2 ? y - q : y;
    out.push_back({Kind::Quarter, left, top, q, q, slot, corner, width});
  }
  // Squares of side w down the lane, one every p from `origin`, kept to the
  // band [from, to].
  void dotted(Slot slot, float x, float origin, float from, float to) {
    // The origin may lie above the band, which keeps the pattern in step with the row above. At
    // scale 1, origin -8 and pitch 5 give tops -8, -3, 2 and 7; in the band 0 to 10 the first two
    // fall away.
    for (float top = origin; top < to; top += m.p) {
      const float a = std::max(top, from), b = std::min(top + m.w, to);
      if (b <= a) continue;
      out.push_back({Kind::Dot, x - m.w / 2, a, m.w, b - a, slot});
    }
  }
  // The dotted form of the curved join from lane `from` into the node: the
  // quarter circle's centre line, then along the row's middle to the node.
  void dotted_join(Slot slot, std::size_t from, std::size_t lane) {
    const float x0 = m.x(from), xn = m.x(lane);
    const float g = x0 < xn ? 1.0f : -1.0f;
    const float arc = m.P * std::numbers::pi_v<float> / 2;
    // The straight part is cut at the node's edge and is zero for a neighbouring lane: from 12 to
    // 28 it would be 28 - 4 - 28 = -4, so the path is the arc alone, about 25.1 long.
    const float length = arc + std::max(g * (xn - g * m.D / 2 - (x0 + g * m.P)), 0.0f);
    const auto at = [&](float a) -> std::pair<float, float> {
      // The curve starts vertical at yc - P, directly on the lane, and reaches the row's middle
      // after a quarter turn. Distance divided by P is the angle in radians.
      if (a <= arc) return {x0 + g * (m.P - m.P * std::cos(a / m.P)), m.yc - m.P + m.P * std::sin(a / m.P)};
      return {x0 + g * m.P + g * (a - arc), m.yc};
    };
    // The row above's dot pattern carried on along the path.
    const float t0 = (m.o - m.h) + m.p * (std::floor((m.h - m.w - m.o) / m.p) + 1) - (m.yc - m.P);
    // Here t is the distance along the path, not a height. At scale 1 the next dot would start at
    // y 2 and the path begins at y -2, so t starts at 4.
    for (float t = t0; t < length; t += m.p) {
      const float a = std::max(t, 0.0f), b = std::min(t + m.w, length);
      if (b <= a) continue;
      const auto [x1, y1] = at(a);
      const auto [x2, y2] = at(b);
      // On the arc a dot keeps its full square; on the straight its width follows the path, so the
      // last one can be shorter, though not thinner than a device pixel.
      const float width = a < arc ? m.w : std::max(std::abs(x2 - x1), m.e);
      const float top = std::max(m.snap((y1 + y2) / 2 - m.w / 2), 0.0f);
      out.push_back({Kind::Dot, m.snap((x1 + x2) / 2 - width / 2), top, width, m.w, slot});
    }
  }
  void circle(Slot slot, float left, float top, float diameter, float border, bool hollow) {
    out.push_back({Kind::Circle, left, top, diameter, diameter, slot, 0, border, hollow});
  }
};

bool drawn(const LaneMark& mark) { return mark.lane < kDrawnLanes; }

}  // namespace

float graph_width(std::size_t lanes, float s) {
  // An empty history keeps the width of one lane, so the column does not collapse.
  if (lanes == 0) return 24 * s;
  return s * (8 + 16 * float(std::min(lanes, kDrawnLanes)) + (lanes > kDrawnLanes ? 18 : 0));
}

// The scale must be above zero. The result is at least 1, so paging always moves, even when a row
// is taller than the space.
std::uint64_t history_page_rows(float avail, float detail_height, float s) {
  const float rows = std::floor(std::max(avail - detail_height, 60.0f) / (28 * s));
  return rows < 1 ? 1 : static_cast<std::uint64_t>(rows);
}

float snap_pan(float pan, float scale_factor) {
  return scale_factor > 0 ? std::round(pan * scale_factor) / scale_factor : pan;
}

std::pair<float, float> clamp_pan(float pan, float largest) {
  // The limit is raised to zero first because std::clamp needs its lower bound not to exceed the
  // upper one. NaN is replaced separately, as clamping would let it through.
  largest = std::max(largest, 0.0f);
  return {std::clamp(std::isnan(pan) ? 0.0f : pan, 0.0f, largest), largest};
}

// The node is added last, after every line that runs into it. The tests compare the lists in
// order, so moving a step changes the result.
std::vector<GraphShape> history_graph_shapes(const LaneRow& row, const GraphFlags& flags, float s,
                                             float scale_factor) {
  const Measures m(s, scale_factor);
  Builder b{m, {}};
  const std::size_t lane = row.lane;
  const float xn = m.x(lane);

  if (row.starts && lane < kDrawnLanes) b.dotted(row.slot, xn, m.o - m.h, 0, m.yc - m.r);

  for (const LaneMark& mark : row.enter) {
    if (!drawn(mark)) continue;
    const float x = m.x(mark.lane);
    // Lane 0 is a valid value, so presence and lane are tested separately. The match makes this
    // line dotted, continuing the dots that the row above drew on its way down.
    if (flags.unstaged_above && *flags.unstaged_above == mark.lane) {
      if (mark.lane == lane)
        b.dotted(mark.slot, x, m.o - m.h, 0, m.yc - m.r);
      else
        b.dotted_join(mark.slot, mark.lane, lane);
    } else if (mark.lane == lane) {
      // Solid lines reach one device pixel past the row's edge, so they overlap those of the
      // neighbouring row.
      b.bar(mark.slot, xn - m.w / 2, -m.e, m.w, m.yc + m.e);
    } else {
      b.bar(mark.slot, x - m.w / 2, -m.e, m.w, m.w + m.e);
      // The straight piece starts one line width before the curve ends, so the two overlap. From
      // lane 0 to lane 1 at scale 1 it runs from 26 to 28.
      if (x < xn) {
        b.quarter(2, mark.slot, x - m.w / 2, m.yc + m.w / 2, m.P, m.w);
        b.bar(mark.slot, x + m.P - m.w, m.yc - m.w / 2, xn - (x + m.P - m.w), m.w);
      } else {
        b.quarter(3, mark.slot, x + m.w / 2, m.yc + m.w / 2, m.P, m.w);
        b.bar(mark.slot, xn, m.yc - m.w / 2, (x - m.P + m.w) - xn, m.w);
      }
    }
  }

  for (const LaneMark& mark : row.leave) {
    if (!drawn(mark)) continue;
    const float x = m.x(mark.lane);
    if (mark.lane == lane) {
      if (flags.unstaged)
        b.dotted(mark.slot, xn, m.o, m.o, m.h);
      else
        b.bar(mark.slot, xn - m.w / 2, m.yc, m.w, m.h - m.yc + m.e);
      continue;
    }
    if (x > xn) {
      b.bar(mark.slot, xn, m.yc - m.w / 2, (x - m.P + m.w) - xn, m.w);
      b.quarter(1, mark.slot, x + m.w / 2, m.yc - m.w / 2, m.P, m.w);
    } else {
      b.bar(mark.slot, x + m.P - m.w, m.yc - m.w / 2, xn - (x + m.P - m.w), m.w);
      b.quarter(0, mark.slot, x - m.w / 2, m.yc - m.w / 2, m.P, m.w);
    }
    b.bar(mark.slot, x - m.w / 2, m.h - m.w, m.w, m.w + m.e);
  }

  for (const LaneMark& mark : row.pass)
    if (drawn(mark)) b.bar(mark.slot, m.x(mark.lane) - m.w / 2, -m.e, m.w, m.h + 2 * m.e);

  // A node past the canvas would be clipped away whole.
  if (lane < kDrawnLanes) {
    if (row.focus) {
      b.circle(row.slot, xn - m.R / 2, m.yc - m.R / 2, m.R, m.w, true);
      // Distance from the centre to the ring's inner edge, where the four ticks begin and point
      // inwards: at scale 1 it is 7 - 2 = 5, so the top tick starts at y 9.
      const float in = m.R / 2 - m.w;
      b.bar(row.slot, m.snap(xn - m.w / 2), m.snap(m.yc - in), m.w, m.t);
      b.bar(row.slot, m.snap(xn - m.w / 2), m.snap(m.yc + in - m.t), m.w, m.t);
      b.bar(row.slot, m.snap(xn - in), m.snap(m.yc - m.w / 2), m.t, m.w);
      b.bar(row.slot, m.snap(xn + in - m.t), m.snap(m.yc - m.w / 2), m.t, m.w);
    } else {
      b.circle(row.slot, xn - m.r, m.yc - m.r, m.D, 2, row.working);
    }
  }
  // The move is needed because a member of a local object is not moved implicitly on return;
  // without it the vector would be copied.
  return std::move(b.out);
}

// Lines, stub and ring are left at their defaults, since rows of a matches-only list do not join
// their neighbours. Slot and working are kept, so the node looks as it does in the graph.
LaneRow flattened(const LaneRow& row) {
  LaneRow out;
  out.lane = 0;
  out.slot = row.slot;
  out.lanes = 1;
  out.working = row.working;
  return out;
}

std::optional<std::string> lane_overflow_label(const LaneRow& row) {
  // Besides hiding the label, this return keeps the unsigned subtraction below from wrapping
  // around.
  if (row.lanes <= kDrawnLanes) return std::nullopt;
  return fmt::format("+{}", row.lanes - kDrawnLanes);
}

toolkit::Rgba lane_colour(Slot slot, bool dark) {
  return toolkit::to_rgba({kHues[slot % 6] / 360.0f, dark ? 0.70f : 0.62f, dark ? 0.74f : 0.34f, 1});
}

// Uses the same hue as lane_colour for a slot, so a chip matches its lane, with less saturation
// and a lightness nearer the middle.
toolkit::Rgba chip_colour(Slot slot, bool dark) {
  return toolkit::to_rgba({kHues[slot % 6] / 360.0f, dark ? 0.48f : 0.46f, dark ? 0.58f : 0.46f, 1});
}

RowPaint row_paint(std::uint8_t side, float l) {
  const float h = side == 2 ? 0.98f : 0.37f;
  // Dark is decided from the lightness as given, and the clamp then leaves room for the hover
  // shift of 0.06 towards the middle: 0.98 becomes 0.91, and 0.85 on hover.
  const bool dark = l < 0.5f;
  const float base = std::clamp(l, 0.09f, 0.91f);
  RowPaint out;
  out.background = toolkit::to_rgba({h, dark ? 0.30f : 0.60f, base, 1});
  out.hover = toolkit::to_rgba(
      {h, dark ? 0.42f : 0.72f, dark ? std::min(base + 0.06f, 0.91f) : std::max(base - 0.06f, 0.09f), 1});
  out.bar = toolkit::to_rgba({h, 0.62f, dark ? 0.56f : 0.42f, 1});
  return out;
}

}  // namespace quibra::ui::repository_view
