/*
 * Pins down how a list of edit operations is read in two ways: as the line ranges of each side,
 * and as a yes or no for a single byte. kind_breaks turns the operations into a list of starts per
 * side, kind_at looks a line up in such a list, and byte_is_difference asks the operations
 * directly. One operation type serves both lines and bytes, so the numbers are in whichever unit
 * the test uses.
 */
#include "view/pair_view.h"

#include <gtest/gtest.h>

#include "view/hex_cursor.h"

namespace {

using namespace quibra::view::pair_view;
using quibra::core::rich::EditOp;
using quibra::view::hex_cursor::byte_is_difference;
using LK = LineKind;

// A deletion gives no break on the right and an insertion none on the left, so these eight
// operations give seven breaks on the left and five on the right.
TEST(KindBreaks, OneBreakPerOperationAndSide) {
  // Two equal runs side by side stay two breaks: neighbours are not merged.
  const std::vector<EditOp> ops{
      EditOp::equal(0, 0, 3), EditOp::equal(3, 3, 2), EditOp::del(5, 2, 5),      EditOp::insert(7, 5, 4),
      EditOp::replace(7, 3, 9, 1), EditOp::equal(10, 10, 5), EditOp::del(15, 1, 15), EditOp::del(16, 1, 15),
  };
  auto b = kind_breaks(ops);
  EXPECT_EQ(b[0], (KindBreaks{{0, LK::Equal}, {3, LK::Equal}, {5, LK::Deleted}, {7, LK::Replaced},
                              {10, LK::Equal}, {15, LK::Deleted}, {16, LK::Deleted}}));
  EXPECT_EQ(b[1], (KindBreaks{{0, LK::Equal}, {3, LK::Equal}, {5, LK::Inserted}, {9, LK::Replaced}, {10, LK::Equal}}));
  auto none = kind_breaks({});
  EXPECT_TRUE(none[0].empty() && none[1].empty());
  // The size and the number of each kind are pinned, so reordering the enumerators or widening the
  // type fails here.
  static_assert(sizeof(LineKind) == 1);
  EXPECT_EQ(uint8_t(LK::Equal), 0);
  EXPECT_EQ(uint8_t(LK::Inserted), 1);
  EXPECT_EQ(uint8_t(LK::Deleted), 2);
  EXPECT_EQ(uint8_t(LK::Replaced), 3);
}

TEST(KindBreaks, KindAtALine) {
  const KindBreaks breaks{{2, LK::Deleted}, {5, LK::Equal}, {9, LK::Replaced}};
  struct Case {
    uint32_t line;
    LineKind want;
  };
  const Case cases[] = {
      {0, LK::Equal},       // before the first break
      {2, LK::Deleted},     // on a break
      {4, LK::Deleted},     // between breaks
      {5, LK::Equal},       // on the next
      {9, LK::Replaced},    // on the last
      {100, LK::Replaced},  // after the last
      {UINT32_MAX, LK::Replaced},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_at(breaks, c.line), c.want) << c.line;
  EXPECT_EQ(kind_at({}, 7), LK::Equal);
  // Breaks from operations: the kinds of a pair's lines on both sides.
  const std::vector<EditOp> ops{EditOp::equal(0, 0, 2), EditOp::replace(2, 2, 2, 3), EditOp::insert(4, 5, 1),
                                EditOp::equal(4, 6, 2)};
  auto b = kind_breaks(ops);
  const LK left[] = {LK::Equal, LK::Equal, LK::Replaced, LK::Replaced, LK::Equal, LK::Equal};
  const LK right[] = {LK::Equal, LK::Equal, LK::Replaced, LK::Replaced, LK::Replaced, LK::Inserted, LK::Equal, LK::Equal};
  for (uint32_t l = 0; l < std::size(left); ++l) EXPECT_EQ(kind_at(b[0], l), left[l]) << "left " << l;
  for (uint32_t l = 0; l < std::size(right); ++l) EXPECT_EQ(kind_at(b[1], l), right[l]) << "right " << l;
}

TEST(ByteIsDifference, DifferingRangesOfEachSide) {
  // Left bytes: 0-9 equal, 10-13 deleted, 14-19 replaced, 20-29 equal.
  // Right bytes: 0-9 equal, 10-12 inserted, 13-14 replaced, 15-24 equal.
  const std::vector<EditOp> ops{EditOp::equal(0, 0, 10), EditOp::del(10, 4, 10), EditOp::insert(14, 10, 3),
                                EditOp::replace(14, 6, 13, 2), EditOp::equal(20, 15, 10)};
  struct Case {
    uint8_t side;
    uint64_t offset;
    bool want;
  };
  // Both edges of the ranges are probed, since an end is exclusive: left byte 19 is the last
  // replaced one and 20 is equal again. Left 30 and right 25 lie just past the last operation and
  // count as no difference.
  const Case cases[] = {
      {0, 0, false},  {0, 9, false},  {0, 10, true},  {0, 13, true},  {0, 14, true},  {0, 19, true},
      {0, 20, false}, {0, 29, false}, {0, 30, false}, {0, ~0ull, false},
      {1, 9, false},  {1, 10, true},  {1, 12, true},  {1, 13, true},  {1, 14, true},  {1, 15, false},
      {1, 24, false}, {1, 25, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(byte_is_difference(ops, c.side, c.offset), c.want) << int(c.side) << " @" << c.offset;
  EXPECT_FALSE(byte_is_difference({}, 0, 0));
  EXPECT_FALSE(byte_is_difference({}, 1, 5));
  // Inserts hold no left bytes and deletes no right ones, even at their index.
  const std::vector<EditOp> one_sided{EditOp::insert(0, 0, 4), EditOp::del(0, 4, 4)};
  // Left byte 0 is found through the deletion, although the insertion listed before it has the
  // same left index.
  EXPECT_TRUE(byte_is_difference(one_sided, 0, 0));
  EXPECT_TRUE(byte_is_difference(one_sided, 1, 0));
  EXPECT_FALSE(byte_is_difference(one_sided, 1, 4));
  EXPECT_FALSE(byte_is_difference(std::vector<EditOp>{EditOp::equal(0, 0, 8)}, 0, 3));
}

TEST(ByteIsDifferenceDeathTest, SideIsZeroOrOne) {
  // A side other than 0 or 1 ends the process, even when there are no operations to search.
  EXPECT_DEATH(byte_is_difference({}, 2, 0), "invariant: side");
}

}  // namespace
