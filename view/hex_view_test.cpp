/*
 * Checks hex rows, cursor moves and difference searches over a byte pair, with small operation
 * lists worked out by hand and then with random pairs. Most view tests go through view_of, which
 * wraps the operations in a one-region alignment and builds a HexView from it. The same question
 * is often put twice, once to the free functions or a plain walk that takes the raw operations and
 * once to the view with its stored starts, and the two answers must agree. The last test covers
 * arguments that stop the process.
 */
#include "view/hex_view.h"

#include <gtest/gtest.h>

#include <random>

#include "base/diff.h"
#include "view/solo_binary.h"

namespace {

using namespace quibra::view::hex_view;
using quibra::core::rich::OpTag;
using quibra::core::rich::RegionRows;
using quibra::view::hex_cursor::HexCursor;
using quibra::view::solo_binary::HexSolo;
using quibra::view::solo_binary::SoloBinary;
namespace hex_cursor = quibra::view::hex_cursor;
namespace image_view = quibra::view::image_view;
namespace diff = quibra::base::diff;

// The two revisions differ, so a build that swapped or repeated them would fail the comparison in
// HexViewBuild.
const std::array<FileContentRevision, 2> kRevs{FileContentRevision{3}, FileContentRevision{5}};

// A byte alignment of one region over all the operations, as the passes make it.
FileContentAlignRich align_of(std::vector<EditOp> ops) {
  FileContentAlignRich a;
  a.mode = quibra::core::rich::Mode::Hex;
  // The width stays 16 whatever width the view will use, because regions are matched to operations
  // by their row counts at 16 bytes per row.
  a.region_rows.push_back(RegionRows::of_hex_width(ops, 16));
  a.totals = quibra::core::rich::RowTotals::of(a.region_rows[0]);
  // The move comes last: the row counts above are still read from `ops`.
  a.ops = std::move(ops);
  return a;
}

// `n` sets only the view's own row width; the alignment from align_of keeps its counts at 16, so
// another `n` also exercises the conversion of the region counts.
HexView view_of(std::vector<EditOp> ops, uint32_t n = 16) {
  auto v = HexView::build(align_of(std::move(ops)), kRevs, n, false);
  EXPECT_TRUE(v.has_value());
  return *v;
}

HexSide side(HexKind kind, uint64_t start, uint64_t end) { return {true, kind, {start, end}}; }

TEST(HexRows, FortyEqualBytesInThreeRows) {
  std::vector<uint8_t> bytes(40);
  // Byte i holds 0x20 + i, so the row at offset 32 begins with 0x40, which prints as "@".
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0x20 + i);
  const std::vector<EditOp> ops{EditOp::equal(0, 0, 40)};
  EXPECT_EQ(display_rows(ops, 16), 3u);
  const auto r = rows(ops, 0, 3, 16);
  ASSERT_EQ(r.size(), 3u);
  // Forty bytes split as 16 + 16 + 8, so the last row ends at 40 and not at 48.
  EXPECT_EQ(r[2], (HexRow{side(HexKind::Equal, 32, 40), side(HexKind::Equal, 32, 40), 2}));
  EXPECT_EQ(r[0].left.bytes, (hex_cursor::ByteRange{0, 16}));
  const auto t = row_text(32, std::span(bytes).subspan(32, 8), 8, 16);
  EXPECT_EQ(t.offset, "00000020");
  // Eight shown bytes take 23 characters. The eight missing ones add 16 spaces for digits, 8
  // separators and 1 for the gap between the groups, which makes 25.
  EXPECT_EQ(t.hex, "40 41 42 43 44 45 46 47" + std::string(25, ' '));
  // Three characters per byte, plus one more for each group of eight after the first, less the
  // separator the last byte does not have: 48 + 1 - 1 = 48. A short row has the same width, so the
  // printable column stays aligned.
  EXPECT_EQ(t.hex.size(), 3 * 16 + 16 / 8 - 2);
  EXPECT_EQ(t.printable, "|@ABCDEFG        |");
  // The view gives the same rows from any start.
  const HexView v = view_of(ops);
  EXPECT_EQ(v.rows, 3u);
  // The end is cut to the view's three rows, so asking for [1, 10) gives rows 1 and 2.
  EXPECT_EQ(v.visible_rows(1, 10), (std::vector<HexRow>{r[1], r[2]}));
  EXPECT_TRUE(v.visible_rows(3, 5).empty());
  EXPECT_FALSE(v.first_difference_row());
}

TEST(HexRows, RowText) {
  std::vector<uint8_t> sixteen(16);
  for (size_t i = 0; i < 16; ++i) sixteen[i] = uint8_t(i);
  const auto t = row_text(0x1f0, sixteen, 16, 16);
  EXPECT_EQ(t.hex, "00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f");
  EXPECT_EQ(t.hex.size(), 48u);
  EXPECT_EQ(t.offset, "00000000000001f0");
  EXPECT_EQ(t.printable, "|................|");
  // Both edges of the printable range: space and "~" stand for themselves, while 0x1F, 0x7F and
  // everything from 0x80 up become dots.
  const uint8_t edge[] = {0x7F, ' ', '~', 0x1F, 0x80, 0xFF};
  const auto e = row_text(0, edge, 8, 8);
  EXPECT_EQ(e.printable, "|. ~...  |");
  EXPECT_EQ(e.hex, "7f 20 7e 1f 80 ff      ");
  // Wider rows put two spaces before every group of eight after the first.
  const auto wide = row_text(0, {}, 8, 24);
  EXPECT_EQ(wide.hex.size(), 3u * 24 + 24 / 8 - 2);
  EXPECT_EQ(wide.printable, "|" + std::string(24, ' ') + "|");
  // Bytes past N are not shown.
  EXPECT_EQ(row_text(0, sixteen, 8, 4).hex, "00 01 02 03");
  EXPECT_EQ(hex_cursor::hex_text(std::vector<uint8_t>{0xDE, 0x0A}), "de 0a");
  EXPECT_EQ(hex_cursor::hex_text({}), "");
}

TEST(HexRows, ReplaceOfTenBytesByTwenty) {
  const std::vector<EditOp> ops{EditOp::replace(0, 10, 0, 20)};
  const auto r = rows(ops, 0, 2, 16);
  // The longer side sets the height: 10 bytes need one row and 20 need two, which leaves the left
  // side absent on row 1.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (HexRow{side(HexKind::Replaced, 0, 10), side(HexKind::Replaced, 0, 16), 0}));
  EXPECT_FALSE(r[1].left.present);
  EXPECT_EQ(r[1].right, side(HexKind::Replaced, 16, 20));
  EXPECT_EQ(hex_cursor::byte_row(ops, 16, 1, 18), (hex_cursor::ByteRow{1, {16, 20}}));
  EXPECT_EQ(hex_cursor::byte_row(ops, 16, 0, 9), (hex_cursor::ByteRow{0, {0, 10}}));
  // Offset 10 is the left side's length, one past its last byte, so no row holds it.
  EXPECT_FALSE(hex_cursor::byte_row(ops, 16, 0, 10));
  EXPECT_FALSE(hex_cursor::row_bytes(ops, 16, 0, 1));
  EXPECT_EQ(hex_cursor::row_bytes(ops, 16, 1, 1), (hex_cursor::ByteRange{16, 20}));
  EXPECT_FALSE(hex_cursor::row_bytes(ops, 16, 1, 2));
  const HexView v = view_of(ops);
  EXPECT_EQ(v.rows, 2u);
  EXPECT_EQ(v.first_difference_row(), 0u);
  EXPECT_EQ(v.byte_row(1, 18), (hex_cursor::ByteRow{1, {16, 20}}));
}

TEST(HexRows, DeleteThenInsertIsOneChange) {
  const std::vector<EditOp> ops{EditOp::equal(0, 0, 16), EditOp::del(16, 16, 16), EditOp::insert(32, 16, 20),
                                EditOp::equal(32, 36, 16), EditOp::replace(48, 4, 52, 4)};
  const auto r = rows(ops, 0, 10, 16);
  // One row each for the equal run, the delete, the second equal run and the replace, and two for
  // the 20 inserted bytes. The requested end of 10 is cut to these six.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1], (HexRow{side(HexKind::Deleted, 16, 32), {}, 1}));
  EXPECT_EQ(r[2], (HexRow{{}, side(HexKind::Inserted, 16, 32), 2}));
  EXPECT_EQ(r[3], (HexRow{{}, side(HexKind::Inserted, 32, 36), 3}));
  EXPECT_EQ(r[5], (HexRow{side(HexKind::Replaced, 48, 52), side(HexKind::Replaced, 52, 56), 5}));
  const HexView v = view_of(ops);
  EXPECT_EQ(v.first_difference_row(), 1u);
  EXPECT_EQ(v.next_difference_row(0, true), 1u);
  EXPECT_EQ(v.next_difference_row(1, true), 5u);  // not the insert at row 2
  EXPECT_FALSE(v.next_difference_row(5, true));
  EXPECT_EQ(v.next_difference_row(6, false), 5u);
  // The search is strict in both directions: a change that begins on `from` itself is never the
  // answer, so repeated steps always move on.
  EXPECT_EQ(v.next_difference_row(5, false), 1u);
  EXPECT_EQ(v.next_difference_row(UINT32_MAX, false), 5u);
  EXPECT_FALSE(v.next_difference_row(1, false));
  // Each entry pairs an operation's first row with whether it is a change. The insert at row 2 is
  // marked as changed here but is missing from `change_rows` below, because it follows another
  // changed operation.
  EXPECT_EQ(v.op_starts, (std::vector<hex_cursor::OpStart>{{0, false}, {1, true}, {2, true}, {4, false}, {5, true}}));
  EXPECT_EQ(v.change_rows, (std::vector<uint32_t>{1, 5}));
  // Delete, insert and replace rows in the profile: 1 left-only, 2 right-only, 4 changed.
  EXPECT_EQ(v.profile.changed, 4);
  EXPECT_EQ(v.profile.left_only, 1);
  EXPECT_EQ(v.profile.right_only, 2);
  EXPECT_EQ(v.profile.spans.size(), 3u);
}

// A step keeps the column, counted from the first byte of the row and not from a multiple of 16.
// Row 4 starts at left byte 20, so offset 5 moved down two rows lands on 20 + 5 = 25. When the
// target row has no bytes on that side, the move goes on in the same direction to the next row
// that has some.
TEST(HexCursor, StepRowsOverTheShortSideOfAReplace) {
  // Left: rows 0-1 of the replace (bytes 0-19), rows 2-3 empty, then the
  // equal run on rows 4-6 (bytes 20-59).
  const std::vector<EditOp> ops{EditOp::replace(0, 20, 0, 60), EditOp::equal(20, 60, 40)};
  struct Case {
    uint8_t side;
    uint64_t offset;
    int64_t delta;
    uint64_t want;
  };
  const Case cases[] = {
      {0, 5, 2, 25},          // onto an empty row: on to row 4, same column
      {0, 18, 1, 22},         // from row 1 past the two empty rows
      {0, 13, 1, 19},         // row 1 holds 4 bytes: its last one
      {0, 25, -1, 19},        // up past the empty rows to row 1's last byte
      {0, 25, -100, 5},       // clamped to row 0
      {0, 57, 100, 57},       // already on the last row
      {0, 37, -3, 17},        // row 5 up to row 2, empty: on up to row 1
      {0, 1000, 1, 1000},     // no row holds it
      {0, 5, 0, 5},           // no move
      {1, 5, 3, 53},          // the right side has bytes on every row
      {1, 70, INT64_MIN, 10},  // column 10 of row 4, up to row 0
  };
  // The table runs through both the walk over the operations and the view's own lookup, which must
  // agree on the clamped and unmoved cases too.
  for (const Case& c : cases) {
    EXPECT_EQ(hex_cursor::step_rows(ops, 16, c.side, c.offset, c.delta), c.want) << c.offset << " " << c.delta;
    EXPECT_EQ(view_of(ops).step_rows(c.side, c.offset, c.delta), c.want) << c.offset << " " << c.delta;
  }
  // With no operations there is no row to move to, so the offset comes back unchanged.
  EXPECT_EQ(hex_cursor::step_rows(std::vector<EditOp>{}, 16, 0, 3, 1), 3u);
  // The left side of an insert alone has no bytes at all.
  const std::vector<EditOp> ins{EditOp::equal(0, 0, 4), EditOp::insert(4, 4, 64)};
  // The left side has bytes only on row 0, and the four rows of the insert below offer none, so
  // the cursor stays where it is.
  EXPECT_EQ(hex_cursor::step_rows(ins, 16, 0, 2, 3), 2u);
}

TEST(HexCursor, MoveToAndSelection) {
  HexCursor c;
  c.move_to(10, false);
  EXPECT_EQ(c, (HexCursor{std::nullopt, 10}));
  // Extending without an anchor plants one at the position being left, here 10, before the cursor
  // moves to 14. Further extensions keep that anchor, even when the cursor crosses to its other
  // side, and a plain move drops it.
  c.move_to(14, true);
  EXPECT_EQ(c, (HexCursor{10, 14}));
  c.move_to(3, true);  // the anchor stays
  EXPECT_EQ(c, (HexCursor{10, 3}));
  c.move_to(7, false);
  EXPECT_EQ(c, (HexCursor{std::nullopt, 7}));
}

TEST(HexRows, OffsetDigitsAndDifferingBytes) {
  // 2^32 is the first length that needs 33 bits; 2^32 - 1 on the next line still fits in eight
  // digits.
  EXPECT_EQ(offset_digits(100, uint64_t{1} << 32), 16u);
  EXPECT_EQ(offset_digits((uint64_t{1} << 32) - 1, 0), 8u);
  EXPECT_EQ(offset_digits(0, 0), 8u);
  const uint8_t a[] = {0x61, 0x62, 0x63};
  const uint8_t b[] = {0x61, 0x62, 0x64, 0x20, 0x65};
  // Position 2 differs in value, while 3 and 4 exist only in the longer input. Swapping the
  // arguments must not change the answer.
  EXPECT_EQ(differing_bytes(a, b), (std::vector<uint64_t>{2, 3, 4}));
  EXPECT_EQ(differing_bytes(b, a), (std::vector<uint64_t>{2, 3, 4}));
  EXPECT_TRUE(differing_bytes(a, a).empty());
  EXPECT_TRUE(differing_bytes({}, {}).empty());
  // 33 bytes at 16 per row fill three rows, and the last field adds two more, giving five.
  const HexSolo solo{33, 16, 2};
  EXPECT_EQ(solo.display_rows(), 5u);
  EXPECT_EQ(solo.offset_digits(), 8u);
  EXPECT_EQ((HexSolo{uint64_t{1} << 32, 8, 0}).offset_digits(), 16u);
  EXPECT_EQ((HexSolo{0, 16, 1}).display_rows(), 1u);
  // The count must stop at the largest 32-bit value; adding the nine extra rows to the 64-bit
  // length must not wrap around to a small number.
  EXPECT_EQ((HexSolo{~uint64_t{0}, 1, 9}).display_rows(), UINT32_MAX);
  EXPECT_EQ((SoloBinary{solo}).display_rows(), 5u);
  EXPECT_EQ((SoloBinary{solo}).offset_digits(), 8u);
  const auto image = image_view::ImageSolo::build(image_view::PixelSize{400, 300}, 200, 10);
  EXPECT_EQ((SoloBinary{image}).display_rows(), 17u);  // 150 px high: 15 rows + 2
  EXPECT_FALSE((SoloBinary{image}).offset_digits());
}

TEST(HexViewBuild, RegionsMustCoverTheOperations) {
  using Ops = std::vector<EditOp>;
  // Rows at 16 bytes: 2, 1, 1.
  const Ops ops{EditOp::equal(0, 0, 32), EditOp::del(32, 5, 32), EditOp::insert(37, 32, 16)};
  struct Case {
    const char* what;
    Ops ops;
    std::vector<uint32_t> regions;
    std::optional<std::vector<OpRange>> want;
  };
  // Regions take whole operations in order until their row counts are met exactly. For {0, 2, 2,
  // 0} the first takes none, the second the equal run, the third the delete and the insert, and
  // the last none. Matching totals are not enough: {1, 3} also sums to 4, but the first operation
  // already has two rows.
  const Case cases[] = {
      {"one region each", ops, {2, 1, 1}, std::vector<OpRange>{{0, 1}, {1, 2}, {2, 3}}},
      {"an empty region takes none", ops, {0, 2, 2, 0}, std::vector<OpRange>{{0, 0}, {0, 1}, {1, 3}, {3, 3}}},
      {"a sum that passes the region", ops, {1, 3}, std::nullopt},
      {"operations left over", ops, {2, 1}, std::nullopt},
      {"operations run out", ops, {2, 1, 2}, std::nullopt},
      {"no regions, no operations", {}, {}, std::vector<OpRange>{}},
      {"no regions for operations", ops, {}, std::nullopt},
      {"a region without operations", {}, {1}, std::nullopt},
  };
  for (const Case& c : cases) {
    FileContentAlignRich a;
    a.ops = c.ops;
    for (uint32_t r : c.regions) a.region_rows.push_back({r, 0, 0, 0});
    EXPECT_EQ(region_op_ranges(a), c.want) << c.what;
    // A build must succeed exactly when the regions can be matched, here at a width of 8 although
    // the region counts are for 16.
    EXPECT_EQ(HexView::build(a, kRevs, 8, false).has_value(), c.want.has_value()) << c.what;
  }
  // Region counts at the view's own width.
  FileContentAlignRich a;
  a.ops = ops;
  a.region_rows = {{2, 0, 0, 0}, {2, 2, 1, 1}};
  const auto v = HexView::build(a, kRevs, 8, true);
  ASSERT_TRUE(v);
  // At 8 bytes per row the 32 equal bytes take 4 rows, the 5 deleted bytes 1 and the 16 inserted
  // bytes 2, so the second region grows from two rows to three.
  EXPECT_EQ(v->region_rows, (std::vector<RollupRows>{{4, 0, 0, 0}, {3, 3, 1, 2}}));
  EXPECT_EQ(v->region_changes[1], (RollHeights{3, 3, 1, 2, 1}));
  EXPECT_EQ(v->rows, 7u);
  EXPECT_EQ(v->op_count, 3u);
  EXPECT_EQ(v->revisions, kRevs);
  EXPECT_TRUE(v->flag);
  EXPECT_EQ(*v->ops, ops);
  EXPECT_EQ(v->side_starts[0], (std::vector<uint64_t>{0, 32, 37}));
  // The delete and the insert share right offset 32, but only the insert has bytes there. A lookup
  // by start must therefore settle on the last operation starting at or before the offset.
  EXPECT_EQ(v->side_starts[1], (std::vector<uint64_t>{0, 32, 32}));
}

// Difference rows as the operations give them, walked from the first.
std::optional<uint32_t> walked_difference(std::span<const EditOp> ops, uint32_t n, uint32_t from, bool forward,
                                          bool first) {
  std::vector<std::pair<uint32_t, bool>> starts;  // row, change begins
  std::vector<bool> changed;
  uint32_t at = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    changed.push_back(ops[i].tag != OpTag::Equal);
    starts.push_back({at, changed[i] && (i == 0 || !changed[i - 1])});
    at += quibra::core::rich::hex_op_rows(ops[i], n);
  }
  const uint32_t total = at;
  if (first) {
    // With no rows there is no row 0 to report. Past this check, the last operation starting at
    // row 0 is the one that fills it, since any earlier one there must have taken no rows.
    if (total == 0) return std::nullopt;
    size_t holder = 0;
    for (size_t i = 0; i < starts.size(); ++i)
      if (starts[i].first == 0) holder = i;
    if (changed[holder]) return 0;
    for (const auto& [row, begins] : starts)
      if (begins && row > 0 && row < total) return row;
    return std::nullopt;
  }
  if (forward) {
    for (const auto& [row, begins] : starts)
      if (begins && from < row && row < total) return row;
    return std::nullopt;
  }
  // Counts down with an unsigned index, testing before the decrement so that an empty list ends at
  // once. Capping `from` at the total leaves out a start that lies beyond the last row.
  for (size_t i = starts.size(); i-- > 0;)
    if (starts[i].second && starts[i].first < std::min(from, total)) return starts[i].first;
  return std::nullopt;
}

TEST(HexViewBuild, SearchesMatchTheWalksOnRandomPairs) {
  // The fixed seed makes every run produce the same pairs, so the round named in a failure can be
  // repeated.
  std::mt19937 rng(2026);
  for (int round = 0; round < 150; ++round) {
    // A small alphabet gives every kind of operation.
    auto bytes = [&](size_t n) {
      std::vector<uint8_t> b(n);
      for (auto& x : b) x = uint8_t('a' + rng() % 3);
      return b;
    };
    const auto left = bytes(rng() % 120);
    auto right = left;
    for (int e = 0, edits = int(rng() % 6); e < edits; ++e) {
      const size_t at = right.empty() ? 0 : rng() % right.size();
      if (rng() % 2 && !right.empty()) {
        right.erase(right.begin() + at, right.begin() + std::min(right.size(), at + rng() % 40));
      } else {
        const auto more = bytes(rng() % 40);
        right.insert(right.begin() + at, more.begin(), more.end());
      }
    }
    const auto ops = diff::diff_bytes(left, right).ops;
    // A width of 3 does not divide 16, so its rows cannot be had by merely splitting the 16-byte
    // rows evenly.
    const uint32_t n = std::array<uint32_t, 4>{1, 3, 8, 16}[rng() % 4];
    const HexView v = view_of(ops, n);
    const uint32_t total = display_rows(ops, n);
    ASSERT_EQ(v.rows, total);
    const std::string at = "round " + std::to_string(round) + " n " + std::to_string(n);
    for (uint8_t s = 0; s < 2; ++s) {
      const uint64_t len = s == 0 ? left.size() : right.size();
      // The loop includes the length itself, so the offset just past the last byte is compared as
      // well.
      for (uint64_t o = 0; o <= len; ++o) {
        ASSERT_EQ(v.byte_row(s, o), hex_cursor::byte_row(ops, n, s, o)) << at << " side " << int(s) << " @" << o;
        for (int64_t d : {-7, -1, 1, 2, 9}) {
          ASSERT_EQ(v.step_rows(s, o, d), hex_cursor::step_rows(ops, n, s, o, d)) << at << " @" << o << " " << d;
        }
      }
      for (uint32_t r = 0; r <= total; ++r)
        ASSERT_EQ(v.row_bytes(s, r), hex_cursor::row_bytes(ops, n, s, r)) << at << " row " << r;
    }
    for (uint32_t from = 0; from <= total + 1; ++from) {
      for (bool fwd : {true, false})
        ASSERT_EQ(v.next_difference_row(from, fwd), walked_difference(ops, n, from, fwd, false)) << at << " " << from;
    }
    ASSERT_EQ(v.first_difference_row(), walked_difference(ops, n, 0, true, true)) << at;
    // The range may be empty, when nothing is added to `a`, or may run past the last row; the zero
    // for an empty pair avoids a remainder by zero.
    const uint32_t a = total ? rng() % total : 0, b = a + rng() % 8;
    const auto shown = v.visible_rows(a, b);
    ASSERT_EQ(shown, rows(ops, a, b, n)) << at;
    // Every shown byte is a difference exactly when its row side is not equal.
    for (const HexRow& row : shown) {
      for (uint8_t s = 0; s < 2; ++s) {
        const HexSide& hs = s == 0 ? row.left : row.right;
        // An absent side's kind and bytes carry no meaning, so they must not be compared.
        if (!hs.present) continue;
        for (uint64_t o = hs.bytes.start; o < hs.bytes.end; ++o)
          ASSERT_EQ(hex_cursor::byte_is_difference(ops, s, o), hs.kind != HexKind::Equal) << at;
      }
    }
  }
}

TEST(HexViewDeathTest, ZeroBytesPerRowAndHugeDigits) {
  EXPECT_DEATH(HexView::build(align_of({EditOp::equal(0, 0, 4)}), kRevs, 0, false), "invariant: bytes per row");
  // The width is checked even when there are no operations to divide into rows.
  EXPECT_DEATH(rows({}, 0, 1, 0), "invariant: bytes per row");
  EXPECT_DEATH(row_text(0, {}, 65536, 16), "invariant: offset digits");
  // The outer parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_DEATH((HexSolo{1, 0, 0}).display_rows(), "invariant: bytes per row");
}

}  // namespace
