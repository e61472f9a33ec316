#include "view/image_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quibra::view::image_view;

ImageView pair_of(std::optional<PixelSize> left, std::optional<PixelSize> right, float fit, float row_height,
                  const FileContentAlignRich& amounts) {
  return ImageView::build(ImageViewInputs{left, right, amounts, FileContentRevision{1}, FileContentRevision{2}, fit,
                                          fit, row_height});
}

TEST(ImageFit, ScaledDownNeverUp) {
  struct Case {
    const char* what;
    std::optional<PixelSize> size;
    float fit;
    FittedImage want;
  };
  const Case cases[] = {
      {"4000 x 3000 into 1000", PixelSize{4000, 3000}, 1000, {true, 1000, 750, 0.25f}},
      {"not enlarged", PixelSize{200, 100}, 1000, {true, 200, 100, 1}},
      {"a fit below one pixel counts as one", PixelSize{10, 20}, 0, {true, 1, 2, 0.1f}},
      {"a fit that is not a number too", PixelSize{10, 20}, NAN, {true, 1, 2, 0.1f}},
      {"unknown", std::nullopt, 1000, {}},
      {"no width", PixelSize{0, 30}, 1000, {}},
      {"no height", PixelSize{30, 0}, 1000, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_image(c.size, c.fit), c.want) << c.what;

  const auto solo = ImageSolo::build(PixelSize{4000, 3000}, 1000, 20);
  EXPECT_EQ(solo.rows, 40u);  // ceil(750 / 20) + 2
  EXPECT_EQ(solo.height, 750);
  EXPECT_EQ(ImageSolo::build(std::nullopt, 1000, 20).rows, 2u);
  EXPECT_EQ(ImageSolo::build(PixelSize{100, 101}, 1000, 0.5f).rows, 103u);  // a row is at least a pixel
}

TEST(ImageView, RowsAndHeightsOfAPair) {
  FileContentAlignRich differs;
  differs.totals = {1, 1, 0, 1};
  const FileContentAlignRich same;
  const auto v = pair_of(PixelSize{4000, 3000}, PixelSize{200, 100}, 1000, 20, differs);
  EXPECT_EQ(v.left, (FittedImage{true, 1000, 750, 0.25f}));
  EXPECT_EQ(v.right, (FittedImage{true, 200, 100, 1}));
  EXPECT_EQ(v.amounts, (RollHeights{40, 40, 0, 40, 1}));
  EXPECT_EQ(v.left_image, FileContentRevision{1});
  EXPECT_EQ(v.right_image, FileContentRevision{2});
  EXPECT_EQ(v.row_height, 20);
  // Only the right size known: its height alone counts.
  const auto right_only = pair_of(std::nullopt, PixelSize{200, 100}, 1000, 20, same);
  EXPECT_FALSE(right_only.left.fitted);
  EXPECT_EQ(right_only.amounts, (RollHeights{7, 0, 0, 0, 1}));
  EXPECT_EQ(pair_of(std::nullopt, std::nullopt, 1000, 20, same).amounts.rows, 2);
  FileContentAlignRich deleted;
  deleted.totals.deleted = 3;
  EXPECT_EQ(pair_of(PixelSize{10, 10}, std::nullopt, 1000, 20, deleted).amounts, (RollHeights{3, 0, 3, 0, 1}));
}

TEST(ImageZoom, ZoomAboutAPoint) {
  const ImageZoom unzoomed;
  // 0.5 at zoom 1 limits to zoom 1 again: nothing changes.
  const ImageZoom off{0.3f, 0.7f, 1};
  EXPECT_EQ(off.zoomed_about({0.2f, 0.2f}, 0.5f), off);
  // 0.5 at zoom 1.5 resets.
  EXPECT_EQ((ImageZoom{0.4f, 0.6f, 1.5f}).zoomed_about({0.9f, 0.1f}, 0.5f), unzoomed);
  // About the viewport's centre the centre stays, within the new bounds.
  EXPECT_EQ(unzoomed.zoomed_about({0.5f, 0.5f}, 2), (ImageZoom{0.5f, 0.5f, 2}));
  EXPECT_EQ((ImageZoom{0.25f, 0.75f, 2}).zoomed_about({0.5f, 0.5f}, 2), (ImageZoom{0.25f, 0.75f, 4}));
  const ImageZoom held = ImageZoom{0.25f, 0.75f, 2}.zoomed_about({0.5f, 0.5f}, 0.75f);
  EXPECT_FLOAT_EQ(held.center_x, 1.0f / 3);
  EXPECT_FLOAT_EQ(held.center_y, 2.0f / 3);
  EXPECT_EQ(held.zoom, 1.5f);
  // The image point under the pointer stays under it.
  const ImageZoom z = unzoomed.zoomed_about({0.75f, 0.25f}, 2);
  EXPECT_FLOAT_EQ(z.center_x, 0.625f);
  EXPECT_FLOAT_EQ(z.center_y, 0.375f);
  EXPECT_FLOAT_EQ((0.75f - 0.5f) / z.zoom + z.center_x, 0.75f);
  // Zooming at a corner is held by the edges.
  EXPECT_EQ(unzoomed.zoomed_about({1, 0}, 4), (ImageZoom{0.875f, 0.125f, 4}));
  // 64 doublings stop at 32.
  ImageZoom d;
  for (int i = 0; i < 64; ++i) d = d.zoomed_about({0.3f, 0.8f}, 2);
  EXPECT_EQ(d.zoom, 32);
  EXPECT_GE(d.center_x, 0.5f / 32);
  EXPECT_LE(d.center_y, 1 - 0.5f / 32);
  EXPECT_EQ(d.zoomed_about({0.5f, 0.5f}, 2), d);
  // Factors or points that are not finite change nothing.
  EXPECT_EQ(z.zoomed_about({0.5f, 0.5f}, NAN), z);
  EXPECT_EQ(z.zoomed_about({NAN, 0.5f}, 2), z);
  EXPECT_EQ(z.zoomed_about({0.5f, 0.5f}, INFINITY), z);
  EXPECT_EQ(z.zoomed_about({0.5f, 0.5f}, 0), unzoomed);
}

TEST(ImageZoom, Panning) {
  const ImageZoom unzoomed;
  EXPECT_EQ(unzoomed.panned_by({0.3f, -0.2f}), unzoomed);
  // A quarter of the viewport right at zoom 2 moves the centre an eighth left.
  EXPECT_EQ((ImageZoom{0.5f, 0.5f, 2}).panned_by({0.25f, 0}), (ImageZoom{0.375f, 0.5f, 2}));
  // A large drag at zoom 4 stops at the edges.
  EXPECT_EQ((ImageZoom{0.5f, 0.5f, 4}).panned_by({10, -10}), (ImageZoom{0.125f, 0.875f, 4}));
  EXPECT_EQ((ImageZoom{0.5f, 0.5f, 4}).panned_by({-10, 10}), (ImageZoom{0.875f, 0.125f, 4}));
  EXPECT_EQ((ImageZoom{0.5f, 0.5f, 4}).panned_by({NAN, 0}), (ImageZoom{0.5f, 0.5f, 4}));
}

}  // namespace
