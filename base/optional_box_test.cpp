/*
 * Holds OptionalBox<std::string> to its two promises: one pointer of storage with deep copies, and
 * the same answers as std::optional. The comparison test pairs each box with an optional of the
 * same content and asks both the same questions.
 */
#include "base/optional_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quibra::base {
namespace {

using Box = OptionalBox<std::string>;

TEST(OptionalBox, TakesOnePointerAndCopiesDeeply) {
  static_assert(sizeof(Box) == sizeof(void*));
  Box a = std::string("target");
  Box b = a;
  *b += "-changed";
  EXPECT_EQ(*a, "target");
  EXPECT_EQ(*b, "target-changed");

  b = a;  // assigned over a value it held
  EXPECT_EQ(*b, "target");
  // Equal text would also hold if both boxes shared one string; differing addresses rule that out.
  EXPECT_NE(&*a, &*b);
  b = Box();
  EXPECT_FALSE(b.has_value());
  EXPECT_TRUE(a.has_value());

  Box moved = std::move(a);
  EXPECT_EQ(*moved, "target");
}

TEST(OptionalBox, ComparesAsAnOptionalDoes) {
  const std::optional<std::string> none;
  const std::optional<std::string> some = "x";
  struct Case {
    Box box;
    std::optional<std::string> as_optional;
  };
  std::vector<Case> cases;
  cases.push_back({Box(), none});
  cases.push_back({Box(std::string("x")), some});
  cases.push_back({Box(std::string("y")), std::optional<std::string>("y")});
  cases.push_back({Box(std::string()), std::optional<std::string>("")});  // set, though empty
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(c.box.has_value(), c.as_optional.has_value()) << i;
    EXPECT_EQ(c.box.optional(), c.as_optional) << i;
    EXPECT_EQ(Box(c.as_optional), c.box) << i;
    EXPECT_EQ(c.box == std::nullopt, !c.as_optional) << i;
    // An empty box equals no plain value, so the first row expects false on both sides.
    EXPECT_EQ(c.box == std::string("x"), c.as_optional == "x") << i;
    EXPECT_EQ(c.box.value_or("fallback"), c.as_optional.value_or("fallback")) << i;
    // Compares every ordered pair, a row with itself included: 4 rows give 16 pairs, among them
    // empty with empty and empty with a set "".
    for (size_t j = 0; j < cases.size(); ++j) {
      EXPECT_EQ(c.box == cases[j].box, c.as_optional == cases[j].as_optional) << i << " " << j;
      EXPECT_EQ(c.box == cases[j].as_optional, c.as_optional == cases[j].as_optional) << i << " " << j;
    }
  }
}

TEST(OptionalBox, ResetsAndEmplaces) {
  Box b;
  // Both arguments go on to the string's count-and-character constructor, so 3 and 'z' give "zzz".
  b.emplace(3, 'z');
  EXPECT_EQ(*b, "zzz");
  EXPECT_EQ(b->size(), 3u);
  b.reset();
  EXPECT_FALSE(b);
  b = std::optional<std::string>("back");
  EXPECT_EQ(*b, "back");
  // nullopt first converts to an empty box, and moving that in frees "back".
  b = std::nullopt;
  EXPECT_FALSE(b);
}

}  // namespace
}  // namespace quibra::base
