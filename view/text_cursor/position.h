#pragma once
// Where a caret may stand in one side's text and how it moves. Points are
// (row, byte column); a text ending in LF has one further empty row, the end
// row, where only column 0 is valid. Word bytes are ASCII letters, digits,
// "_" and every byte from 0x80 up; blanks are space and tab.
//
// Every function reads only the line or two it needs, so a motion on a
// 100 MB rope costs a tree seek, never a copy of the text. Snapshots of
// loaded bytes may hold anything: steps go by the continuation-byte rule and
// owned texts come back as valid UTF-8.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/text/snapshot.h"

namespace quibra::view::text_cursor {

using core::content::ContentSnapshot;
using core::rope::Point;

// Two points, start not after end where a function promises it.
struct PointRange {
  Point start;
  Point end;
  bool empty() const { return start == end; }
  bool operator==(const PointRange&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PointRange& r);

}  // namespace quibra::view::text_cursor

namespace quibra::view::text_cursor::position {

constexpr bool is_word_byte(char byte) {
  auto b = static_cast<unsigned char>(byte);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}
constexpr bool is_blank(char byte) { return byte == ' ' || byte == '\t'; }

// The row after a final LF (equal to the line count), or none.
std::optional<uint32_t> end_row(const ContentSnapshot& snap);
bool at_end_row(const ContentSnapshot& snap, uint32_t row);
// Bytes of the line without its break; 0 past the lines.
uint32_t line_len(const ContentSnapshot& snap, uint32_t row);
// One line as read, with its break; `content` is the part before the break.
struct LineBytes {
  core::CowBytes bytes;
  uint32_t len = 0;
  std::string_view content() const { return bytes.view().substr(0, len); }
};
// Empty past the lines.
LineBytes read_line(const ContentSnapshot& snap, uint32_t row);

// Reads the lines in order from one row on. A rope is walked chunk by chunk
// with one tree cursor instead of a seek per line, which is what makes a
// search through 200,000 rows of a 100 MB rope cheap.
class LineWalker {
 public:
  LineWalker(const ContentSnapshot& snap, uint32_t first_row);
  // The next line with its break, valid until the following call; none
  // after the last line.
  std::optional<std::string_view> next();
  // The row that the next call reads.
  uint32_t row() const { return row_; }

 private:
  const ContentSnapshot& snap_;
  uint32_t row_;
  uint32_t lines_;
  std::optional<core::rope::ChunkTree::Cursor> cursor_;
  size_t in_chunk_ = 0;
  std::string joined_;  // a line that crosses chunks
};
Point end_point(const ContentSnapshot& snap);
Point clamp_point(const ContentSnapshot& snap, Point p);
// The column is cut to the line, not moved onto a character start.
uint64_t point_offset(const ContentSnapshot& snap, Point p);
Point move_left(const ContentSnapshot& snap, Point p);
Point move_right(const ContentSnapshot& snap, Point p);
Point word_left(const ContentSnapshot& snap, Point p);
Point word_right(const ContentSnapshot& snap, Point p);
// Toggles between the first non-blank column and column 0.
Point smart_line_start(const ContentSnapshot& snap, Point p);
// The run of word bytes at the point, else the one character there.
PointRange word_range_at(const ContentSnapshot& snap, Point p);
// The row's leading blanks, not past the point's column.
std::string line_indent(const ContentSnapshot& snap, Point p);
// "\r\n" or "\n": the row's own break, else the one of the line above it.
std::string_view line_break_at(const ContentSnapshot& snap, uint32_t row);
std::string text_in_range(const ContentSnapshot& snap, PointRange range);

}  // namespace quibra::view::text_cursor::position
