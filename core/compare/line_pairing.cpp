/*
 * Rewrites the replaced blocks of an edit script line by line. refine_replace_ops cuts a block's
 * lines into tokens, scores each old line against each new one, finds the order-preserving pairing
 * with the highest total in a table, and has emit_pairs turn the pairs back into ops. Those ops
 * pass through push_merged, while blocks kept whole are appended as they are. Tokens are views
 * into the caller's lines, which must stay alive meanwhile.
 */
#include "core/compare/line_pairing.h"

#include <algorithm>

namespace quibra::core::line_pairing {
namespace {

using base::diff::DiffOptions;
using base::diff::OpTag;

// Takes unsigned char because a signed one would make bytes from 0x80 up negative, and multi-byte
// characters would fall apart into single tokens.
bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}
bool blank_byte(unsigned char c) { return c == ' ' || c == '\t'; }

uint64_t total_len(std::span<const std::string_view> tokens) {
  uint64_t n = 0;
  for (auto t : tokens) n += t.size();
  return n;
}

bool square(const EditOp& op) { return op.old_len == op.new_len; }

}  // namespace

std::vector<std::string_view> tokenize(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    // Starting one past i means each round takes at least one byte, so the loop ends; ";;" gives
    // two tokens.
    size_t j = i + 1;
    if (word_byte(c)) {
      while (j < line.size() && word_byte(static_cast<unsigned char>(line[j]))) ++j;
    } else if (blank_byte(c)) {
      while (j < line.size() && blank_byte(static_cast<unsigned char>(line[j]))) ++j;
    }
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

uint32_t similarity(std::span<const std::string_view> tokens_a, std::span<const std::string_view> tokens_b,
                    Deadline deadline) {
  const uint64_t a = total_len(tokens_a);
  const uint64_t b = total_len(tokens_b);
  const uint64_t hi = std::max(a, b);
  const uint64_t lo = std::min(a, b);
  // Has to come before the length test, which also holds for two empty lines and would give 0.
  if (hi == 0) return 1000;
  // Equal tokens cannot add up to more than lo, so the score could be 500 at most. A line exactly
  // half as long could just reach kPairThreshold, yet it counts as 0 too.
  if (2 * lo <= hi) return 0;
  DiffOptions options;
  options.algorithm = base::diff::Algorithm::Myers;
  options.deadline = deadline;
  options.group_replaces = true;
  options.compact = false;
  const auto result = base::diff::diff_strings(tokens_a, tokens_b, options);
  uint64_t kept = 0;
  for (const auto& op : result.ops) {
    if (op.tag != OpTag::Equal) continue;
    for (uint64_t k = 0; k < op.old_len; ++k) kept += tokens_a[op.old_index + k].size();
  }
  // Rounds down: 8 kept bytes of 9 give 888.
  return static_cast<uint32_t>(kept * 1000 / hi);
}

void push_merged(std::vector<EditOp>& out, const EditOp& x) {
  if (!out.empty()) {
    EditOp& y = out.back();
    const bool joins = y.old_end() == x.old_index && y.new_end() == x.new_index;
    if (y.tag == x.tag) {
      switch (x.tag) {
        case OpTag::Equal:
          if (joins) {
            y.old_len += x.old_len;
            y.new_len += x.new_len;
            return;
          }
          break;
        case OpTag::Delete:
          if (y.old_end() == x.old_index) {
            y.old_len += x.old_len;
            return;
          }
          break;
        case OpTag::Insert:
          if (y.new_end() == x.new_index) {
            y.new_len += x.new_len;
            return;
          }
          break;
        case OpTag::Replace:
          // With equal counts, line k of the old run belongs to line k of the new one. Joining a
          // 1-to-2 replace would shift the partners of the lines after it.
          if (square(y) && square(x) && joins) {
            y.old_len += x.old_len;
            y.new_len += x.new_len;
            return;
          }
          break;
      }
    }
  }
  out.push_back(x);
}

// a and b are the first lines of the block not yet written. Pairs must ascend on both sides, or
// the unsigned differences in gap would wrap around.
void emit_pairs(std::vector<EditOp>& out, const Block& block, std::span<const std::pair<uint32_t, uint32_t>> pairs) {
  const uint64_t os = block.old_start;
  const uint64_t ns = block.new_start;
  uint64_t a = 0;
  uint64_t b = 0;
  // The unpaired lines before old line p and new line q.
  auto gap = [&](uint64_t p, uint64_t q) {
    // A lone old line facing a lone new line becomes a replace even though the two scored too low
    // to be paired.
    if (p - a == 1 && q - b == 1) {
      push_merged(out, EditOp::replace(os + a, 1, ns + b, 1));
      return;
    }
    if (p > a) push_merged(out, EditOp::del(os + a, p - a, ns + b));
    if (q > b) push_merged(out, EditOp::insert(os + p, ns + b, q - b));
  };
  for (auto [p, q] : pairs) {
    gap(p, q);
    push_merged(out, EditOp::replace(os + p, 1, ns + q, 1));
    a = uint64_t{p} + 1;
    b = uint64_t{q} + 1;
  }
  // Writes what follows the last pair, or the whole block when there are no pairs: 2 old and 3 new
  // lines become a delete of 2, then an insert of 3 placed after them.
  gap(block.old_len, block.new_len);
}

std::vector<EditOp> refine_replace_ops(std::span<const EditOp> ops, std::span<const std::string_view> old_lines,
                                       std::span<const std::string_view> new_lines, Deadline deadline) {
  std::vector<EditOp> out;
  out.reserve(ops.size());
  std::vector<std::vector<std::string_view>> old_tokens, new_tokens;
  std::vector<uint32_t> s;
  std::vector<uint64_t> t;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const EditOp& op : ops) {
    if (op.tag != OpTag::Replace) {
      push_merged(out, op);
      continue;
    }
    const uint64_t l = op.old_len;
    const uint64_t m = op.new_len;
    // 64 by 64 lines are still refined, 65 by 64 are not.
    if ((l == 1 && m == 1) || l * m > kBlockLimit) {
      out.push_back(op);
      continue;
    }
    old_tokens.assign(l, {});
    new_tokens.assign(m, {});
    for (uint64_t i = 0; i < l; ++i) old_tokens[i] = tokenize(old_lines[op.old_index + i]);
    for (uint64_t j = 0; j < m; ++j) new_tokens[j] = tokenize(new_lines[op.new_index + j]);

    s.assign(l * m, 0);
    // The clock is read before each old line's row. Once the deadline has passed the block goes
    // out whole, since the zeros left in s would read as lines with nothing in common.
    bool late = false;
    for (uint64_t i = 0; i < l && !late; ++i) {
      if (base::diff::Clock::now() >= deadline) {
        late = true;
        break;
      }
      for (uint64_t j = 0; j < m; ++j) s[i * m + j] = similarity(old_tokens[i], new_tokens[j], deadline);
    }
    if (late) {
      out.push_back(op);
      continue;
    }

    // t[i][j]: the best total similarity of pairing old[0, i) with new[0, j).
    const uint64_t w = m + 1;
    // Row 0 and column 0 stay 0, as no pair is possible without lines on both sides.
    t.assign((l + 1) * w, 0);
    auto at = [&](uint64_t i, uint64_t j) -> uint64_t& { return t[i * w + j]; };
    for (uint64_t i = 1; i <= l; ++i) {
      for (uint64_t j = 1; j <= m; ++j) {
        uint64_t best = std::max(at(i - 1, j), at(i, j - 1));
        const uint32_t sim = s[(i - 1) * m + (j - 1)];
        if (sim >= kPairThreshold && at(i - 1, j - 1) + sim >= best) best = at(i - 1, j - 1) + sim;
        at(i, j) = best;
      }
    }
    pairs.clear();
    uint64_t i = l, j = m;
    while (i > 0 && j > 0) {
      const uint32_t sim = s[(i - 1) * m + (j - 1)];
      if (sim >= kPairThreshold && at(i - 1, j - 1) + sim == at(i, j)) {
        pairs.emplace_back(static_cast<uint32_t>(i - 1), static_cast<uint32_t>(j - 1));
        --i;
        --j;
      } else if (at(i, j) == at(i - 1, j)) {
        --i;
      } else {
        --j;
      }
    }
    // The walk finds the last pair first, but emit_pairs needs them ascending.
    std::reverse(pairs.begin(), pairs.end());
    emit_pairs(out, Block{op.old_index, op.new_index, l, m}, pairs);
  }
  return out;
}

}  // namespace quibra::core::line_pairing
