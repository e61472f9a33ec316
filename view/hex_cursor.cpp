/*
 * Maps byte offsets of one side to hex rows and back, and moves a caret by rows. The arithmetic is
 * written once, as templates over a finder that names the operation holding a row or byte and the
 * row it starts at. Walk finds it by scanning the operations, Search by bisecting the starts a
 * view has prepared. The public overloads check their arguments, pick a finder and pass it to the
 * shared template, so both kinds of caller get the same row layout.
 */
#include "view/hex_cursor.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::view::hex_cursor {

using core::rich::hex_op_rows;
using core::rich::OpTag;

namespace {

// An operation and the row it starts at.
struct Located {
  size_t op = 0;
  uint64_t first = 0;
};

// Saturates rather than wraps: a row past 32 bits becomes UINT32_MAX, not a small number that
// looks like a real row.
uint32_t clamp32(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

// Must run before a finder is used, since the width is a divisor below and the side indexes a
// two-element array.
void check(uint32_t bytes_per_row, uint8_t side) {
  QUIBRA_INVARIANT(bytes_per_row > 0, "bytes per row must be at least 1");
  QUIBRA_INVARIANT(side < 2, "side must be 0 or 1");
}

// Finds operations by walking them from the first.
struct Walk {
  std::span<const EditOp> ops;
  uint32_t n;

  std::optional<Located> at_row(uint64_t row) const {
    uint64_t before = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      const uint64_t rows = hex_op_rows(ops[i], n);
      // An operation without rows cannot match, because `row` is already known to be at least
      // `before`.
      if (row < before + rows) return Located{i, before};
      before += rows;
    }
    return std::nullopt;
  }
  std::optional<Located> at_byte(uint8_t side, uint64_t offset) const {
    uint64_t before = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      const ByteRange r = side_range(ops[i], side);
      if (r.start <= offset && offset < r.end) return Located{i, before};
      before += hex_op_rows(ops[i], n);
    }
    return std::nullopt;
  }
  uint64_t total() const {
    uint64_t rows = 0;
    for (const EditOp& op : ops) rows += hex_op_rows(op, n);
    return clamp32(rows);
  }
};

// Finds operations by binary search over a view's starts. The last
// operation starting at or before a row or byte is the one holding it: an
// empty operation before it starts at the same place and so is never last.
struct Search {
  const OpIndex& index;

  std::optional<Located> at_row(uint64_t row) const {
    // Without this test the last operation would claim every row past the end.
    if (row >= index.rows) return std::nullopt;
    const auto it = std::upper_bound(index.starts.begin(), index.starts.end(), row,
                                     [](uint64_t r, const OpStart& s) { return r < s.row; });
    if (it == index.starts.begin()) return std::nullopt;
    // With starts 0, 3, 3, 5 and row 3, the bound is at index 3, so index 2 is taken: the later of
    // the two that start at row 3, the earlier being empty.
    const size_t i = static_cast<size_t>(it - index.starts.begin()) - 1;
    return Located{i, it[-1].row};
  }
  std::optional<Located> at_byte(uint8_t side, uint64_t offset) const {
    const auto starts = index.side_starts[side];
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    if (it == starts.begin()) return std::nullopt;
    const size_t i = static_cast<size_t>(it - starts.begin()) - 1;
    // The starts alone give no end, so an offset at or past the side's length is turned away here.
    if (side_range(index.ops[i], side).end <= offset) return std::nullopt;
    return Located{i, index.starts[i].row};
  }
  uint64_t total() const { return index.rows; }
};

template <class Finder>
std::optional<ByteRow> byte_row_with(const Finder& find, std::span<const EditOp> ops, uint32_t n, uint8_t side,
                                     uint64_t offset) {
  const auto at = find.at_byte(side, offset);
  if (!at) return std::nullopt;
  const ByteRange r = side_range(ops[at->op], side);
  // For range 100 to 120, width 16 and offset 117, k is 1 and the row holds bytes 116 to 120, cut
  // short by the range's end.
  const uint64_t k = (offset - r.start) / n;
  const uint64_t start = r.start + k * n;
  return ByteRow{clamp32(at->first + k), {start, std::min(start + n, r.end)}};
}

template <class Finder>
std::optional<ByteRange> row_bytes_with(const Finder& find, std::span<const EditOp> ops, uint32_t n, uint8_t side,
                                        uint64_t row) {
  const auto at = find.at_row(row);
  if (!at) return std::nullopt;
  const ByteRange r = side_range(ops[at->op], side);
  const uint64_t start = r.start + (row - at->first) * n;
  // The row exists but this side has run out: a replace of 4 bytes by 40 at width 16 has nothing
  // on the left from its second row on.
  if (start >= r.end) return std::nullopt;
  return ByteRange{start, std::min(start + n, r.end)};
}

// Clamps the target row into the layout, then looks for a row with bytes on this side, going on in
// the direction of `delta`. Each pass that finds none moves at least one row that way, so the loop
// ends.
template <class Finder>
uint64_t step_rows_with(const Finder& find, std::span<const EditOp> ops, uint32_t n, uint8_t side, uint64_t offset,
                        int64_t delta) {
  const auto at = find.byte_row_at(side, offset);
  const uint64_t total = find.total();
  // An offset outside this side's ranges, such as one equal to its length, has no row to step from
  // and comes back unchanged.
  if (!at || delta == 0 || total == 0) return offset;
  const uint64_t column = offset - at->bytes.start;
  // Rows fit in 32 bits; a delta cut to 2^40 cannot overflow the sum.
  const int64_t step = std::clamp<int64_t>(delta, -(int64_t{1} << 40), int64_t{1} << 40);
  int64_t t = std::clamp<int64_t>(int64_t{at->row} + step, 0, static_cast<int64_t>(total) - 1);
  while (t >= 0 && static_cast<uint64_t>(t) < total) {
    const auto held = find.at_row(static_cast<uint64_t>(t));
    if (!held) break;
    const EditOp& op = ops[held->op];
    const ByteRange r = side_range(op, side);
    const uint64_t k = static_cast<uint64_t>(t) - held->first;
    const uint64_t w = r.start + k * n;
    if (w < r.end) {
      const uint64_t v = std::min(w + n, r.end);
      // Column 12 on a row of 4 bytes lands on its last byte, w + 3. The subtraction cannot wrap,
      // as v is greater than w here.
      return w + std::min(column, v - w - 1);
    }
    // No bytes of this side on row t: jump over the rest of the operation
    // that lacks them rather than trying its rows one by one.
    if (delta > 0) {
      t = static_cast<int64_t>(held->first + hex_op_rows(op, n));
    } else {
      // Rounds up: 20 bytes at width 16 fill two rows, so the caret goes to the operation's second
      // row. A side with no bytes gives 0 and leads to the row before the operation, which is -1
      // at the top and ends the loop.
      const uint64_t with_bytes = (r.end - r.start + n - 1) / n;
      t = with_bytes > 0 ? static_cast<int64_t>(held->first + with_bytes - 1) : static_cast<int64_t>(held->first) - 1;
    }
  }
  return offset;
}

// Adds the byte-row look-up that step_rows needs to a finder.
template <class Finder>
struct WithRows : Finder {
  std::span<const EditOp> ops;
  uint32_t n;
  std::optional<ByteRow> byte_row_at(uint8_t side, uint64_t offset) const {
    // The cast selects the plain finder, so the look-up is instantiated for Walk or Search itself.
    return byte_row_with(static_cast<const Finder&>(*this), ops, n, side, offset);
  }
};

}  // namespace

void HexCursor::move_to(uint64_t offset, bool extend) {
  if (!extend) {
    anchor.reset();
  } else if (!anchor) {
    // Has to happen before `head` is overwritten. From head 5, extending to 9 and then to 2 leaves
    // the anchor at 5 both times.
    anchor = head;
  }
  head = offset;
}

std::optional<ByteRow> byte_row(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint64_t offset) {
  check(bytes_per_row, side);
  return byte_row_with(Walk{ops, bytes_per_row}, ops, bytes_per_row, side, offset);
}

std::optional<ByteRange> row_bytes(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint32_t row) {
  check(bytes_per_row, side);
  return row_bytes_with(Walk{ops, bytes_per_row}, ops, bytes_per_row, side, row);
}

uint64_t step_rows(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint64_t offset, int64_t delta) {
  check(bytes_per_row, side);
  return step_rows_with(WithRows<Walk>{{ops, bytes_per_row}, ops, bytes_per_row}, ops, bytes_per_row, side, offset,
                        delta);
}

// The width must be the one the index's rows were counted with, since the starts are taken as they
// are and only the rows inside an operation are computed from it.
std::optional<ByteRow> byte_row(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint64_t offset) {
  check(bytes_per_row, side);
  return byte_row_with(Search{index}, index.ops, bytes_per_row, side, offset);
}

std::optional<ByteRange> row_bytes(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint32_t row) {
  check(bytes_per_row, side);
  return row_bytes_with(Search{index}, index.ops, bytes_per_row, side, row);
}

uint64_t step_rows(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint64_t offset, int64_t delta) {
  check(bytes_per_row, side);
  return step_rows_with(WithRows<Search>{{index}, index.ops, bytes_per_row}, index.ops, bytes_per_row, side, offset,
                        delta);
}

std::optional<size_t> op_at_row(const OpIndex& index, uint32_t row) {
  const auto at = Search{index}.at_row(row);
  if (!at) return std::nullopt;
  return at->op;
}

std::string hex_text(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Three characters a byte, less the space the first one lacks. Empty input is handled apart
  // because 0 - 1 would wrap to a huge size.
  out.reserve(bytes.empty() ? 0 : bytes.size() * 3 - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

bool byte_is_difference(std::span<const EditOp> ops, uint8_t side, uint64_t offset) {
  QUIBRA_INVARIANT(side < 2, "side must be 0 or 1");
  // Each side's ranges follow one another, so the first operation ending
  // beyond the offset is the one that can hold it; empty ranges never do.
  if (side == 0) {
    auto it = std::partition_point(ops.begin(), ops.end(), [&](const auto& op) { return op.old_end() <= offset; });
    // Past the side's last byte no operation is left, and the answer is false.
    return it != ops.end() && it->old_index <= offset && (it->tag == OpTag::Delete || it->tag == OpTag::Replace);
  }
  auto it = std::partition_point(ops.begin(), ops.end(), [&](const auto& op) { return op.new_end() <= offset; });
  return it != ops.end() && it->new_index <= offset && (it->tag == OpTag::Insert || it->tag == OpTag::Replace);
}

}  // namespace quibra::view::hex_cursor
