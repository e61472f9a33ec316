/*
 * Lays byte-level operations out as hex rows, formats the text of a row, and builds a HexView that
 * answers row and byte queries from prepared tables. Building first splits the operations among
 * the alignment's regions and gives up if they do not fit exactly, then makes one pass that
 * records where each operation starts and where changes begin. Look-ups lend those tables to the
 * hex_cursor functions through index(). Every stored row number holds only for the width given to
 * build.
 */
#include "view/hex_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/invariant.h"

namespace quibra::view::hex_view {

using core::rich::hex_op_rows;
using core::rich::kHexRowBytes;
using core::rich::OpTag;
using hex_cursor::side_range;

namespace {

uint32_t clamp32(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

// The switch has no default, and Replace leaves it for the final return, so every path yields a
// kind.
HexKind kind_of(OpTag tag) {
  switch (tag) {
    case OpTag::Equal:
      return HexKind::Equal;
    case OpTag::Delete:
      return HexKind::Deleted;
    case OpTag::Insert:
      return HexKind::Inserted;
    case OpTag::Replace:
      break;
  }
  return HexKind::Replaced;
}

// Row k of an operation. A side whose range ends before the row (the short
// side of a replace, the missing side of a delete or insert) is not present.
HexRow row_of(const EditOp& op, uint64_t k, uint32_t n, uint32_t row) {
  HexRow out;
  out.row = row;
  HexSide* sides[2] = {&out.left, &out.right};
  for (uint8_t side = 0; side < 2; ++side) {
    const ByteRange r = side_range(op, side);
    // For a replace of 4 bytes by 20 at width 16, row 1 starts 16 bytes in: the left side is
    // skipped and the right gets its last 4 bytes.
    const uint64_t start = r.start + k * n;
    if (start >= r.end) continue;
    *sides[side] = HexSide{true, kind_of(op.tag), {start, std::min(start + n, r.end)}};
  }
  return out;
}

// Appends the rows [start, end) of the operations from `first` on, the first
// of which begins at row `before`.
void push_rows(std::span<const EditOp> ops, size_t first, uint64_t before, uint32_t start, uint32_t end, uint32_t n,
               std::vector<HexRow>& out) {
  for (size_t i = first; i < ops.size() && before < end; ++i) {
    const uint64_t count = hex_op_rows(ops[i], n);
    // With start 10, end 20 and an operation of 6 rows at row 8, j runs from 10 to 13 and row_of
    // gets k from 2 to 5. An operation wholly above `start` gives from >= to and adds nothing.
    const uint64_t from = std::max<uint64_t>(start, before);
    const uint64_t to = std::min<uint64_t>(end, before + count);
    for (uint64_t j = from; j < to; ++j) out.push_back(row_of(ops[i], j - before, n, static_cast<uint32_t>(j)));
    before += count;
  }
}

void check_width(uint32_t bytes_per_row) { QUIBRA_INVARIANT(bytes_per_row > 0, "bytes per row must be at least 1"); }

}  // namespace

std::vector<HexRow> rows(std::span<const EditOp> ops, uint32_t start, uint32_t end, uint32_t bytes_per_row) {
  check_width(bytes_per_row);
  std::vector<HexRow> out;
  // The cap keeps a huge requested range from reserving memory for rows that may not exist; the
  // vector still grows past it when needed.
  if (end > start) out.reserve(std::min<uint32_t>(end - start, 4096));
  push_rows(ops, 0, 0, start, end, bytes_per_row, out);
  return out;
}

HexRowText row_text(uint64_t offset, std::span<const uint8_t> bytes, uint32_t digits, uint32_t bytes_per_row) {
  QUIBRA_INVARIANT(digits <= 65535, "offset digits must be at most 65535");
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint32_t n = bytes_per_row;
  // Bytes beyond the row's width are ignored, and missing ones are padded below.
  const size_t m = std::min<size_t>(bytes.size(), n);
  HexRowText out;
  // The digit count is a minimum width: 0x1a with 8 digits gives 0000001a, and a longer offset is
  // not cut.
  out.offset = fmt::format("{:0{}x}", offset, digits);
  out.hex.reserve(3 * size_t{n} + n / 8);
  out.printable.reserve(size_t{n} + 2);
  out.printable.push_back('|');
  for (size_t i = 0; i < n; ++i) {
    // A group of eight gets one more space before it, never before byte 0.
    if (i > 0) out.hex.push_back(' ');
    if (i > 0 && i % 8 == 0) out.hex.push_back(' ');
    if (i < m) {
      const uint8_t b = bytes[i];
      out.hex.push_back(kDigits[b >> 4]);
      out.hex.push_back(kDigits[b & 0xF]);
      out.printable.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
    } else {
      // Blanks stand in for both digits, and for the character below, so a short last row is as
      // wide as a full one and the columns line up.
      out.hex.append("  ");
      out.printable.push_back(' ');
    }
  }
  out.printable.push_back('|');
  return out;
}

// Eight hex digits reach 2^32 - 1, so a length of 2^32 already selects 16. The longer side decides
// for both, giving them offset columns of one width.
uint32_t offset_digits(uint64_t left_length, uint64_t right_length) {
  constexpr uint64_t k32 = uint64_t{1} << 32;
  return left_length >= k32 || right_length >= k32 ? 16 : 8;
}

uint32_t display_rows(std::span<const EditOp> ops, uint32_t bytes_per_row) {
  check_width(bytes_per_row);
  uint64_t rows = 0;
  for (const EditOp& op : ops) rows += hex_op_rows(op, bytes_per_row);
  return clamp32(rows);
}

// Compares position by position without realigning, and counts the longer side's tail as
// different: 1 2 3 against 1 9 gives positions 1 and 2.
std::vector<uint64_t> differing_bytes(std::span<const uint8_t> left, std::span<const uint8_t> right) {
  std::vector<uint64_t> out;
  const size_t longer = std::max(left.size(), right.size());
  for (size_t i = 0; i < longer; ++i) {
    if (i >= left.size() || i >= right.size() || left[i] != right[i]) out.push_back(i);
  }
  return out;
}

// Hands out operations in order until each region's row count is met exactly. Regions of 3 and 2
// rows over operations of 1, 2 and 2 rows give the ranges 0 to 2 and 2 to 3. Overshooting a
// region, running out of operations or having some left over yields none.
std::optional<std::vector<OpRange>> region_op_ranges(const FileContentAlignRich& alignment) {
  const auto& ops = alignment.ops;
  std::vector<OpRange> out;
  out.reserve(alignment.region_rows.size());
  size_t i = 0;
  for (const auto& region : alignment.region_rows) {
    const uint64_t want = region.rows;
    const size_t begin = i;
    uint64_t sum = 0;
    while (sum < want && i < ops.size()) sum += hex_op_rows(ops[i++], kHexRowBytes);
    if (sum != want) return std::nullopt;
    out.push_back({begin, i});
  }
  if (i != ops.size()) return std::nullopt;
  return out;
}

std::optional<HexView> HexView::build(const FileContentAlignRich& alignment,
                                      std::array<FileContentRevision, 2> revisions, uint32_t bytes_per_row,
                                      bool flag) {
  check_width(bytes_per_row);
  const auto ranges = region_op_ranges(alignment);
  if (!ranges) return std::nullopt;
  const std::span<const EditOp> ops = alignment.ops;
  const uint32_t n = bytes_per_row;

  HexView v;
  v.region_rows.reserve(ranges->size());
  v.region_changes.reserve(ranges->size());
  for (const OpRange& r : *ranges) {
    // Counted afresh at the view's own width, so these figures can differ from the alignment's
    // region rows.
    const RollupRows rows = RollupRows::of_hex_width(ops.subspan(r.begin, r.end - r.begin), n);
    v.region_rows.push_back(rows);
    v.region_changes.push_back(RollHeights{double(rows.rows), double(rows.changed), double(rows.deleted),
                                           double(rows.inserted), 1});
  }

  v.op_starts.reserve(ops.size());
  for (auto& s : v.side_starts) s.reserve(ops.size());
  uint64_t at = 0;
  bool prev_changed = false;
  // Every operation, even one without rows, adds one entry to each start table, so index i means
  // the same operation in all of them and in `ops`.
  for (const EditOp& op : ops) {
    const bool changed = op.tag != OpTag::Equal;
    const uint32_t row = clamp32(at);
    v.op_starts.push_back({row, changed});
    v.side_starts[0].push_back(op.old_index);
    v.side_starts[1].push_back(op.new_index);
    // Only the first operation of an unbroken run of changes is recorded. Equal, Delete, Insert,
    // Equal, Replace of 2 rows each give change rows 2 and 8, so a delete and the insert after it
    // are one stop.
    if (changed && !prev_changed) v.change_rows.push_back(row);
    prev_changed = changed;
    const uint64_t count = hex_op_rows(op, n);
    if (changed && count > 0) {
      using Kind = change_profile::ProfileSpan::Kind;
      const Kind kind = op.tag == OpTag::Delete   ? Kind::Deleted
                        : op.tag == OpTag::Insert ? Kind::Inserted
                                                  : Kind::Replaced;
      v.profile.push(row, clamp32(at + count), kind);
    }
    at += count;
  }
  v.rows = clamp32(at);
  // The view takes its own copy, so its look-ups do not depend on the alignment staying alive.
  v.ops = std::make_shared<const std::vector<EditOp>>(ops.begin(), ops.end());
  v.revisions = revisions;
  v.op_count = ops.size();
  v.bytes_per_row = n;
  v.flag = flag;
  return v;
}

// The result only borrows the view's tables, so it must not outlive the view or be kept across a
// change to them.
hex_cursor::OpIndex HexView::index() const {
  hex_cursor::OpIndex i;
  if (ops) i.ops = *ops;
  i.starts = op_starts;
  i.side_starts[0] = side_starts[0];
  i.side_starts[1] = side_starts[1];
  i.rows = rows;
  return i;
}

std::optional<ByteRow> HexView::byte_row(uint8_t side, uint64_t offset) const {
  return hex_cursor::byte_row(index(), bytes_per_row, side, offset);
}

std::optional<ByteRange> HexView::row_bytes(uint8_t side, uint32_t row) const {
  return hex_cursor::row_bytes(index(), bytes_per_row, side, row);
}

uint64_t HexView::step_rows(uint8_t side, uint64_t offset, int64_t delta) const {
  return hex_cursor::step_rows(index(), bytes_per_row, side, offset, delta);
}

std::vector<HexRow> HexView::visible_rows(uint32_t start, uint32_t end) const {
  std::vector<HexRow> out;
  const auto first = hex_cursor::op_at_row(index(), start);
  if (!first || end <= start) return out;
  out.reserve(std::min<uint32_t>(end - start, 4096));
  // Begins at the operation holding `start`, with that operation's first row as the running count,
  // which saves walking all those above it.
  push_rows(*ops, *first, op_starts[*first].row, start, end, bytes_per_row, out);
  return out;
}

std::optional<uint32_t> HexView::first_difference_row() const {
  if (rows == 0) return std::nullopt;
  const auto first = hex_cursor::op_at_row(index(), 0);
  // Row 0 needs its own test because next_difference_row looks strictly beyond the row it is
  // given.
  if (first && op_starts[*first].changed) return 0;
  return next_difference_row(0, true);
}

std::optional<uint32_t> HexView::next_difference_row(uint32_t from, bool forward) const {
  if (forward) {
    // Strictly after `from`, as the backward search is strictly before it, so passing each result
    // back in moves on and does not wrap round. With changes at 2 and 8, going forward from 2
    // gives 8 and going back from 2 gives none.
    const auto it = std::upper_bound(change_rows.begin(), change_rows.end(), from);
    // A change without rows at the very end starts at `rows`, which is not a row that can be
    // shown.
    if (it == change_rows.end() || *it >= rows) return std::nullopt;
    return *it;
  }
  const auto it = std::lower_bound(change_rows.begin(), change_rows.end(), std::min(from, rows));
  if (it == change_rows.begin()) return std::nullopt;
  return it[-1];
}

}  // namespace quibra::view::hex_view
