#pragma once
// Whole-line commands of one text side: delete, copy up or down, move up or
// down, join and sort. Each works on the runs of rows the selections touch
// and reads only those rows (and the one above or below), except a sort
// without a run of two rows, which sorts the whole text. Results drop every
// goal and keep the primary index.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "view/text_cursor/command.h"
#include "view/text_cursor/line_keys.h"

namespace quibra::view::text_cursor::lines {

using command::EditOutcome;
using selections::Selections;

// Consecutive touched rows, as inclusive (first, last) pairs, ascending.
using RowRun = std::pair<uint32_t, uint32_t>;
std::vector<RowRun> runs(const ContentSnapshot& snap, const Selections& sels);

// Rows first to last with the last one's break, invalid UTF-8 replaced.
std::string block(const ContentSnapshot& snap, uint32_t first, uint32_t last);

// One row as its content and its break ("\n", "\r\n", or none on a last
// line without one).
struct SplitLine {
  std::string content;
  std::string line_break;
  bool operator==(const SplitLine&) const = default;
};
SplitLine split_line(const ContentSnapshot& snap, uint32_t row);

EditOutcome delete_lines(const ContentSnapshot& snap, const Selections& sels);
// The carets land on the copy in both directions.
EditOutcome copy_lines(const ContentSnapshot& snap, const Selections& sels, bool up);
// Contents rotate through the run and the row beside it; breaks stay put,
// so a last line without a break keeps having none.
EditOutcome move_lines(const ContentSnapshot& snap, const Selections& sels, bool up);
// Joins each touched row with the next (a selection over several rows
// joins them all), the next row's indent replaced by one space or nothing.
EditOutcome join_lines(const ContentSnapshot& snap, const Selections& sels);
// Sorts each run of at least two rows, or the whole text when there is none,
// stably by key bytes and then content bytes.
EditOutcome sort_lines(const ContentSnapshot& snap, const Selections& sels, bool descending, const LineKeys& keys);

// The bytes `sort_lines` would rewrite: its runs of two rows or more, else
// the whole text when it has two lines, else 0. The size guard of a sort
// measures this, never the selected bytes.
uint64_t sort_extent(const ContentSnapshot& snap, const Selections& sels);

}  // namespace quibra::view::text_cursor::lines
