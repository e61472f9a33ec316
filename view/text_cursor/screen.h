#pragma once
// A caret moving up or down moves through screen rows, not text lines: a
// wrapped line shows as several rows, a folded range as one, and filler rows
// keep the two sides of a pair aligned. Any view that offers its rows as
// `ScreenRows` gets the same caret motion; a move reads only the rows it
// walks over and measures one segment per step.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "view/text_cursor/position.h"

namespace quibra::view::text_cursor::screen {

// What the caret needs of one display row of a side.
namespace slot {
// Bytes [start, end) of a line, break excluded: both kinds of the view's
// line rows (a line and a wrapped line's later segment) map here.
struct Segment {
  uint32_t line = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};
// An alignment row: passed over without counting.
struct Filler {
  friend bool operator==(const Filler&, const Filler&) = default;
};
// The row after the last line: a move ending there goes to the text's end.
struct Tail {
  friend bool operator==(const Tail&, const Tail&) = default;
};
// A folded range, by its first line.
struct Fold {
  uint32_t line = 0;
  friend bool operator==(const Fold&, const Fold&) = default;
};
}  // namespace slot
using Slot = std::variant<slot::Segment, slot::Filler, slot::Tail, slot::Fold>;

class ScreenRows {
 public:
  virtual ~ScreenRows() = default;
  virtual uint32_t count() const = 0;
  virtual Slot slot(uint32_t row) const = 0;
  // The row the view's layers give for the point; only an estimate here.
  virtual uint32_t row_near(uint32_t line, uint32_t column) const = 0;
  // Pixels from the segment's start to the byte index, as drawn.
  virtual float x_for_index(std::string_view text, size_t index) const = 0;
  // The byte index drawn closest to the x offset.
  virtual size_t index_for_x(std::string_view text, float x) const = 0;
};

// Goal x is in 1/64 pixel: round(max(x, 0) × 64), halves away from zero,
// saturating; NaN gives 0.
uint32_t goal_of_x(float x);
float x_of_goal(uint32_t goal);

// The text a segment shows: its bytes cut to the line without its break,
// invalid UTF-8 replaced; an end before the start gives nothing.
std::string segment_text(const ContentSnapshot& snap, const slot::Segment& segment);

// The display row showing the point. The estimate is corrected at most four
// times; a point on a wrap boundary belongs to the later row, a point at
// the line's end to its last segment.
uint32_t row_of(const ContentSnapshot& snap, const ScreenRows& rows, Point p);

struct Moved {
  Point head;
  uint32_t goal = 0;
  bool operator==(const Moved&) const = default;
};
// The head moved by n counted rows (fillers are not counted), aiming at the
// goal, else at the head's own x; the goal comes back unchanged. Past the
// first or last counted row the head goes to 0:0 or the end.
Moved rows_moved(const ContentSnapshot& snap, const ScreenRows& rows, Point head, std::optional<uint32_t> goal,
                 int64_t n);

}  // namespace quibra::view::text_cursor::screen
