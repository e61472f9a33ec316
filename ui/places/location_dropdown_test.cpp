// The highlight the arrow keys move through the location dropdown.
#include "ui/places/location_dropdown.h"

#include <gtest/gtest.h>

#include <string>

namespace quibra::ui {
namespace {

TEST(LocationHighlight, DownAndUpWrapAroundAndStartFromEitherEnd) {
  struct Case {
    std::optional<size_t> from;
    size_t rows;
    bool down;
    std::optional<size_t> want;
  };
  const Case cases[] = {
      {2, 4, true, 3},   {3, 4, true, 0},    {0, 4, false, 3},  {3, 4, false, 2}, {std::nullopt, 4, true, 0},
      {std::nullopt, 4, false, 3}, {std::nullopt, 1, false, 0}, {0, 1, true, 0},
      {std::nullopt, 0, true, std::nullopt},
      {7, 4, true, 0},  // a highlight past the rows starts again
  };
  for (const Case& c : cases)
    EXPECT_EQ(location_suggest::moved_highlight(c.from, c.rows, c.down), c.want)
        << (c.from ? std::to_string(*c.from) : "none") << " of " << c.rows << (c.down ? " down" : " up");
}

}  // namespace
}  // namespace quibra::ui
