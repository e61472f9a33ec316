#include "view/wrap_map.h"

#include <gtest/gtest.h>

#include <random>

#include "core/vfs/rope.h"

#include "view/block_map.h"

namespace quibra::view {
namespace {

using block_map::BlockMap;
using block_map::BlockTransform;
using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using fold_map::FoldMap;
using fold_map::FoldRow;
using fold_map::LineSpan;
using layer::Bias;
using layer::Point;
using measure::MonospaceMeasure;
using wrap_map::WrapHeightIter;
using wrap_map::WrapMap;
using wrap_map::WrapRow;
using wrap_map::WrapTransform;
using wrap_map::WrapWidth;

ContentSnapshot map_snapshot(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

// Counts the lines it is asked to wrap.
class CountingMeasure final : public measure::TextMeasure {
 public:
  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override {
    ++calls;
    return inner.wrap_boundaries(text, width);
  }
  float line_width(std::string_view text) const override { return inner.line_width(text); }
  uint64_t key() const override { return inner.key(); }
  MonospaceMeasure inner{1.0f, 4};
  mutable int calls = 0;
};

std::vector<std::pair<uint32_t, uint32_t>> shape(const WrapMap& m) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const WrapTransform& t : m.tree()) out.emplace_back(t.input_rows, t.output_rows);
  return out;
}

TEST(WrapMap, NoWrapIsOneRunAndMeasuresNothing) {
  const ContentSnapshot c = map_snapshot("a very long line indeed\nshort\nanother long line here\n");
  const FoldMap fold = FoldMap::build_with_elisions(c.line_count(), {}, {}).first;
  CountingMeasure m;
  const auto t = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, m, WrapWidth::no_wrap());
  EXPECT_EQ(t.measured, 0u);
  EXPECT_EQ(m.calls, 0);
  const WrapMap w = WrapMap::from_transforms(t.transforms);
  EXPECT_EQ(shape(w), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 3}}));
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(w.resolve_row(r), (WrapRow{r, 0, 0, std::nullopt}));
}

TEST(WrapMap, PlaceholdersAndShortLinesShareOneRun) {
  // Lines 0 and 5 wrap at 10 columns; 1..4 fold into one placeholder; 6, 7 are short.
  const ContentSnapshot c = map_snapshot("0123456789abcdef\r\nx\nx\nx\nx\n0123456789abcdefghij0\nshort\nshort");
  const std::vector<LineSpan> folds = {{1, 5}};
  const FoldMap fold = FoldMap::build_with_elisions(c.line_count(), folds, {}).first;
  CountingMeasure m;
  const auto t = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, m, WrapWidth::wrap(10));
  EXPECT_EQ(t.measured, 4u);  // the placeholder is not measured
  const WrapMap w = WrapMap::from_transforms(t.transforms);
  EXPECT_EQ(shape(w), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {1, 1}, {1, 3}, {2, 2}}));
  EXPECT_EQ(w.resolve_row(1), (WrapRow{0, 1, 10, std::nullopt}));  // the CRLF is not measured
  EXPECT_EQ(w.resolve_row(2), (WrapRow{1, 0, 0, std::nullopt}));
  EXPECT_EQ(w.resolve_row(4), (WrapRow{2, 1, 10, 20}));
  EXPECT_DEATH(w.resolve_row(8), "row must be < output_rows");
}

// Like CountingMeasure, but it says which texts surely fit, so the layer
// may skip reading those lines.
class SkippingMeasure final : public measure::TextMeasure {
 public:
  explicit SkippingMeasure(uint32_t tab_size) : inner(1.0f, tab_size) {}
  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override {
    ++calls;
    return inner.wrap_boundaries(text, width);
  }
  float line_width(std::string_view text) const override { return inner.line_width(text); }
  bool surely_fits(uint64_t bytes, bool tabs, float width) const override {
    return inner.surely_fits(bytes, tabs, width);
  }
  uint64_t key() const override { return inner.key(); }
  MonospaceMeasure inner;
  mutable int calls = 0;
};

// Every transform with its breaks, to compare two layers exactly.
std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>>> detail(
    const std::vector<WrapTransform>& ts) {
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>>> out;
  for (const WrapTransform& t : ts)
    out.push_back({{t.input_rows, t.output_rows}, t.breaks ? *t.breaks : std::vector<uint32_t>{}});
  return out;
}

ContentSnapshot edited(const std::string& text) {
  ContentSnapshot c = ContentSnapshot::empty();
  c.repr = core::rope::Rope::from(text);
  return c;
}

// Lines skipped because they surely fit give the very layer measuring every
// line gives; only the count of lines read differs.
TEST(WrapMap, SkippingLinesThatFitGivesTheMeasuredLayer) {
  struct Case {
    std::string name;
    std::string text;
    float width;
    uint32_t tab_size;
    std::vector<LineSpan> folds;
    int reads;  // wrap_boundaries calls when skipping, loaded content
  };
  const std::string lines_of_ten = "0123456789\n0123456789\r\nabc\n";
  const std::vector<Case> cases = {
      {"all short: nothing read", "ab\ncd\n\nxyz", 10, 4, {}, 0},
      {"one long line read, the short ones not", "ab\n0123456789abcdef\ncd\n", 10, 4, {}, 1},
      {"a terminator makes a line of ten bytes unsure", lines_of_ten, 10, 4, {}, 2},
      {"a tab anywhere: lines are bounded by whole stops", "a\tb\nabc\nxy\n", 10, 4, {}, 3},
      {"a tab that wraps", "\t\t\tabc\nx\n", 10, 4, {}, 1},
      {"tab size 0 counts one cell", "a\tb\n", 3, 0, {}, 1},
      {"multibyte characters count once", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\nab\n", 4, 4, {}, 1},
      {"below one cell wraps at every character", "abc\nd\n", 0.5f, 4, {}, 2},
      {"folded long lines are not read", "0123456789abc\n0123456789abc\nx\n0123456789abc\n", 10, 4, {{0, 2}}, 1},
      {"empty content", "", 10, 4, {}, 0},
  };
  for (const Case& k : cases) {
    for (const bool rope : {false, true}) {
      SCOPED_TRACE(k.name + (rope ? " (edited)" : " (loaded)"));
      const ContentSnapshot c = rope ? edited(k.text) : map_snapshot(k.text);
      const FoldMap fold = FoldMap::build_with_elisions(c.line_count(), k.folds, {}).first;
      CountingMeasure eager;  // never sure: reads every shown line
      eager.inner = MonospaceMeasure(1.0f, k.tab_size);
      SkippingMeasure skipping(k.tab_size);
      const WrapWidth w = WrapWidth::wrap(k.width);
      const auto want = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, eager, w);
      const auto got = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, skipping, w);
      EXPECT_EQ(detail(got.transforms), detail(want.transforms));
      EXPECT_EQ(got.measured, static_cast<uint32_t>(skipping.calls));
      // An edited content knows no bound for the whole file, so it looks at
      // each line's length, but still reads no line that surely fits.
      if (!rope) {
        EXPECT_EQ(skipping.calls, k.reads);
      }
      EXPECT_LE(skipping.calls, eager.calls);
      // A middle part as a splice asks for it.
      if (fold.output_rows() > 1) {
        const auto part = WrapMap::transforms_for(fold, 1, fold.output_rows(), c, skipping, w);
        const auto part_want = WrapMap::transforms_for(fold, 1, fold.output_rows(), c, eager, w);
        EXPECT_EQ(detail(part.transforms), detail(part_want.transforms));
      }
    }
  }
}

// Random lines with tabs, multibyte characters and long runs, at random
// widths: the skipping layer always equals the measuring one.
TEST(WrapMap, SkippingMatchesMeasuringOnRandomText) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "bc", " ", "\t", "\xc3\xa9", "\xe2\x82\xac", "word ", "0123456789"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int lines = 1 + int(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      const int n = int(rng() % 8);
      for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
      text += rng() % 4 == 0 ? "\r\n" : "\n";
    }
    const uint32_t tab = rng() % 9;
    const float width = 0.5f + float(rng() % 40);
    SCOPED_TRACE(::testing::Message() << "round " << round << " tab " << tab << " width " << width);
    const ContentSnapshot c = map_snapshot(text);
    const FoldMap fold = FoldMap::build_with_elisions(c.line_count(), {}, {}).first;
    CountingMeasure eager;
    eager.inner = MonospaceMeasure(1.0f, tab);
    SkippingMeasure skipping(tab);
    const auto want = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, eager, WrapWidth::wrap(width));
    const auto got = WrapMap::transforms_for(fold, 0, fold.output_rows(), c, skipping, WrapWidth::wrap(width));
    ASSERT_EQ(detail(got.transforms), detail(want.transforms));
  }
}

// An edited content is read line after line through its chunks: lines
// across chunk ends, one longer than a chunk, folded lines skipped over and
// a last line with or without its LF wrap as the same bytes loaded do.
TEST(WrapMap, AnEditedContentWrapsAsTheSameBytesLoaded) {
  std::mt19937 rng(11);
  std::string body;
  for (int l = 0; l < 3000; ++l) {
    if (l == 1500) body += std::string(40'000, 'w') + " tail";
    const int n = int(rng() % 200);
    for (int i = 0; i < n; ++i) body += rng() % 6 == 0 ? ' ' : char('a' + rng() % 26);
    body += "\n";
  }
  const MonospaceMeasure measure(1.0f, 4);
  for (const std::string& text : {body, body + "no terminator at the end"}) {
    const ContentSnapshot loaded = map_snapshot(text), rope = edited(text);
    ASSERT_EQ(loaded.line_count(), rope.line_count());
    const std::vector<LineSpan> folds{{10, 50}, {1000, 1003}};
    const FoldMap fold = FoldMap::build_with_elisions(loaded.line_count(), folds, {}).first;
    for (const auto [start, end] : {std::pair<uint32_t, uint32_t>{0, fold.output_rows()}, {5, 2000}}) {
      const auto want = WrapMap::transforms_for(fold, start, end, loaded, measure, WrapWidth::wrap(37));
      const auto got = WrapMap::transforms_for(fold, start, end, rope, measure, WrapWidth::wrap(37));
      EXPECT_EQ(detail(got.transforms), detail(want.transforms)) << "rows " << start << " to " << end;
    }
  }
}

TEST(WrapMap, SegmentsAndBiasAtABreak) {
  const WrapMap w = WrapMap::from_transforms({WrapTransform::run(2), WrapTransform::line({5}), WrapTransform::run(1)});
  EXPECT_EQ(w.resolve_row(3), (WrapRow{2, 1, 5, std::nullopt}));
  EXPECT_EQ(w.resolve_row(2), (WrapRow{2, 0, 0, 5}));
  EXPECT_EQ(w.to_output_point({2, 5}, Bias::Left), (Point{2, 5}));
  EXPECT_EQ(w.to_output_point({2, 5}, Bias::Right), (Point{3, 0}));
  EXPECT_EQ(w.to_output_point({2, 7}, Bias::Left), (Point{3, 2}));
  EXPECT_EQ(w.to_output_point({3, 7}, Bias::Left), (Point{4, 7}));
  EXPECT_EQ(w.to_input_point({3, 2}, Bias::Left), (Point{2, 7}));
  EXPECT_EQ(w.to_input_point({4, 1}, Bias::Left), (Point{3, 1}));
  EXPECT_EQ(w.to_output_point({4, 1}, Bias::Left), (Point{5, 0}));
  EXPECT_EQ(w.to_input_point({5, 1}, Bias::Left), (Point{4, 0}));
}

TEST(WrapMap, HeightIterator) {
  const WrapMap w = WrapMap::from_transforms({WrapTransform::run(3), WrapTransform::line({5, 9})});
  WrapHeightIter it(w, 0);
  std::vector<uint32_t> got;
  while (auto h = it.next()) got.push_back(*h);
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 1, 1, 3}));
  WrapHeightIter mid(w, 2);
  EXPECT_EQ(mid.next(), 1u);
  EXPECT_EQ(mid.next(), 3u);
  EXPECT_EQ(mid.next(), std::nullopt);
  EXPECT_EQ(WrapHeightIter(w, 4).next(), std::nullopt);
}

TEST(BlockMap, FillersBetweenRuns) {
  const BlockMap b = BlockMap::from_transforms({BlockTransform::real(3), BlockTransform::filler(2), BlockTransform::real(4)});
  EXPECT_EQ(b.input_rows(), 7u);
  EXPECT_EQ(b.output_rows(), 9u);
  EXPECT_EQ(b.resolve_row(3), std::nullopt);
  EXPECT_EQ(b.resolve_row(4), std::nullopt);
  EXPECT_EQ(b.resolve_row(5), 3u);
  EXPECT_EQ(b.to_output_point({3, 4}, Bias::Left), (Point{5, 4}));
  EXPECT_EQ(b.to_input_point({4, 4}, Bias::Right), (Point{3, 0}));
  EXPECT_EQ(b.to_input_point({4, 4}, Bias::Left), (Point{2, 0}));
  EXPECT_EQ(b.to_input_point({9, 4}, Bias::Left), (Point{7, 0}));
  EXPECT_EQ(b.to_output_point({7, 4}, Bias::Left), (Point{9, 0}));
  EXPECT_DEATH(b.resolve_row(9), "row must be < output_rows");

  // A filler first and a filler last (the end-of-file row).
  const BlockMap edges = BlockMap::from_transforms(
      {BlockTransform::filler(1), BlockTransform::filler(1), BlockTransform::real(2), BlockTransform::filler(1)});
  EXPECT_EQ(edges.transforms(), (std::vector<BlockTransform>{{0, 2}, {2, 2}, {0, 1}}));  // merged
  EXPECT_EQ(edges.to_input_point({0, 3}, Bias::Left), (Point{0, 0}));
  EXPECT_EQ(edges.to_input_point({1, 3}, Bias::Right), (Point{0, 0}));
  EXPECT_EQ(edges.to_output_point({0, 3}, Bias::Right), (Point{2, 3}));
  EXPECT_EQ(edges.to_input_point({4, 3}, Bias::Right), (Point{2, 0}));
  EXPECT_EQ(edges.resolve_row(4), std::nullopt);
}

TEST(BlockMap, SpliceKeepsTheStraddledParts) {
  BlockMap b = BlockMap::from_transforms({BlockTransform::real(3), BlockTransform::filler(2), BlockTransform::real(4)});
  const BlockMap before = b;
  b.splice(3, 4, 6, {BlockTransform::filler(1), BlockTransform::real(1)});
  EXPECT_EQ(b.transforms(), (std::vector<BlockTransform>{{3, 3}, {0, 1}, {0, 1}, {1, 1}, {3, 3}}));
  EXPECT_EQ(before.transforms(), (std::vector<BlockTransform>{{3, 3}, {0, 2}, {4, 4}}));
  // Straddling a real run at the start: its part before stays real.
  b.splice(1, 1, 2, {BlockTransform::filler(3)});
  EXPECT_EQ(b.transforms(), (std::vector<BlockTransform>{{1, 1}, {0, 3}, {1, 1}, {0, 1}, {0, 1}, {1, 1}, {3, 3}}));
}

// ---- All three layers against plain vectors of rows.

struct RefRow {
  std::optional<uint32_t> wrap;  // none: a filler
};

struct Fixture {
  std::string text;
  std::vector<std::string> lines;
  ContentSnapshot content;
  std::vector<LineSpan> folds, hidden;
  FoldMap fold;
  WrapMap wrap;
  BlockMap block;
  // Reference: per line its fold row (or the row after a hidden run) and
  // whether it is shown; per fold row what it shows; per wrap row its fold
  // row and segment start; per display row its wrap row.
  std::vector<FoldRow> fold_rows;
  std::vector<std::pair<uint32_t, uint32_t>> wrap_rows;  // (fold row, segment start)
  std::vector<std::vector<uint32_t>> breaks;             // per fold row
  std::vector<std::optional<uint32_t>> display;
};

Fixture make(std::mt19937& rng, const MonospaceMeasure& measure) {
  Fixture f;
  const uint32_t n = rng() % 40;
  for (uint32_t i = 0; i < n; ++i) {
    std::string line;
    const uint32_t len = rng() % 30;
    for (uint32_t k = 0; k < len; ++k) line += rng() % 5 == 0 ? ' ' : char('a' + rng() % 26);
    f.lines.push_back(line);
    f.text += line + (rng() % 4 == 0 ? "\r\n" : "\n");
  }
  f.content = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(f.text), std::nullopt));
  for (int i = 0, k = int(rng() % 5); i < k; ++i) {
    const uint32_t a = rng() % (n + 3), b = a + 1 + rng() % 6;
    (rng() % 3 ? f.folds : f.hidden).push_back({a, b});
  }
  f.fold = FoldMap::build_with_elisions(n, f.folds, f.hidden).first;
  const WrapWidth width = rng() % 4 == 0 ? WrapWidth::no_wrap() : WrapWidth::wrap(float(4 + rng() % 12));
  f.wrap = WrapMap::from_transforms(
      WrapMap::transforms_for(f.fold, 0, f.fold.output_rows(), f.content, measure, width).transforms);

  // The fold rows, from the spans the way the layer takes them.
  std::vector<std::pair<LineSpan, bool>> spans;
  for (auto s : f.folds) spans.emplace_back(s, false);
  for (auto s : f.hidden) spans.emplace_back(s, true);
  std::stable_sort(spans.begin(), spans.end(), [](auto& a, auto& b) { return a.first.start < b.first.start; });
  uint32_t c = 0;
  for (auto [s, hid] : spans) {
    const uint32_t end = std::min(s.end, n);
    if (s.start >= end || s.start < c) continue;
    for (; c < s.start; ++c) f.fold_rows.push_back(FoldRow::shown(c));
    if (!hid) f.fold_rows.push_back(FoldRow::placeholder(s.start, end - s.start));
    c = end;
  }
  for (; c < n; ++c) f.fold_rows.push_back(FoldRow::shown(c));
  for (uint32_t r = 0; r < f.fold_rows.size(); ++r) {
    std::vector<uint32_t> b;
    if (width.kind == WrapWidth::Kind::Wrap && f.fold_rows[r].kind == FoldRow::Kind::ShownLine)
      b = measure.wrap_boundaries(f.lines[f.fold_rows[r].line], width.width);
    f.wrap_rows.emplace_back(r, 0);
    for (uint32_t x : b) f.wrap_rows.emplace_back(r, x);
    f.breaks.push_back(b);
  }
  // Fillers at random places between wrap rows, and maybe one at the end.
  std::vector<BlockTransform> blocks;
  uint32_t run = 0;
  for (uint32_t w = 0; w <= f.wrap_rows.size(); ++w) {
    if (rng() % 4 == 0) {
      if (run) blocks.push_back(BlockTransform::real(std::exchange(run, 0)));
      const uint32_t k = 1 + rng() % 3;
      blocks.push_back(BlockTransform::filler(k));
      for (uint32_t i = 0; i < k; ++i) f.display.push_back(std::nullopt);
    }
    if (w < f.wrap_rows.size()) {
      ++run;
      f.display.push_back(w);
    }
  }
  if (run) blocks.push_back(BlockTransform::real(run));
  f.block = BlockMap::from_transforms(blocks);
  return f;
}

TEST(Layers, RandomStacksMatchPlainRows) {
  std::mt19937 rng(99);
  const MonospaceMeasure measure(1.0f, 4);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    const Fixture f = make(rng, measure);
    ASSERT_EQ(f.block.output_rows(), f.display.size());
    ASSERT_EQ(f.wrap.output_rows(), f.wrap_rows.size());
    ASSERT_EQ(f.fold.output_rows(), f.fold_rows.size());
    // Every display row resolves as the plain rows say.
    for (uint32_t d = 0; d < f.display.size(); ++d) {
      const auto got = layer::row_line(f.fold, f.wrap, f.block, d);
      ASSERT_EQ(got.has_value(), f.display[d].has_value()) << d;
      if (!got) continue;
      const auto [fold_row, seg_start] = f.wrap_rows[*f.display[d]];
      ASSERT_EQ(got->wrap.row, fold_row);
      ASSERT_EQ(got->wrap.start, seg_start);
      ASSERT_EQ(got->fold, f.fold_rows[fold_row]);
    }
    // Display → content → display is the identity on shown text.
    for (uint32_t d = 0; d < f.display.size(); ++d) {
      for (Bias bias : {Bias::Left, Bias::Right}) {
        const Point back = layer::display_to_buffer(f.fold, f.wrap, f.block, {d, 0}, bias);
        if (!f.display[d]) {
          // A filler gives the wrap row after it (Right) or before it (Left), column 0.
          uint32_t after = 0;
          for (uint32_t k = 0; k < d; ++k) after += f.display[k].has_value();
          const uint32_t w = bias == Bias::Right ? after : (after == 0 ? 0 : after - 1);
          ASSERT_EQ(f.block.to_input_point({d, 5}, bias), (Point{w, 0}));
          continue;
        }
        const auto [fold_row, seg_start] = f.wrap_rows[*f.display[d]];
        const FoldRow& fr = f.fold_rows[fold_row];
        if (fr.kind == FoldRow::Kind::Placeholder) {
          ASSERT_EQ(back, (Point{bias == Bias::Left ? fr.line : fr.line + fr.line_count - 1, 0}));
          continue;
        }
        // Columns inside the segment map back to the same row.
        const auto& b = f.breaks[fold_row];
        const auto next = std::upper_bound(b.begin(), b.end(), seg_start);
        const uint32_t seg_end = next == b.end() ? uint32_t(f.lines[fr.line].size()) : *next;
        for (uint32_t col = 0; col < std::max<uint32_t>(1, seg_end - seg_start); ++col) {
          const Point p = layer::display_to_buffer(f.fold, f.wrap, f.block, {d, col}, bias);
          ASSERT_EQ(p, (Point{fr.line, seg_start + col}));
          ASSERT_EQ(layer::buffer_to_display(f.fold, f.wrap, f.block, p, Bias::Right), (Point{d, col}));
        }
      }
    }
    // Content → display → content on every line and column of shown lines.
    for (uint32_t line = 0; line < f.lines.size(); ++line) {
      for (uint32_t col = 0; col <= f.lines[line].size(); ++col) {
        for (Bias bias : {Bias::Left, Bias::Right}) {
          const Point d = layer::buffer_to_display(f.fold, f.wrap, f.block, {line, col}, bias);
          const Point fold_point = f.fold.to_output_point({line, col}, bias);
          const FoldRow& fr = f.fold_rows.size() > fold_point.row ? f.fold_rows[fold_point.row] : FoldRow{};
          const bool shown = fold_point.row < f.fold_rows.size() && fr.kind == FoldRow::Kind::ShownLine && fr.line == line;
          if (!shown) continue;  // folded or hidden: covered by the fold layer's own tests
          ASSERT_EQ(layer::display_to_buffer(f.fold, f.wrap, f.block, d, bias), (Point{line, col}))
              << "line " << line << " col " << col;
          // The segment the bias picks: at a break Left stays on the earlier one.
          const auto& b = f.breaks[fold_point.row];
          const auto s = bias == Bias::Left ? std::lower_bound(b.begin(), b.end(), col) - b.begin()
                                            : std::upper_bound(b.begin(), b.end(), col) - b.begin();
          ASSERT_EQ(d.column, s == 0 ? col : col - b[s - 1]);
        }
      }
    }
    // Past the end everything clamps.
    EXPECT_EQ(f.block.to_input_point({f.block.output_rows() + 3, 2}, Bias::Left), (Point{f.block.input_rows(), 0}));
    EXPECT_EQ(f.fold.to_output_point({f.fold.input_rows(), 2}, Bias::Left), (Point{f.fold.output_rows(), 0}));
  }
}

// The first transform boundary at or after `line` that is not inside a
// folded run; inside an unfolded run any line is one.
uint32_t edge_after(const FoldMap& m, uint32_t line) {
  uint32_t in = 0;
  for (const auto& t : m.transforms()) {
    if (line < in + t.input_rows) return t.folded && line > in ? in + t.input_rows : line;
    in += t.input_rows;
  }
  return in;
}

// The fold rows before `line`, a line at such a boundary.
uint32_t rows_before(const FoldMap& m, uint32_t line) {
  uint32_t in = 0, out = 0;
  for (const auto& t : m.transforms()) {
    if (line < in + t.input_rows) return out + (t.folded ? 0 : line - in);
    in += t.input_rows;
    out += t.output_rows;
  }
  return out;
}

TEST(Layers, SplicesGiveTheLayersBuiltAnew) {
  std::mt19937 rng(7);
  const MonospaceMeasure measure(1.0f, 4);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    Fixture f = make(rng, measure);
    const uint32_t n = f.fold.input_rows();
    if (n == 0) continue;
    const WrapWidth width = WrapWidth::wrap(float(4 + rng() % 12));
    WrapMap wrap = WrapMap::from_transforms(
        WrapMap::transforms_for(f.fold, 0, f.fold.output_rows(), f.content, measure, width).transforms);
    // Fold or unfold a span in place, then rewrap only its rows.
    const uint32_t a = rng() % n, b = std::min(n, a + 1 + uint32_t(rng() % 8));
    // The fold rows the edit replaces: from the run holding line a to the end
    // of the run holding line b (its straddled part is replaced too).
    const uint32_t r0 = f.fold.to_output_point({a, 0}, Bias::Left).row;
    const uint32_t edge = edge_after(f.fold, b);
    FoldMap edited = f.fold;
    edited.set_folded(a, b, rng() % 2);
    const uint32_t r1 = rows_before(f.fold, edge), new_r1 = rows_before(edited, edge);
    wrap.splice(r0, r1, WrapMap::transforms_for(edited, r0, new_r1, f.content, measure, width).transforms);
    const WrapMap fresh = WrapMap::from_transforms(
        WrapMap::transforms_for(edited, 0, edited.output_rows(), f.content, measure, width).transforms);
    ASSERT_EQ(wrap.input_rows(), fresh.input_rows());
    ASSERT_EQ(wrap.output_rows(), fresh.output_rows());
    for (uint32_t r = 0; r < fresh.output_rows(); ++r) ASSERT_EQ(wrap.resolve_row(r), fresh.resolve_row(r)) << r;

    // A block splice gives the rows of the edited row list.
    std::vector<std::optional<uint32_t>> rows = f.display;
    if (rows.empty()) continue;
    const uint32_t s = rng() % rows.size(), e = s + rng() % (rows.size() - s + 1);
    uint32_t input_start = 0;
    for (uint32_t k = 0; k < s; ++k) input_start += rows[k].has_value();
    uint32_t covered = 0;
    for (uint32_t k = s; k < e; ++k) covered += rows[k].has_value();
    // The replacement covers the same wrap rows, with other fillers.
    std::vector<BlockTransform> repl;
    std::vector<std::optional<uint32_t>> repl_rows;
    for (uint32_t k = 0; k < covered; ++k) {
      if (rng() % 3 == 0) {
        repl.push_back(BlockTransform::filler(1));
        repl_rows.push_back(std::nullopt);
      }
      repl.push_back(BlockTransform::real(1));
      repl_rows.push_back(input_start + k);
    }
    if (rng() % 2) {
      repl.push_back(BlockTransform::filler(2));
      repl_rows.insert(repl_rows.end(), 2, std::nullopt);
    }
    BlockMap block = f.block;
    block.splice(input_start, s, e, repl);
    rows.erase(rows.begin() + s, rows.begin() + e);
    rows.insert(rows.begin() + s, repl_rows.begin(), repl_rows.end());
    ASSERT_EQ(block.output_rows(), rows.size());
    for (uint32_t d = 0; d < rows.size(); ++d) ASSERT_EQ(block.resolve_row(d), rows[d]) << d;
    EXPECT_EQ(f.block.output_rows(), f.display.size());  // the copy kept its rows
  }
}

}  // namespace
}  // namespace quibra::view
