#pragma once
// Byte offsets of a binary pair against its byte-level difference: the hex
// caret and selection of one side, and the maps between a side's bytes and
// the pair's hex rows. Each operation starts a row of its own, so a row never
// holds bytes of two operations.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/compare/rich.h"

namespace quibra::view::hex_cursor {

using core::rich::EditOp;

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
  bool operator==(const ByteRange&) const = default;
};

// The row that shows a byte, and the bytes of that side on the row.
struct ByteRow {
  uint32_t row = 0;
  ByteRange bytes;
  bool operator==(const ByteRow&) const = default;
};

// The caret at `head`; with an anchor, the bytes between the two are selected.
struct HexCursor {
  std::optional<uint64_t> anchor;
  uint64_t head = 0;

  // Extending keeps an existing anchor and otherwise anchors at the old head.
  void move_to(uint64_t offset, bool extend);
  bool operator==(const HexCursor&) const = default;
};

// The first row of one operation, and whether the operation is not equal.
struct OpStart {
  uint32_t row = 0;
  bool changed = false;
  bool operator==(const OpStart&) const = default;
};

// What a view keeps beside its operations so that the maps below take binary
// searches: each operation's first row and its first byte on each side (all
// three never decrease), and the total row count.
struct OpIndex {
  std::span<const EditOp> ops;
  std::span<const OpStart> starts;
  std::span<const uint64_t> side_starts[2];
  uint32_t rows = 0;
};

// Without an index these walk the operations from the first, for callers
// without a view. `ops` cover both sides in order without gaps, as a diff
// gives them; side is 0 (left) or 1; bytes_per_row is at least 1.
std::optional<ByteRow> byte_row(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint64_t offset);
std::optional<ByteRange> row_bytes(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint32_t row);
// The offset the caret reaches `delta` rows away, keeping its column where
// the row is long enough and skipping rows without bytes on that side; the
// offset itself when it has no row or no row with bytes is found.
uint64_t step_rows(std::span<const EditOp> ops, uint32_t bytes_per_row, uint8_t side, uint64_t offset, int64_t delta);

std::optional<ByteRow> byte_row(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint64_t offset);
std::optional<ByteRange> row_bytes(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint32_t row);
uint64_t step_rows(const OpIndex& index, uint32_t bytes_per_row, uint8_t side, uint64_t offset, int64_t delta);
// The operation holding a row (the last one starting at or before it), or
// none past the last row.
std::optional<size_t> op_at_row(const OpIndex& index, uint32_t row);

// "de 0a": what a copied hex selection puts on the clipboard.
std::string hex_text(std::span<const uint8_t> bytes);

// Whether the byte at `offset` of side 0 (left) or 1 (right) lies in a
// range that differs: a delete's or replace's old range on the left, an
// insert's or replace's new range on the right. `ops` in order, as a diff
// gives them.
bool byte_is_difference(std::span<const EditOp> ops, uint8_t side, uint64_t offset);

// The bytes of one operation on one side, empty where it has none.
inline ByteRange side_range(const EditOp& op, uint8_t side) {
  return side == 0 ? ByteRange{op.old_index, op.old_end()} : ByteRange{op.new_index, op.new_end()};
}

}  // namespace quibra::view::hex_cursor
