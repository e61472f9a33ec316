/*
 * Places positions of the content on a narrow strip as fractions of its whole height. Severities
 * are gathered per side in a thousand cells: cover and unscanned find their cells through span,
 * and stripes later folds equal neighbours into runs. For painting, each_quad walks a
 * ScrollMapModel once and hands on every rectangle, taking marks, stripe rectangles and the thumb
 * from the small functions above it. Both quads and paint_quads go through it, so the list and the
 * scene get the same rectangles in the same order.
 */
#include "ui/compare_view/scroll_map.h"

#include <algorithm>
#include <cmath>

#include "toolkit/scene.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui::scroll_map {

using aligned_view::saturate;
using toolkit::Bounds;

// NaN is caught first because std::clamp would hand it on unchanged. The cut is downwards, so
// 0.9999 gives 999 and only a full 1.0 reaches 1000.
uint32_t thousandths(double fraction) {
  const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  return saturate<uint32_t>(std::trunc(f * 1000));
}

// Repeats are dropped while the values are still whole numbers, where equality is exact;
// std::ranges::unique only sees neighbours, hence the sort before it.
std::vector<float> markers_of(std::vector<uint32_t> t) {
  std::ranges::sort(t);
  t.erase(std::ranges::unique(t).begin(), t.end());
  std::vector<float> out;
  out.reserve(t.size());
  for (uint32_t v : t) out.push_back(float(v) / 1000.0f);
  return out;
}

SeverityBuckets::SeverityBuckets() {
  for (auto& side : values_) side.fill(kEmpty);
}

// Half-open bucket range, never empty. With top 2000, rows 5 to 995 and total 10000, the fractions
// 0.2005 and 0.2995 give 200 and 300: the start rounds down, the end up. The start is capped at
// 999 so that a section at the very end still has a bucket. It divides by total, so callers must
// rule out zero first.
std::pair<uint32_t, uint32_t> SeverityBuckets::span(double top, double first, double end, double total) const {
  const double f0 = std::clamp((top + first) / total, 0.0, 1.0);
  const double f1 = std::clamp((top + end) / total, 0.0, 1.0);
  const uint32_t b0 = std::min<uint32_t>(saturate<uint32_t>(std::trunc(1000 * f0)), kBuckets - 1);
  // A section under a thousandth still fills one bucket.
  const uint32_t b1 = std::min<uint32_t>(std::max<uint32_t>(b0 + 1, saturate<uint32_t>(std::ceil(1000 * f1))), kBuckets);
  return {b0, b1};
}

void SeverityBuckets::cover(uint8_t side, double top, double first, double end, double total, uint8_t severity) {
  if (!(total > 0)) return;
  const auto [b0, b1] = span(top, first, end, total);
  for (uint32_t b = b0; b < b1; ++b) {
    uint8_t& v = values_[side & 1][b];
    // Both markers are larger numbers than any severity, so a plain "less than" would never
    // replace them; they need their own tests.
    if (v == kEmpty || v == kUnscanned || v < severity) v = severity;
  }
}

// Fills only empty cells, while cover overwrites unscanned ones, so the two may be called in
// either order with the same result.
void SeverityBuckets::unscanned(uint8_t side, double top, double first, double end, double total) {
  if (!(total > 0)) return;
  const auto [b0, b1] = span(top, first, end, total);
  for (uint32_t b = b0; b < b1; ++b)
    if (values_[side & 1][b] == kEmpty) values_[side & 1][b] = kUnscanned;
}

std::vector<SeverityStripe> SeverityBuckets::stripes() const {
  std::vector<SeverityStripe> out;
  for (uint8_t side = 0; side < 2; ++side) {
    const auto& v = values_[side];
    uint32_t start = 0;
    for (uint32_t b = 1; b <= kBuckets; ++b) {
      // A sentinel past the end closes the last run.
      const uint8_t here = b < kBuckets ? v[b] : kEmpty;
      if (b < kBuckets && here == v[start]) continue;
      if (v[start] != kEmpty) out.push_back({side, float(start) / 1000.0f, float(b) / 1000.0f, v[start]});
      start = b;
    }
  }
  return out;
}

// Shares of 0.3 modified and 0.3 right-only give class 2 and 0.25 + 0.75 * 0.6 = 0.7. The fixed
// quarter keeps a bucket with very few changes visible.
std::optional<std::pair<uint8_t, float>> bucket_mark(const view::aligned::ClassDensity& d) {
  const float a = d.modified, b = d.left_only, c = d.right_only;
  const float v = std::clamp(a + b + c, 0.0f, 1.0f);
  if (!(v > 0)) return std::nullopt;
  // Ties go to the left-only share first, then to the right-only one.
  const uint8_t cls = b >= c && b >= a ? 1 : c < a ? 0 : 2;
  return std::pair{cls, 0.25f + 0.75f * v};
}

std::optional<Bounds> stripe_bounds(const SeverityStripe& s, Bounds strip, float unit) {
  if (s.severity <= 1) return std::nullopt;
  const float w = strip.size.width, h = strip.size.height;
  const float mw = std::min(2 * unit, w / 2);
  const float x = s.side == 0 ? strip.origin.x : strip.origin.x + w - mw;
  // The start stops 2 px above the bottom edge, so a stripe at 1.0 of 600 px begins at 598.
  const float top = strip.origin.y + std::min(h * s.start, h - 2);
  return Bounds{{x, top}, {mw, std::max(h * (s.end - s.start), 2.0f)}};
}

Thumb thumb(float h, double position, double total, float viewport) {
  if (!(total > 0)) return {0, h};
  const float height = std::max(float(h * std::min(double(viewport) / total, 1.0)), 14.0f);
  const double range = std::max(total - double(viewport), 0.0);
  // Travel is what the thumb leaves free after its minimum height, so at the end of a long content
  // it touches the bottom: 600 - 14 = 586.
  const float top = range > 0 ? std::max(h - height, 0.0f) * float(std::clamp(position / range, 0.0, 1.0)) : 0;
  return {top, height};
}

namespace {
// Hands each quad to `out` in painting order.
template <class Out>
void each_quad(const ScrollMapModel& model, Bounds strip, float unit, const Palette& palette, Out&& out) {
  const float x = strip.origin.x, y = strip.origin.y, w = strip.size.width, h = strip.size.height;
  out(Quad{strip, palette.background});
  if (model.buckets && !model.buckets->empty()) {
    const size_t n = model.buckets->size();
    const float slice = h / float(n);
    for (size_t i = 0; i < n; ++i) {
      const auto mark = bucket_mark((*model.buckets)[i]);
      if (!mark) continue;
      toolkit::Rgba c = palette.classes[mark->first];
      c.a *= mark->second;
      out(Quad{{{x, y + slice * float(i)}, {w, std::max(slice, 1.0f)}}, c});
    }
  }
  if (model.stripes)
    for (const SeverityStripe& s : *model.stripes)
      if (auto b = stripe_bounds(s, strip, unit))
        out(Quad{*b, s.severity == 2 ? palette.severity2 : s.severity == 3 ? palette.severity3 : palette.general});
  if (model.markers)
    for (float f : *model.markers)
      out(Quad{{{x + 2, y + std::min(h * f, h - 2)}, {w - 4, 2}}, palette.tick});
  const Thumb t = thumb(h, model.scroll_px, model.content_px, model.viewport_px);
  const float tw = std::min(8 * unit, w);
  out(Quad{{{x + (w - tw) / 2, y + t.top}, {tw, t.height}}, palette.thumb, tw / 2});
}
}  // namespace

std::vector<Quad> quads(const ScrollMapModel& model, Bounds strip, float unit, const Palette& palette) {
  std::vector<Quad> out;
  each_quad(model, strip, unit, palette, [&](const Quad& q) { out.push_back(q); });
  return out;
}

void paint_quads(const ScrollMapModel& model, Bounds strip, float unit, const Palette& palette,
                 toolkit::Scene& scene) {
  each_quad(model, strip, unit, palette, [&](const Quad& q) {
    scene.quad(toolkit::Quad{q.bounds, q.colour, {}, {}, toolkit::Corners::all(q.radius)});
  });
}


}  // namespace quibra::ui::scroll_map
