#pragma once
// The geometry of images opened inline: each image scaled down to fit its
// width (never up), the whole rows a pair or a single image takes, and the
// zoom and pan state of one image. Decoding belongs to the interface; only
// pixel sizes arrive here.
#include <cstdint>
#include <optional>

#include "core/compare/rich.h"
#include "core/compare/roll.h"
#include "core/vfs/rope.h"

namespace quibra::view::image_view {

using core::model::RollHeights;
using core::rich::FileContentAlignRich;
using core::rope::FileContentRevision;

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// A point or a distance in fractions of the viewport, (0.5, 0.5) its centre.
struct ViewportPoint {
  float x = 0;
  float y = 0;
};

// The image point at the viewport's centre, in fractions of the image, and
// the zoom. Always 1 <= zoom <= 32, and the centre stays at least half a
// viewport from the image's edges.
struct ImageZoom {
  float center_x = 0.5f;
  float center_y = 0.5f;
  float zoom = 1;

  static constexpr float kMaxZoom = 32;

  // Multiplies the zoom, keeping the image point under `point` in place as
  // far as the edges allow. A factor or point that is not finite changes nothing.
  ImageZoom zoomed_about(ViewportPoint point, float factor) const;
  // Drags the image by `delta`; nothing moves while unzoomed or for a
  // delta that is not finite.
  ImageZoom panned_by(ViewportPoint delta) const;
  bool operator==(const ImageZoom&) const = default;
};

// The drawn size of one image; the sizes mean nothing unless `fitted`.
struct FittedImage {
  bool fitted = false;
  float width = 0;
  float height = 0;
  float scale = 0;  // drawn over pixel size, at most 1
  bool operator==(const FittedImage&) const = default;
};

// `fit` is the width available; below one pixel (or not a number) it counts as one.
FittedImage fit_image(std::optional<PixelSize> size, float fit);

// One image inline in the explorer.
struct ImageSolo : FittedImage {
  uint32_t rows = 0;

  static ImageSolo build(std::optional<PixelSize> size, float fit, float row_height);
  bool operator==(const ImageSolo&) const = default;
};

struct ImageViewInputs {
  std::optional<PixelSize> left_size;
  std::optional<PixelSize> right_size;
  // Only whether its changed, deleted and inserted totals are above 0 is read.
  const FileContentAlignRich& amounts;
  FileContentRevision left_image;
  FileContentRevision right_image;
  float left_fit = 0;
  float right_fit = 0;
  float row_height = 0;
};

struct ImageView {
  std::optional<PixelSize> left_size;
  std::optional<PixelSize> right_size;
  FileContentRevision left_image;
  FileContentRevision right_image;
  float left_fit = 0;
  float right_fit = 0;
  float row_height = 0;
  FittedImage left;
  FittedImage right;
  // The pair's rows; a kind of difference the pair has counts all of them.
  RollHeights amounts;

  static ImageView build(const ImageViewInputs& inputs);
  bool operator==(const ImageView&) const = default;
};

}  // namespace quibra::view::image_view
