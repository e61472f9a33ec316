#pragma once
// Byte offsets of a binary pair against its byte-level difference.
#include <cstdint>
#include <span>

#include "core/compare/rich.h"

namespace quibra::view::hex_cursor {

// Whether the byte at `offset` of side 0 (left) or 1 (right) lies in a
// range that differs: a delete's or replace's old range on the left, an
// insert's or replace's new range on the right. `ops` in order, as a diff
// gives them.
bool byte_is_difference(std::span<const core::rich::EditOp> ops, uint8_t side, uint64_t offset);

}  // namespace quibra::view::hex_cursor
