/*
 * Checks the solo view with a monospace measure, from the empty file and the optional end row to
 * wrapping, rewrapping and hidden lines. One helper turns literal text into a loaded snapshot and
 * another builds a view whose inputs match that snapshot and measure; the tests then resolve rows
 * and map points in both directions. The last test compares random files with rows listed without
 * the view's layers, relying on the measure's breaks and the snapshot's line splitting.
 */
#include "view/solo_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace quibra::view::solo_view;
using quibra::core::content::ContentBytes;
using quibra::core::content::FileContentReadonly;
using quibra::view::measure::MonospaceMeasure;

ContentSnapshot snapshot(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

// One unit per character, so widths read as character counts: "three" measures 5.
const MonospaceMeasure kMono{1.0f, 4};

SoloView build(const ContentSnapshot& c, WrapWidth width, std::vector<LineSpan> hidden = {}) {
  return SoloView::build(c, {width, c.revision.value, kMono.key()}, kMono, std::move(hidden));
}

TEST(SoloView, EmptyFileHasOneEndRowWithOrWithoutTail) {
  const ContentSnapshot c = snapshot("");
  SoloView v = build(c, WrapWidth::no_wrap());
  ASSERT_EQ(v.row_count(), 1u);
  EXPECT_TRUE(v.resolve_slot(0, c).is_end());
  EXPECT_EQ(v.row_line(0), std::nullopt);
  EXPECT_EQ(v.buffer_to_display(0, 0, Bias::Left), (Point{0, 0}));
  EXPECT_EQ(v.generation, 0u);

  EXPECT_TRUE(v.set_tail(c, true));
  EXPECT_TRUE(v.tail);
  EXPECT_EQ(v.generation, 1u);
  // The empty file and the tail share one filler row, so the count stays at 1 although the
  // generation moved.
  EXPECT_EQ(v.row_count(), 1u);
  EXPECT_TRUE(v.resolve_slot(0, c).is_end());
  // Setting the same value again reports no change and must leave the generation alone.
  EXPECT_FALSE(v.set_tail(c, true));
  EXPECT_EQ(v.generation, 1u);
}

TEST(SoloView, TailAddsAnEndRowAfterTheLastLine) {
  const ContentSnapshot c = snapshot("one\ntwo\r\nthree");
  SoloView v = build(c, WrapWidth::no_wrap());
  EXPECT_EQ(v.row_count(), 3u);
  EXPECT_EQ(v.content_width, 5.0f);
  ASSERT_TRUE(v.set_tail(c, true));
  ASSERT_EQ(v.row_count(), 4u);
  const std::vector<SoloRow> rows = v.rows(c, 0, 100);  // the end is cut to the row count
  ASSERT_EQ(rows.size(), 4u);
  // The slots end before the terminator, "\r\n" included.
  const uint32_t ends[] = {3, 3, 5};
  for (uint32_t r = 0; r < 3; ++r) {
    const auto* line = rows[r].slot.line();
    ASSERT_NE(line, nullptr) << r;
    EXPECT_EQ(line->line, r);
    EXPECT_EQ(line->start, 0u);
    EXPECT_EQ(line->end, ends[r]);
    EXPECT_FALSE(line->continued);
    EXPECT_FALSE(line->counterpart);
    EXPECT_EQ(rows[r].row, r);
  }
  EXPECT_TRUE(rows[3].slot.is_end());
  EXPECT_EQ(v.buffer_to_display(3, 0, Bias::Left), (Point{3, 0}));
  EXPECT_EQ(v.buffer_to_display(2, 4, Bias::Left), (Point{2, 4}));
  EXPECT_EQ(v.row_line(3), std::nullopt);
  EXPECT_TRUE(v.resolve_slot(4, c).is_end());  // past the end
  // The end, 2, is within the four rows; the start is then cut from 7 to 2, leaving nothing.
  EXPECT_TRUE(v.rows(c, 7, 2).empty());
  // Without the tail a line past the end lands past the last row.
  ASSERT_TRUE(v.set_tail(c, false));
  // The same point as with the tail, but row 3 was the end row then and is now one past the last
  // row.
  EXPECT_EQ(v.buffer_to_display(3, 0, Bias::Left), (Point{3, 0}));
  EXPECT_EQ(v.row_count(), 3u);
}

TEST(SoloView, AWrappedLineMapsEveryRowBackToItself) {
  // Line 1 is 25 characters: at width 10 it takes three rows.
  const ContentSnapshot c = snapshot("short\nabcdefghijklmnopqrstuvwxy\nend\n");
  SoloView v = build(c, WrapWidth::wrap(10));
  EXPECT_EQ(v.content_width, 0.0f);  // wrapping views have no content width
  // One row for "short", three for the long line and one for "end"; the final newline adds none.
  ASSERT_EQ(v.row_count(), 5u);
  const uint32_t starts[] = {0, 10, 20};
  for (uint32_t k = 0; k < 3; ++k) {
    const RowSlot slot = v.resolve_slot(1 + k, c);
    ASSERT_NE(slot.line(), nullptr);
    EXPECT_EQ(slot.line()->line, 1u);
    EXPECT_EQ(slot.line()->start, starts[k]);
    EXPECT_EQ(slot.line()->continued, k > 0);
    EXPECT_EQ(v.display_to_buffer(1 + k, 0, Bias::Left).row, 1u) << k;
    EXPECT_EQ(v.display_to_buffer(1 + k, 3, Bias::Left), (Point{1, starts[k] + 3})) << k;
    EXPECT_EQ(v.row_line(1 + k), 1u);
  }
  EXPECT_EQ(v.resolve_slot(3, c).line()->end, 25u);
  EXPECT_EQ(v.buffer_to_display(1, 23, Bias::Left), (Point{3, 3}));
  EXPECT_EQ(v.display_to_buffer(4, 1, Bias::Left), (Point{2, 1}));

  // Unwrapping keeps the fold layer and counts another generation.
  const auto fold = v.fold;
  // The handle copied above lets the next check tell a kept fold layer from an equal one built
  // afresh.
  v.rewrap(c, WrapWidth::no_wrap(), kMono);
  EXPECT_TRUE(v.fold.shares_with(fold));
  EXPECT_EQ(v.generation, 1u);
  EXPECT_EQ(v.row_count(), 3u);
  EXPECT_EQ(v.content_width, 25.0f);
  EXPECT_EQ(v.width, WrapWidth::no_wrap());
}

TEST(SoloView, HiddenLinesTakeNoRows) {
  const ContentSnapshot c = snapshot("0\n1\n2\n3\n4\n5\n");
  SoloView v = build(c, WrapWidth::no_wrap(), {{1, 3}, {5, 6}});
  ASSERT_EQ(v.row_count(), 3u);
  EXPECT_EQ(v.row_line(0), 0u);
  EXPECT_EQ(v.row_line(1), 3u);  // the first line after the hidden run
  EXPECT_EQ(v.row_line(2), 4u);
  EXPECT_EQ(v.buffer_to_display(3, 0, Bias::Left), (Point{1, 0}));
  // The hidden ranges survive into a rebuild that is handed them.
  const SoloView again = SoloView::build(snapshot("0\n1\n2\n3\n4\n5\n6\n"), {}, kMono, v.hidden);
  // Seven lines less the three hidden ones leave 0, 3, 4 and 6.
  EXPECT_EQ(again.row_count(), 4u);
}

// Every row of random files against rows listed line by line from the
// measure's own breaks.
TEST(SoloView, RowsMatchALineByLineListing) {
  // The fixed seed gives the same sequence on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    std::string text;
    const int lines = int(rng() % 30);
    for (int l = 0; l < lines; ++l) {
      // About a third of the lines draw up to 39 characters and the rest up to 7, so with wrap
      // widths from 3 to 14 some lines split and others fit.
      text += std::string(rng() % 3 == 0 ? rng() % 40 : rng() % 8, char('a' + l % 26));
      // Inner lines need a terminator to stay separate; the last one gets it about half the time,
      // covering files with and without a final newline.
      if (l + 1 < lines || rng() % 2) text += rng() % 4 ? "\n" : "\r\n";
    }
    const ContentSnapshot c = snapshot(text);
    std::vector<LineSpan> hidden;
    for (uint32_t l = 0; l < c.line_count(); ++l)
      if (rng() % 5 == 0) hidden.push_back({l, std::min(c.line_count(), l + 1 + uint32_t(rng() % 3))}), l = hidden.back().end;
    const bool wrap = rng() % 2;
    const WrapWidth width = wrap ? WrapWidth::wrap(float(3 + rng() % 12)) : WrapWidth::no_wrap();
    SoloView v = build(c, width, hidden);
    const bool tail = rng() % 2;
    v.set_tail(c, tail);

    struct Want {
      uint32_t line, start, end;
      bool continued;
    };
    std::vector<Want> want;
    for (uint32_t l = 0; l < c.line_count(); ++l) {
      bool is_hidden = false;
      for (const LineSpan& h : hidden) is_hidden |= h.contains(l);
      if (is_hidden) continue;
      const std::string t = c.line_text(l);
      std::vector<uint32_t> breaks = wrap ? kMono.wrap_boundaries(t, width.width) : std::vector<uint32_t>{};
      uint32_t start = 0;
      // One more row than there are breaks: 25 characters broken at 10 and 20 give 0 to 10, 10 to
      // 20 and 20 to 25. An empty line has no breaks and still gives one row.
      for (size_t k = 0; k <= breaks.size(); ++k) {
        const uint32_t end = k < breaks.size() ? breaks[k] : uint32_t(t.size());
        want.push_back({l, start, end, k > 0});
        start = end;
      }
    }
    // Tests the line count, not the listed rows: a file whose lines are all hidden gets no end row
    // unless the tail is on.
    const bool end_row = tail || c.line_count() == 0;
    ASSERT_EQ(v.row_count(), want.size() + (end_row ? 1 : 0)) << round;
    for (uint32_t r = 0; r < want.size(); ++r) {
      const RowSlot slot = v.resolve_slot(r, c);
      // Stops the test here if the slot is not a line, since the checks below dereference the
      // pointer.
      ASSERT_NE(slot.line(), nullptr) << round << " row " << r;
      EXPECT_EQ(slot.line()->line, want[r].line);
      EXPECT_EQ(slot.line()->start, want[r].start);
      EXPECT_EQ(slot.line()->end, want[r].end);
      EXPECT_EQ(slot.line()->continued, want[r].continued);
      EXPECT_EQ(v.row_line(r), want[r].line);
      EXPECT_EQ(v.display_to_buffer(r, 0, Bias::Left), (Point{want[r].line, want[r].start})) << round << " " << r;
      // Column 0 belongs to a line's first segment, so continued rows have no such mapping to
      // check.
      if (!want[r].continued) {
        EXPECT_EQ(v.buffer_to_display(want[r].line, 0, Bias::Left), (Point{r, 0})) << round << " " << r;
      }
    }
    // The end row follows the listed rows, so its index equals their count.
    if (end_row) {
      EXPECT_TRUE(v.resolve_slot(uint32_t(want.size()), c).is_end());
    }
  }
}

}  // namespace
