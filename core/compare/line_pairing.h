#pragma once
// Which old line became which new line inside a replaced block: lines are
// compared by the similarity of their tokens, the best order-preserving
// pairing is found by dynamic programming, and the block is rewritten as
// paired lines (square replaces), deleted lines and inserted lines.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/diff.h"
#include "core/compare/rich.h"

namespace quibra::core::line_pairing {

using rich::EditOp;
using Deadline = base::diff::Clock::time_point;

// Per mille; lines below this are never paired.
inline constexpr uint32_t kPairThreshold = 500;
// Blocks with more old x new line pairs than this stay one replace.
inline constexpr uint64_t kBlockLimit = 4096;

// Words (ASCII letters, digits, "_" and every byte from 0x80 up), runs of
// spaces and tabs, and single other bytes; together they cover the line.
std::vector<std::string_view> tokenize(std::string_view line);

// 0 to 1000: bytes of the old tokens that a token diff keeps equal, per
// mille of the longer line. Two empty lines are 1000; lines whose lengths
// differ by half or more are 0 without a diff.
uint32_t similarity(std::span<const std::string_view> tokens_a, std::span<const std::string_view> tokens_b,
                    Deadline deadline);

// Appends op, growing the last op instead where the two join seamlessly
// (equal after equal, delete after delete, insert after insert, square
// replace after square replace).
void push_merged(std::vector<EditOp>& out, const EditOp& op);

// One replaced block and its chosen pairs (relative to the block, ascending).
struct Block {
  uint64_t old_start = 0;
  uint64_t new_start = 0;
  uint64_t old_len = 0;
  uint64_t new_len = 0;
};
void emit_pairs(std::vector<EditOp>& out, const Block& block, std::span<const std::pair<uint32_t, uint32_t>> pairs);

// Rewrites every replace of ops whose lines can be paired. Indices in ops
// are positions in old_lines and new_lines. Lines carry their breaks.
std::vector<EditOp> refine_replace_ops(std::span<const EditOp> ops, std::span<const std::string_view> old_lines,
                                       std::span<const std::string_view> new_lines, Deadline deadline);

}  // namespace quibra::core::line_pairing
