/*
 * Diffs two lines and gives the byte ranges that differ on each side. The diff's ops are walked in
 * order, and the old and new spans of each change go through push, which drops empty ranges and
 * merges touching ones.
 */
#include "view/inline_diff.h"

#include "base/text_diff.h"

namespace quibra::view::inline_diff {

namespace {

void push(std::vector<ByteRange>& list, uint64_t start, uint64_t len) {
  if (len == 0) return;
  if (!list.empty() && list.back().second == start) {
    // Ranges are half open, so a start equal to the last end touches it: {2, 3} followed by two
    // bytes at 3 becomes {2, 5}.
    list.back().second += len;
    return;
  }
  list.emplace_back(start, start + len);
}

}  // namespace

InlineDiff inline_diff(std::string_view left, std::string_view right, bool by_chars) {
  InlineDiff out;
  if (left == right || left.size() > kMaxLineBytes || right.size() > kMaxLineBytes) return out;
  using namespace base::diff;
  DiffOptions options;
  options.algorithm = Algorithm::Patience;
  const TextDiff diff = diff_text(left, right, by_chars ? TextUnit::Chars : TextUnit::Words, options);
  // Straight from the ops: what their slices would give, without the list.
  for (const DiffOp& op : diff.ops) {
    const auto [l0, l1] = diff.old_bytes(op.old_index, op.old_len);
    const auto [r0, r1] = diff.new_bytes(op.new_index, op.new_len);
    switch (op.tag) {
      case OpTag::Equal: break;
      case OpTag::Delete: push(out.left, l0, l1 - l0); break;
      case OpTag::Insert: push(out.right, r0, r1 - r0); break;
      case OpTag::Replace:
        push(out.left, l0, l1 - l0);
        push(out.right, r0, r1 - r0);
        break;
    }
  }
  return out;
}

}  // namespace quibra::view::inline_diff
