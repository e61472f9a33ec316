/*
 * Turns box-drawing, block and braille characters into rectangles to fill. cell_art sorts a code
 * point into one kind of CellArt, using the tables for strokes, and art_rects turns that into
 * rectangles with one opacity for them all. Arcs come back empty from art_rects and go through
 * arc_pixels instead, which gives each pixel its own coverage. In both, x lies between cell.left
 * and cell.right while y counts from 0 at the cell's top. Stroke widths derive from light_of
 * throughout, so straight, double and curved strokes meet at cell edges. No state is kept between
 * calls.
 */
#include "ui/terminal_view/terminal_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace quibra::ui::terminal_art {

namespace {

// Arm weights up, right, down, left of U+2500 to U+254F, one group each.
constexpr std::string_view kLines =
    "0101 0202 1010 2020 0101 0202 1010 2020 0101 0202 1010 2020 0110 0210 0120 0220 "
    "0011 0012 0021 0022 1100 1200 2100 2200 1001 1002 2001 2002 1110 1210 2110 1120 "
    "2120 2210 1220 2220 1011 1012 2011 1021 2021 2012 1022 2022 0111 0112 0211 0212 "
    "0121 0122 0221 0222 1101 1102 1201 1202 2101 2102 2201 2202 1111 1112 1211 1212 "
    "2111 1121 2121 2112 2211 1122 1221 2212 1222 2122 2221 2222 0101 0202 1010 2020 ";
// U+2574 to U+257F.
constexpr std::string_view kLineEnds = "0001 1000 0100 0010 0002 2000 0200 0020 0201 1020 0102 2010 ";

// Segments of U+2550 to U+256C: axis letter, across, from, to.
constexpr std::string_view kDoubles[] = {
    "H104 H304",           "V104 V304",           "H124 H324 V214",      "H214 V124 V324",
    "H114 H334 V114 V334", "H102 H302 V214",      "H203 V124 V324",      "H103 H301 V314 V134",
    "H124 H324 V203",      "H214 V102 V302",      "H314 H134 V103 V301", "H102 H302 V203",
    "H203 V102 V302",      "H303 H101 V303 V101", "V204 H124 H324",      "V104 V304 H234",
    "V104 V301 V334 H134 H334", "V204 H102 H302", "V104 V304 H201",      "V304 V101 V134 H101 H301",
    "H104 H304 V234",      "H204 V124 V324",      "H104 H301 H334 V134 V334", "H104 H304 V201",
    "H204 V102 V302",      "H304 H101 H134 V101 V301", "H104 H304 V204", "V104 V304 H204",
    "H101 H134 H301 H334 V101 V134 V301 V334"};

// Rounds to the nearest device pixel: 3.3 at scale 2 is 6.6 pixels, so 7, which is 3.5. A scale of
// zero or less leaves the value as it is instead of dividing by it.
float snap(float v, float scale) { return scale > 0 ? std::round(v * scale) / scale : v; }
float pixel(float scale) { return scale > 0 ? 1 / scale : 1; }
// A sixteenth of the cell height, but at least one pixel, since rounding would make the stroke
// vanish in a low cell: height 6 at scale 1 gives 0.375, which snaps to 0.
float light_of(const ArtCell& cell, float scale) {
  return std::max(snap(cell.height * 0.0625f, scale), pixel(scale));
}

ArtRect span(float x0, float x1, float y0, float y1) {
  return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// Without dashes, an arm runs from its cell edge across the full width of its stroke at the
// centre, so opposite arms overlap and corners have no notch. In a cell 10 wide and 20 high at
// scale 1 a light stroke is 1 thick and starts at 4.5, rounded to 5: the left arm covers 0 to 6,
// the right one 5 to 10.
std::vector<ArtRect> lines(const cell_art::Lines& a, ArtCell cell, float scale) {
  float width = cell.right - cell.left;
  float L = light_of(cell, scale);
  // The cap keeps a heavy stroke from growing past a very small cell.
  float H = std::min({2 * L, cell.height, width});
  auto thick = [&](uint8_t w) { return w == 0 ? 0.f : w == 1 ? L : H; };
  auto xc = [&](float t) { return snap(cell.left + (width - t) / 2, scale); };
  auto yc = [&](float t) { return snap((cell.height - t) / 2, scale); };
  std::vector<ArtRect> out;
  if (a.dashes == 0) {
    if (a.left) {
      float t = thick(a.left);
      out.push_back({cell.left, yc(t), std::max(0.f, xc(t) + t - cell.left), t});
    }
    if (a.right) {
      float t = thick(a.right);
      out.push_back({xc(t), yc(t), std::max(0.f, cell.right - xc(t)), t});
    }
    if (a.up) {
      float t = thick(a.up);
      out.push_back({xc(t), 0, t, std::max(0.f, yc(t) + t)});
    }
    if (a.down) {
      float t = thick(a.down);
      out.push_back({xc(t), yc(t), t, std::max(0.f, cell.height - yc(t))});
    }
    return out;
  }
  bool horizontal = a.left != 0 || a.right != 0;
  // A dashed line has one weight along its length, so one arm's weight stands for both.
  float t = thick(horizontal ? a.left : a.up);
  float len = horizontal ? width : cell.height;
  // The pitch comes out as len / dashes, with about three quarters of it inked. Width 12 with 3
  // dashes has pitch 4 and dashes 0 to 3, 4 to 7 and 8 to 11 after snapping; the gap left at the
  // end carries the rhythm into the next cell.
  float dash = len / (a.dashes * 1.34f);
  float pitch = dash * 1.34f;
  for (int i = 0; i < a.dashes; ++i) {
    float from = pitch * i;
    float to = std::min(from + dash, len);
    if (horizontal) {
      float x0 = snap(cell.left + from, scale), x1 = snap(cell.left + to, scale);
      out.push_back({x0, yc(t), std::max(0.f, x1 - x0), t});
    } else {
      float y0 = snap(from, scale), y1 = snap(to, scale);
      out.push_back({xc(t), y0, t, std::max(0.f, y1 - y0)});
    }
  }
  return out;
}

// Strokes sit on three tracks, each one light stroke thick, centred in the cell; 0 and 4 stand for
// the cell's edges. Only the origin is snapped, so the gap between tracks 1 and 3 stays exactly
// one stroke. With width 10, height 20 and scale 1 the origin is (4, 9): H104 fills y 9 to 10 over
// the whole width, and H304 fills y 11 to 12.
std::vector<ArtRect> doubles(const cell_art::Double& a, ArtCell cell, float scale) {
  float width = cell.right - cell.left;
  float L = light_of(cell, scale);
  float ox = snap(cell.left + (width - 3 * L) / 2, scale);
  float oy = snap((cell.height - 3 * L) / 2, scale);
  auto start = [&](uint8_t k, float near, float origin, float far) {
    return k == 0 ? near : k == 4 ? far : origin + (k - 1) * L;
  };
  // Ends on the far side of track k where start gives its near side, so a segment from 1 to 3
  // includes both tracks and closes the corners.
  auto end = [&](uint8_t k, float near, float origin, float far) {
    return k == 0 ? near : k == 4 ? far : origin + k * L;
  };
  std::vector<ArtRect> out;
  for (const Seg& s : a.segs) {
    if (s.axis == 0) {
      float y = start(s.across, 0, oy, cell.height);
      out.push_back(span(start(s.from, cell.left, ox, cell.right), end(s.to, cell.left, ox, cell.right), y,
                         y + L));
    } else {
      float x = start(s.across, cell.left, ox, cell.right);
      out.push_back(span(x, x + L, start(s.from, 0, oy, cell.height), end(s.to, 0, oy, cell.height)));
    }
  }
  return out;
}

// Squared distance from a point to a segment; a segment of no length is its
// start.
float segment_distance2(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float len2 = dx * dx + dy * dy;
  // Clamping makes points beyond an end measure to that end, which rounds the stroke's joints.
  float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.f, 1.f) : 0.f;
  float qx = ax + t * dx - px, qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

}  // namespace

std::vector<Seg> double_segments(char32_t c) {
  if (c < 0x2550 || c > 0x256C) return {};
  std::vector<Seg> segs;
  std::string_view text = kDoubles[c - 0x2550];
  // Entries are four characters and a space, but the last has no space after it, hence the test
  // for 4 with a step of 5: a text of 14 characters gives segments at 0, 5 and 10.
  for (size_t i = 0; i + 4 <= text.size(); i += 5)
    segs.push_back({uint8_t(text[i] == 'V'), uint8_t(text[i + 1] - '0'), uint8_t(text[i + 2] - '0'),
                    uint8_t(text[i + 3] - '0')});
  return segs;
}

// The ranges do not overlap. Characters outside them, such as the diagonals U+2571 to U+2573, give
// nullopt, while the blank braille U+2800 is art with no dots.
std::optional<CellArt> cell_art(char32_t c) {
  auto weights = [](std::string_view table, size_t i, uint8_t dashes) -> CellArt {
    // An entry takes five characters with its space: U+250C is entry 12, at offset 60, reading
    // 0110 for light arms right and down.
    auto w = [&](size_t k) { return uint8_t(table[i * 5 + k] - '0'); };
    return cell_art::Lines{dashes, w(0), w(1), w(2), w(3)};
  };
  if (c >= 0x2550 && c <= 0x256C) return cell_art::Double{double_segments(c)};
  if (c >= 0x2500 && c <= 0x254F) {
    uint8_t dashes = c >= 0x2504 && c <= 0x2507   ? 3
                     : c >= 0x2508 && c <= 0x250B ? 4
                     : c >= 0x254C                ? 2
                                                  : 0;
    return weights(kLines, c - 0x2500, dashes);
  }
  if (c >= 0x2574 && c <= 0x257F) return weights(kLineEnds, c - 0x2574, 0);
  if (c >= 0x256D && c <= 0x2570) return cell_art::Arc{uint8_t(c - 0x256D)};
  if (c == 0x2580) return cell_art::Rect{0, 0, 1, 0.5f};
  // Lower blocks grow from the bottom in eighths: U+2583 starts at 1 - 3/8 = 0.625 of the height.
  if (c >= 0x2581 && c <= 0x2587) return cell_art::Rect{0, 1 - float(c - 0x2580) / 8, 1, 1};
  if (c == 0x2588) return cell_art::Rect{0, 0, 1, 1};
  // Left blocks shrink as the code rises: U+2589 is 7/8 wide, U+258F 1/8.
  if (c >= 0x2589 && c <= 0x258F) return cell_art::Rect{0, 0, float(0x2590 - c) / 8, 1};
  if (c == 0x2590) return cell_art::Rect{0.5f, 0, 1, 1};
  if (c == 0x2594) return cell_art::Rect{0, 0, 1, 0.125f};
  if (c == 0x2595) return cell_art::Rect{0.875f, 0, 1, 1};
  if (c >= 0x2591 && c <= 0x2593) return cell_art::Shade{float(c - 0x2590) * 0.25f};
  if (c >= 0x2596 && c <= 0x259F) {
    // Upper left, upper right, lower left, lower right as bits 3 to 0.
    constexpr uint8_t kQuads[] = {0b0010, 0b0001, 0b1000, 0b1011, 0b1001,
                                  0b1110, 0b1101, 0b0100, 0b0110, 0b0111};
    uint8_t q = kQuads[c - 0x2596];
    return cell_art::Quadrants{bool(q & 8), bool(q & 4), bool(q & 2), bool(q & 1)};
  }
  if (c >= 0x2800 && c <= 0x28FF) return cell_art::Braille{uint8_t(c & 0xff)};
  return std::nullopt;
}

std::pair<std::vector<ArtRect>, float> art_rects(const CellArt& art, ArtCell cell, float scale) {
  float width = cell.right - cell.left;
  if (auto* a = std::get_if<cell_art::Lines>(&art)) return {lines(*a, cell, scale), 1.f};
  if (auto* a = std::get_if<cell_art::Double>(&art)) return {doubles(*a, cell, scale), 1.f};
  // Edges are snapped rather than sizes, so complementary blocks meet without gap or overlap: in a
  // cell 9 wide at scale 1 the middle, 4.5, becomes 5 for the left half and the right half alike.
  if (auto* a = std::get_if<cell_art::Rect>(&art))
    return {{span(snap(cell.left + width * a->x0, scale), snap(cell.left + width * a->x1, scale),
                  snap(cell.height * a->y0, scale), snap(cell.height * a->y1, scale))},
            1.f};
  if (auto* a = std::get_if<cell_art::Shade>(&art)) return {{{cell.left, 0, width, cell.height}}, a->alpha};
  if (auto* a = std::get_if<cell_art::Quadrants>(&art)) {
    float mx = snap(cell.left + width * 0.5f, scale), my = snap(cell.height * 0.5f, scale);
    std::vector<ArtRect> out;
    if (a->upper_left) out.push_back(span(cell.left, mx, 0, my));
    if (a->upper_right) out.push_back(span(mx, cell.right, 0, my));
    if (a->lower_left) out.push_back(span(cell.left, mx, my, cell.height));
    if (a->lower_right) out.push_back(span(mx, cell.right, my, cell.height));
    return {std::move(out), 1.f};
  }
  if (auto* a = std::get_if<cell_art::Braille>(&art)) {
    // Dot centres lie at odd quarters of the width and odd eighths of the height. Bits 0 to 2 run
    // down the left column, 3 to 5 down the right, and 6 and 7 are the bottom row. With width 10,
    // height 20 and scale 1, d is 3 and bit 4, centred at (7.5, 7.5), fills a square from (6, 6).
    float d = std::max(snap(cell.height * 0.125f, scale), pixel(scale));
    constexpr uint8_t kCol[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    constexpr uint8_t kRow[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    std::vector<ArtRect> out;
    for (int n = 0; n < 8; ++n)
      if (a->dots & (1u << n))
        out.push_back({snap(cell.left + (2 * kCol[n] + 1) * width / 4 - d / 2, scale),
                       snap((2 * kRow[n] + 1) * cell.height / 8 - d / 2, scale), d, d});
    return {std::move(out), 1.f};
  }
  return {{}, 1.f};  // an arc
}

// Traces a path from the middle of a side edge through a quarter circle to the middle of the top
// or bottom edge, then samples its coverage pixel by pixel. Corners 0 to 3 open to right and
// bottom, left and bottom, left and top, right and top.
std::vector<std::pair<ArtRect, float>> arc_pixels(uint8_t corner, ArtCell cell, float scale) {
  if (!(scale > 0)) scale = 1;
  float width = cell.right - cell.left;
  float L = light_of(cell, scale);
  // Matches the centre of a light straight stroke, so the curve joins its neighbours.
  float cx = snap(cell.left + (width - 3 * L) / 2, scale) + 1.5f * L;
  float cy = snap((cell.height - 3 * L) / 2, scale) + 1.5f * L;
  bool to_right = corner == 0 || corner == 3;
  bool to_bottom = corner == 0 || corner == 1;
  float hx = to_right ? cell.right : cell.left, sx = to_right ? 1.f : -1.f;
  float vy = to_bottom ? cell.height : 0.f, sy = to_bottom ? 1.f : -1.f;
  // The shorter way to an edge sets the radius, and a straight piece fills the longer one. With
  // width 10, height 20 and scale 1 the centre is (5.5, 10.5), the radius 4.5, and the last 5
  // units down are straight.
  float r = std::min(std::abs(hx - cx), std::abs(vy - cy));
  float ax = cx + sx * r, ay = cy + sy * r;

  std::vector<std::pair<float, float>> pts;
  // Drops a point that repeats the previous one, as happens where a straight piece has no length.
  auto add = [&](float x, float y) {
    if (!pts.empty() && std::abs(pts.back().first - x) <= 0.0001f && std::abs(pts.back().second - y) <= 0.0001f)
      return;
    pts.emplace_back(x, y);
  };
  add(hx, cy);
  for (int k = 0; k <= 12; ++k) {
    float th = float(k) * std::numbers::pi_v<float> / 24;
    add(ax - sx * r * std::sin(th), ay - sy * r * std::cos(th));
  }
  add(cx, vy);

  float bx0 = pts[0].first, bx1 = bx0, by0 = pts[0].second, by1 = by0;
  for (auto [x, y] : pts) {
    bx0 = std::min(bx0, x), bx1 = std::max(bx1, x);
    by0 = std::min(by0, y), by1 = std::max(by1, y);
  }
  // Limits the scan to the stroke's box inside the cell; an empty range returns before any
  // sampling.
  bx0 = std::max(bx0 - L / 2, cell.left), bx1 = std::min(bx1 + L / 2, cell.right);
  by0 = std::max(by0 - L / 2, 0.f), by1 = std::min(by1 + L / 2, cell.height);
  int c0 = int(std::floor((bx0 - cell.left) * scale)), c1 = int(std::ceil((bx1 - cell.left) * scale));
  int r0 = int(std::floor(by0 * scale)), r1 = int(std::ceil(by1 * scale));
  std::vector<std::pair<ArtRect, float>> out;
  if (c0 >= c1 || r0 >= r1) return out;
  float px = 1 / scale, half2 = (L / 2) * (L / 2);
  // Only segments whose box, grown by the half stroke, meets a pixel can
  // cover its samples.
  struct Segment {
    float ax, ay, bx, by, x0, y0, x1, y1;
  };
  std::vector<Segment> segs;
  // A path that collapsed to one point still yields a segment, with both ends the same, and draws
  // as a dot.
  for (size_t s = 0; s + 1 < pts.size() || (s == 0 && pts.size() == 1); ++s) {
    auto [ax, ay] = pts[s];
    auto [bx, by] = s + 1 < pts.size() ? pts[s + 1] : pts[s];
    float grow = L / 2;
    segs.push_back({ax, ay, bx, by, std::min(ax, bx) - grow, std::min(ay, by) - grow, std::max(ax, bx) + grow,
                    std::max(ay, by) + grow});
  }
  std::vector<const Segment*> near;
  for (int row = r0; row < r1; ++row)
    for (int col = c0; col < c1; ++col) {
      float x = cell.left + col * px, y = row * px;
      near.clear();
      for (const Segment& g : segs)
        if (g.x0 <= x + px && g.x1 >= x && g.y0 <= y + px && g.y1 >= y) near.push_back(&g);
      if (near.empty()) continue;
      int covered = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          // Sixteen samples at the centres of a 4 by 4 grid. The break counts a sample once even
          // where segments overlap at a joint, so coverage cannot exceed 1; 8 hits give 0.5.
          float qx = x + (i + 0.5f) * px / 4, qy = y + (j + 0.5f) * px / 4;
          for (const Segment* g : near)
            if (segment_distance2(qx, qy, g->ax, g->ay, g->bx, g->by) <= half2) {
              ++covered;
              break;
            }
        }
      if (covered > 0) out.push_back({{x, y, px, px}, covered / 16.f});
    }
  return out;
}

}  // namespace quibra::ui::terminal_art
