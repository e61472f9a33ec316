#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/diff.h"
#include "core/compare/provisional.h"
#include "view/pair_view.h"

namespace quibra::view::pair_view {
namespace {

using core::content::ContentBytes;
using core::content::FileContentReadonly;
using core::rich::EditOp;
using core::rich::OpTag;
using core::rich::RollupRows;
using measure::MonospaceMeasure;
using LK = LineKind;

ContentSnapshot snapshot(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// A text pair with its alignment, one region per operation unless given.
struct Pair {
  ContentSnapshot left, right;
  FileContentAlignRich align;
  MonospaceMeasure measure{1.0f, 4};
  PairViewInputs inputs;

  PairContents contents() const { return {left, right}; }
  PairView build(const FoldIntent* previous = nullptr) const {
    return PairView::build_with_scopes(align, contents(), inputs, measure, previous, ScopeTables{});
  }
};

Pair pair_of(const std::string& left, const std::string& right, std::vector<EditOp> ops) {
  Pair p{snapshot(left), snapshot(right), {}};
  for (const EditOp& op : ops) p.align.region_rows.push_back(RollupRows::of(std::span(&op, 1)));
  p.align.ops = std::move(ops);
  return p;
}

Pair diffed(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  const std::string l = join(left), r = join(right);
  return pair_of(l, r, base::diff::diff_lines(l, r).ops);
}

RowSlot line(uint32_t l, uint32_t start, uint32_t end, LK kind, std::optional<uint32_t> counterpart = {},
             bool continued = false) {
  return {RowSlot::Line{counterpart, l, start, end, continued, kind}};
}
const RowSlot kFiller{RowSlot::Filler{}};
const RowSlot kEnd{RowSlot::End{}};
RowSlot fold(uint32_t l, uint32_t n) { return {RowSlot::Fold{l, n}}; }

std::vector<std::pair<RowSlot, RowSlot>> slots(const PairView& v, const Pair& p) {
  std::vector<std::pair<RowSlot, RowSlot>> out;
  for (const PairRow& r : v.rows(p.contents(), 0, UINT32_MAX)) out.emplace_back(r.left, r.right);
  return out;
}

TEST(PairView, RowsOfSmallPairs) {
  {  // two empty files: one row, the end on both sides
    const Pair p = pair_of("", "", {});
    const PairView v = p.build();
    EXPECT_TRUE(v.both_empty);
    ASSERT_EQ(v.row_count(), 1u);
    EXPECT_EQ(slots(v, p), (std::vector<std::pair<RowSlot, RowSlot>>{{kEnd, kEnd}}));
    EXPECT_FALSE(v.row_is_difference(0));
    EXPECT_EQ(v.first_difference_row(), std::nullopt);
    EXPECT_EQ(v.buffer_to_display(size_t{1}, 5, 3, Bias::Left), (Point{0, 0}));
    EXPECT_EQ(v.row_positions(0), (RowPositions{0, 0}));
  }
  {  // lines against an empty file: the end on row 0 of the empty side
    const Pair p = pair_of("a\nbb\nc\n", "", {EditOp::del(0, 3, 0)});
    const PairView v = p.build();
    EXPECT_FALSE(v.both_empty);
    EXPECT_EQ(slots(v, p), (std::vector<std::pair<RowSlot, RowSlot>>{
                               {line(0, 0, 1, LK::Deleted), kEnd},
                               {line(1, 0, 2, LK::Deleted), kFiller},
                               {line(2, 0, 1, LK::Deleted), kFiller},
                           }));
    for (uint32_t r = 0; r < 3; ++r) EXPECT_TRUE(v.row_is_difference(r)) << r;
    EXPECT_EQ(v.hunk_rows(1), (std::pair<uint32_t, uint32_t>{0, 3}));
    EXPECT_EQ(v.hunk_rows(99), (std::pair<uint32_t, uint32_t>{0, 3}));
    EXPECT_EQ(v.hunk_line_spans(2), (std::array<LineSpan, 2>{LineSpan{0, 3}, LineSpan{0, 0}}));
    EXPECT_EQ(v.first_difference_row(), 0u);
    EXPECT_EQ(v.next_difference_row(0, true), std::nullopt);
    EXPECT_EQ(v.row_positions(1), (RowPositions{1, 0}));
    EXPECT_EQ(v.profile.changed, 3);
    EXPECT_EQ(v.profile.left_only, 3);
  }
  {  // a 2-by-3 replace: counterparts pair up, the third new line stands alone
    const Pair p = pair_of("x\nl1\nl2\ny\n", "x\nr1\nr2\nr3\ny\n",
                           {EditOp::equal(0, 0, 1), EditOp::replace(1, 2, 1, 3), EditOp::equal(3, 4, 1)});
    const PairView v = p.build();
    EXPECT_EQ(slots(v, p), (std::vector<std::pair<RowSlot, RowSlot>>{
                               {line(0, 0, 1, LK::Equal), line(0, 0, 1, LK::Equal)},
                               {line(1, 0, 2, LK::Replaced, 1), line(1, 0, 2, LK::Replaced, 1)},
                               {line(2, 0, 2, LK::Replaced, 2), line(2, 0, 2, LK::Replaced, 2)},
                               {kFiller, line(3, 0, 2, LK::Replaced)},
                               {line(3, 0, 1, LK::Equal), line(4, 0, 1, LK::Equal)},
                           }));
    // Regions: one per operation, sized in display rows.
    ASSERT_EQ(v.region_changes.size(), 3u);
    EXPECT_EQ(v.region_changes[0], (RollHeights{1, 0, 0, 0, 1}));
    EXPECT_EQ(v.region_changes[1], (RollHeights{3, 3, 0, 0, 1}));
    EXPECT_EQ(v.region_changes[2], (RollHeights{1, 0, 0, 0, 1}));
    EXPECT_EQ(v.line_slot(1, 3, p.right).counterpart, std::nullopt);
    EXPECT_EQ(v.line_slot(0, 2, p.left), (RowSlot::Line{2, 2, 0, 2, false, LK::Replaced}));
  }
}

TEST(PairView, WrappedLineAgainstOneRow) {
  Pair p = pair_of("aaaaaaaaaa\nz\n", "b\nz\n", {EditOp::replace(0, 1, 0, 1), EditOp::equal(1, 1, 1)});
  p.inputs.widths = {WrapWidth::wrap(4), WrapWidth::no_wrap()};
  const PairView v = p.build();
  EXPECT_EQ(slots(v, p), (std::vector<std::pair<RowSlot, RowSlot>>{
                             {line(0, 0, 4, LK::Replaced, 0), line(0, 0, 1, LK::Replaced, 0)},
                             {line(0, 4, 8, LK::Replaced, 0, true), kFiller},
                             {line(0, 8, 10, LK::Replaced, 0, true), kFiller},
                             {line(1, 0, 1, LK::Equal), line(1, 0, 1, LK::Equal)},
                         }));
  EXPECT_EQ(v.content_widths[0], 0);  // a wrapping side has no width
  EXPECT_EQ(v.content_widths[1], 1);
  // A column on a break: the row before it, or after it with the later bias.
  EXPECT_EQ(v.buffer_to_display(size_t{0}, 0, 4, Bias::Left), (Point{0, 4}));
  EXPECT_EQ(v.buffer_to_display(size_t{0}, 0, 4, Bias::Right), (Point{1, 0}));
  EXPECT_EQ(v.buffer_to_display(uint8_t{0}, 0, 9, true), (display_rows::DisplayPoint{2, 1}));
  // The right fillers take the next line's position.
  EXPECT_EQ(v.row_positions(1), (RowPositions{0, 1}));
  EXPECT_EQ(v.row_positions(3), (RowPositions{1, 1}));
}

TEST(PairView, FoldedRangeIsOneRowEachSide) {
  std::vector<std::string> left{"head"}, right{"HEAD"};
  for (int i = 0; i < 100; ++i) left.push_back("same " + std::to_string(i)), right.push_back(left.back());
  left.push_back("tail"), right.push_back("TAIL");
  Pair p = diffed(left, right);
  p.inputs.fold_mode = ElisionMode::Collapse;
  PairView v = p.build();
  ASSERT_EQ(v.fold_intent.ranges.size(), 1u);
  EXPECT_EQ(slots(v, p), (std::vector<std::pair<RowSlot, RowSlot>>{
                             {line(0, 0, 4, LK::Replaced, 0), line(0, 0, 4, LK::Replaced, 0)},
                             {fold(1, 100), fold(1, 100)},
                             {line(101, 0, 4, LK::Replaced, 101), line(101, 0, 4, LK::Replaced, 101)},
                         }));
  EXPECT_TRUE(v.fold_at(1));
  EXPECT_FALSE(v.fold_at(0));
  EXPECT_FALSE(v.row_is_difference(1));
  ASSERT_TRUE(v.fold_piece_at(1).has_value());
  EXPECT_EQ(v.fold_piece_at(1)->lines[0], (LineSpan{1, 101}));
  EXPECT_EQ(v.fold_piece_at(0), std::nullopt);
  EXPECT_EQ(v.fold_index_hiding(1, 50), 0u);
  EXPECT_EQ(v.fold_index_hiding(1, 101), std::nullopt);
  EXPECT_EQ(v.buffer_to_display(size_t{0}, 60, 3, Bias::Left), (Point{1, 0}));
  EXPECT_EQ(v.row_line(0, 1), 1u);
  // The second change is a separate stop.
  EXPECT_EQ(v.next_difference_row(0, true), 2u);
  EXPECT_EQ(v.next_difference_row(2, false), 0u);

  // Unfolded through the splice: the same as a rebuild, and the old handles
  // still show the folded layers.
  const SideView kept = v.sides[0];
  const uint64_t folds_before = v.fold_transforms_built;
  ASSERT_TRUE(v.set_folded(0, false, p.align, p.contents(), p.measure, {}));
  EXPECT_GT(v.fold_transforms_built, folds_before);
  EXPECT_EQ(v.generation, 1u);
  EXPECT_EQ(v.row_count(), 102u);
  EXPECT_EQ(kept.block->output_rows(), 3u);
  EXPECT_EQ(v.rows(p.contents(), 50, 51)[0].left, line(50, 0, 7, LK::Equal));
  PairView rebuilt = v;
  rebuilt.rebuild_for_intent(p.align, p.contents(), p.measure, {});
  EXPECT_EQ(slots(v, p), slots(rebuilt, p));
  EXPECT_FALSE(v.set_folded(0, false, p.align, p.contents(), p.measure, {}));  // already open
  ASSERT_TRUE(v.set_folded(0, true, p.align, p.contents(), p.measure, {}));
  EXPECT_EQ(v.row_count(), 3u);
  EXPECT_EQ(v.rows(p.contents(), 1, 2)[0].right, fold(1, 100));
}

TEST(PairView, EndOfFileRows) {
  Pair p = pair_of("a\nb\n", "a\nb\nc\n", {EditOp::equal(0, 0, 2), EditOp::insert(2, 2, 1)});
  PairView v = p.build();
  ASSERT_EQ(v.row_count(), 3u);
  EXPECT_TRUE(v.row_is_difference(2));
  EXPECT_TRUE(v.set_tail(p.align, {false, true}));
  EXPECT_FALSE(v.set_tail(p.align, {false, true}));
  EXPECT_EQ(v.generation, 1u);
  ASSERT_EQ(v.row_count(), 4u);
  EXPECT_EQ(v.resolve_slot(0, 3, p.left), kFiller);
  EXPECT_EQ(v.resolve_slot(1, 3, p.right), kEnd);
  EXPECT_EQ(v.resolve_slot(0, 2, p.left), kFiller);
  EXPECT_FALSE(v.row_is_difference(3));  // the tail row, facing a filler
  EXPECT_TRUE(v.row_is_difference(2));
  EXPECT_EQ(v.buffer_to_display(size_t{1}, 3, 0, Bias::Left), (Point{3, 0}));  // past the end: the tail
  EXPECT_EQ(v.buffer_to_display(size_t{0}, 2, 0, Bias::Left), (Point{4, 0}));  // no tail: the row count
  EXPECT_EQ(v.hunk_rows(3), (std::pair<uint32_t, uint32_t>{3, 4}));
  // The tail and the rebuild: flags come back, counters stay.
  const uint64_t blocks = v.block_transforms_built;
  v.rebuild_for_intent(p.align, p.contents(), p.measure, {});
  EXPECT_EQ(v.tail, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(v.row_count(), 4u);
  EXPECT_GT(v.block_transforms_built, blocks);  // only the tail's rebuild of the blocks
  EXPECT_EQ(v.generation, 1u);
}

TEST(PairView, SlotText) {
  const ContentSnapshot c = snapshot("hello world\r\nbad \xff\xfe bytes\nlast");
  struct Case {
    uint32_t line, start, end;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, 5, "hello"},
      {0, 6, 100, "world"},        // clamped before "\r\n"
      {0, 8, 3, ""},               // an end before its start
      {0, 20, 30, ""},             // past the end
      {1, 0, 100, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {2, 0, 4, "last"},
      {3, 0, 4, ""},               // no such line
  };
  for (const Case& c2 : cases) EXPECT_EQ(slot_text(c, c2.line, c2.start, c2.end), c2.want) << c2.line;
}

TEST(PairView, ContentWidthKeepsTheLongestLines) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(size_t(i % 50), 'x') + "\n";
  // The widest when measured, but too short in bytes to be among the 64
  // longest lines, so never measured.
  text += "\t\t\t\t\t\t\t\tx\n";
  const MonospaceMeasure m{2.0f, 8};
  EXPECT_EQ(content_width(WrapWidth::no_wrap(), snapshot(text), m), 98);
  EXPECT_EQ(content_width(WrapWidth::wrap(10), snapshot(text), m), 0);
  EXPECT_EQ(content_width(WrapWidth::no_wrap(), snapshot(""), m), 0);
}

// Monospace breaks, but never sure a line fits: every shown line is read.
class MeasuringAll final : public measure::TextMeasure {
 public:
  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override {
    return inner.wrap_boundaries(text, width);
  }
  float line_width(std::string_view text) const override { return inner.line_width(text); }
  uint64_t key() const override { return inner.key(); }
  MonospaceMeasure inner{1.0f, 4};
};

// A pair whose lines are skipped because they surely fit shows the rows of
// one whose every line is measured, built, rewrapped and with a fold opened.
TEST(PairViewRows, SkippingLinesThatFitShowsTheMeasuredRows) {
  const std::string long_line = "the quick brown fox jumps over the lazy dog";
  struct Case {
    std::string name;
    std::vector<std::string> left, right;
    std::array<float, 2> widths;
    bool collapse;
  };
  const std::vector<Case> cases = {
      {"short lines both sides", {"a", "b", "c"}, {"a", "x", "c"}, {10, 10}, false},
      {"a long line on the left only", {"a", long_line, "c"}, {"a", "b", "c"}, {12, 12}, false},
      {"widths differ by side", {long_line, "k"}, {long_line, "k", "z"}, {50, 9}, false},
      {"tabs", {"\tx", "\t\t\tlong", "y"}, {"\tx", "y"}, {8, 8}, false},
      {"collapsed equal runs around a change",
       {"1", "2", long_line, "4", "5", "6", "7", "8", "9", "ten"},
       {"1", "2", long_line, "4", "5", "6", "7", "8", "9", "TEN"}, {10, 10}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pair p = diffed(k.left, k.right);
    p.inputs.widths = {WrapWidth::wrap(k.widths[0]), WrapWidth::wrap(k.widths[1])};
    if (k.collapse) {
      p.inputs.fold_mode = ElisionMode::Collapse;
      p.inputs.fold_count = 1;
    }
    const MeasuringAll all;
    PairView got = p.build();
    PairView want = PairView::build_with_scopes(p.align, p.contents(), p.inputs, all, nullptr, ScopeTables{});
    const auto same_rows = [&] {
      ASSERT_EQ(got.row_count(), want.row_count());
      EXPECT_EQ(got.rows(p.contents(), 0, got.row_count()), want.rows(p.contents(), 0, want.row_count()));
    };
    same_rows();
    const std::array<WrapWidth, 2> narrower{WrapWidth::wrap(k.widths[0] - 3), WrapWidth::wrap(k.widths[1] - 3)};
    got.rewrap(p.align, p.contents(), narrower, p.measure);
    want.rewrap(p.align, p.contents(), narrower, all);
    same_rows();
    if (!got.fold_intent.ranges.empty()) {
      ASSERT_TRUE(got.set_folded(0, !got.fold_intent.ranges[0].active, p.align, p.contents(), p.measure, {}));
      ASSERT_TRUE(want.set_folded(0, !want.fold_intent.ranges[0].active, p.align, p.contents(), all, {}));
      same_rows();
    }
  }
}

TEST(PairViewQueries, StepRowAroundAWrappedLine) {
  Pair p = pair_of("x\nabcdefghijklm\ny\n", "x\nabcdefghijklm\ny\n", {EditOp::equal(0, 0, 3)});
  p.inputs.widths = {WrapWidth::wrap(5), WrapWidth::wrap(5)};
  const PairView v = p.build();
  ASSERT_EQ(v.row_count(), 5u);  // x, 3 segments, y
  const RowPositions wrapped{1, 1}, next{2, 2};
  EXPECT_EQ(v.row_at(wrapped), 1u);
  EXPECT_EQ(v.row_span(wrapped), (std::pair<uint32_t, uint32_t>{1, 4}));
  EXPECT_EQ(v.step_row(wrapped, 1), next);
  EXPECT_EQ(v.step_row(wrapped, -1), (RowPositions{0, 0}));
  EXPECT_EQ(v.step_row(next, -1), wrapped);  // the wrapped line's last row
  EXPECT_EQ(v.step_row(next, 1), next);      // no later row
  EXPECT_EQ(v.step_row(wrapped, 0), wrapped);
  EXPECT_EQ(v.step_row(wrapped, 2), wrapped);  // row 3, a segment of the same line
  EXPECT_EQ(v.step_row(wrapped, 50), next);
  EXPECT_EQ(v.step_row(wrapped, -50), (RowPositions{0, 0}));
  EXPECT_EQ(v.row_at({9, 9}), 4u);  // past the end: the last row
  EXPECT_EQ(v.row_span({9, 9}), (std::pair<uint32_t, uint32_t>{4, 5}));
  EXPECT_EQ(v.row_positions(9), (RowPositions{3, 3}));
  // Packed as left | right << 32.
  EXPECT_EQ((RowPositions{7, 3}).packed(), 7u | (uint64_t{3} << 32));
  EXPECT_EQ(RowPositions::unpack((RowPositions{7, 3}).packed()), (RowPositions{7, 3}));
  const Pair empty = pair_of("", "", {});
  const PairView e = empty.build();
  EXPECT_EQ(e.step_row({4, 4}, 1), (RowPositions{0, 0}));  // the one end row
}

TEST(PairViewQueries, NextDifferenceSkipsTheRestOfAChange) {
  // Rows: 0-1 equal, 2-3 replace, 4-5 insert (joined to the replace),
  // 6-8 equal, 9-10 delete, 11-12 equal.
  const Pair p = pair_of("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "0\n1\nA\nB\nC\nD\n4\n5\n6\n9\n10\n",
                         {EditOp::equal(0, 0, 2), EditOp::replace(2, 2, 2, 2), EditOp::insert(4, 4, 2),
                          EditOp::equal(4, 6, 3), EditOp::del(7, 2, 9), EditOp::equal(9, 9, 2)});
  const PairView v = p.build();
  ASSERT_EQ(v.row_count(), 13u);
  struct Case {
    uint32_t from;
    bool forward;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {0, true, 2u},  {2, true, 9u},  {3, true, 9u},         {5, true, 9u},  {9, true, std::nullopt},
      {12, false, 9u}, {9, false, 2u}, {4, false, 2u}, {2, false, std::nullopt}, {99, false, 9u},
  };
  for (const Case& c : cases) EXPECT_EQ(v.next_difference_row(c.from, c.forward), c.want) << c.from << c.forward;
  EXPECT_EQ(v.first_difference_row(), 2u);
  EXPECT_EQ(v.hunk_rows(3), (std::pair<uint32_t, uint32_t>{2, 6}));
  EXPECT_EQ(v.hunk_rows(7), (std::pair<uint32_t, uint32_t>{7, 8}));
  EXPECT_EQ(v.hunk_line_spans(5), (std::array<LineSpan, 2>{LineSpan{2, 4}, LineSpan{2, 6}}));
  EXPECT_EQ(v.hunk_line_spans(10), (std::array<LineSpan, 2>{LineSpan{7, 9}, LineSpan{9, 9}}));
  // The profile: the replace, then the insert as its own kind, then the delete.
  ASSERT_EQ(v.profile.spans.size(), 3u);
  EXPECT_EQ(v.profile.changed, 6);
  EXPECT_EQ(v.profile.right_only, 2);
  EXPECT_EQ(v.profile.left_only, 2);
}

TEST(PairViewQueries, CopyPlans) {
  {  // two segments of one target line facing two source lines: one step
    Pair p = pair_of("a\nb\n", "cccccc\n", {EditOp::replace(0, 2, 0, 1)});
    p.inputs.widths = {WrapWidth::no_wrap(), WrapWidth::wrap(4)};
    const PairView v = p.build();
    // Rows: a | c[0,4), filler | c[4,6), b | filler.
    ASSERT_EQ(v.row_count(), 3u);
    const uint32_t rows[] = {0, 1, 2};
    EXPECT_EQ(v.copy_rows_plan(rows, 0), (std::vector<LineCopy>{{{0, 1}, {0, 1}}}));
    // The other way round: c replaces a, b is deleted.
    EXPECT_EQ(v.copy_rows_plan(rows, 1), (std::vector<LineCopy>{{{0}, {0, 2}}}));
  }
  {  // a source filler deletes the target line; a target filler inserts
    const Pair p = pair_of("a\nx\nb\nc\n", "a\nb\ny\nz\nc\n",
                           {EditOp::equal(0, 0, 1), EditOp::del(1, 1, 1), EditOp::equal(2, 1, 1),
                            EditOp::insert(3, 2, 2), EditOp::equal(3, 4, 1)});
    const PairView v = p.build();
    // Rows: a|a, x|filler, b|b, filler|y, filler|z, c|c.
    const uint32_t deleted[] = {1};
    EXPECT_EQ(v.copy_rows_plan(deleted, 1), (std::vector<LineCopy>{{{}, {1, 2}}}));
    // Inserting y and z before left line 3, at the fillers' row position.
    const uint32_t inserted[] = {3, 4};
    EXPECT_EQ(v.copy_rows_plan(inserted, 1), (std::vector<LineCopy>{{{2, 3}, {3, 3}}}));
    // Both: the deletion, then the insertion after the last target line met.
    const uint32_t both[] = {1, 3, 4};
    EXPECT_EQ(v.copy_rows_plan(both, 1), (std::vector<LineCopy>{{{}, {1, 2}}, {{2, 3}, {3, 3}}}));
    // Any order, repeats, rows that are no difference and rows past the end.
    const uint32_t shuffled[] = {4, 0, 3, 1, 4, 2, 1, 99, 5};
    EXPECT_EQ(v.copy_rows_plan(shuffled, 1), v.copy_rows_plan(both, 1));
    const uint32_t none[] = {0, 2, 5};
    EXPECT_TRUE(v.copy_rows_plan(none, 0).empty());
  }
  {  // a target filler after a target line met: inserted right after it
    const Pair p = pair_of("a\nq\nc\n", "a\nr1\nr2\nr3\nc\n",
                           {EditOp::equal(0, 0, 1), EditOp::replace(1, 1, 1, 3), EditOp::equal(2, 4, 1)});
    const PairView v = p.build();
    const uint32_t rows[] = {1, 2, 3};
    EXPECT_EQ(v.copy_rows_plan(rows, 1), (std::vector<LineCopy>{{{1, 2, 3}, {1, 2}}}));
  }
}

TEST(PairViewDeathTest, SideAndWrapInvariants) {
  const Pair p = pair_of("a\n", "a\n", {EditOp::equal(0, 0, 1)});
  const PairView v = p.build();
  EXPECT_DEATH(v.resolve_slot(2, 0, p.left), "side must be 0 or 1");
  EXPECT_DEATH(v.buffer_to_display(size_t{3}, 0, 0, Bias::Left), "side must be 0 or 1");
  // Operations that claim more lines than the contents have.
  const Pair bad = pair_of("a\n", "a\n", {EditOp::equal(0, 0, 3)});
  EXPECT_DEATH(bad.build(), "wrap covers every visible line");
}

// ---- Fast folding path against a rebuild, on random pairs.

struct Random {
  std::mt19937 rng;
  uint32_t below(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  std::string text_line(const char* tag, uint32_t i) {
    return std::string(tag) + std::to_string(i) + std::string(below(40), 'a' + char(below(26)));
  }
};

// Random equal, delete, insert and replace runs over up to 300 lines a side.
Pair random_pair(Random& r) {
  std::vector<EditOp> ops;
  std::vector<std::string> left, right;
  while (left.size() < 300 && right.size() < 300 && (ops.empty() || r.below(12) != 0)) {
    const uint32_t a = 1 + r.below(r.chance(40) ? 60 : 5), b = 1 + r.below(5);
    const uint64_t o = left.size(), n = right.size();
    const uint32_t kind = ops.empty() ? 0 : ops.back().tag == OpTag::Equal ? 1 + r.below(3) : r.below(4);
    switch (kind) {
      case 0:
        ops.push_back(EditOp::equal(o, n, a));
        for (uint32_t i = 0; i < a; ++i) left.push_back(r.text_line("s", uint32_t(o + i))), right.push_back(left.back());
        break;
      case 1:
        ops.push_back(EditOp::del(o, b, n));
        for (uint32_t i = 0; i < b; ++i) left.push_back(r.text_line("d", i));
        break;
      case 2:
        ops.push_back(EditOp::insert(o, n, b));
        for (uint32_t i = 0; i < b; ++i) right.push_back(r.text_line("i", i));
        break;
      default: {
        const uint32_t c = 1 + r.below(5);
        ops.push_back(EditOp::replace(o, b, n, c));
        for (uint32_t i = 0; i < b; ++i) left.push_back(r.text_line("l", i));
        for (uint32_t i = 0; i < c; ++i) right.push_back(r.text_line("r", i));
      }
    }
  }
  Pair p = pair_of(join(left), join(right), {});
  // Regions of a few operations each.
  for (size_t i = 0; i < ops.size();) {
    const size_t k = std::min(ops.size() - i, size_t(1 + r.below(4)));
    p.align.region_rows.push_back(RollupRows::of(std::span(ops).subspan(i, k)));
    i += k;
  }
  p.align.ops = std::move(ops);
  for (WrapWidth& w : p.inputs.widths) w = r.chance(40) ? WrapWidth::no_wrap() : WrapWidth::wrap(float(4 + r.below(30)));
  p.inputs.fold_mode = r.chance(50) ? ElisionMode::Collapse : ElisionMode::Preview;
  p.inputs.fold_count = uint8_t(r.below(6));
  return p;
}

// Everything the fast path must leave as a rebuild would.
void expect_same_view(const PairView& a, const PairView& b, const Pair& p, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(a.row_count(), b.row_count());
  ASSERT_EQ(slots(a, p), slots(b, p));
  EXPECT_EQ(a.region_changes, b.region_changes);
  EXPECT_EQ(a.profile.spans, b.profile.spans);
  EXPECT_EQ(a.profile.changed, b.profile.changed);
  EXPECT_EQ(a.profile.left_only, b.profile.left_only);
  EXPECT_EQ(a.profile.right_only, b.profile.right_only);
  for (uint32_t row = 0; row <= a.row_count(); ++row) ASSERT_EQ(a.row_positions(row), b.row_positions(row)) << row;
  for (size_t s = 0; s < 2; ++s) {
    const uint32_t lines = (s == 0 ? p.left : p.right).line_count();
    for (uint32_t l = 0; l <= lines; ++l)
      ASSERT_EQ(a.buffer_to_display(s, l, 0, Bias::Left), b.buffer_to_display(s, l, 0, Bias::Left)) << s << ":" << l;
  }
}

// Both blocks level, every visible line on a row that shows it, positions
// never decreasing.
void expect_consistent(const PairView& v, const Pair& p) {
  ASSERT_EQ(v.sides[0].block->output_rows(), v.sides[1].block->output_rows());
  const std::vector<fold_map::FoldPiece> pieces = v.fold_intent.active_folds();
  for (size_t s = 0; s < 2; ++s) {
    const uint32_t lines = (s == 0 ? p.left : p.right).line_count();
    for (uint32_t l = 0; l < lines; ++l) {
      // The first active range with a piece over the line.
      std::optional<size_t> hiding;
      for (size_t i = 0; i < v.fold_intent.ranges.size() && !hiding; ++i)
        if (v.fold_intent.ranges[i].active)
          for (const fold_map::SpanPair& piece : v.fold_intent.ranges[i].pieces())
            if (piece[s].contains(l)) hiding = i;
      ASSERT_EQ(v.fold_index_hiding(s, l), hiding) << s << ":" << l;
      const bool hidden = std::any_of(pieces.begin(), pieces.end(), [&](const auto& f) { return f.lines[s].contains(l); }) ||
                          std::any_of(v.fold_intent.dismissed[s].begin(), v.fold_intent.dismissed[s].end(),
                                      [&](const LineSpan& d) { return d.contains(l); });
      if (hidden) continue;
      const Point at = v.buffer_to_display(s, l, 0, Bias::Left);
      ASSERT_LT(at.row, v.row_count()) << s << ":" << l;
      ASSERT_EQ(v.row_line(s, at.row), l) << s << ":" << l;
    }
  }
  for (uint32_t row = 1; row < v.row_count(); ++row) ASSERT_LE(v.row_positions(row - 1), v.row_positions(row));
}

// Each region's heights are the profile's over its rows, which start where
// its first aligned row shows, as a seek for that line finds it.
void expect_regions_placed(const PairView& v, const Pair& p) {
  const auto& ops = p.align.ops;
  ASSERT_EQ(v.region_changes.size(), p.align.region_rows.size());
  uint64_t total = 0, cumulative = 0, op_start = 0;
  for (const auto& rr : p.align.region_rows) total += rr.rows;
  size_t op = 0;
  uint32_t top = 0;
  for (size_t k = 0; k < p.align.region_rows.size(); ++k) {
    cumulative += p.align.region_rows[k].rows;
    uint32_t next = v.row_count();
    while (op < ops.size() && op_start + std::max(ops[op].old_len, ops[op].new_len) <= cumulative)
      op_start += std::max(ops[op].old_len, ops[op].new_len), ++op;
    if (cumulative < total && op < ops.size()) {
      const EditOp& o = ops[op];
      const uint64_t at = cumulative - op_start;
      next = o.tag != OpTag::Insert && at < o.old_len ? v.buffer_to_display(size_t{0}, uint32_t(o.old_index + at), 0, Bias::Left).row
                                                     : v.buffer_to_display(size_t{1}, uint32_t(o.new_index + at), 0, Bias::Left).row;
    }
    core::model::RollHeights want = v.profile.between(top, std::max(top, next));
    want.entries = 1;
    EXPECT_EQ(v.region_changes[k], want) << "region " << k;
    top = std::max(top, next);
  }
}

TEST(PairViewProperty, FastFoldingMatchesARebuild) {
  Random r{std::mt19937(20261217)};
  int fast_steps = 0;
  for (int round = 0; round < 30; ++round) {
    Pair p = random_pair(r);
    PairView v = p.build();
    if (r.chance(30)) {  // a few dismissed lines elsewhere
      const uint32_t lines = p.left.line_count();
      const uint32_t a = r.below(lines);
      const auto spans = fold_map::aligned_elision(p.align.ops, 0, {a, std::min(lines, a + 1 + r.below(4))});
      for (size_t s = 0; s < 2; ++s)
        for (const LineSpan& d : spans[s]) v.fold_intent.elide(s, d.start, d.end);
      v.rebuild_for_intent(p.align, p.contents(), p.measure, {});
    }
    v.set_tail(p.align, {r.chance(30), r.chance(30)});
    expect_consistent(v, p);
    expect_regions_placed(v, p);
    {
      // Regions cut inside operations, as a large file's are: bounds on
      // folded, wrapped and filler rows.
      Random cuts{std::mt19937(uint32_t(round))};
      Pair cut = p;
      uint64_t rows = 0;
      for (const EditOp& op : p.align.ops) rows += std::max(op.old_len, op.new_len);
      cut.align.region_rows.clear();
      for (uint64_t done = 0; done < rows;) {
        const uint64_t k = std::min<uint64_t>(rows - done, 1 + cuts.below(40));
        cut.align.region_rows.push_back({k, 0, 0, 0});
        done += k;
      }
      PairView w = v;
      w.refresh_regions(cut.align);
      expect_regions_placed(w, cut);
    }
    const std::string where = "round " + std::to_string(round);
    for (const bool folded : {false, true}) {
      for (size_t i = 0; i < v.fold_intent.ranges.size(); ++i) {
        const uint64_t before = v.fold_transforms_built;
        if (!v.set_folded(i, folded, p.align, p.contents(), p.measure, {})) continue;
        if (v.fold_transforms_built > before) ++fast_steps;
        PairView rebuilt = v;
        rebuilt.rebuild_for_intent(p.align, p.contents(), p.measure, {});
        expect_same_view(v, rebuilt, p, where + (folded ? " fold " : " unfold ") + std::to_string(i));
        expect_consistent(v, p);
        expect_regions_placed(v, p);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(fast_steps, 50) << fast_steps;  // the fast path was what got tested
}

// A view that follows edits is the view built anew on the edited rows: the
// same rows, folds and widest line, wherever on either side the edits are,
// and however many revisions the view missed. Most edits need no look at
// every line; a case says when one may.
TEST(PairView, FollowingEditsIsBuildingAnew) {
  std::vector<std::string> left, right;
  // "line 10" to "line 99" are all as long: which of them are among the
  // longest turns on their order.
  for (int i = 0; i < 120; ++i) left.push_back("line " + std::to_string(i));
  right = left;
  right[30] = "changed 30";
  right[90] = "changed 90";
  left[40] = right[40] = std::string(80, 'w');  // the widest line
  struct Edit {
    uint8_t side;
    uint32_t from_line, from_column, to_line, to_column;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;  // one revision each, the view at the first
    bool may_read_every_line = false;
  };
  const Case cases[] = {
      {"typing at the start", {{1, 0, 0, 0, 0, "x"}}},
      {"typing in a folded line", {{1, 60, 2, 60, 2, "y"}}},
      // The split line was among the longest, and what is left of it is not.
      {"a line split in a change", {{1, 30, 3, 30, 3, "\n"}}, true},
      {"a line join", {{0, 10, 7, 11, 0, ""}}},
      {"the widest line made longer", {{1, 40, 0, 40, 0, "zz"}}},
      {"the widest line made short", {{1, 40, 0, 40, 70, ""}}},
      {"a line typed to be the widest", {{1, 50, 0, 50, 0, std::string(90, 'x')}}},
      {"the widest line typed into twice", {{1, 40, 0, 40, 0, "a"}, {1, 40, 0, 40, 0, "b"}}},
      {"typing at the end of the last line", {{1, 119, 8, 119, 8, "end"}}},
      {"lines deleted across a change", {{1, 85, 0, 95, 0, ""}}, true},
      {"lines pasted into a change", {{0, 90, 0, 90, 0, std::string(3, '\n') + std::string(100, 'p') + "\n"}}},
      // The shortest of the longest lines is line 57 on the left, and the
      // lines of its length before it are not among them.
      {"the shortest of the longest lines made longer", {{0, 57, 0, 57, 0, "q"}}},
      {"the shortest of the longest lines made shorter", {{0, 57, 0, 57, 1, ""}}, true},
      {"three keys the view missed", {{1, 50, 0, 50, 0, "a"}, {1, 50, 1, 50, 1, "b"}, {1, 50, 2, 50, 2, "c"}}},
      {"keys on both sides", {{0, 20, 0, 20, 0, "l"}, {1, 70, 0, 70, 0, "r"}, {0, 21, 0, 21, 0, "\n"}}},
      {"a line split, then typed into below", {{1, 100, 2, 100, 2, "\n"}, {1, 110, 0, 110, 0, "k"}}, true},
      {"a new line made, then taken again", {{1, 45, 0, 45, 0, std::string(90, 'n') + "\n"}, {1, 45, 0, 46, 0, ""}}},
  };
  const auto deadline = core::vanguard::deadline_after(std::chrono::minutes(10));
  // The edited side's end-of-file row shown or not, as the editing caret is there or not.
  for (const bool wrapped : {false, true})
  for (const std::array<bool, 2> tail : {std::array<bool, 2>{false, false}, std::array<bool, 2>{false, true}})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(tail[1] ? "with the right side's tail" : "without a tail");
    SCOPED_TRACE(wrapped ? "wrapped" : "not wrapped");
    Pair p0 = diffed(left, right);
    p0.inputs.fold_mode = ElisionMode::Collapse;
    if (wrapped) p0.inputs.widths = {WrapWidth::wrap(30), WrapWidth::wrap(30)};
    p0.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
    PairView v0 = p0.build();
    v0.set_tail(p0.align, tail);
    ASSERT_GT(v0.fold_intent.ranges.size(), 0u) << "equal runs fold away";

    std::array<std::string, 2> text{join(left), join(right)};
    std::array<ContentSnapshot, 2> contents{p0.left, p0.right};
    FileContentAlignRich rows = p0.align;
    std::array<core::rope::FileContentRevision, 2> revisions = p0.inputs.revisions;
    for (const Edit& e : c.edits) {
      const ContentSnapshot& was = contents[e.side];
      const auto offset = [&](uint32_t line, uint32_t column) {
        return was.line_range(std::min(line, was.line_count() - 1)).first + column;
      };
      const uint64_t start = offset(e.from_line, e.from_column), end = offset(e.to_line, e.to_column);
      text[e.side].replace(start, end - start, e.text);
      std::array<ContentSnapshot, 2> after = contents;
      after[e.side] = snapshot(text[e.side]);
      const core::provisional::ByteEdit edit{start, end, e.text};
      const auto lines = core::provisional::lines_touched(was, after[e.side].line_count(), std::span(&edit, 1));
      auto made = core::provisional::provisional_rich(rows, revisions, after, e.side, lines, deadline);
      ASSERT_TRUE(made);
      rows = std::move(*made);
      contents = after;
      revisions[e.side].value += 10;
    }
    Pair p1{contents[0], contents[1], rows};
    p1.inputs = p0.inputs;
    p1.inputs.revisions = revisions;

    PairView followed = PairView::follow(v0, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
    EXPECT_EQ(followed.tail, tail);
    EXPECT_FALSE(followed.set_tail(p1.align, tail)) << "the tail came along";
    PairView built = p1.build(&v0.fold_intent);
    built.set_tail(p1.align, tail);
    expect_same_view(followed, built, p1, c.name);
    EXPECT_EQ(followed.fold_intent.ranges.size(), built.fold_intent.ranges.size());
    EXPECT_EQ(followed.longest, built.longest);
    EXPECT_EQ(followed.content_widths, built.content_widths);
    if (!c.may_read_every_line) EXPECT_EQ(followed.widest_line_scans, 0u);
  }
}

// A key in a large pair with many changes builds the rows of its own
// change: a few block runs, and the wrapped lines of the edited line alone;
// a build makes them all. So do keys the view missed, and the full
// comparison landing on the same revisions.
TEST(PairView, FollowingAKeyBuildsOnlyItsRows) {
  std::vector<std::string> left;
  for (int i = 0; i < 3000; ++i) left.push_back("line " + std::to_string(i) + std::string(i % 7 * 9, 'w'));
  std::vector<std::string> right;
  for (int i = 0; i < 3000; ++i) {
    right.push_back(left[i]);
    if (i % 15 != 5) continue;
    right.back() = "changed " + std::to_string(i);
    right.push_back("added " + std::to_string(i));  // a filler row on the left
  }
  const auto deadline = core::vanguard::deadline_after(std::chrono::minutes(10));
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "wrapped" : "not wrapped");
    Pair p0 = diffed(left, right);
    p0.inputs.fold_mode = ElisionMode::Collapse;
    p0.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
    if (wrapped) p0.inputs.widths = {WrapWidth::wrap(20), WrapWidth::wrap(20)};
    PairView v = p0.build();
    v.set_tail(p0.align, {false, true});
    ASSERT_GT(p0.align.ops.size(), 300u);

    std::string text = join(right);
    ContentSnapshot content = p0.right;
    FileContentAlignRich rows = p0.align;
    std::array<core::rope::FileContentRevision, 2> revisions = p0.inputs.revisions;
    const auto type = [&](uint32_t line, const std::string& typed) {
      const uint64_t at = content.line_range(line).first;
      text.insert(at, typed);
      const ContentSnapshot after = snapshot(text);
      const core::provisional::ByteEdit edit{at, at, typed};
      const auto lines = core::provisional::lines_touched(content, after.line_count(), std::span(&edit, 1));
      auto made = core::provisional::provisional_rich(rows, revisions, {p0.left, after}, 1, lines, deadline);
      ASSERT_TRUE(made);
      rows = std::move(*made);
      content = after;
      revisions[1].value += 10;
    };
    const auto follow = [&](const std::string& what) {
      SCOPED_TRACE(what);
      Pair p1{p0.left, content, rows};
      p1.inputs = p0.inputs;
      p1.inputs.revisions = revisions;
      PairView followed = PairView::follow(v, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
      PairView built = p1.build(&v.fold_intent);
      built.set_tail(p1.align, {false, true});
      expect_same_view(followed, built, p1, what);
      EXPECT_LE(followed.block_transforms_built, 8u);
      EXPECT_GT(built.block_transforms_built, 200u);
      if (wrapped) {
        EXPECT_LE(followed.wrap_transforms_built, 8u);
        EXPECT_GT(built.wrap_transforms_built, 200u);
      }
      v = std::move(followed);
    };
    type(1500, "k");  // an equal line made a change
    follow("a key in an equal line");
    type(1500, "e");
    follow("a key in the changed line");
    type(1500, "y");
    type(1500, "s");
    follow("two keys the view missed");
    type(1500, "\n");
    follow("a line split");
    FileContentAlignRich full;
    full.ops = base::diff::diff_lines(join(left), text).ops;
    full.region_rows.push_back(RollupRows::of(full.ops));
    full.follows = rows.follows;
    rows = std::move(full);
    follow("the full comparison of the same revisions");
  }
}

// New rows of the same revisions that order the one-sided operations
// between two others differently: the kind breaks of each side are the same,
// the rows are not, and the follow shows the new order.
TEST(PairView, FollowingRowsThatReorderOneSidedOperations) {
  const std::string left = join({"a", "b", "gone", "c", "d"}), right = join({"a", "b", "new", "c", "d"});
  using O = EditOp;
  const std::vector<std::vector<EditOp>> orders = {
      {O::equal(0, 0, 2), O::del(2, 1, 2), O::insert(3, 2, 1), O::equal(3, 3, 2)},
      {O::equal(0, 0, 2), O::insert(2, 2, 1), O::del(2, 1, 3), O::equal(3, 3, 2)},
      {O::equal(0, 0, 2), O::replace(2, 1, 2, 1), O::equal(3, 3, 2)},
  };
  for (size_t a = 0; a < orders.size(); ++a)
    for (size_t b = 0; b < orders.size(); ++b) {
      SCOPED_TRACE(std::to_string(a) + " to " + std::to_string(b));
      const Pair p0 = pair_of(left, right, orders[a]);
      const Pair p1 = pair_of(left, right, orders[b]);
      const PairView followed =
          PairView::follow(p0.build(), true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
      expect_same_view(followed, p1.build(), p1, "followed");
    }
}

// A delete beside an insert away from the edit: the view's rows tell their
// order, which the kind breaks cannot, so a key that leaves every row where
// it was keeps the layers in either order.
TEST(PairView, FollowingAKeyPastADeleteBesideAnInsertKeepsTheLayers) {
  std::vector<std::string> left, right;
  for (int i = 0; i < 10; ++i) left.push_back("a" + std::to_string(i));
  right = left;
  left.push_back("gone");
  right.push_back("new");
  for (int i = 0; i < 20; ++i) {
    left.push_back("b" + std::to_string(i));
    right.push_back(i == 15 ? "changed" : "b" + std::to_string(i));
  }
  using O = EditOp;
  const std::vector<std::vector<EditOp>> orders = {
      {O::equal(0, 0, 10), O::del(10, 1, 10), O::insert(11, 10, 1), O::equal(11, 11, 15), O::replace(26, 1, 26, 1),
       O::equal(27, 27, 4)},
      {O::equal(0, 0, 10), O::insert(10, 10, 1), O::del(10, 1, 11), O::equal(11, 11, 15), O::replace(26, 1, 26, 1),
       O::equal(27, 27, 4)},
  };
  for (const auto& ops : orders) {
    SCOPED_TRACE(ops[1].tag == OpTag::Delete ? "delete first" : "insert first");
    Pair p0 = pair_of(join(left), join(right), ops);
    p0.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
    const PairView v = p0.build();
    std::string text = join(right);
    const uint64_t at = p0.right.line_range(26).first;
    text.insert(at, "k");
    const ContentSnapshot after = snapshot(text);
    const core::provisional::ByteEdit edit{at, at, "k"};
    const auto lines = core::provisional::lines_touched(p0.right, after.line_count(), std::span(&edit, 1));
    auto made = core::provisional::provisional_rich(p0.align, p0.inputs.revisions, {p0.left, after}, 1, lines,
                                                    core::vanguard::deadline_after(std::chrono::minutes(10)));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->ops, ops);
    Pair p1{p0.left, after, std::move(*made)};
    p1.inputs = p0.inputs;
    p1.inputs.revisions[1] = core::rope::FileContentRevision{3};
    const PairView followed = PairView::follow(v, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
    expect_same_view(followed, p1.build(&v.fold_intent), p1, "followed");
    for (size_t s = 0; s < 2; ++s) EXPECT_TRUE(followed.sides[s].block.shares_with(v.sides[s].block)) << s;
  }
}

// Rows that no longer hold the record of the revisions a view shows (more
// edits than they keep) are followed by reading every line.
TEST(PairView, FollowingRowsPastTheirRecordReadsEveryLine) {
  std::vector<std::string> left;
  for (int i = 0; i < 100; ++i) left.push_back("line " + std::to_string(i));
  Pair p0 = diffed(left, left);
  p0.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
  const PairView v0 = p0.build();
  std::string text = join(left);
  ContentSnapshot content = p0.right;
  FileContentAlignRich rows = p0.align;
  std::array<core::rope::FileContentRevision, 2> revisions = p0.inputs.revisions;
  for (size_t i = 0; i <= core::rich::kFollowedEditsKept; ++i) {
    text.insert(0, "k");
    const ContentSnapshot after = snapshot(text);
    const core::provisional::ByteEdit edit{0, 0, "k"};
    const auto lines = core::provisional::lines_touched(content, after.line_count(), std::span(&edit, 1));
    auto made = core::provisional::provisional_rich(rows, revisions, {p0.left, after}, 1, lines,
                                                    core::vanguard::deadline_after(std::chrono::minutes(10)));
    ASSERT_TRUE(made);
    rows = std::move(*made);
    content = after;
    ++revisions[1].value;
  }
  EXPECT_EQ(rows.follows.size(), core::rich::kFollowedEditsKept);
  Pair p1{p0.left, content, rows};
  p1.inputs = p0.inputs;
  p1.inputs.revisions = revisions;
  const PairView followed = PairView::follow(v0, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
  EXPECT_EQ(followed.widest_line_scans, 1u);
  EXPECT_EQ(followed.longest, p1.build().longest);
}

std::string text_of(const ContentSnapshot& c) {
  std::string out;
  for (uint32_t l = 0; l < c.line_count(); ++l) out += c.line_bytes(l).view();
  return out;
}

// Random keys, line splits, joins and pastes on either side of random pairs
// (wrapped or not, some ranges unfolded, the end-of-file row or not), the view
// following one edit or missing a few, and now and then the full comparison
// of the same revisions landing: the followed view is the one a build makes,
// and a follow builds only the rows that changed.
TEST(PairViewProperty, FollowingRandomEditsMatchesABuild) {
  Random r{std::mt19937(20261220)};
  const auto deadline = core::vanguard::deadline_after(std::chrono::minutes(10));
  uint64_t follows = 0, spliced = 0, built_blocks = 0;
  for (int round = 0; round < 40; ++round) {
    Pair p = random_pair(r);
    p.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
    PairView v = p.build();
    for (size_t i = 0; i < v.fold_intent.ranges.size(); ++i)
      if (r.chance(20)) v.set_folded(i, false, p.align, p.contents(), p.measure, {});
    const std::array<bool, 2> tail{false, r.chance(50)};
    v.set_tail(p.align, tail);
    std::array<ContentSnapshot, 2> contents{p.left, p.right};
    std::array<std::string, 2> text{text_of(p.left), text_of(p.right)};
    FileContentAlignRich rows = p.align;
    std::array<core::rope::FileContentRevision, 2> revisions = p.inputs.revisions;
    for (int step = 0; step < 8; ++step) {
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      if (r.chance(15)) {
        // The full comparison of the revisions shown, with their record.
        FileContentAlignRich full;
        full.ops = base::diff::diff_lines(text[0], text[1]).ops;
        full.region_rows.push_back(RollupRows::of(full.ops));
        full.follows = rows.follows;
        rows = std::move(full);
      } else {
        for (uint32_t k = 0, missed = r.below(3); k <= missed; ++k) {
          const uint8_t side = uint8_t(r.below(2));
          const ContentSnapshot& was = contents[side];
          if (was.line_count() == 0) continue;
          const uint32_t l = r.below(was.line_count());
          const auto [a, b] = was.line_range(l);
          uint64_t start = a + r.below(uint32_t(b - a) + 1), end = start;
          std::string typed(1, char('A' + r.below(26)));
          switch (r.below(10)) {
            case 0: typed = "\n"; break;
            case 1: end = std::min<uint64_t>(start + 1, text[side].size()), typed.clear(); break;
            case 2: end = std::min<uint64_t>(b + 1, text[side].size()), typed.clear(); break;  // a join
            case 3: typed = std::string(r.below(60), 'p') + "\n" + std::string(r.below(9), 'q') + "\n"; break;
            default: break;
          }
          text[side].replace(start, end - start, typed);
          std::array<ContentSnapshot, 2> after = contents;
          after[side] = snapshot(text[side]);
          const core::provisional::ByteEdit edit{start, end, typed};
          const auto lines = core::provisional::lines_touched(was, after[side].line_count(), std::span(&edit, 1));
          auto made = core::provisional::provisional_rich(rows, revisions, after, side, lines, deadline);
          ASSERT_TRUE(made) << where;
          rows = std::move(*made);
          contents = after;
          revisions[side].value += 10;
        }
      }
      Pair p1{contents[0], contents[1], rows};
      p1.inputs = p.inputs;
      p1.inputs.revisions = revisions;
      PairView followed = PairView::follow(v, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
      PairView built = p1.build(&v.fold_intent);
      built.set_tail(p1.align, tail);
      expect_same_view(followed, built, p1, where);
      EXPECT_EQ(followed.fold_intent.active_folds(), built.fold_intent.active_folds()) << where;
      EXPECT_EQ(followed.longest, built.longest) << where;
      expect_consistent(followed, p1);
      if (HasFatalFailure()) return;
      ++follows;
      spliced += followed.block_transforms_built;
      built_blocks += built.block_transforms_built;
      v = std::move(followed);
    }
  }
  // Following builds the block runs of the rows between the first and last
  // edit it follows; a build makes every run.
  EXPECT_LT(spliced, built_blocks) << spliced << " runs against " << built_blocks << " in " << follows;
}


// Scopes that arrive after the view was built keep definition lines inside
// its folds: the same rows and revisions followed with the scopes fold
// anew, as a build with them does, and never keep the layers of the folds
// before.
TEST(PairViewProperty, ScopesArrivingOnTheSameRowsFoldAsABuildWithThem) {
  Random r{std::mt19937(20261227)};
  int changed = 0;
  for (int round = 0; round < 60; ++round) {
    Pair p = random_pair(r);
    p.inputs.scope_folding = true;
    p.inputs.fold_mode = ElisionMode::Collapse;
    std::array<std::vector<core::highlight::Scope>, 2> tables;
    for (size_t s = 0; s < 2; ++s) {
      const uint32_t lines = (s == 0 ? p.left : p.right).line_count();
      for (uint32_t at = 0; at + 4 < lines; at += 3 + r.below(12)) tables[s].push_back({at, std::min(lines, at + 4 + r.below(30)), 0});
    }
    const ScopeTables with{std::span<const core::highlight::Scope>(tables[0]),
                           std::span<const core::highlight::Scope>(tables[1])};
    const PairView before = p.build();
    PairViewInputs later = p.inputs;
    later.scopes = {ScopeSource{true, 1}, ScopeSource{true, 2}};
    const PairView followed = PairView::follow(before, true, p.align, p.contents(), later, p.measure, with);
    const PairView built = PairView::build_with_scopes(p.align, p.contents(), later, p.measure, &before.fold_intent, with);
    const std::string where = "round " + std::to_string(round);
    changed += followed.fold_intent.active_folds() != before.fold_intent.active_folds();
    EXPECT_EQ(followed.fold_intent.active_folds(), built.fold_intent.active_folds()) << where;
    expect_same_view(followed, built, p, where);
    expect_consistent(followed, p);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(changed, 10) << "the scopes kept lines in the folds";
}

// A follow whose side keeps its revision keeps that side's wrapped lines as
// they were, however many rows the new alignment pairs differently: a
// comparison landing on revisions the view shows, or an edit of every line
// of the other side, must not wrap an unchanged 5 MB side again.
TEST(PairView, FollowingKeepsTheWrapOfAnUnchangedSide) {
  std::vector<std::string> left, right;
  for (int i = 0; i < 400; ++i) {
    left.push_back("alpha " + std::to_string(i) + std::string(i % 5 * 11, 'w'));
    right.push_back(i % 3 == 0 ? "omega " + std::to_string(i) : left.back());
  }
  const auto deadline = core::vanguard::deadline_after(std::chrono::minutes(10));
  struct Case {
    const char* name;
    bool edit_left;  // else the same revisions under new rows
  };
  for (const Case c : {Case{"new rows of the same revisions", false}, Case{"the other side edited on every line", true}}) {
    SCOPED_TRACE(c.name);
    // The view starts from one replacement over both files, as rows made
    // before the comparison would pair them.
    const std::string l = join(left), r = join(right);
    Pair p0 = pair_of(l, r, {EditOp::replace(0, 400, 0, 400)});
    p0.inputs.widths = {WrapWidth::wrap(12), WrapWidth::wrap(12)};
    p0.inputs.revisions = {core::rope::FileContentRevision{1}, core::rope::FileContentRevision{2}};
    const PairView v0 = p0.build();

    Pair p1 = diffed(left, right);
    p1.inputs = p0.inputs;
    if (c.edit_left) {
      // Every line of the left made another of the same count of lines.
      std::string edited = l;
      for (size_t at = edited.find("alpha"); at != std::string::npos; at = edited.find("alpha", at))
        edited.replace(at, 5, "beta");
      const ContentSnapshot after = snapshot(edited);
      const core::provisional::ByteEdit edit{0, l.size(), edited};
      const auto lines = core::provisional::lines_touched(p0.left, after.line_count(), std::span(&edit, 1));
      auto made = core::provisional::provisional_rich(p0.align, p0.inputs.revisions, {after, p0.right}, 0, lines,
                                                      deadline);
      ASSERT_TRUE(made);
      p1 = Pair{after, p0.right, std::move(*made)};
      p1.inputs = p0.inputs;
      p1.inputs.revisions[0].value += 10;
    }
    const PairView followed = PairView::follow(v0, true, p1.align, p1.contents(), p1.inputs, p1.measure, {});
    expect_same_view(followed, p1.build(&v0.fold_intent), p1, c.name);
    EXPECT_TRUE(followed.sides[1].wrap.shares_with(v0.sides[1].wrap));
    EXPECT_EQ(followed.sides[0].wrap.shares_with(v0.sides[0].wrap), !c.edit_left);
    if (!c.edit_left) EXPECT_EQ(followed.wrap_transforms_built, 0u);
  }
}

}  // namespace
}  // namespace quibra::view::pair_view
