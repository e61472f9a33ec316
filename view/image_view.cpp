/*
 * Turns pixel sizes into drawn sizes and whole row counts, and moves the zoom state of one image.
 * fit_image scales each side, and both builders pass the drawn height through rows_for, so a
 * single image and a pair count rows alike. The zoom methods return a new state and leave the one
 * they are called on unchanged.
 */
#include "view/image_view.h"

#include <algorithm>
#include <cmath>

namespace quibra::view::image_view {

namespace {

// NaN falls to the floor as well.
float at_least_one(float v) { return v >= 1 ? v : 1; }

// Whole rows of the drawn height, plus the two rows every image takes.
uint32_t rows_for(float height, float row_height) {
  const double rows = std::ceil(static_cast<double>(height) / at_least_one(row_height));
  // The cap comes before the cast and leaves room for the + 2, so a huge height can't wrap round
  // to a small count.
  return static_cast<uint32_t>(std::min<double>(rows, UINT32_MAX - 2)) + 2;
}

}  // namespace

FittedImage fit_image(std::optional<PixelSize> size, float fit) {
  if (!size || size->width == 0 || size->height == 0) return {};
  const float scale = std::min(at_least_one(fit) / static_cast<float>(size->width), 1.0f);
  return {true, scale * static_cast<float>(size->width), scale * static_cast<float>(size->height), scale};
}

ImageSolo ImageSolo::build(std::optional<PixelSize> size, float fit, float row_height) {
  ImageSolo solo;
  static_cast<FittedImage&>(solo) = fit_image(size, fit);
  solo.rows = rows_for(solo.fitted ? solo.height : 0, row_height);
  return solo;
}

ImageView ImageView::build(const ImageViewInputs& in) {
  ImageView v;
  v.left_size = in.left_size;
  v.right_size = in.right_size;
  v.left_image = in.left_image;
  v.right_image = in.right_image;
  v.left_fit = in.left_fit;
  v.right_fit = in.right_fit;
  v.row_height = in.row_height;
  v.left = fit_image(in.left_size, in.left_fit);
  v.right = fit_image(in.right_size, in.right_fit);
  const float h = std::max(v.left.fitted ? v.left.height : 0.0f, v.right.fitted ? v.right.height : 0.0f);
  const double rows = rows_for(h, in.row_height);
  const auto& t = in.amounts.totals;
  v.amounts = RollHeights{rows, t.changed > 0 ? rows : 0, t.deleted > 0 ? rows : 0, t.inserted > 0 ? rows : 0, 1};
  return v;
}

ImageZoom ImageZoom::zoomed_about(ViewportPoint point, float factor) const {
  if (!std::isfinite(factor) || !std::isfinite(point.x) || !std::isfinite(point.y)) return *this;
  const float z = zoom;
  const float next = std::clamp(factor * z, 1.0f, kMaxZoom);
  if (next == z) return *this;
  if (next <= 1) return ImageZoom{};
  const float m = 0.5f / next;
  // (p - 0.5) / z + c is the image point now under p; taking off the same offset at the new zoom
  // gives the centre that holds it there. From zoom 1 to 2 with p = 0.75 and c = 0.5: 0.75 - 0.125
  // = 0.625, inside the bounds 0.25 to 0.75.
  auto about = [&](float p, float c) { return std::clamp((p - 0.5f) / z + c - (p - 0.5f) / next, m, 1 - m); };
  return ImageZoom{about(point.x, center_x), about(point.y, center_y), next};
}

ImageZoom ImageZoom::panned_by(ViewportPoint delta) const {
  if (zoom <= 1 || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return *this;
  const float m = 0.5f / zoom;
  return ImageZoom{std::clamp(center_x - delta.x / zoom, m, 1 - m), std::clamp(center_y - delta.y / zoom, m, 1 - m),
                   zoom};
}

}  // namespace quibra::view::image_view
