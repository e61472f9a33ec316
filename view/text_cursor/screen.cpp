/*
 * Moves a caret vertically by walking display rows and mapping the row it stops on back to a text
 * point. rows_moved clamps the head, finds its row with row_of, and aims at the goal or, without
 * one, at the head's own x. The aim is returned with the new head, so a caller that passes it back
 * in keeps its x across shorter rows. No state is kept between calls.
 */
#include "view/text_cursor/screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "view/pair_view.h"

namespace quibra::view::text_cursor::screen {

namespace {

constexpr int kCorrections = 4;

// The pointer leads into the slot passed in, so the caller must keep that slot alive while using
// it.
const slot::Segment* segment_of(const Slot& s, uint32_t line) {
  const auto* seg = std::get_if<slot::Segment>(&s);
  return seg && seg->line == line ? seg : nullptr;
}

}  // namespace

uint32_t goal_of_x(float x) {
  if (std::isnan(x) || x <= 0) return 0;
  const double scaled = std::round(double(x) * 64.0);  // halves away from zero
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  // The limit is checked before the cast, since converting a double too large for uint32_t is
  // undefined.
  return scaled >= kMax ? std::numeric_limits<uint32_t>::max() : uint32_t(scaled);
}

float x_of_goal(uint32_t goal) { return float(double(goal) / 64.0); }

std::string segment_text(const ContentSnapshot& snap, const slot::Segment& segment) {
  return pair_view::slot_text(snap, segment.line, segment.start, segment.end);
}

uint32_t row_of(const ContentSnapshot& snap, const ScreenRows& rows, Point p) {
  const uint32_t count = rows.count();
  if (count == 0) return 0;
  uint32_t row = std::min(rows.row_near(p.row, p.column), count - 1);
  for (int i = 0; i < kCorrections; ++i) {
    const Slot s = rows.slot(row);
    const slot::Segment* seg = segment_of(s, p.row);
    // A fold or another line's row gives no direction to step in, so the estimate stands.
    if (!seg) return row;
    if (row > 0 && p.column < seg->start) {
      --row;
    } else if (p.column >= seg->end && seg->end < position::line_len(snap, p.row) && row + 1 < count) {
      ++row;
    } else {
      return row;
    }
  }
  return row;
}

Moved rows_moved(const ContentSnapshot& snap, const ScreenRows& rows, Point head, std::optional<uint32_t> goal,
                 int64_t n) {
  const Point p = position::clamp_point(snap, head);
  const uint32_t r0 = row_of(snap, rows, p);
  const uint32_t count = rows.count();
  uint32_t own = 0;
  const Slot start = count > 0 ? rows.slot(r0) : Slot{slot::Filler{}};
  if (const slot::Segment* seg = segment_of(start, p.row)) {
    const std::string text = segment_text(snap, *seg);
    const size_t index = std::min<size_t>(p.column > seg->start ? p.column - seg->start : 0, text.size());
    own = goal_of_x(rows.x_for_index(text, index));
  }
  const uint32_t aim = goal.value_or(own);

  uint32_t current = r0;
  if (n != 0 && count > 0) {
    // |n| without overflow at the most negative value.
    const uint64_t want = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
    uint64_t counted = 0;
    // The row is signed here so that a step above row 0 gives -1 and ends the loop.
    for (int64_t next = int64_t(r0) + (n < 0 ? -1 : 1); counted < want && next >= 0 && next < int64_t(count);
         next += n < 0 ? -1 : 1) {
      if (std::holds_alternative<slot::Filler>(rows.slot(uint32_t(next)))) continue;
      current = uint32_t(next);
      ++counted;
    }
  }
  // Reached when no counted row lies that way; a move that finds some rows, but fewer than n,
  // stays on the last one found.
  if (n != 0 && current == r0) return {n < 0 ? Point{} : position::end_point(snap), aim};
  if (count == 0) return {p, aim};

  const Slot s = rows.slot(current);
  if (std::holds_alternative<slot::Filler>(s)) return {p, aim};
  if (std::holds_alternative<slot::Tail>(s)) return {position::end_point(snap), aim};
  if (const auto* fold = std::get_if<slot::Fold>(&s))
    return {position::clamp_point(snap, {fold->line, p.column}), aim};
  const auto& seg = std::get<slot::Segment>(s);
  const std::string text = segment_text(snap, seg);
  // An aim to the right of a short row is cut to the row's end: in a segment 0-6 of a longer line,
  // index 13 becomes 6, and the check below turns column 6 into 5.
  uint32_t column = seg.start + uint32_t(std::min(rows.index_for_x(text, x_of_goal(aim)), text.size()));
  // The wrap boundary belongs to the next row: stay on this one, on the
  // last position before it.
  if (column >= seg.end && seg.end > seg.start && seg.end < position::line_len(snap, seg.line))
    column = std::max(position::clamp_point(snap, {seg.line, seg.end - 1}).column, seg.start);
  return {position::clamp_point(snap, {seg.line, column}), aim};
}

}  // namespace quibra::view::text_cursor::screen
