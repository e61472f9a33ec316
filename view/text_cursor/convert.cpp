/*
 * Builds the edits for one text conversion in a single pass over the lines and moves the carets to
 * match. Each line goes to line_change, and a change it reports becomes a text edit in whole-text
 * offsets plus a RowChange in columns of its row. The edits all refer to the old text, so their
 * offsets need no correction for earlier edits. Once the pass is done, carried maps both ends of
 * each selection through the recorded changes.
 */
#include "view/text_cursor/convert.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace quibra::view::text_cursor::convert {

namespace {

using command::TextEdit;
using selections::GoalPair;
using selections::Selection;
using selections::Selections;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One row's change, in columns of that row.
struct RowChange {
  uint32_t row = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t new_len = 0;
};

// Needs the changes in ascending row order with at most one for a row, as the row loop in convert
// adds them.
Point carried(const std::vector<RowChange>& changes, Point p) {
  auto it = std::partition_point(changes.begin(), changes.end(), [&](const RowChange& c) { return c.row < p.row; });
  if (it == changes.end() || it->row != p.row) return p;
  // With columns 0 to 6 replaced by 3 bytes, column 6 becomes 6 - 6 + 0 + 3 = 3, and column 3,
  // inside the span, also lands at 3. An insertion has start equal to end, so a caret right at it
  // moves behind the new bytes.
  if (p.column >= it->end) return {p.row, p.column - it->end + it->start + it->new_len};
  if (p.column > it->start) return {p.row, it->start + it->new_len};
  return p;
}

}  // namespace

command::EditOutcome convert(const ContentSnapshot& snap, const Selections& sels, ConvertKind kind,
                             uint32_t tab_size) {
  command::EditOutcome out;
  std::vector<RowChange> changes;
  // An empty text has no line for the loop below to change, so its mark is added here.
  if (kind == ConvertKind::AddByteOrderMark && snap.line_count() == 0) {
    out.edits.push_back(TextEdit::make({0, 0}, kByteOrderMark));
    changes.push_back({0, 0, 0, uint32_t(kByteOrderMark.size())});
  }
  const uint32_t tab = std::max<uint32_t>(tab_size, 1);
  position::LineWalker walker(snap, 0);
  uint64_t offset = 0;
  for (uint32_t row = 0;; ++row) {
    auto line = walker.next();
    if (!line) break;
    if (auto change = core::line_convert::line_change(*line, row == 0, kind, tab)) {
      out.edits.push_back(TextEdit::make({offset + change->start, offset + change->end}, change->text));
      changes.push_back({row, uint32_t(change->start), uint32_t(change->end),
                         uint32_t(out.edits.back().replacement().size())});
    }
    // The line's size includes its break, which makes offset the start of the next row.
    offset += line->size();
  }
  std::vector<GoalPair> pairs;
  for (const Selection& s : sels.items) pairs.emplace_back(Selection{carried(changes, s.anchor), carried(changes, s.head)}, std::nullopt);
  out.selections = Selections::with_goals(std::move(pairs), sels.primary);
  return out;
}

}  // namespace quibra::view::text_cursor::convert
