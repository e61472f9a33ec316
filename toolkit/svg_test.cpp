/*
 * Checks rasterize_svg on a disc whose pixels can be worked out by hand, then on unreadable
 * documents and sizes out of range.
 */
#include "toolkit/svg.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

TEST(Svg, RasterisesIntoAnAlphaMaskScaledToFit) {
  // A disc in the left half of a 20 by 10 box.
  const char* doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
      R"(<circle cx="5" cy="5" r="4" fill="#123456"/></svg>)";
  // The scale is 2, so the disc is centred on (10, 10) with radius 8. The corner (0, 0) and the
  // point (30, 10) in the right half lie outside it.
  auto m = rasterize_svg(doc, 40, 20);
  ASSERT_TRUE(m) << m.error().message;
  ASSERT_EQ(m->alpha.size(), 40u * 20u);
  auto at = [&](int x, int y) { return m->alpha[size_t(y) * 40 + x]; };
  EXPECT_EQ(at(10, 10), 255) << "the colour is dropped, only coverage is kept";
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(30, 10), 0);
  // Half-covered edge pixels are antialiased.
  bool partial = false;
  for (uint8_t v : m->alpha) partial |= v > 0 && v < 255;
  EXPECT_TRUE(partial);
}

TEST(Svg, BrokenDocumentsAndSizesAreErrors) {
  EXPECT_EQ(rasterize_svg("<svg", 10, 10).error().kind, base::IoErrorKind::InvalidData);
  EXPECT_EQ(rasterize_svg("not svg at all", 10, 10).error().kind, base::IoErrorKind::InvalidData);
  const char* ok = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
  // This document is valid, so the error comes from the size alone.
  EXPECT_EQ(rasterize_svg(ok, 0, 10).error().kind, base::IoErrorKind::InvalidInput);
  EXPECT_EQ(rasterize_svg(ok, 10, 100000).error().kind, base::IoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace quibra::toolkit
