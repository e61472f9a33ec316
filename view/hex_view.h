#pragma once
// A binary pair opened inline as hex rows: each row shows up to N bytes of
// each side, and each operation of the byte difference starts rows of its
// own. The view keeps per-operation starts so that every query about a row,
// a byte or the next change is a binary search, whatever the pair's size.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/compare/rich.h"
#include "core/compare/roll.h"
#include "core/vfs/rope.h"
#include "view/change_profile.h"
#include "view/hex_cursor.h"

namespace quibra::view::hex_view {

using core::model::RollHeights;
using core::rich::EditOp;
using core::rich::FileContentAlignRich;
using core::rich::RollupRows;
using core::rope::FileContentRevision;
using hex_cursor::ByteRange;
using hex_cursor::ByteRow;
using hex_cursor::OpStart;

enum class HexKind : uint8_t { Equal = 0, Replaced = 1, Deleted = 2, Inserted = 3 };

// One side of a row; `kind` and `bytes` mean nothing when not present.
struct HexSide {
  bool present = false;
  HexKind kind = HexKind::Equal;
  ByteRange bytes;
  bool operator==(const HexSide&) const = default;
};

struct HexRow {
  HexSide left;
  HexSide right;
  uint32_t row = 0;
  bool operator==(const HexRow&) const = default;
};

struct HexRowText {
  std::string offset;     // lowercase hex, zero-padded to the offset digits
  std::string hex;        // "00 01 … 07  08 …", two spaces per missing byte
  std::string printable;  // "|ab.c    |"
  bool operator==(const HexRowText&) const = default;
};

// Operation indices [begin, end) of one region.
struct OpRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const OpRange&) const = default;
};

// The rows [start, end) of a list of operations, walking it from the first.
std::vector<HexRow> rows(std::span<const EditOp> ops, uint32_t start, uint32_t end, uint32_t bytes_per_row);
// One side of a row: `bytes` are the side's bytes on it (at most N, none when
// the side is not present). digits above 65535 stop the process.
HexRowText row_text(uint64_t offset, std::span<const uint8_t> bytes, uint32_t digits, uint32_t bytes_per_row);
// 16 when either length needs more than 32 bits, else 8.
uint32_t offset_digits(uint64_t left_length, uint64_t right_length);
// The total rows of the operations, saturating at 2^32 − 1.
uint32_t display_rows(std::span<const EditOp> ops, uint32_t bytes_per_row);
// Positions where the two differ, a position only one of them reaches included.
std::vector<uint64_t> differing_bytes(std::span<const uint8_t> left, std::span<const uint8_t> right);
// Per region, the operations whose rows at 16 bytes per row make up its row
// count; none when the regions and the operations do not match.
std::optional<std::vector<OpRange>> region_op_ranges(const FileContentAlignRich& alignment);

struct HexView {
  std::vector<RollupRows> region_rows;  // per region, at this view's N
  std::vector<RollHeights> region_changes;
  std::vector<OpStart> op_starts;  // per operation
  change_profile::ChangeProfile profile;
  std::array<FileContentRevision, 2> revisions;
  uint64_t op_count = 0;
  uint32_t bytes_per_row = 0;
  // An image pair shown as hex because one image could not be decoded.
  bool flag = false;
  std::shared_ptr<const std::vector<EditOp>> ops;
  uint32_t rows = 0;
  // Per side, each operation's first byte.
  std::array<std::vector<uint64_t>, 2> side_starts;
  // The rows where a change begins (a changed operation after an equal one
  // or first of all), in order.
  std::vector<uint32_t> change_rows;

  // None when the alignment's regions do not fit its operations. Zero bytes
  // per row stops the process.
  static std::optional<HexView> build(const FileContentAlignRich& alignment,
                                      std::array<FileContentRevision, 2> revisions, uint32_t bytes_per_row,
                                      bool flag);

  hex_cursor::OpIndex index() const;
  std::optional<ByteRow> byte_row(uint8_t side, uint64_t offset) const;
  std::optional<ByteRange> row_bytes(uint8_t side, uint32_t row) const;
  uint64_t step_rows(uint8_t side, uint64_t offset, int64_t delta) const;
  // The rows [start, end) in view.
  std::vector<HexRow> visible_rows(uint32_t start, uint32_t end) const;
  std::optional<uint32_t> first_difference_row() const;
  // The nearest change beginning after `from` (forward) or before it.
  std::optional<uint32_t> next_difference_row(uint32_t from, bool forward) const;
};

}  // namespace quibra::view::hex_view
