/*
 * Turns edit operations into display row counts and hashes the row cache's keys. Both counts share
 * one summing loop and differ only in the rows each op takes; rows_of uses the per-unit count for
 * images too.
 */
#include "core/compare/rich.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::core::rich {
namespace {

uint32_t clamp32(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

// Counts saturate rather than wrap: a pair of several billion lines must
// not come out with a small row count.
void add(uint32_t& to, uint32_t n) { to = clamp32(uint64_t{to} + n); }

template <class RowsOf>
RollupRows sum(std::span<const EditOp> ops, RowsOf rows_of_op) {
  RollupRows r;
  for (const EditOp& op : ops) {
    const uint32_t n = rows_of_op(op);
    add(r.rows, n);
    if (op.tag == OpTag::Equal) continue;
    add(r.changed, n);
    // A replace matches neither test, so changed can exceed deleted plus inserted.
    if (op.tag == OpTag::Delete) add(r.deleted, n);
    if (op.tag == OpTag::Insert) add(r.inserted, n);
  }
  return r;
}

// Rounding up through n + d - 1 could wrap for a huge n.
uint64_t ceil_div(uint64_t n, uint64_t d) { return n / d + (n % d != 0); }

}  // namespace

RollupRows RollupRows::of(std::span<const EditOp> ops) {
  return sum(ops, [](const EditOp& op) { return clamp32(std::max(op.old_len, op.new_len)); });
}

// Each op rounds up by itself: at width 16, 17 old and 5 new bytes give max(2, 1) = 2 rows.
uint32_t hex_op_rows(const EditOp& op, uint64_t width) {
  QUIBRA_INVARIANT(width >= 1, "hex rows need a width of at least one byte");
  return clamp32(std::max(ceil_div(op.old_len, width), ceil_div(op.new_len, width)));
}

RollupRows RollupRows::of_hex_width(std::span<const EditOp> ops, uint64_t width) {
  // With no ops, the check in hex_op_rows never runs.
  QUIBRA_INVARIANT(width >= 1, "hex rows need a width of at least one byte");
  return sum(ops, [width](const EditOp& op) { return hex_op_rows(op, width); });
}

RollupRows rows_of(std::span<const EditOp> ops, Mode mode) {
  return mode == Mode::Hex ? RollupRows::of_hex_width(ops, kHexRowBytes) : RollupRows::of(ops);
}

size_t AlignRichKeyHash::operator()(const AlignRichKey& k) const noexcept {
  uint64_t h = k.pair.value;
  h = h * 0x9e3779b97f4a7c15ULL ^ (k.swapped ? 1 : 0);
  h = h * 0x9e3779b97f4a7c15ULL ^ k.left.value;
  h = h * 0x9e3779b97f4a7c15ULL ^ k.right.value;
  // Multiplication carries bits only upward, so the shift folds high bits back into the low ones.
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace quibra::core::rich
