#include "view/inline_diff.h"

#include "base/text_diff.h"

namespace quibra::view::inline_diff {

namespace {

void push(std::vector<ByteRange>& list, uint64_t start, uint64_t len) {
  if (len == 0) return;
  if (!list.empty() && list.back().second == start) {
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
  uint64_t l = 0, r = 0;
  for (const TextSlice& s : text_slices(diff, left, right)) {
    switch (s.kind) {
      case SliceKind::Equal:
        l += s.text.size();
        r += s.text.size();
        break;
      case SliceKind::Deleted:
        push(out.left, l, s.text.size());
        l += s.text.size();
        break;
      case SliceKind::Inserted:
        push(out.right, r, s.text.size());
        r += s.text.size();
        break;
    }
  }
  return out;
}

}  // namespace quibra::view::inline_diff
