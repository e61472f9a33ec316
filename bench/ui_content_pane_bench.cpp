// One side of a text pair in the compare view: 60 content rows of
// 200-character code lines with syntax spans, a selection over a third of
// them and three find hits a row, built, laid out, prepainted and painted
// into the recording platform's scene. Shaped lines stay cached from frame
// to frame, as windows keep them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/vfs/content.h"
#include "toolkit/headless.h"
#include "ui/compare_tabs/content_pane.h"

namespace quibra::ui {
namespace {

using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using core::highlight::HighlightKind;
using core::rope::Point;
using view::pair_view::RowSlot;
using K = HighlightKind;

// At 18 pixels a row, 60 rows need 1,080 pixels, which is the height given to the window below, so
// no row falls outside it.
constexpr uint32_t kRows = 60;
constexpr uint32_t kLineLen = 200;

// The same rows in several forms that must agree: highlight spans count from the start of the
// whole text, while a slot's start and end count within its own line.
struct Side {
  std::vector<std::string> lines;
  ContentSnapshot snapshot;
  core::highlight::FileHighlights highlights;
  std::vector<RowSlot> slots;
};

Side code_side() {
  Side s;
  std::string text;
  const char* words[] = {"let", "value", "=", "compute(", "alpha,", "\"beta\"", ")", "+", "42;", "// note"};
  const K kinds[] = {K::Keyword, K::Variable, K::Operator, K::Function, K::Variable,
                     K::String,  K::Punctuation, K::Operator, K::Number, K::Comment};
  for (uint32_t l = 0; l < kRows; ++l) {
    std::string line = "    ";
    const uint32_t base = uint32_t(text.size());
    // The word index restarts for each row, so all rows hold the same text and only their span
    // offsets differ. A row takes 201 bytes with its newline, so row 2 starts at 402.
    for (size_t w = 0; line.size() < kLineLen; ++w) {
      const std::string word = words[w % 10];
      const uint32_t start = base + uint32_t(line.size());
      line += word;
      s.highlights.spans.push_back({start, start + uint32_t(word.size()), kinds[w % 10]});
      line += ' ';
    }
    // Four spaces, three rounds of 51 characters and a last 43 make exactly 200 here. The steps
    // below keep spans inside the row for other words or lengths.
    line.resize(kLineLen);
    // The last span may reach past the cut.
    while (!s.highlights.spans.empty() && s.highlights.spans.back().start >= base + kLineLen) s.highlights.spans.pop_back();
    // Reading back() needs a span left from this row: its first word starts at column 4, well
    // before the cut.
    if (s.highlights.spans.back().end > base + kLineLen) s.highlights.spans.back().end = base + kLineLen;
    text += line + "\n";
    s.lines.push_back(line);
    s.slots.push_back(RowSlot{RowSlot::Line{.line = l, .start = 0, .end = kLineLen}});
  }
  s.snapshot = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
  return s;
}

void BM_ContentRowsFrame(benchmark::State& state) {
  const Side side = code_side();
  // The text system, the shaper and the side are declared before the window because its build
  // callback captures them by reference; they are destroyed after it.
  toolkit::TextSystem text_system;
  const TextShaper shaper(text_system, std::make_shared<ShapedLineCache>(), "JetBrains Mono", 13, 4);
  GutterMetrics gutter;
  gutter.font.family = "JetBrains Mono";
  gutter.font_size = 13;
  gutter.digit_advance = 7.8f;
  gutter.edge_pad = 6;
  gutter.fold_pad = 20;
  PaneCaret caret;
  caret.heads = {Point{30, 17}};
  // The selection runs from row 10 to row 30, touching 21 of the 60 rows, and ends at the caret's
  // head.
  caret.ranges = {{Point{10, 40}, Point{30, 17}}};
  caret.primary = Point{30, 17};
  caret.body_bounds = std::make_shared<std::optional<toolkit::Bounds>>();
  toolkit::HeadlessWindow h(
      [&](toolkit::Window& w) {
        toolkit::Div col = toolkit::div().id("rows").flex_col().w(toolkit::px(1000));
        for (uint32_t r = 0; r < kRows; ++r) {
          ContentRowInput in(side.slots[r], side.snapshot, gutter, shaper);
          in.text = side.lines[r];
          in.highlights = &side.highlights;
          // Rows 0, 7, 14 and so on up to 56 get state 1, nine in all; the others get 0.
          in.hit_state = r % 7 == 0 ? 1 : 0;
          in.hits = {{20, 25}, {80, 85}, {150, 155}};
          // Repeats the second of the three hits above, so the current one is also in the list.
          in.current_hit = {80, 85};
          in.changed_spans = {{60, 70}};
          in.caret = caret;
          in.gutter_width = 40;
          // Must match the slot's height below and the 18 in the window's size.
          in.row_height = 18;
          col.child(toolkit::div()
                        .id({"slot", r})
                        .flex_row()
                        .h(toolkit::px(18))
                        .child(content_pane::content_pane_row(std::move(in), w, 1.0f)));
        }
        return toolkit::into_any(std::move(col));
      },
      {1000, 18 * kRows});
  // The window, and with it the line cache, is kept across iterations, so repeated draws can reuse
  // shaped lines.
  for (auto _ : state) {
    h.platform_window().draw();
    benchmark::DoNotOptimize(h.scene().items().size());
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_ContentRowsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
