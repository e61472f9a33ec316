#include "toolkit/hit_boxes.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

TEST(HitBoxes, TopmostFirstAndBlockingBoxesOcclude) {
  HitBoxes boxes;
  boxes.add({1, {{0, 0}, {100, 100}}});                           // window background
  boxes.add({2, {{10, 10}, {50, 50}}});                           // a list
  boxes.add({3, {{20, 20}, {20, 20}}, Bounds{{10, 10}, {15, 50}}});  // a row clipped by the list
  boxes.add({4, {{40, 0}, {60, 60}}, std::nullopt, true});        // a popup over both
  struct Case {
    Point at;
    std::vector<uint64_t> want;
  };
  const Case cases[] = {
      {{5, 5}, {1}},
      {{15, 15}, {2, 1}},
      {{22, 22}, {3, 2, 1}},
      {{30, 30}, {2, 1}},     // the row is clipped away here
      {{45, 30}, {4}},        // the popup hides the list and the background
      {{39.9f, 45}, {2, 1}},  // just left of the popup
      {{100, 50}, {}},        // right edges belong to the neighbour
  };
  for (const auto& c : cases) EXPECT_EQ(boxes.hit(c.at), c.want) << c.at.x << "," << c.at.y;
  EXPECT_TRUE(boxes.contains(2, {15, 15}));
  EXPECT_FALSE(boxes.contains(2, {45, 30}));
}

}  // namespace
}  // namespace quibra::toolkit
