#pragma once
// The scroll map beside the compare view's rows: the density of changes in
// buckets, the find hits as ticks, the log severities of open text pairs as
// stripes on their side, and the part in view as a thumb. What it shows is
// built once per frame from caches kept per tab; the strip paints quads
// only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "toolkit/geometry.h"
#include "view/aligned.h"
#include "ui/compare_view/state.h"

namespace quibra::toolkit {
class Scene;
}

namespace quibra::ui {

struct SeverityStripe {
  uint64_t side = 0;  // 0 left, otherwise right
  float start = 0;    // fractions of the content, in thousandths
  float end = 0;
  uint8_t severity = 0;  // 0 to 3, 255 not scanned yet
  bool operator==(const SeverityStripe&) const = default;
};

struct ScrollMapModel {
  std::shared_ptr<const std::vector<view::aligned::ClassDensity>> buckets;
  std::shared_ptr<const std::vector<float>> markers;
  std::shared_ptr<const std::vector<SeverityStripe>> stripes;
  app::TabId tab;
  double scroll_px = 0;
  double content_px = 0;
  float viewport_px = 0;
};

namespace scroll_map {

inline constexpr uint32_t kBuckets = 1000;
inline constexpr uint8_t kEmpty = 254;
inline constexpr uint8_t kUnscanned = 255;

// A fraction clamped to [0, 1], in whole thousandths.
uint32_t thousandths(double fraction);
// Sorted, without repeats, as fractions.
std::vector<float> markers_of(std::vector<uint32_t> thousandths);

// Per side, the highest severity covering each thousandth of the content.
class SeverityBuckets {
 public:
  SeverityBuckets();
  // Rows [first, end) of a pair whose first row is `top`, of `total`.
  void cover(uint8_t side, double top, double first, double end, double total, uint8_t severity);
  // Those rows are not scanned yet: empty buckets among them say so.
  void unscanned(uint8_t side, double top, double first, double end, double total);
  // Left runs, then right ones; empty buckets make none, and unscanned ones
  // join each other.
  std::vector<SeverityStripe> stripes() const;
  uint8_t at(uint8_t side, uint32_t bucket) const { return values_[side & 1][bucket]; }

 private:
  std::pair<uint32_t, uint32_t> span(double top, double first, double end, double total) const;
  std::array<std::array<uint8_t, kBuckets>, 2> values_;
};

// ---- Painting

struct Palette {
  toolkit::Rgba background;
  // Rows that differ (amber), left only (red), right only (green).
  std::array<toolkit::Rgba, 3> classes;
  toolkit::Rgba severity2;
  toolkit::Rgba severity3;
  toolkit::Rgba general;  // any other severity, not scanned included
  toolkit::Rgba tick;
  toolkit::Rgba thumb;
};

struct Quad {
  toolkit::Bounds bounds;
  toolkit::Rgba colour;
  float radius = 0;
};

// The bucket's class (0 differ, 1 left only, 2 right only) and its alpha
// factor; none for a bucket without changes.
std::optional<std::pair<uint8_t, float>> bucket_mark(const view::aligned::ClassDensity& d);
// The stripe's rectangle in a strip; none for severities 0 and 1.
std::optional<toolkit::Bounds> stripe_bounds(const SeverityStripe& s, toolkit::Bounds strip, float unit);
struct Thumb {
  float top = 0;  // from the strip's top
  float height = 0;
};
Thumb thumb(float strip_height, double position, double total, float viewport);

// Background, buckets, stripes, ticks and the thumb, in painting order.
std::vector<Quad> quads(const ScrollMapModel& model, toolkit::Bounds strip, float unit, const Palette& palette);
// The same quads straight into the scene, with no list in between.
void paint_quads(const ScrollMapModel& model, toolkit::Bounds strip, float unit, const Palette& palette,
                 toolkit::Scene& scene);

}  // namespace scroll_map
}  // namespace quibra::ui
