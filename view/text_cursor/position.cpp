/*
 * Finds valid positions in a text and moves them by character, word and line. Columns count bytes
 * of a row's content without its break. A text that ends with "\n" has one more row, the end row,
 * numbered `line_count()` and holding only column 0; it has no line to read, so functions handle
 * it apart. The movements and `word_range_at` first pass their point through `clamp_point`, so a
 * point beyond the text is accepted, while `point_offset` and `line_indent` do their own, looser
 * cutting. `LineWalker` serves reading many rows in order.
 */
#include "view/text_cursor/position.h"

#include <algorithm>

#include "base/utf8.h"

namespace quibra::view::text_cursor {

std::ostream& operator<<(std::ostream& os, const PointRange& r) { return os << r.start << "-" << r.end; }

}  // namespace quibra::view::text_cursor

namespace quibra::view::text_cursor::position {
namespace {

using base::is_utf8_continuation;

// The break a line ends with, or none for a last line without one.
std::optional<std::string_view> break_of(std::string_view line) {
  // "\r\n" has to be tried first: such a line also ends with '\n' and would otherwise be taken for
  // a plain "\n" line.
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return std::nullopt;
}

}  // namespace

// The stored bytes keep the break and only `len` leaves it out. A row past the last line, the end
// row included, gives an empty result instead of an error.
LineBytes read_line(const ContentSnapshot& snap, uint32_t row) {
  if (row >= snap.line_count()) return {};
  LineBytes line{snap.line_bytes(row), 0};
  line.len = static_cast<uint32_t>(core::content::strip_terminator(line.bytes.view()).size());
  return line;
}

// For a rope this seeks once and later calls go on from there; for other forms `cursor_` stays
// empty and `next` reads row by row.
LineWalker::LineWalker(const ContentSnapshot& snap, uint32_t first_row)
    : snap_(snap), row_(first_row), lines_(snap.line_count()) {
  const auto* rope = std::get_if<core::rope::Rope>(&snap.repr);
  if (!rope || row_ >= lines_) return;
  uint64_t start = snap.line_range(row_).first;
  cursor_.emplace(rope->chunks());
  cursor_->seek(core::rope::by_len, start, base::Bias::Right);
  // The row can begin in the middle of a chunk: with the chunk at byte 100 and the row at 130,
  // reading starts at 30.
  in_chunk_ = start - cursor_->start().len;
}

// A line within one chunk is returned as a view of that chunk; one that crosses chunks is gathered
// in `joined_`, which the next call clears, so use a result before asking for another. Chunks
// "ab\ncd" and "e\n" give "ab\n" directly, then "cde\n" joined.
std::optional<std::string_view> LineWalker::next() {
  if (row_ >= lines_) return std::nullopt;
  if (!cursor_) return snap_.line_bytes(row_++).view();  // loaded bytes are borrowed whole
  ++row_;
  joined_.clear();
  bool joining = false;
  while (const core::rope::Chunk* chunk = cursor_->item()) {
    std::string_view text = chunk->text().substr(in_chunk_);
    size_t lf = text.find('\n');
    size_t take = lf == std::string_view::npos ? text.size() : lf + 1;
    in_chunk_ += take;
    // Stepping on before any return keeps the rule that `in_chunk_` points at unread bytes, also
    // when the break was the chunk's last byte.
    if (in_chunk_ == chunk->size()) {
      cursor_->next();
      in_chunk_ = 0;
    }
    // Once a first part has been gathered, returning this piece alone would lose the start of the
    // line.
    if (lf != std::string_view::npos && !joining) return text.substr(0, take);
    joined_.append(text.substr(0, take));
    joining = true;
    if (lf != std::string_view::npos) break;
  }
  return std::string_view(joined_);
}

std::optional<uint32_t> end_row(const ContentSnapshot& snap) {
  uint32_t lines = snap.line_count();
  // none
  if (lines == 0) return std::nullopt;
  // The last line ends where the content does.
  uint64_t len = snap.len_bytes();
  // Checking the last byte is enough for "\r\n" too, and the test for zero lines above keeps `len
  // - 1` from wrapping. "a\nb\n" has 2 lines and end row 2; "a\nb" has none.
  if (snap.bytes_in_range(len - 1, len).view() == "\n") return lines;
  return std::nullopt;
}

bool at_end_row(const ContentSnapshot& snap, uint32_t row) {
  auto end = end_row(snap);
  return end && row >= *end;
}

uint32_t line_len(const ContentSnapshot& snap, uint32_t row) { return read_line(snap, row).len; }

Point end_point(const ContentSnapshot& snap) {
  uint32_t lines = snap.line_count();
  if (lines == 0) return {};
  if (auto end = end_row(snap)) return {*end, 0};
  return {lines - 1, line_len(snap, lines - 1)};
}

// Cuts the row first, then the column to that row's content, then steps back to a character start:
// column 3 in two two-byte characters becomes 2. A column at the very end of the content is left
// alone.
Point clamp_point(const ContentSnapshot& snap, Point p) {
  uint32_t lines = snap.line_count();
  if (lines == 0) return {};
  if (auto end = end_row(snap); end && p.row >= *end) return {*end, 0};
  uint32_t row = std::min(p.row, lines - 1);
  LineBytes line = read_line(snap, row);
  uint32_t column = std::min(p.column, line.len);
  std::string_view bytes = line.content();
  while (column > 0 && column < bytes.size() && is_utf8_continuation(bytes[column])) --column;
  return {row, column};
}

// The column is cut to the content, so the offset can't fall behind the row's break, but it isn't
// moved to a character start as in `clamp_point`. In "ab\ncd", (1,1) is 3 + 1 = 4.
uint64_t point_offset(const ContentSnapshot& snap, Point p) {
  uint32_t lines = snap.line_count();
  if (lines == 0) return 0;
  if (auto end = end_row(snap); end && p.row >= *end) return snap.len_bytes();
  uint32_t row = std::min(p.row, lines - 1);
  return snap.line_range(row).first + std::min(p.column, line_len(snap, row));
}

Point move_right(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  uint32_t lines = snap.line_count();
  if (c.row < lines) {
    LineBytes line = read_line(snap, c.row);
    if (c.column < line.len) {
      std::string_view bytes = line.content();
      uint32_t column = c.column + 1;
      while (column < line.len && is_utf8_continuation(bytes[column])) ++column;
      return {c.row, column};
    }
  }
  // From the end of the content the whole break is crossed in one step, "\r\n" included. At the
  // end of the text the point stays put.
  uint32_t next = c.row + 1;
  if (next < lines) return {next, 0};
  if (auto end = end_row(snap); end && next == *end) return {next, 0};
  return c;
}

// Column 0 goes to the end of the row above, so from the end row it reaches the end of the last
// line; the start of the text stays where it is.
Point move_left(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  if (c.column > 0) {
    LineBytes line = read_line(snap, c.row);
    std::string_view bytes = line.content();
    uint32_t column = c.column - 1;
    while (column > 0 && is_utf8_continuation(bytes[column])) --column;
    return {c.row, column};
  }
  if (c.row > 0) return {c.row - 1, line_len(snap, c.row - 1)};
  return {};
}

// Skips blanks, then a run of bytes that are all word bytes or all not: in "foo  bar" column 3
// goes to 8. With only blanks left it stops at the line's end and leaves the row change to the
// next call.
Point word_right(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  LineBytes line = read_line(snap, c.row);
  if (c.row >= snap.line_count() || c.column >= line.len) return move_right(snap, c);
  std::string_view bytes = line.content();
  uint32_t i = c.column;
  while (i < line.len && is_blank(bytes[i])) ++i;
  if (i == line.len) return {c.row, i};
  bool word = is_word_byte(bytes[i]);
  while (i < line.len && !is_blank(bytes[i]) && is_word_byte(bytes[i]) == word) ++i;
  return {c.row, i};
}

// Mirrors `word_right` by looking at the byte before the point, so column 8 of "foo  bar" goes to
// 5 and from there to 0.
Point word_left(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  if (c.column == 0) return move_left(snap, c);
  LineBytes line = read_line(snap, c.row);
  std::string_view bytes = line.content();
  uint32_t i = c.column;
  while (i > 0 && is_blank(bytes[i - 1])) --i;
  if (i == 0) return {c.row, 0};
  bool word = is_word_byte(bytes[i - 1]);
  while (i > 0 && !is_blank(bytes[i - 1]) && is_word_byte(bytes[i - 1]) == word) --i;
  return {c.row, i};
}

// Switches between the first non-blank and column 0: in "  ab", column 4 goes to 2, 2 goes to 0,
// and 0 goes back to 2. A row of blanks gives 0.
Point smart_line_start(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  if (c.row >= snap.line_count()) return c;
  LineBytes line = read_line(snap, c.row);
  std::string_view bytes = line.content();
  uint32_t first = 0;
  while (first < line.len && is_blank(bytes[first])) ++first;
  if (first == line.len || c.column == first) return {c.row, 0};
  return {c.row, first};
}

PointRange word_range_at(const ContentSnapshot& snap, Point p) {
  Point c = clamp_point(snap, p);
  LineBytes line = read_line(snap, c.row);
  if (c.row >= snap.line_count() || line.len == 0) return {c, c};
  std::string_view bytes = line.content();
  // A point at the line's end has no byte after it, so the last byte is used: column 3 of "foo"
  // still finds 0 to 3.
  uint32_t probe = std::min(c.column, line.len - 1);
  if (!is_word_byte(bytes[probe])) {
    uint32_t next = probe + 1;
    while (next < line.len && is_utf8_continuation(bytes[next])) ++next;
    return {{c.row, probe}, {c.row, next}};
  }
  uint32_t start = probe;
  while (start > 0 && is_word_byte(bytes[start - 1])) --start;
  uint32_t end = probe;
  while (end < line.len && is_word_byte(bytes[end])) ++end;
  return {{c.row, start}, {c.row, end}};
}

// Blanks behind the point don't count: with four blanks and column 2 the result is two blanks.
std::string line_indent(const ContentSnapshot& snap, Point p) {
  LineBytes line = read_line(snap, p.row);
  std::string_view bytes = line.content();
  uint32_t limit = std::min(p.column, line.len);
  uint32_t n = 0;
  while (n < limit && is_blank(bytes[n])) ++n;
  return std::string(bytes.substr(0, n));
}

// Without a break of its own, a row takes the one above, so row 1 of "a\r\nb" gives "\r\n"; with
// no row above it is "\n". For the end row the row above is the last line. The views refer to
// literals and outlive the line read here.
std::string_view line_break_at(const ContentSnapshot& snap, uint32_t row) {
  uint32_t lines = snap.line_count();
  if (row < lines)
    if (auto own = break_of(snap.line_bytes(row).view())) return *own;
  uint32_t above = std::min(row, lines);
  if (above == 0) return "\n";
  return break_of(snap.line_bytes(above - 1).view()).value_or("\n");
}

// An empty or reversed range gives an empty string. Invalid bytes are replaced, so the result can
// be longer than `end - start`.
std::string text_in_range(const ContentSnapshot& snap, PointRange range) {
  uint64_t start = point_offset(snap, range.start);
  uint64_t end = point_offset(snap, range.end);
  if (end <= start) return {};
  // One read of the range itself: a rope copies only the chunks inside it.
  return base::to_valid_utf8(snap.bytes_in_range(start, end).view());
}

}  // namespace quibra::view::text_cursor::position
