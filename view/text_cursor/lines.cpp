/*
 * Deletes, copies, moves, joins and sorts whole lines, returning edits against the old snapshot
 * together with the selections for the new text. Except for joining, which works out its own rows,
 * the commands first turn the selections into runs of touched rows, and the helpers then look up
 * which run holds a row and how many run rows lie before it. Rows that change places swap contents
 * but not line breaks, so a last line without a break stays that way. Each command returns one
 * selection for each one given, in the same order, so the primary index still fits.
 */
#include "view/text_cursor/lines.h"

#include <algorithm>
#include <numeric>

#include "base/utf8.h"

namespace quibra::view::text_cursor::lines {

namespace {

using command::TextEdit;
using selections::GoalPair;
using selections::Selection;

Selections without_goals(const std::vector<Selection>& items, size_t primary) {
  std::vector<GoalPair> pairs;
  pairs.reserve(items.size());
  for (const auto& s : items) pairs.emplace_back(s, std::nullopt);
  return Selections::with_goals(std::move(pairs), primary);
}

// Both ends of a run are included, so {2, 3} is two rows.
uint32_t rows_of(const RowRun& r) { return r.second - r.first + 1; }

// The run holding the row, or none.
const RowRun* run_holding(const std::vector<RowRun>& rs, uint32_t row) {
  // The binary search needs ascending runs that do not overlap. For runs {2, 3} and {6, 6}, row 5
  // finds {6, 6}, whose first row is greater, so the result is none.
  auto it = std::partition_point(rs.begin(), rs.end(), [&](const RowRun& r) { return r.second < row; });
  return it != rs.end() && it->first <= row ? &*it : nullptr;
}

// Rows of the runs that end before `row`.
uint32_t rows_before(const std::vector<RowRun>& rs, uint32_t row) {
  uint32_t n = 0;
  for (const RowRun& r : rs) {
    if (r.second >= row) break;
    n += rows_of(r);
  }
  return n;
}

uint64_t row_start(const ContentSnapshot& snap, uint32_t row) { return snap.line_range(row).first; }
// The end lies behind the row's break, so row_start to row_end covers the whole line.
uint64_t row_end(const ContentSnapshot& snap, uint32_t row) { return snap.line_range(row).second; }

// The rows' contents in `order`, each followed by the break of the row it
// lands on.
std::string rebuilt(const std::vector<SplitLine>& rows, const std::vector<size_t>& order) {
  std::string out;
  // The order must be a permutation of the row indexes. Rows "a\r\n" and "b" in order 1, 0 give
  // "b\r\na".
  for (size_t i = 0; i < rows.size(); ++i) out += rows[order[i]].content + rows[i].line_break;
  return out;
}

std::vector<SplitLine> split_rows(const ContentSnapshot& snap, const RowRun& r) {
  std::vector<SplitLine> out;
  out.reserve(rows_of(r));
  for (uint32_t row = r.first; row <= r.second; ++row) out.push_back(split_line(snap, row));
  return out;
}

// The runs a sort rewrites: those of two rows or more, else every line.
std::vector<RowRun> sort_runs(const ContentSnapshot& snap, const Selections& sels) {
  std::vector<RowRun> rs = runs(snap, sels);
  // A one-row run has nothing to sort. If a longer run remains, only the longer ones are sorted;
  // if none does, the whole text is.
  std::erase_if(rs, [](const RowRun& r) { return r.first == r.second; });
  if (rs.empty() && snap.line_count() >= 2) rs.push_back({0, snap.line_count() - 1});
  return rs;
}

}  // namespace

// Rows 1, 2, 3, 5 become {1, 3} and {5, 5}. Neighbouring rows share a run even when they come from
// different selections, so at least one untouched row lies between two runs. The delete and move
// commands rely on that gap.
std::vector<RowRun> runs(const ContentSnapshot& snap, const Selections& sels) {
  std::vector<RowRun> out;
  for (uint32_t row : command::touched_rows(snap, sels)) {
    if (!out.empty() && out.back().second + 1 == row)
      out.back().second = row;
    else
      out.push_back({row, row});
  }
  return out;
}

// Both rows are included, with the last one's break if it has one. Invalid bytes are replaced, so
// the result can differ from the snapshot's bytes and length.
std::string block(const ContentSnapshot& snap, uint32_t first, uint32_t last) {
  return base::to_valid_utf8(snap.bytes_in_range(row_start(snap, first), row_end(snap, last)).view());
}

// Only the content is made valid UTF-8; the break is copied as it is and is empty for a last line
// without one.
SplitLine split_line(const ContentSnapshot& snap, uint32_t row) {
  const auto line = position::read_line(snap, row);
  const std::string_view bytes = line.bytes.view();
  return {base::to_valid_utf8(bytes.substr(0, line.len)), std::string(bytes.substr(line.len))};
}

EditOutcome delete_lines(const ContentSnapshot& snap, const Selections& sels) {
  const std::vector<RowRun> rs = runs(snap, sels);
  const uint32_t lines = snap.line_count();
  // After a final break there is one more empty row, numbered like the line count, where a caret
  // can stand.
  const bool final_break = position::end_row(snap).has_value();
  EditOutcome out;
  for (const RowRun& r : rs) {
    // Without a final break, deleting the last line takes the break above
    // it too, so the text still ends without one.
    if (!final_break && r.second + 1 == lines && r.first > 0)
      out.edits.push_back(TextEdit::make(
          {row_start(snap, r.first - 1) + position::line_len(snap, r.first - 1), snap.len_bytes()}, ""));
    else
      out.edits.push_back(TextEdit::make({row_start(snap, r.first), row_end(snap, r.second)}, ""));
  }
  std::vector<Selection> carets;
  for (const Selection& s : sels.items) {
    const uint32_t column = s.head.column;
    const RowRun* r = run_holding(rs, s.start().row);
    Point p;
    if (!r) {
      // Outside the deleted rows the caret only moves up by the number of rows deleted above it.
      p = {s.head.row - rows_before(rs, s.head.row), column};
    } else if (r->second + 1 < lines || (final_break && r->second + 1 == lines)) {
      // The caret goes to the row below the run, which is never deleted itself. The column is
      // clamped in the old text first, then the row is corrected: with rows 1 and 2 deleted,
      // target 3 becomes 3 - 2 = 1.
      const uint32_t target = r->second + 1;
      p = position::clamp_point(snap, {target, column});
      p.row -= rows_before(rs, target);
    } else if (r->first == 0) {
      // The run covers the whole text, so only the origin is left.
      p = {};
    } else {
      // Nothing is left below the run, so the caret goes to the row above it. That row is outside
      // any run, because neighbouring rows would have been merged.
      const uint32_t target = r->first - 1;
      p = position::clamp_point(snap, {target, column});
      p.row -= rows_before(rs, target);
    }
    carets.push_back(Selection::caret_at(p));
  }
  out.selections = without_goals(carets, sels.primary);
  return out;
}

EditOutcome copy_lines(const ContentSnapshot& snap, const Selections& sels, bool up) {
  const std::vector<RowRun> rs = runs(snap, sels);
  EditOutcome out;
  for (const RowRun& r : rs) {
    const std::string blk = block(snap, r.first, r.second);
    const std::string_view brk = position::line_break_at(snap, r.second);
    // A block from a last line without a break needs one between the two copies. It goes behind
    // the block when copying up and in front of it when copying down.
    const bool ends_broken = !blk.empty() && blk.back() == '\n';
    if (up)
      out.edits.push_back(TextEdit::make({row_start(snap, r.first), row_start(snap, r.first)},
                                         ends_broken ? blk : blk + std::string(brk)));
    else
      out.edits.push_back(TextEdit::make({row_end(snap, r.second), row_end(snap, r.second)},
                                         ends_broken ? blk : std::string(brk) + blk));
  }
  std::vector<Selection> moved;
  for (const Selection& s : sels.items) {
    const uint32_t row = s.start().row;
    const RowRun* r = run_holding(rs, row);
    // Each run above adds its own length once more. Copying up leaves the selection on the upper
    // copy; copying down adds this run's length too, so a selection on row 2 of run {2, 3} goes to
    // row 4, on the lower copy.
    uint32_t shift = rows_before(rs, row);
    if (r && !up) shift += rows_of(*r);
    moved.push_back({{s.anchor.row + shift, s.anchor.column}, {s.head.row + shift, s.head.column}});
  }
  out.selections = without_goals(moved, sels.primary);
  return out;
}

EditOutcome move_lines(const ContentSnapshot& snap, const Selections& sels, bool up) {
  const std::vector<RowRun> rs = runs(snap, sels);
  const uint32_t lines = snap.line_count();
  EditOutcome out;
  std::vector<RowRun> moving;
  for (const RowRun& r : rs) {
    // A run already at the edge gets no edit and is left out of the moving list, so its selections
    // stay where they are.
    if (up ? r.first == 0 : r.second + 1 >= lines) continue;
    moving.push_back(r);
    // The run is widened by the one row it trades places with. The gap between runs keeps the
    // widened ranges from overlapping.
    const RowRun wide = up ? RowRun{r.first - 1, r.second} : RowRun{r.first, r.second + 1};
    const std::vector<SplitLine> rows = split_rows(snap, wide);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // For three rows, moving up gives the order 1, 2, 0 and moving down gives 2, 0, 1.
    if (up)
      std::rotate(order.begin(), order.begin() + 1, order.end());
    else
      std::rotate(order.begin(), order.end() - 1, order.end());
    out.edits.push_back(TextEdit::make({row_start(snap, wide.first), row_end(snap, wide.second)}, rebuilt(rows, order)));
  }
  const bool final_break = position::end_row(snap).has_value();
  std::vector<Selection> moved;
  for (const Selection& s : sels.items) {
    const RowRun* r = run_holding(moving, s.start().row);
    if (!r) {
      moved.push_back(s);
      continue;
    }
    // Moving up cannot take the row below 0, because a run starting at row 0 never gets here.
    // Moving rows 0 and 1 of "a\nb\nc" down gives "c\na\nb", and an end at 2:0 becomes row 2,
    // column 1, behind "b".
    auto shift = [&](Point p) {
      if (up) return Point{p.row - 1, p.column};
      // An end at column 0 below the run, moved past the last line of a text
      // without a final break, stays at the end of the moved content there.
      if (!final_break && p.row + 1 >= lines) return Point{lines - 1, position::line_len(snap, r->second)};
      return Point{p.row + 1, p.column};
    };
    moved.push_back({shift(s.anchor), shift(s.head)});
  }
  out.selections = without_goals(moved, sels.primary);
  return out;
}

namespace {

// One joined row: where its content's end lands in the joined text, and the
// separator put after it.
struct Join {
  uint32_t row = 0;
  uint32_t next_lead = 0;  // bytes of the next row's start that the span took
  // Joins on consecutive rows form a chain and share this row.
  uint32_t new_row = 0;
  uint32_t landing = 0;    // column of the content's end in the joined text
  uint32_t separator = 0;  // 0 or 1
  uint32_t len = 0;        // the row's line length
};

// Answers lookups by old row and needs the joins in ascending row order, one for each row. The
// pointers from at stay valid only while the map lives.
class JoinMap {
 public:
  explicit JoinMap(std::vector<Join> joins) : joins_(std::move(joins)) {}

  const Join* at(uint32_t row) const {
    auto it = std::partition_point(joins_.begin(), joins_.end(), [&](const Join& j) { return j.row < row; });
    return it != joins_.end() && it->row == row ? &*it : nullptr;
  }

  // A point of the old text in the joined one.
  Point map(Point p) const {
    auto it = std::partition_point(joins_.begin(), joins_.end(), [&](const Join& j) { return j.row < p.row; });
    // Each join on an earlier row removes one break, so the row number drops by the number of
    // those joins.
    const uint32_t new_row = p.row - uint32_t(it - joins_.begin());
    const Join* own = it != joins_.end() && it->row == p.row ? &*it : nullptr;
    const Join* above = it != joins_.begin() && std::prev(it)->row + 1 == p.row ? &*std::prev(it) : nullptr;
    // Joining "ab" and "  cd" gives "ab cd" with landing 2, separator 1 and next_lead 2. Old point
    // 1:3, behind "c", becomes column 3 + (3 - 2) = 4.
    const uint32_t skip = above ? above->next_lead : 0;
    const uint32_t start = above ? above->landing + above->separator : 0;
    // This test comes before the one for the row above, because on a blank row inside a chain both
    // can hold, and only this one counts the separator put after that row.
    if (own && p.column >= own->len) return {new_row, own->landing + own->separator};
    if (above && p.column <= skip) return {new_row, start};
    return {new_row, start + (p.column - skip)};
  }

 private:
  std::vector<Join> joins_;
};

}  // namespace

EditOutcome join_lines(const ContentSnapshot& snap, const Selections& sels) {
  const uint32_t lines = snap.line_count();
  // The rows each selection joins; the last line has no next one.
  auto joined_by = [&](const Selection& s) -> std::pair<uint32_t, uint32_t> {  // [first, end)
    // A caret on row 2 gives [2, 3), joining it to row 3. A selection from 1:0 to 3:4 gives [1,
    // 3), but one ending at 3:0 gives [1, 2), since it covers nothing of row 3. The range is empty
    // when the selection starts on the last line or below it.
    const Point a = s.start(), b = s.end();
    uint32_t last = b.row;
    if (b.row > a.row && b.column == 0) --last;
    uint32_t end = last > a.row ? last : a.row + 1;
    end = std::min(end, lines == 0 ? 0 : lines - 1);
    return {a.row, std::max(end, a.row)};
  };
  std::vector<uint32_t> rows;
  for (const Selection& s : sels.items) {
    const auto [first, end] = joined_by(s);
    for (uint32_t r = first; r < end; ++r) rows.push_back(r);
  }
  // Selections that share a row would otherwise join it twice. The chain tests and JoinMap also
  // need ascending rows.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  EditOutcome out;
  std::vector<Join> joins;
  // Set while a row ending in text is followed by blank rows only. Joining "a", "" and "b" puts no
  // space after "a", but owes one, which the blank row then puts before "b", giving "a b".
  bool pending = false;
  for (uint32_t row : rows) {
    const auto line = position::read_line(snap, row);
    const std::string_view content = line.content();
    const auto next = position::read_line(snap, row + 1);
    const std::string_view next_content = next.content();
    const size_t first_solid = next_content.find_first_not_of(" \t");
    const bool next_solid = first_solid != std::string_view::npos;
    // A blank next row is taken whole, so its blanks do not stay in the joined line.
    const auto lead = uint32_t(next_solid ? first_solid : next_content.size());
    const bool blank_row = content.find_first_not_of(" \t") == std::string_view::npos;
    bool space = false;
    if (!joins.empty() && blank_row && joins.back().row + 1 == row) {
      // A blank row in a chain of joins passes on the space its first row owed.
      space = pending && next_solid;
      pending = pending && !space;
    } else {
      // A row that ends in a blank already has its gap, and an empty one needs none.
      const bool ends_solid = !content.empty() && !position::is_blank(content.back());
      space = ends_solid && next_solid;
      pending = ends_solid && !next_solid;
    }
    Join j{row, lead, 0, 0, space ? 1u : 0u, line.len};
    if (!joins.empty() && joins.back().row + 1 == row) {
      const Join& above = joins.back();
      j.new_row = above.new_row;
      // In a chain the row's content follows what is joined so far, without its leading blanks.
      // For "ab", "  cd" and "ef", the second landing is 2 + 1 + (4 - 2) = 5, the length of "ab
      // cd".
      j.landing = above.landing + above.separator + (line.len - std::min(line.len, above.next_lead));
    } else {
      j.new_row = row - uint32_t(joins.size());
      j.landing = line.len;
    }
    joins.push_back(j);
    const uint64_t start = row_start(snap, row);
    // The edit replaces the break and the next row's leading blanks. Edits in a chain can touch
    // but not overlap, because the lead is never longer than its row.
    out.edits.push_back(
        TextEdit::make({start + line.len, row_start(snap, row + 1) + lead}, space ? " " : ""));
  }
  const JoinMap map(std::move(joins));
  std::vector<Selection> moved;
  for (const Selection& s : sels.items) {
    const auto [first, end] = joined_by(s);
    // The caret goes to the last joined row's content end, before any separator. The lookup finds
    // a join, since every row in this range was collected above. A selection that joins nothing
    // still has to follow the joins of others.
    if (first < end) {
      const Join* last = map.at(end - 1);
      moved.push_back(Selection::caret_at({last->new_row, last->landing}));
    } else {
      moved.push_back({map.map(s.anchor), map.map(s.head)});
    }
  }
  out.selections = without_goals(moved, sels.primary);
  return out;
}

EditOutcome sort_lines(const ContentSnapshot& snap, const Selections& sels, bool descending, const LineKeys& keys) {
  EditOutcome out;
  std::vector<RowRun> sorted;
  std::vector<std::vector<SplitLine>> contents;
  for (const RowRun& r : sort_runs(snap, sels)) {
    std::vector<SplitLine> rows = split_rows(snap, r);
    std::vector<std::string> key(rows.size());
    // Keys are made once for each row, not again for each comparison.
    for (size_t i = 0; i < rows.size(); ++i) key[i] = keys.key(rows[i].content);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal keys are ordered by content: with lower-case keys, "b", "B", "a" becomes "a", "B",
    // "b". Rows that still tie have equal content, so reversing the order for a descending sort
    // changes nothing visible among them.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (int c = key[a].compare(key[b])) return c < 0;
      return rows[a].content < rows[b].content;
    });
    if (descending) std::reverse(order.begin(), order.end());
    bool same = true;
    // A run already in order gets no edit and is not recorded, so points in it keep their exact
    // columns.
    for (size_t i = 0; i < rows.size() && same; ++i) same = rows[order[i]].content == rows[i].content;
    if (same) continue;
    out.edits.push_back(TextEdit::make({row_start(snap, r.first), row_end(snap, r.second)}, rebuilt(rows, order)));
    std::vector<SplitLine> landed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) landed[i] = rows[order[i]];
    sorted.push_back(r);
    // This list runs parallel to sorted: carry uses a run's index there to find its new contents
    // here.
    contents.push_back(std::move(landed));
  }
  // Points on a rewritten row keep their column, cut to the new content.
  auto carry = [&](Point p) {
    const RowRun* r = run_holding(sorted, p.row);
    if (!r) return p;
    const std::string& c = contents[size_t(r - sorted.data())][p.row - r->first].content;
    // The point stays on its row and does not follow the old line. With column 7 and new content
    // of 3 bytes it goes to 3; utf8_floor keeps it from splitting a character.
    return Point{p.row, uint32_t(base::utf8_floor(c, std::min<size_t>(p.column, c.size())))};
  };
  std::vector<Selection> kept;
  for (const Selection& s : sels.items) kept.push_back({carry(s.anchor), carry(s.head)});
  out.selections = without_goals(kept, sels.primary);
  return out;
}

// Adds up the bytes, breaks included, of the runs that sort_lines would read. Runs already in
// order count too, since the order is not checked here.
uint64_t sort_extent(const ContentSnapshot& snap, const Selections& sels) {
  uint64_t bytes = 0;
  for (const RowRun& r : sort_runs(snap, sels)) bytes += row_end(snap, r.second) - row_start(snap, r.first);
  return bytes;
}

}  // namespace quibra::view::text_cursor::lines
