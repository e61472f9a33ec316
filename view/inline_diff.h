#pragma once
// The changed spans inside a pair of replaced lines, by words or by
// characters, for highlighting within the lines.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::view::inline_diff {

using ByteRange = std::pair<uint64_t, uint64_t>;  // [first, second)

struct InlineDiff {
  std::vector<ByteRange> left;   // deleted or replaced
  std::vector<ByteRange> right;  // inserted or replaced
  bool operator==(const InlineDiff&) const = default;
};

// Longer lines are not diffed (the limit is inclusive).
inline constexpr size_t kMaxLineBytes = 8192;

// Two lines without their terminators; equal lines, or one past the limit,
// give two empty lists.
InlineDiff inline_diff(std::string_view left, std::string_view right, bool by_chars);

}  // namespace quibra::view::inline_diff
